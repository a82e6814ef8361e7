/*
 * Reads and writes single registry values through the Win32-style registry calls. A shared raw
 * reader does the work for both typed readers, which then decode the bytes by hand. ReadRaw opens
 * the key for query only, asks for the value's size, then reads into a buffer of that size.
 * ReadDword and ReadString check the stored type and assemble little-endian values from the bytes.
 * The writers take a key that is already open and return the registry call's error code.
 */
#include "HostRegistry.h"

#include <vector>

#include "win/WinError.h"

namespace machinehost {

namespace {

// The read takes two steps. The first query has no buffer and only reports the size; the second
// fills a buffer of that size, and the vector is then trimmed to the size actually written. Any
// failed open or query gives nullopt.
std::optional<std::vector<BYTE>> ReadRaw(HKEY root, std::u16string_view path, std::u16string_view name,
                                         DWORD& type) {
  HKEY key;
  if (RegOpenKeyExW(root, std::u16string(path).c_str(), 0, KEY_QUERY_VALUE, &key)) return std::nullopt;
  std::u16string valueName(name);
  DWORD size = 0;
  std::optional<std::vector<BYTE>> result;
  if (RegQueryValueExW(key, valueName.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::vector<BYTE> data(size);
    if (RegQueryValueExW(key, valueName.c_str(), nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
      data.resize(size);
      result = std::move(data);
    }
  }
  // Once opened, the key is closed on every path, whether the read succeeded or not.
  RegCloseKey(key);
  return result;
}

}  // namespace

std::optional<DWORD> ReadDword(HKEY root, std::u16string_view path, std::u16string_view name) {
  DWORD type = 0;
  auto data = ReadRaw(root, path, name, type);
  if (!data || type != REG_DWORD || data->size() < 4) return std::nullopt;
  // The bytes are little-endian: {0x10,0x27,0,0} gives 0x2710, which is 10000. Byte 3 is widened
  // to DWORD before its shift so that its top bit does not pass through int.
  return static_cast<DWORD>((*data)[0] | ((*data)[1] << 8) | ((*data)[2] << 16) |
                            (static_cast<DWORD>((*data)[3]) << 24));
}

std::optional<std::u16string> ReadString(HKEY root, std::u16string_view path, std::u16string_view name) {
  DWORD type = 0;
  auto data = ReadRaw(root, path, name, type);
  if (!data || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
  std::u16string text;
  // Each pair of bytes is one UTF-16 unit, low byte first. Reading stops at the first zero unit or
  // at a lone trailing byte, so a stored terminator is never copied into the result.
  for (std::size_t i = 0; i + 1 < data->size(); i += 2) {
    char16_t c = static_cast<char16_t>((*data)[i] | ((*data)[i + 1] << 8));
    if (!c) break;
    text.push_back(c);
  }
  return text;
}

DWORD WriteDword(HKEY key, std::u16string_view name, DWORD value) {
  BYTE data[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                  static_cast<BYTE>(value >> 24)};
  return RegSetValueExW(key, std::u16string(name).c_str(), 0, REG_DWORD, data, 4);
}

DWORD WriteString(HKEY key, std::u16string_view name, std::u16string_view value, DWORD type) {
  std::u16string text(value);
  // The byte length counts the terminating zero, so "ab" is written as 6 bytes.
  return RegSetValueExW(key, std::u16string(name).c_str(), 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

}  // namespace machinehost
