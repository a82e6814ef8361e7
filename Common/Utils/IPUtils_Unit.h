// IPv4 text conversion, name resolution in three stages, broadcast and
// network addresses, and whether an address lies in one of the local
// computer's subnets. Addresses are 32-bit values in network byte order.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "win/WinTypes.h"

bool StrToIP(const QString& Text, DWORD& Address);
bool StrToIPAnsi(const std::string& Text, DWORD& Address);
QString IPToStr(DWORD Address);

// 0 or the last stage's error; E_FAIL for an answer without an IPv4 address.
DWORD ResolveHost(const QString& Name, DWORD& Address);
DWORD ResolveHostAnsi(const std::string& Name, DWORD& Address);
DWORD DnsResolveIPv4(const std::string& Name, DWORD& Address);
DWORD GetAddrInfoIPv4(const std::string& Name, DWORD& Address);
DWORD GetHostByNameIPv4(const std::string& Name, DWORD& Address);

DWORD GetBroadcastAddress(DWORD Address, DWORD Mask);
DWORD GetNetworkAddress(DWORD Address, DWORD Mask);
bool SameIPAddress(DWORD A, DWORD B);

bool IsLocalSubnetAddress(DWORD Address);
// InterfaceIndex: that adapter only; none: every adapter.
bool IsInAdapterSubnet(DWORD Address, std::optional<DWORD> InterfaceIndex);
