// Whether this machine is joined to a domain, and the current user's name
// in the SAM-compatible form. Both follow the machine's machine.ini
// (win/Machine.h):
//
//   [Machine]
//   Name=PC1        the computer name; without it the host name, upper
//                   case, at most 15 characters
//   Domain=CORP     a non-empty value means joined
#pragma once

#include <string>

// GetUserNameExW's name formats.
constexpr int NameSamCompatible = 2;

// True when machine.ini names a domain; a workgroup machine, or one without
// the file, is not joined (NetRenameMachineInDomain would answer 2692).
bool IsComputerInDomain();

// "<domain or computer name>\<user>" for NameSamCompatible; empty for any
// other format, as a failed call.
std::u16string GetCurrentUserNameEx(int Format);
