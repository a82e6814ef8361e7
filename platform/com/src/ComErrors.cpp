/*
 * Converts between HRESULTs, exceptions and a per-thread error record. OleCheck and SafeCallCheck
 * turn failing codes into exceptions, HandleSafeCallException turns a caught exception back into a
 * code and records its text, and GetErrorInfo hands that record out once.
 */
#include "com/ComErrors.h"

#include <optional>

#include "win/WinError.h"

namespace {
// One record per thread, which GetErrorInfo empties.
thread_local std::optional<TErrorInfo> tErrorInfo;
}

QString OleSysErrorMessage(HRESULT Code) {
  std::u16string text;
  LookupSystemMessage(static_cast<DWORD>(Code), text);
  QString message = QString::fromStdU16String(text);
  while (message.endsWith(QLatin1Char('\n')) || message.endsWith(QLatin1Char('\r'))) message.chop(1);
  return message;
}

EOleSysError::EOleSysError(const QString& Message, HRESULT ErrorCode, int HelpContext)
    : EOleError(Message.isEmpty() ? OleSysErrorMessage(ErrorCode) : Message),
      ErrorCode(ErrorCode),
      HelpContext(HelpContext) {}

void SetErrorInfo(const TErrorInfo& Info) { tErrorInfo = Info; }
void ClearErrorInfo() { tErrorInfo.reset(); }

HRESULT GetErrorInfo(TErrorInfo& Info) {
  if (!tErrorInfo) return S_FALSE;
  Info = *tErrorInfo;
  tErrorInfo.reset();
  return S_OK;
}

void OleCheck(HRESULT Code) {
  if (FAILED(Code)) throw EOleSysError(QString(), Code);
}

void SafeCallCheck(HRESULT Code) {
  if (SUCCEEDED(Code)) return;
  TErrorInfo info;
  // No record, or a transport failure, yields EOleSysError, whose empty message falls back to the
  // system text.
  if (GetErrorInfo(info) != S_OK || info.Transport) throw EOleSysError(info.Description, Code);
  throw EOleException(info.Description.isEmpty() ? OleSysErrorMessage(Code) : info.Description, Code,
                      info.Source, info.HelpFile, static_cast<int>(info.HelpContext));
}

HRESULT HandleSafeCallException(std::exception_ptr Failure, const GUID& ErrorIID) {
  HRESULT result = E_UNEXPECTED;
  TErrorInfo info;
  info.Guid = ErrorIID;
  try {
    std::rethrow_exception(Failure);
  } catch (const EOleSysError& e) {
    info.Description = e.Message();
    info.HelpContext = static_cast<DWORD>(e.HelpContext);
    // Only a failing code passes through; zero or a success code stays E_UNEXPECTED.
    if (e.ErrorCode < 0) result = e.ErrorCode;
  } catch (const EOleError& e) {
    info.Description = e.Message();
  } catch (const std::exception& e) {
    info.Description = QString::fromUtf8(e.what());
  } catch (...) {
  }
  SetErrorInfo(info);
  return result;
}
