// Outcomes of the agent's work: a message code with insertion strings, a
// severity and a Windows error, optionally with a typed value.
//
// Message codes: bits 16-31 name the component (0xD200 the agent, 0xD100
// and 0xD300 the shutdown module), bits 0-15 are the id of the text in that
// component's string table; bits 12-15 of the id are 1 for the agent's own
// texts. Ids 0 ("the module") and 1 ("%1 (%2).") of every table serve the
// texts of system errors.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "values/RegistryData.h"
#include "values/ServiceObject.h"
#include "values/TextResources.h"

// Severities.
constexpr DWORD SEVERITY_SUCCESS = 0;
constexpr DWORD SEVERITY_WARNING = 1;
constexpr DWORD SEVERITY_ERROR = 2;
constexpr DWORD SEVERITY_FATAL = 3;

// Where a result comes from: it decides where its text is looked up and how
// it is logged and written.
constexpr DWORD ORIGIN_AGENT = 0;
constexpr DWORD ORIGIN_MODULE = 1;
constexpr DWORD ORIGIN_GROUP = 2;

// The placeholder that a status's system-error text replaces.
inline constexpr char16_t SYSTEM_ERROR_PLACEHOLDER[] = u"%SYSTEM_ERROR%";

// Bits 12-15 of a code: 1 for the agent's own texts.
constexpr bool IsAgentMessageCode(DWORD code) { return (code & 0xF000u) == 0x1000u; }

// One insertion string.
class Parameter : public ServiceObject {
 public:
  Parameter(std::u16string text) : ServiceObject("Parameter"), text_(std::move(text)) {}
  Parameter(const char16_t* text) : Parameter(std::u16string(text)) {}
  // 'X': "0x" and upper-case hexadecimal; 'd': signed decimal.
  Parameter(DWORD number, char format);

  const std::u16string& Text() const { return text_; }

 private:
  std::u16string text_;
};

class Message : public ServiceObject {
 public:
  Message() : ServiceObject("Message") {}

  DWORD Code = 0;
  std::vector<Parameter> InsertionStrings;
};

class Status : public Message {
 public:
  DWORD Severity = SEVERITY_SUCCESS;
  DWORD SystemError = 0;

  // Replaces code, insertion strings, severity and system error.
  void SetMessage(DWORD code, DWORD severity, std::vector<Parameter> insertionStrings = {}, DWORD systemError = 0);

  // The text of the code from the given table, with the insertion strings,
  // and "%SYSTEM_ERROR%" replaced (first occurrence) by the system error's
  // text when there is a system error.
  std::u16string FormatText(const TextSource& library) const;
  // "<System text> (<error>)." with the table's ids 0 and 1; empty for an
  // error the system has no text for.
  std::u16string FormatSystemError(const TextSource& library) const;
};

class Result : public Status {
 public:
  Result() : Value(std::make_unique<NoneData>()) {}
  Result(const Result& other) : Status(other), Value(other.Value->Clone()) {}
  Result& operator=(const Result& other) {
    if (this != &other) {
      Status::operator=(other);
      Value = other.Value->Clone();
    }
    return *this;
  }

  // Never null.
  std::unique_ptr<IRegistryData> Value;
};

// The form in which results travel through the agent. A new one is success.
class ServiceResult : public Result {
 public:
  DWORD Origin = ORIGIN_AGENT;

  // Status copy: code, insertion strings, severity and system error; value
  // and origin stay.
  void CopyStatus(const Status& source) {
    Code = source.Code;
    InsertionStrings = source.InsertionStrings;
    Severity = source.Severity;
    SystemError = source.SystemError;
  }
  // Full copy: the status, a clone of the value, the origin.
  void CopyFull(const ServiceResult& source) { *this = source; }
};
