// Name lookup for programs that connect by host name.
#pragma once

#include <string>
#include <string_view>

#include "win/WinTypes.h"

// The IPv4 address of Host as dotted text. A dotted address is taken as it
// is; a name under "invalid" (RFC 6761) fails at once with 11001 and asks no
// one; any other name is looked up in the machine's hosts file, never
// through this computer's resolver. 0 or a WinSock code (11001 to
// 11004), the code also set as the last error.
DWORD LookupHostIPv4(std::string_view Host, std::string& Address);
