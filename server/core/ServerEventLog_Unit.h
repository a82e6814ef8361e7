// The control server's records in the Windows event log: the source's
// message file and the records themselves (event id 4096, category 0, at
// most one insertion string: the whole message).
#pragma once

#include <QString>

constexpr unsigned kServerEventId = 4096;

// Event-log record kinds as the server's callers pass them.
enum TEventLogKind { elkSuccess = 0, elkError = 1, elkWarning = 2, elkInformation = 3, elkAuditSuccess = 4,
                     elkAuditFailure = 5 };

// "EventMessageFile" = MessageFile under
// HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\<Source>.
bool RegisterEventMessageFile(const QString& Source, const QString& MessageFile);
// One record; an empty Source stands for the program's file name. False when
// the source cannot be opened or the record not written.
bool WriteEventLog(const QString& Source, int Kind, const QString& Message);

// "<product> error is occured.\r<Text> Reason: <Reason>", Text and Reason each
// ending with a period.
QString FormatCOMErrorText(const QString& Text, const QString& Reason);
// The same with the code's system text and "Error Code: ..." as the reason.
QString FormatCOMError(const QString& Text, unsigned Code);
