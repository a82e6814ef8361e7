// The agent's event-log records: the process-wide event source, the event
// writer and the loggers that environments write their results through.
#pragma once

#include <initializer_list>
#include <string>

#include "values/ServiceObject.h"
#include "win/EventLog.h"
#include "win/Handles.h"

// Event categories.
constexpr WORD EVENT_CATEGORY_MODULES = 2;  // module starts and stops
constexpr WORD EVENT_CATEGORY_COMMANDS = 3;

// Event ids.
constexpr DWORD EVENT_COMMAND_INFORMATION = 0x40000101;
constexpr DWORD EVENT_MODULE_EVENT_INFORMATION = 0x40000102;
constexpr DWORD EVENT_MODULE_RESULT_WARNING = 0x80001001;
constexpr DWORD EVENT_SERVICE_RESULT_WARNING = 0x80001002;
constexpr DWORD EVENT_MODULE_RESULT_WARNING_NO_TEXT = 0x80001003;
constexpr DWORD EVENT_MODULE_EVENT_WARNING = 0x80001005;
constexpr DWORD EVENT_MODULE_RESULT_ERROR = 0xC0001101;
constexpr DWORD EVENT_MODULE_RESULT_ERROR_PARAMETERS = 0xC0001102;
constexpr DWORD EVENT_SERVICE_RESULT_ERROR = 0xC0001103;
constexpr DWORD EVENT_MODULE_RESULT_ERROR_NO_TEXT = 0xC0001104;
constexpr DWORD EVENT_MODULE_RESULT_ERROR_NO_TEXT_PARAMETERS = 0xC0001105;
constexpr DWORD EVENT_MODULE_EVENT_ERROR = 0xC0001107;

// One insertion value of an event: a text for the letter s, a number for d
// (signed decimal) and x ("0x%X").
class EventArgument {
 public:
  EventArgument(const std::u16string& text) : text_(&text) {}
  EventArgument(const char16_t* text) : literal_(text) {}
  EventArgument(DWORD number) : number_(number) {}

  std::u16string Format(char letter) const;

 private:
  const std::u16string* text_ = nullptr;
  const char16_t* literal_ = nullptr;
  DWORD number_ = 0;
};

// The event source handle of the process (none until it is registered;
// RegisterEventSourceW gives it).
void SetEventSource(HANDLE source);
HANDLE GetEventSource();

// Installs the message library of the event source and registers the
// source: the library "<base name>.messages.dll" beside the program is
// copied as "<base name>.Messages<version>.dll" into the messages folder
// (the canonical form of installFolder + "..\..\Event Log Messages\Dusklane\v5"),
// other versions of it there are deleted, the source's registry key names
// the copy, and the source is registered as the process's event source.
// Files are touched only when the messages folder lies on a drive of this
// machine. 0, or the error of registering the source.
DWORD InstallEventSource(const std::u16string& sourceName, const std::u16string& programPath,
                         const std::u16string& installFolder, DWORD version);

// The lexical canonical form of a Windows or POSIX path: "." and ".."
// resolved (never above the drive or root), separators as in the path.
std::u16string CanonicalizePath(const std::u16string& path);

// One event through the process's event source: one insertion string per
// letter of format, each taking the next argument. Nonzero when written; 0
// without an event source or when writing failed.
BOOL WriteEvent(WORD type, WORD category, DWORD eventId, const char* format,
                std::initializer_list<EventArgument> arguments);

class Logger : public ServiceObject {
 public:
  Logger() : ServiceObject("Logger") {}
  virtual BOOL Log(WORD type, WORD category, DWORD eventId, const char* format,
                   std::initializer_list<EventArgument> arguments) = 0;
};

class EventLogLogger : public Logger {
 public:
  EventLogLogger() { SetClassName("EventLogLogger"); }
  BOOL Log(WORD type, WORD category, DWORD eventId, const char* format,
           std::initializer_list<EventArgument> arguments) override {
    return WriteEvent(type, category, eventId, format, arguments);
  }
};
