// Keys of another machine's registry: RegConnectRegistryW gives them, and
// every registry call on them travels to that machine's host.
#pragma once

#include <string>

#include "win/Registry.h"

namespace remotereg {

// True only for handles that this module gave out and has not yet closed. Any other HKEY value,
// predefined hives included, gives false.
bool IsRemote(HKEY key);

// hive is a predefined key whose value is sent to the host. The returned key is closed with
// CloseKey.
LSTATUS Connect(std::u16string_view machine, HKEY hive, PHKEY result);
LSTATUS CreateKey(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result, DWORD* disposition);
LSTATUS OpenKey(HKEY key, LPCWSTR subKey, REGSAM desired, PHKEY result);
LSTATUS CloseKey(HKEY key);
LSTATUS SetValue(HKEY key, LPCWSTR valueName, DWORD type, const BYTE* data, DWORD size);
LSTATUS QueryValue(HKEY key, LPCWSTR valueName, DWORD* type, BYTE* data, DWORD* size);
LSTATUS DeleteValue(HKEY key, LPCWSTR valueName);
LSTATUS DeleteKey(HKEY key, LPCWSTR subKey);
// A null subKey empties key but keeps it; otherwise subKey is emptied and then deleted.
LSTATUS DeleteTree(HKEY key, LPCWSTR subKey);
LSTATUS EnumKey(HKEY key, DWORD index, LPWSTR name, DWORD* nameLength);
LSTATUS EnumValue(HKEY key, DWORD index, LPWSTR valueName, DWORD* valueNameLength, DWORD* type, BYTE* data,
                  DWORD* dataLength);
LSTATUS QueryInfoKey(HKEY key, DWORD* subKeys, DWORD* maxSubKeyLength, DWORD* values, DWORD* maxValueNameLength,
                     DWORD* maxValueLength);

}  // namespace remotereg
