// The remote sides of the network-management calls: another machine's host
// answers them from its machine.ini.
#pragma once

#include "win/NetworkApi.h"

namespace remoteinventory {

NET_API_STATUS ServerGetInfo(LPCWSTR serverName, DWORD level, BYTE** buffer);
NET_API_STATUS WkstaTransportEnum(LPCWSTR serverName, DWORD level, BYTE** buffer, DWORD* entriesRead,
                                  DWORD* totalEntries, DWORD* resumeHandle);

}  // namespace remoteinventory
