/*
 * Wrappers that bind each Iphlpapi.dll function on every call through CallDllFunction and free the
 * library afterwards. ReturnError passes a binding failure straight back, so a missing library
 * (126) or function (127) arrives as the call's own DWORD result.
 */
#include "IpHlpAPI.h"

#include "ExternalFuncDefenitions_Unit.h"

namespace IpHlpAPI {

namespace {
constexpr const WCHAR* kLibrary = u"Iphlpapi.dll";
auto ReturnError = [](DWORD Err) { return Err; };
}  // namespace

DWORD SendARP(IPAddr DestIP, IPAddr SrcIP, void* MacAddr, ULONG* PhyAddrLen) {
  return CallDllFunction<DWORD(IPAddr, IPAddr, void*, ULONG*)>(kLibrary, "SendARP", ReturnError, DestIP, SrcIP,
                                                               MacAddr, PhyAddrLen);
}

DWORD GetBestInterface(IPAddr DestAddr, DWORD* BestIfIndex) {
  return CallDllFunction<DWORD(IPAddr, DWORD*)>(kLibrary, "GetBestInterface", ReturnError, DestAddr, BestIfIndex);
}

DWORD ResolveIpNetEntry2(MIB_IPNET_ROW2* Row, const SOCKADDR_INET* SourceAddress) {
  return CallDllFunction<DWORD(MIB_IPNET_ROW2*, const SOCKADDR_INET*)>(kLibrary, "ResolveIpNetEntry2", ReturnError,
                                                                       Row, SourceAddress);
}

}  // namespace IpHlpAPI
