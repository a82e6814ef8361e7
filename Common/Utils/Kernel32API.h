// Functions of "kernel32" bound at run time.
#pragma once

#include "win/WinTypes.h"

namespace Kernel32API {

// When the function cannot be bound: 0, and the last error 120
// (ERROR_CALL_NOT_IMPLEMENTED) when it is missing (127), as a 32-bit
// Windows answers; other binding failures leave the last error as it is.
UINT GetSystemWow64DirectoryW(WCHAR* Buffer, UINT Size);

}  // namespace Kernel32API
