// Network-management and IP-helper functions of this machine. A call that
// would reach another machine answers ERROR_BAD_NETPATH (53): the remote
// sides belong to the machine host. Names resolve from dotted addresses and
// the machine's hosts file only, never through the host's resolver.
#pragma once

#include <netdb.h>

#include "win/WinTypes.h"

using NET_API_STATUS = DWORD;
using IPAddr = ULONG;  // IPv4, network byte order

constexpr DWORD ERROR_INVALID_LEVEL = 124;
constexpr DWORD ERROR_NOT_FOUND = 1168;
constexpr DWORD ERROR_NO_SUCH_DOMAIN = 1355;

struct SERVER_INFO_101 {
  DWORD sv101_platform_id;
  LPWSTR sv101_name;
  DWORD sv101_version_major;
  DWORD sv101_version_minor;
  DWORD sv101_type;
  LPWSTR sv101_comment;
};
constexpr DWORD SV_TYPE_WORKSTATION = 0x00000001;
constexpr DWORD SV_TYPE_SERVER = 0x00000002;
constexpr DWORD SV_TYPE_DOMAIN_CTRL = 0x00000008;
constexpr DWORD SV_TYPE_NT = 0x00001000;
constexpr DWORD SV_TYPE_SERVER_NT = 0x00008000;

struct WKSTA_INFO_100 {
  DWORD wki100_platform_id;
  LPWSTR wki100_computername;
  LPWSTR wki100_langroup;
  DWORD wki100_ver_major;
  DWORD wki100_ver_minor;
};

struct WKSTA_TRANSPORT_INFO_0 {
  DWORD wkti0_quality_of_service;
  DWORD wkti0_number_of_vcs;
  LPWSTR wkti0_transport_name;     // "\Device\NetBT_Tcpip_{guid}"
  LPWSTR wkti0_transport_address;  // the MAC, 12 upper-case hex digits
  BOOL wkti0_wan_ish;
};

struct DOMAIN_CONTROLLER_INFOW {
  LPWSTR DomainControllerName;
  LPWSTR DomainControllerAddress;
  ULONG DomainControllerAddressType;
  BYTE DomainGuid[16];
  LPWSTR DomainName;
  LPWSTR DnsForestName;
  ULONG Flags;
  LPWSTR DcSiteName;
  LPWSTR ClientSiteName;
};

// Local server (null, empty or this machine's name) only; levels 101, 100
// and 0. Free the buffers with NetApiBufferFree.
NET_API_STATUS NetServerGetInfo(LPWSTR serverName, DWORD level, BYTE** buffer);
NET_API_STATUS NetWkstaGetInfo(LPWSTR serverName, DWORD level, BYTE** buffer);
NET_API_STATUS NetWkstaTransportEnum(LPWSTR serverName, DWORD level, BYTE** buffer, DWORD preferredMaximumLength,
                                     DWORD* entriesRead, DWORD* totalEntries, DWORD* resumeHandle);
NET_API_STATUS NetApiBufferFree(void* buffer);
// NERR_SetupNotJoined (2692) in a workgroup; ERROR_INVALID_PARAMETER in a
// domain (renaming is not done here).
NET_API_STATUS NetRenameMachineInDomain(LPCWSTR serverName, LPCWSTR newMachineName, LPCWSTR account,
                                        LPCWSTR password, DWORD options);
// Local computer only (else ERROR_BAD_NETPATH). The domain (NetBIOS or DNS
// name, case ignored; none: the machine's own domain) is looked up in
// [Domains] of machine.ini (win/Directory.h): its DNS name and "\\host",
// else ERROR_NO_SUCH_DOMAIN, with or without DS_FORCE_REDISCOVERY.
DWORD DsGetDcNameW(LPCWSTR computerName, LPCWSTR domainName, void* domainGuid, LPCWSTR siteName, ULONG flags,
                   DOMAIN_CONTROLLER_INFOW** info);

// The number (1..n) of the machine.ini adapter whose subnet holds the
// address, else adapter 1; ERROR_NOT_FOUND without adapters.
DWORD GetBestInterface(IPAddr destination, DWORD* bestIfIndex);
// The MAC of a neighbour. A simulated machine's address (127.0.0.0/8) is
// answered by the machine whose adapter holds it, when the address lies in
// the subnet of the interface (SendARP: the best interface); an address
// outside it, a machine that is off or an address no adapter holds answer
// ERROR_BAD_NET_NAME (67; SendARP on a 5.x server: ERROR_GEN_FAILURE). Any
// other address comes from the kernel's neighbour table after one datagram
// provoked its resolution, else 67 after 3 seconds.
DWORD SendARP(IPAddr destination, IPAddr source, void* macAddress, ULONG* physicalAddressLength);
struct SOCKADDR_INET {
  union {
    sockaddr_in Ipv4;
    sockaddr_in6 Ipv6;
    unsigned short si_family;
  };
};
struct MIB_IPNET_ROW2 {
  SOCKADDR_INET Address;
  ULONG InterfaceIndex;
  ULONGLONG InterfaceLuid;
  BYTE PhysicalAddress[32];
  ULONG PhysicalAddressLength;
  int State;
};
DWORD ResolveIpNetEntry2(MIB_IPNET_ROW2* row, const SOCKADDR_INET* sourceAddress);

// What "ws2_32.dll" binds as getaddrinfo and freeaddrinfo: dotted IPv4 or
// IPv6 text, or a name of drives/C/Windows/System32/drivers/etc/hosts
// (without regard to case); WSAHOST_NOT_FOUND (11001) for anything else. A
// numeric service only. The list is freed with WsFreeAddrInfo.
int WsGetAddrInfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result);
void WsFreeAddrInfo(addrinfo* list);
