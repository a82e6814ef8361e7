// The Windows version class by which the agent chooses its code paths for
// old and new Windows versions.
#pragma once

#include "win/WinTypes.h"

constexpr DWORD VER_PLATFORM_WIN32_NT_ID = 2;
constexpr BYTE VER_NT_WORKSTATION_TYPE = 1;

// 0 unknown; 1 NT 4 and older; 2 2000; 3 XP and 2003 workstation; 4 2003
// server; 5/6 Vista/2008; 7/8 7/2008 R2; 9 8 and later.
DWORD WindowsVersionClass(DWORD platformId, DWORD major, DWORD minor, BYTE productType);
