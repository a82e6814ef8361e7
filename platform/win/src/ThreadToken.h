// GetTokenInformation's part for impersonation tokens.
#pragma once

#include "win/ThreadToken.h"

namespace wintoken {

// False when token is no impersonation token; else *result is the answer.
bool CallerTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, void* information, DWORD length,
                            DWORD* returnLength, BOOL* result);

}  // namespace wintoken
