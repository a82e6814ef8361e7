// Libraries loaded at run time: LoadLibraryW, GetProcAddress, FreeLibrary.
//
// A Windows system library name ("Netapi32.dll", "ws2_32.dll",
// "Iphlpapi.dll", "Advapi32.dll", "kernel32", "Secur32.dll", "Wtsapi32.dll",
// "Shell32.dll"; any case, ".dll" optional) gives a module of this library's
// built-in table. It lacks (ERROR_PROC_NOT_FOUND) what the machine's
// configured Windows version lacks: below 5.1 getaddrinfo, freeaddrinfo and
// GetSystemWow64DirectoryW; below 6.0 ResolveIpNetEntry2 and
// SHGetStockIconInfo, and RegDeleteKeyExW except on a 64-bit 5.2. Such a
// module has no string table (LoadStringW does not take it).
//
// Any other name is an ELF file: a bare name in the calling program's
// folder only, a Windows path "X:\..." on the machine's drive, or an absolute
// POSIX path; never the current folder or a search path. A missing file
// answers ERROR_MOD_NOT_FOUND, a file that does not load ERROR_BAD_EXE_FORMAT.
// The handle is the one dlopen gave. FreeLibrary never unloads a library:
// a thread of it may still run.
#pragma once

#include "win/StringResources.h"
#include "win/WinTypes.h"

using FARPROC = void (*)();

HMODULE LoadLibraryW(LPCWSTR fileName);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, const char* procName);
// null: the running program. A system library name or a loaded file.
HMODULE GetModuleHandleW(LPCWSTR moduleName);
// The file of a module (null: the running program), in Windows form when it
// lies on a drive of the machine, else its POSIX path. Characters copied
// without the NUL; a short buffer gets the truncated name with its NUL and
// ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
