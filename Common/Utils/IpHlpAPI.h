// Functions of "Iphlpapi.dll" bound at run time; a binding failure is the
// call's result.
#pragma once

#include "win/NetworkApi.h"

namespace IpHlpAPI {

DWORD SendARP(IPAddr DestIP, IPAddr SrcIP, void* MacAddr, ULONG* PhyAddrLen);
DWORD GetBestInterface(IPAddr DestAddr, DWORD* BestIfIndex);
DWORD ResolveIpNetEntry2(MIB_IPNET_ROW2* Row, const SOCKADDR_INET* SourceAddress);

}  // namespace IpHlpAPI
