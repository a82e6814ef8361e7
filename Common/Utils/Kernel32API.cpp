/*
 * Binds GetSystemWow64DirectoryW at run time, so IsWindows64Bit can call it on Windows versions
 * that lack it.
 */
#include "Kernel32API.h"

#include "ExternalFuncDefenitions_Unit.h"
#include "win/WinError.h"

namespace Kernel32API {

UINT GetSystemWow64DirectoryW(WCHAR* Buffer, UINT Size) {
  return CallDllFunction<UINT(WCHAR*, UINT)>(
      u"kernel32", "GetSystemWow64DirectoryW",
      [](DWORD Err) -> UINT {
        // Maps 127 to 120, so IsWindows64Bit reads a missing function as a 32-bit Windows.
        if (Err == ERROR_PROC_NOT_FOUND) SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return 0;
      },
      Buffer, Size);
}

}  // namespace Kernel32API
