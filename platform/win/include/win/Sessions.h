// Sessions of the machine and the tokens of their users.
//
// sessions.db in the machine root holds sessions(id, state, user, domain);
// a fresh machine has session 0 (the services' session, no user) and 65536
// (the listener, state WTSListen). Logon and logoff only edit the table.
//
// A process belongs to the session named by DUSKLANE_SESSION_ID (0 when
// unset); its user is DUSKLANE_USER when set, else that session's user, or
// the OS account it runs as when the session has none. Processes launched into a session run under
// the caller's OS account; only the variable and the environment differ.
#pragma once

#include <string>

#include "win/WinTypes.h"

#include "win/Handles.h"
#include "win/Processes.h"

using WTS_CONNECTSTATE_CLASS = int;
constexpr WTS_CONNECTSTATE_CLASS WTSActive = 0;
constexpr WTS_CONNECTSTATE_CLASS WTSConnected = 1;
constexpr WTS_CONNECTSTATE_CLASS WTSConnectQuery = 2;
constexpr WTS_CONNECTSTATE_CLASS WTSShadow = 3;
constexpr WTS_CONNECTSTATE_CLASS WTSDisconnected = 4;
constexpr WTS_CONNECTSTATE_CLASS WTSIdle = 5;
constexpr WTS_CONNECTSTATE_CLASS WTSListen = 6;
constexpr WTS_CONNECTSTATE_CLASS WTSReset = 7;
constexpr WTS_CONNECTSTATE_CLASS WTSDown = 8;
constexpr WTS_CONNECTSTATE_CLASS WTSInit = 9;

using WTS_INFO_CLASS = int;
constexpr WTS_INFO_CLASS WTSWinStationName = 6;
constexpr WTS_INFO_CLASS WTSSessionId = 4;
constexpr WTS_INFO_CLASS WTSUserName = 5;
constexpr WTS_INFO_CLASS WTSDomainName = 7;
constexpr WTS_INFO_CLASS WTSConnectState = 8;

struct WTS_SESSION_INFOW {
  DWORD SessionId;
  LPWSTR pWinStationName;
  WTS_CONNECTSTATE_CLASS State;
};

// The local server; any other server handle answers ERROR_INVALID_HANDLE.
inline HANDLE const WTS_CURRENT_SERVER_HANDLE = nullptr;
constexpr DWORD WTS_CURRENT_SESSION = 0xFFFFFFFFu;
constexpr DWORD SERVICES_SESSION_ID = 0;
constexpr DWORD LISTENER_SESSION_ID = 65536;

// Sessions in id order; free with WTSFreeMemory. Window-station names:
// "Services" for 0, "RDP-Tcp" for the listener, "Console" for the others.
BOOL WTSEnumerateSessionsW(HANDLE server, DWORD reserved, DWORD version, WTS_SESSION_INFOW** sessions,
                           DWORD* count);
// Texts (user, domain, station name) as NUL-terminated UTF-16, the state and
// id as a DWORD; *bytes is the buffer's size. Free with WTSFreeMemory.
BOOL WTSQuerySessionInformationW(HANDLE server, DWORD sessionId, WTS_INFO_CLASS infoClass, LPWSTR* buffer,
                                 DWORD* bytes);
void WTSFreeMemory(void* memory);
// The first active session, 0xFFFFFFFF when none is.
DWORD WTSGetActiveConsoleSessionId();
// ERROR_NO_TOKEN (1008) for a session without a user; ERROR_PRIVILEGE_NOT_HELD
// (1314) unless the caller is root or the owner of the machine root.
BOOL WTSQueryUserToken(DWORD sessionId, HANDLE* token);
// The session ends (its row is removed); 0, the listener and unknown ids
// answer ERROR_INVALID_PARAMETER. The services of the machine are told by
// the machine host, not here.
BOOL WTSLogoffSession(HANDLE server, DWORD sessionId, BOOL wait);
// A user logs on: a new session (the lowest free id from 1), state WTSActive.
BOOL LogonSession(LPCWSTR user, LPCWSTR domain, DWORD* sessionId);

BOOL ProcessIdToSessionId(DWORD processId, DWORD* sessionId);

// Tokens: the session and user of a process (OpenProcessToken of the current
// process), of a session (WTSQueryUserToken), or a copy (DuplicateTokenEx).
constexpr DWORD TOKEN_ASSIGN_PRIMARY = 0x0001;
constexpr DWORD TOKEN_DUPLICATE = 0x0002;
constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
constexpr DWORD TOKEN_ADJUST_SESSIONID = 0x0100;
constexpr DWORD TOKEN_ALL_ACCESS = 0x000F01FF;
constexpr DWORD MAXIMUM_ALLOWED = 0x02000000;

using TOKEN_INFORMATION_CLASS = int;
constexpr TOKEN_INFORMATION_CLASS TokenSessionId = 12;
constexpr TOKEN_INFORMATION_CLASS TokenElevation = 20;
struct TOKEN_ELEVATION {
  DWORD TokenIsElevated;
};
using SECURITY_IMPERSONATION_LEVEL = int;
constexpr SECURITY_IMPERSONATION_LEVEL SecurityImpersonation = 2;
using TOKEN_TYPE = int;
constexpr TOKEN_TYPE TokenPrimary = 1;

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token);
BOOL DuplicateTokenEx(HANDLE token, DWORD desiredAccess, LPSECURITY_ATTRIBUTES attributes,
                      SECURITY_IMPERSONATION_LEVEL level, TOKEN_TYPE type, HANDLE* newToken);
// TokenSessionId (a DWORD) and TokenElevation (TOKEN_ELEVATION: elevated
// when the process runs with effective uid 0, unless the machine says
// [Test] Elevated=no).
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, void* information, DWORD length,
                         DWORD* returnLength);
BOOL SetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, void* information, DWORD length);

// USERNAME, USERDOMAIN, USERPROFILE (C:\Users\<user>), APPDATA,
// DUSKLANE_SESSION_ID and DUSKLANE_USER of the token's session, then the
// caller's DUSKLANE_MACHINE_ROOT, PATH and display variables (DISPLAY,
// WAYLAND_DISPLAY, XAUTHORITY, XDG_RUNTIME_DIR, QT_QPA_PLATFORM) when set;
// the rest of the caller's environment only when inherit is set. A UTF-16
// block; free with DestroyEnvironmentBlock.
BOOL CreateEnvironmentBlock(void** environment, HANDLE token, BOOL inherit);
BOOL DestroyEnvironmentBlock(void* environment);

// CreateProcessW into the token's session and for its user
// (DUSKLANE_SESSION_ID and DUSKLANE_USER set), under the caller's OS account.
// Every started process, by this call or by CreateProcessW, gets one line in
// launch.log of the machine root:
//   <UTC time>\t<call>\t<session>\t<user>\t<desktop>\tuser|service\t<image>\t<command line>
BOOL CreateProcessAsUserW(HANDLE token, LPCWSTR applicationName, LPWSTR commandLine,
                          LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                          BOOL inheritHandles, DWORD creationFlags, void* environment, LPCWSTR currentDirectory,
                          STARTUPINFOW* startupInfo, PROCESS_INFORMATION* processInformation);

// The caller's session and user as described above.
struct SessionIdentity {
  DWORD sessionId = 0;
  std::u16string user;
  std::u16string domain;  // the session's, else the machine's domain or name
};
SessionIdentity CurrentSessionIdentity();

// The user name of the caller (its session's user, else its OS account).
// *size: in, the buffer in characters; out, the characters with the NUL
// (ERROR_INSUFFICIENT_BUFFER and the size needed when it does not fit).
BOOL GetUserNameW(LPWSTR buffer, DWORD* size);

using EXTENDED_NAME_FORMAT = int;
constexpr EXTENDED_NAME_FORMAT NameSamCompatible = 2;
// NameSamCompatible only: "<domain or machine>\<user>". *size as for
// GetUserNameW, but out without the NUL on success (ERROR_MORE_DATA when it
// does not fit). Other formats answer ERROR_NONE_MAPPED (1332).
BOOLEAN GetUserNameExW(EXTENDED_NAME_FORMAT format, LPWSTR buffer, ULONG* size);
