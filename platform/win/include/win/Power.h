// Power, workstation lock and input lock: a recording stand-in.
//
// Nothing here powers off, restarts, suspends, logs off or locks anything.
// Each call appends one line to power.log in the machine root (mode 0600):
//   <UTC time, ISO 8601 with ms>\t<session>\t<user>\t<call>\t<name=value ...>\t<result>
// and answers success, unless machine.ini has a [Power] entry <Call>=<code>:
// then the call fails with that code (its line still written, with the code
// as result). SetWindowsHookExW=<code> fails both hooks,
// SetWindowsHookExW.13=<code> (or .14) only that hook type. For AdjustTokenPrivileges a code of ERROR_NOT_ALL_ASSIGNED
// (1300) is, as on Windows, a success with that last error.
#pragma once

#include <cstdint>

#include "win/Handles.h"
#include "win/StringResources.h"

constexpr UINT EWX_LOGOFF = 0x00000000;
constexpr UINT EWX_SHUTDOWN = 0x00000001;
constexpr UINT EWX_REBOOT = 0x00000002;
constexpr UINT EWX_FORCE = 0x00000004;
constexpr UINT EWX_POWEROFF = 0x00000008;
constexpr UINT EWX_FORCEIFHUNG = 0x00000010;

BOOL ExitWindowsEx(UINT flags, DWORD reason);
BOOLEAN SetSuspendState(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wakeupEventsDisabled);
BOOL LockWorkStation();

struct LUID {
  DWORD LowPart = 0;
  LONG HighPart = 0;
};
struct LUID_AND_ATTRIBUTES {
  LUID Luid;
  DWORD Attributes = 0;
};
struct TOKEN_PRIVILEGES {
  DWORD PrivilegeCount = 0;
  LUID_AND_ATTRIBUTES Privileges[1];
};
constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002;
constexpr DWORD ERROR_NOT_ALL_ASSIGNED = 1300;
constexpr DWORD ERROR_NO_SUCH_PRIVILEGE = 1313;
inline constexpr const WCHAR* SE_SHUTDOWN_NAME = u"SeShutdownPrivilege";
inline constexpr const WCHAR* SE_REMOTE_SHUTDOWN_NAME = u"SeRemoteShutdownPrivilege";
inline constexpr const WCHAR* SE_TCB_NAME = u"SeTcbPrivilege";
inline constexpr const WCHAR* SE_DEBUG_NAME = u"SeDebugPrivilege";

// The privileges Windows knows by name; ERROR_NO_SUCH_PRIVILEGE otherwise.
BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, LUID* luid);
// newState's privileges are logged by name and attributes; previousState,
// when given, receives no privileges.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAllPrivileges, TOKEN_PRIVILEGES* newState, DWORD bufferLength,
                           TOKEN_PRIVILEGES* previousState, DWORD* returnLength);

using LRESULT = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);
struct HHOOK__;
using HHOOK = HHOOK__*;
constexpr int WH_KEYBOARD_LL = 13;
constexpr int WH_MOUSE_LL = 14;

// Only the low-level keyboard and mouse hooks; the procedure is never
// called (there is no real input to block). Other hooks answer
// ERROR_INVALID_PARAMETER.
HHOOK SetWindowsHookExW(int idHook, HOOKPROC procedure, HINSTANCE module, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
