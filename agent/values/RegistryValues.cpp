/*
 * Reads registry values into the typed forms of RegistryData and lists sub-key names through
 * RegQueryValueExW and RegEnumKeyExW. QueryValue fetches the type and bytes, and each reader
 * checks the type before decoding.
 */
#include "values/RegistryValues.h"

#include <new>

#include "values/RegistryData.h"

namespace {

// The value's type and bytes: a 4096-byte buffer first, then one of the
// size the registry reports.
DWORD QueryValue(HKEY key, LPCWSTR name, DWORD& type, std::vector<BYTE>& bytes) {
  try {
    bytes.resize(4096);
    DWORD size = static_cast<DWORD>(bytes.size());
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, bytes.data(), &size);
    // ERROR_MORE_DATA leaves the needed size in size, so one retry with a buffer of that size
    // reads values longer than 4096 bytes.
    if (status == ERROR_MORE_DATA) {
      bytes.resize(size);
      status = RegQueryValueExW(key, name, nullptr, &type, bytes.data(), &size);
    }
    if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
    // Trims to the bytes actually returned, so a short value does not carry the rest of the
    // 4096-byte buffer.
    bytes.resize(size);
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (const std::length_error&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

}  // namespace

DWORD ReadStringValue(HKEY key, LPCWSTR name, std::u16string& text) {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
  DWORD error = QueryValue(key, name, type, bytes);
  if (error != ERROR_SUCCESS) return error;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_FUNCTION_FAILED;
  StringData data;
  // Decoding through StringData cuts the text at its first NUL, so the stored terminator or a
  // stray odd byte does not end up in the text.
  data.SetBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
  text = data.Get();
  return ERROR_SUCCESS;
}

DWORD ReadMultiStringValue(HKEY key, LPCWSTR name, std::vector<std::u16string>& strings) {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
  DWORD error = QueryValue(key, name, type, bytes);
  if (error != ERROR_SUCCESS) return error;
  if (type != REG_MULTI_SZ) return ERROR_FUNCTION_FAILED;
  strings = MultiStringData::Split(bytes.data(), static_cast<DWORD>(bytes.size()));
  return ERROR_SUCCESS;
}

DWORD EnumSubkeys(HKEY key, std::vector<std::u16string>& names) {
  for (DWORD index = 0;; ++index) {
    WCHAR name[260];
    // Reset on each pass: the call replaces it with the name's length, which excludes the NUL and
    // sizes the appended name.
    DWORD length = 260;
    LSTATUS status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
    // Appends to whatever names already holds; it is not cleared first.
    names.emplace_back(name, length);
  }
}
