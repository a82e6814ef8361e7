/*
 * Builds status texts from a text source. FormatText loads the code's pattern and fills in the
 * insertion strings, then puts the rendered Windows error in place of the placeholder.
 * FormatSystemError renders that error with ids 0 and 1 of the same table.
 */
#include "values/Messages.h"

#include <cstdio>

#include "win/WinStrings.h"

Parameter::Parameter(DWORD number, char format) : ServiceObject("Parameter") {
  char buffer[16];
  // Sixteen bytes hold "0x" with eight hex digits or a sign with ten digits; any format other than
  // 'X' gives signed decimal, so 0xFFFFFFFF becomes "-1".
  if (format == 'X') std::snprintf(buffer, sizeof buffer, "0x%X", number);
  else std::snprintf(buffer, sizeof buffer, "%d", static_cast<LONG>(number));
  text_ = Utf8ToUtf16(buffer);
}

void Status::SetMessage(DWORD code, DWORD severity, std::vector<Parameter> insertionStrings, DWORD systemError) {
  Code = code;
  Severity = severity;
  InsertionStrings = std::move(insertionStrings);
  SystemError = systemError;
}

std::u16string Status::FormatText(const TextSource& library) const {
  std::u16string pattern;
  LoadStringText(library, Code, pattern);
  std::u16string text = FormatMessageText(pattern, InsertionStrings);
  // With no system error, any placeholder stays in the text.
  if (SystemError != 0) {
    std::size_t at = text.find(SYSTEM_ERROR_PLACEHOLDER);
    if (at != std::u16string::npos)
      text.replace(at, std::char_traits<char16_t>::length(SYSTEM_ERROR_PLACEHOLDER), FormatSystemError(library));
  }
  return text;
}

std::u16string Status::FormatSystemError(const TextSource& library) const {
  std::u16string insert;
  LoadStringText(library, 0, insert);
  // The text of id 0 is the single argument for system messages that contain an insert.
  LPCWSTR arguments[] = {insert.c_str()};
  WCHAR buffer[2048];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, SystemError, 0,
                                buffer, 2048, arguments, 1);
  if (!length) return {};
  std::u16string text(buffer, length);
  if (!text.empty()) text[0] = UpperCaseAZ(text[0]);
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) text.pop_back();
  if (!text.empty() && text.back() == u'.') text.pop_back();
  std::u16string pattern;
  LoadStringText(library, 1, pattern);
  return FormatMessageText(pattern, {Parameter(text), Parameter(SystemError, 'd')});
}
