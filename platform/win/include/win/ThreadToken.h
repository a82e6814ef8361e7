// The token of a thread that impersonates a COM caller: the caller's account
// and groups and the elevation type COM worked out for it. COM sets it with
// CoImpersonateClient and clears it with CoRevertToSelf; OpenThreadToken
// and GetTokenInformation read it as on Windows.
#pragma once

#include <memory>
#include <vector>

#include "win/Handles.h"
#include "win/Sessions.h"

constexpr TOKEN_INFORMATION_CLASS TokenElevationType = 18;

enum TOKEN_ELEVATION_TYPE : DWORD {
  TokenElevationTypeDefault = 1,
  TokenElevationTypeFull = 2,
  TokenElevationTypeLimited = 3,
};

struct CallerIdentity {
  DWORD uid = 0;
  std::vector<DWORD> groups;
  TOKEN_ELEVATION_TYPE elevation = TokenElevationTypeDefault;
};

// Sets the identity the calling thread impersonates; null ends it.
void SetThreadCallerIdentity(std::shared_ptr<const CallerIdentity> identity);
std::shared_ptr<const CallerIdentity> ThreadCallerIdentity();

// The calling thread's impersonation token (thread must be
// GetCurrentThread() or the caller's own handle). ERROR_NO_TOKEN (1008)
// while the thread impersonates nobody. TokenElevationType of the token is
// a DWORD. Close it with CloseHandle.
BOOL OpenThreadToken(HANDLE thread, DWORD desiredAccess, BOOL openAsSelf, HANDLE* token);
