/*
 * Sorts a failed server call by its HRESULT and logs it. The controller is asked to drop the
 * connection only for codes outside the server range.
 */
#include "ServerCallErrors_Unit.h"

#include "Exception_Unit.h"
#include "StringUtils_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TCOMOstrik_Unit.h"
#include "com/ComErrors.h"

bool IsServerErrorCode(HRESULT Code) {
  // Example: 0x80040201 has high half 0x8004 and low half 0x0201 ≥ 0x0200, so true; 0x80040100 is
  // below the range and 0x80070001 has a different high half, so both are false.
  const auto code = static_cast<std::uint32_t>(Code);
  return (code >> 16) == 0x8004u && (code & 0xFFFFu) >= 0x0200u;
}

void ReportServerCallError(const QString& Operation, std::exception_ptr Failure, TBaseLogManager* Log,
                           TCOMOstrik* Controller, std::optional<quint64> Connection) {
  // Starts true so that an exception with no code, caught by the catch-all, counts as a server
  // error.
  bool serverError = true;
  QString text;
  try {
    std::rethrow_exception(Failure);
  } catch (const EOleSysError& e) {
    serverError = IsServerErrorCode(e.ErrorCode);
    text = FormatErrorCode(e.Message(), static_cast<std::uint32_t>(e.ErrorCode));
  } catch (...) {
    text = CurrentExceptionMessage();
  }
  text = EnsureTrailingDot(text);
  if (serverError) {
    if (Log)
      Log->LogError(QStringLiteral("Server Error"),
                    QStringLiteral("A %1 server error occurred while performing '%2'. %3")
                        .arg(QStringLiteral("Dusklane"), Operation, text));
    return;
  }
  if (Log)
    Log->LogError(QStringLiteral("Connection Lost"),
                  QStringLiteral("The connection to the %1 server was interrupted while performing '%2'. %3")
                      .arg(QStringLiteral("Dusklane"), Operation, text));
  if (!Controller) return;
  // With an identity the controller can ignore a connection that has already ended; without one,
  // the open connection is dropped.
  if (Connection) Controller->HandleConnectionLost(*Connection);
  else Controller->HandleConnectionLost();
}
