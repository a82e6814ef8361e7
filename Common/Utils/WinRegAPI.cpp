/*
 * Binds RegDeleteKeyExW from Advapi32.dll at call time. The lambda turns a binding error into the
 * LSTATUS that is returned.
 */
#include "WinRegAPI.h"

#include "ExternalFuncDefenitions_Unit.h"

namespace WinRegAPI {

LSTATUS RegDeleteKeyExW(HKEY Key, LPCWSTR SubKey, REGSAM SamDesired, DWORD Reserved) {
  return CallDllFunction<LSTATUS(HKEY, LPCWSTR, REGSAM, DWORD)>(
      u"Advapi32.dll", "RegDeleteKeyExW", [](DWORD Err) { return static_cast<LSTATUS>(Err); }, Key, SubKey,
      SamDesired, Reserved);
}

}  // namespace WinRegAPI
