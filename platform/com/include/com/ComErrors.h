// OLE errors: the exceptions that carry an HRESULT and the calling thread's
// error information (SetErrorInfo / GetErrorInfo).
#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

#include "com/ComTypes.h"

class EOleError : public std::runtime_error {
 public:
  explicit EOleError(const QString& Message) : std::runtime_error(Message.toStdString()), FMessage(Message) {}
  const QString& Message() const { return FMessage; }

 private:
  QString FMessage;
};

// A failure with an HRESULT. An empty message takes the code's system text.
class EOleSysError : public EOleError {
 public:
  EOleSysError(const QString& Message, HRESULT ErrorCode, int HelpContext = 0);
  HRESULT ErrorCode;
  int HelpContext;
};

// A failure a COM server reported with its error information.
class EOleException : public EOleSysError {
 public:
  EOleException(const QString& Message, HRESULT ErrorCode, const QString& Source = QString(),
                const QString& HelpFile = QString(), int HelpContext = 0)
      : EOleSysError(Message, ErrorCode, HelpContext), Source(Source), HelpFile(HelpFile) {}
  QString Source;
  QString HelpFile;
};

class EOleRegistrationError : public EOleSysError {
 public:
  using EOleSysError::EOleSysError;
};

// The error information of a failed call, kept per thread.
struct TErrorInfo {
  GUID Guid;
  QString Source;
  QString Description;
  QString HelpFile;
  DWORD HelpContext = 0;
  // Set by proxies when the call itself failed (bus, peer or connection),
  // not the object.
  bool Transport = false;
};

void SetErrorInfo(const TErrorInfo& Info);
void ClearErrorInfo();
// Takes the thread's error information (S_OK), or S_FALSE when there is none.
HRESULT GetErrorInfo(TErrorInfo& Info);

// The system text of an HRESULT without its line break ("" when unknown).
QString OleSysErrorMessage(HRESULT Code);

// Raises EOleSysError with the code's system text when Code fails.
void OleCheck(HRESULT Code);
// The checked form of a call through a proxy: a failed call raises
// EOleException with the thread's error information, or EOleSysError with
// the system text when the transport failed.
void SafeCallCheck(HRESULT Code);

// The conversion of a failure that leaves a COM method into an HRESULT and
// the thread's error information: an exception's message becomes the
// description; an EOleSysError's negative code becomes the result, every
// other failure gives E_UNEXPECTED.
HRESULT HandleSafeCallException(std::exception_ptr Failure, const GUID& ErrorIID = GUID_NULL);
