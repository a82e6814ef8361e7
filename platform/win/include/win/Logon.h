// Logon tokens and impersonation.
//
// LogonUserW with LOGON32_LOGON_NEW_CREDENTIALS always succeeds: the token
// only carries the user, domain and password for calls that reach another
// machine (they are checked there). The other logon types check the
// password against this machine's accounts. ImpersonateLoggedOnUser and
// RevertToSelf set and clear the token of the calling thread. A token never
// writes its password anywhere.
#pragma once

#include <string>

#include "win/Handles.h"

constexpr DWORD LOGON32_LOGON_INTERACTIVE = 2;
constexpr DWORD LOGON32_LOGON_NETWORK = 3;
constexpr DWORD LOGON32_LOGON_BATCH = 4;
constexpr DWORD LOGON32_LOGON_SERVICE = 5;
constexpr DWORD LOGON32_LOGON_NEW_CREDENTIALS = 9;
constexpr DWORD LOGON32_PROVIDER_DEFAULT = 0;
constexpr DWORD LOGON32_PROVIDER_WINNT50 = 3;

BOOL LogonUserW(LPCWSTR user, LPCWSTR domain, LPCWSTR password, DWORD logonType, DWORD logonProvider,
                HANDLE* token);
BOOL ImpersonateLoggedOnUser(HANDLE token);
BOOL RevertToSelf();

// This machine's accounts ([Accounts] of machine.ini: <user> = <crypt(3)
// hash>[;admin]). ERROR_LOGON_FAILURE for an unknown user or a wrong
// password; *isAdmin tells the admin flag.
DWORD CheckMachineAccount(std::u16string_view user, std::u16string_view password, bool* isAdmin);
