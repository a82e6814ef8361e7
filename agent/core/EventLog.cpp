#include "core/EventLog.h"

#include <atomic>
#include <vector>

#include "values/Messages.h"


namespace {
std::atomic<HANDLE> g_eventSource{nullptr};
}

std::u16string EventArgument::Format(char letter) const {
  if (letter == 's') {
    if (text_) return *text_;
    return literal_ ? std::u16string(literal_) : std::u16string();
  }
  return Parameter(number_, letter == 'x' ? 'X' : 'd').Text();
}

void SetEventSource(HANDLE source) { g_eventSource = source; }
HANDLE GetEventSource() { return g_eventSource; }

BOOL WriteEvent(WORD type, WORD category, DWORD eventId, const char* format,
                std::initializer_list<EventArgument> arguments) {
  HANDLE source = g_eventSource;
  if (!source) return FALSE;
  std::vector<std::u16string> strings;
  auto argument = arguments.begin();
  for (const char* letter = format; *letter && argument != arguments.end(); ++letter, ++argument)
    strings.push_back(argument->Format(*letter));
  std::vector<LPCWSTR> pointers;
  for (const auto& s : strings) pointers.push_back(s.c_str());
  return ReportEventW(source, type, category, eventId, nullptr, static_cast<WORD>(pointers.size()), 0,
                      pointers.data(), nullptr);
}
