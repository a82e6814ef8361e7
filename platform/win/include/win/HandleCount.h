// How many handles the process holds open.
#pragma once

#include "win/Handles.h"

// Only GetCurrentProcess() is known.
BOOL GetProcessHandleCount(HANDLE process, DWORD* count);
