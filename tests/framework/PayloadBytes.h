// Stream payloads spelled out byte by byte for the tests.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <cstring>

namespace test {

// ASCII text as UTF-16LE units.
inline QByteArray Utf16(const char* text) {
  QByteArray bytes;
  for (const char* p = text; *p; ++p) bytes += QByteArray(1, *p) + QByteArray(1, '\0');
  return bytes;
}

inline QByteArray Int32(std::int32_t v) {
  QByteArray bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
  return bytes;
}

// A stream's WideString: the unit count, then the units.
inline QByteArray WideString(const char* text) {
  return Int32(static_cast<std::int32_t>(std::strlen(text))) + Utf16(text);
}

}  // namespace test
