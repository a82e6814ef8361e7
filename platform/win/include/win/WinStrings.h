// UTF-16 strings as Windows keeps them, and the "ANSI" code page.
//
// Text that crosses a byte boundary (registry values, files, streams) is
// UTF-16LE in char16_t units. "ANSI" is Windows-1252 by a fixed table in which
// every one of the 256 bytes round-trips (the five unassigned bytes map to the
// C1 control characters of the same number).
#pragma once

#include <string>
#include <string_view>

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

std::u16string AnsiToUtf16(std::string_view bytes);
// A character outside the code page becomes '?'.
std::string Utf16ToAnsi(std::u16string_view text);

// Upper case of the letters a to z only; every other unit stays.
constexpr char16_t UpperCaseAZ(char16_t c) noexcept {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}
std::u16string UpperCaseAZ(std::u16string_view text);
// Comparison without regard to the case of A to Z.
bool SameTextAZ(std::u16string_view a, std::u16string_view b) noexcept;
