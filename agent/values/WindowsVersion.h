// The Windows version class by which the agent chooses its code paths for
// old and new Windows versions.
#pragma once

#include "win/SystemInfo.h"

// 0 unknown; 1 NT 4 and older; 2 2000; 3 XP and 2003 workstation; 4 2003
// server; 5/6 Vista/2008; 7/8 7/2008 R2; 9 8 and later.
DWORD WindowsVersionClass(DWORD platformId, DWORD major, DWORD minor, BYTE productType);

// The class of the running system (GetVersionExW); 0 when it cannot be read.
DWORD GetWindowsVersionClass();
