/*
 * Writes the server's records to the Windows event log and builds the text of COM failure
 * messages. RegisterEventMessageFile stores, under the Application log's key for a source, which
 * file holds the message texts. WriteEventLog opens the source, reports one record and deregisters
 * it, all within each call. The header's record kinds are translated here into the event-log API's
 * type constants.
 */
#include "ServerEventLog_Unit.h"

#include <string>

#include "RegistryUtils_Unit.h"
#include "ServerConsts_Unit.h"
#include "StringUtils_Unit.h"
#include "win/EventLog.h"
#include "win/KnownFolders.h"

namespace {

// elkSuccess, and any value outside the enum, become EVENTLOG_SUCCESS.
WORD EventType(int Kind) {
  switch (Kind) {
    case elkError: return EVENTLOG_ERROR_TYPE;
    case elkWarning: return EVENTLOG_WARNING_TYPE;
    case elkInformation: return EVENTLOG_INFORMATION_TYPE;
    case elkAuditSuccess: return EVENTLOG_AUDIT_SUCCESS;
    case elkAuditFailure: return EVENTLOG_AUDIT_FAILURE;
    default: return EVENTLOG_SUCCESS;
  }
}

}  // namespace

bool RegisterEventMessageFile(const QString& Source, const QString& MessageFile) {
  return RegWriteStringValue(
      HKEY_LOCAL_MACHINE,
      QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\EventLog\\%1\\%2").arg(QStringLiteral("Application"), Source),
      QStringLiteral("EventMessageFile"), MessageFile);
}

bool WriteEventLog(const QString& Source, int Kind, const QString& Message) {
  // An empty Source falls back to the program's file name, without its directory.
  const QString source =
      Source.isEmpty() ? QString::fromStdString(ProgramFilePath().filename().string()) : Source;
  // The source is opened and deregistered within each call, so no handle outlives it; if the open
  // fails, false is returned and nothing is written.
  HANDLE log = RegisterEventSourceW(nullptr, source.toStdU16String().c_str());
  if (!log) return false;
  const std::u16string text = Message.toStdU16String();
  LPCWSTR strings[] = {text.c_str()};
  // An empty message passes no insertion string, so the record carries only the event id and type.
  // text, which strings points into, lives until after the call.
  const BOOL written = ReportEventW(log, EventType(Kind), 0, kServerEventId, nullptr, Message.isEmpty() ? 0 : 1, 0,
                                    Message.isEmpty() ? nullptr : strings, nullptr);
  DeregisterEventSource(log);
  return written != FALSE;
}

QString FormatCOMErrorText(const QString& Text, const QString& Reason) {
  return QStringLiteral("%1 error is occured.\r%2 Reason: %3")
      .arg(kServerProductName, EnsureTrailingDot(Text), EnsureTrailingDot(Reason));
}

// Turns Code into its system text with SysErrorText, then formats as FormatCOMErrorText.
QString FormatCOMError(const QString& Text, unsigned Code) { return FormatCOMErrorText(Text, SysErrorText(Code)); }
