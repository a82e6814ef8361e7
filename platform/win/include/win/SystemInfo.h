// The machine's name, Windows version and system folders, as machine.ini
// describes them (see win/Machine.h); the version is reported unchanged.
#pragma once

#include "win/WinTypes.h"

constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;
constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;

// *size: in, the buffer in characters; out, the name's length without the
// NUL, or the size needed with it (ERROR_BUFFER_OVERFLOW).
BOOL GetComputerNameW(LPWSTR buffer, DWORD* size);

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
  DWORD dwMajorVersion = 0;
  DWORD dwMinorVersion = 0;
  DWORD dwBuildNumber = 0;
  DWORD dwPlatformId = 0;
  WCHAR szCSDVersion[128] = {};
};
struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
  DWORD dwMajorVersion = 0;
  DWORD dwMinorVersion = 0;
  DWORD dwBuildNumber = 0;
  DWORD dwPlatformId = 0;
  WCHAR szCSDVersion[128] = {};
  WORD wServicePackMajor = 0;
  WORD wServicePackMinor = 0;
  WORD wSuiteMask = 0;
  BYTE wProductType = 0;
  BYTE wReserved = 0;
};
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr BYTE VER_NT_WORKSTATION = 1;
constexpr BYTE VER_NT_DOMAIN_CONTROLLER = 2;
constexpr BYTE VER_NT_SERVER = 3;

// Takes an OSVERSIONINFOW or OSVERSIONINFOEXW by its size field.
BOOL GetVersionExW(OSVERSIONINFOW* info);
inline BOOL GetVersionExW(OSVERSIONINFOEXW* info) { return GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(info)); }

// "C:\Windows\SysWOW64" on a 64-bit machine; 0 with ERROR_CALL_NOT_IMPLEMENTED
// on a 32-bit one. Lengths as GetSystemDirectoryW.
UINT GetSystemWow64DirectoryW(LPWSTR buffer, UINT size);
// "C:\Windows\System32" and "C:\Windows": characters copied without the
// NUL, or the size needed with it when the buffer is too small.
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);
