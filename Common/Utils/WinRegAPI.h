// Functions of "Advapi32.dll" bound at run time; a binding failure is the
// call's result.
#pragma once

#include "win/Registry.h"

namespace WinRegAPI {

LSTATUS RegDeleteKeyExW(HKEY Key, LPCWSTR SubKey, REGSAM SamDesired, DWORD Reserved);

}  // namespace WinRegAPI
