// MAC addresses: their text, the four ways of finding a machine's address
// (the neighbour cache, a NetBIOS adapter status, the machine's workstation
// transports with its TCP/IP interface settings, its management service),
// and the Wake-on-LAN magic packet.
#pragma once

#include <QString>

#include <array>

#include "win/Registry.h"
#include "win/WbemScripting.h"
#include "win/WinTypes.h"

using TMACBytes = std::array<BYTE, 6>;

// The bytes are a MAC unless they are all 0x00 or all 0xFF.
bool IsValidMACBytes(const BYTE* Bytes, int Count);
// Each byte as two upper-case hexadecimal digits joined by Separator;
// raises "The MAC address could not be retrived." for bytes that are no MAC.
QString FormatMAC(const BYTE* Bytes, int Count, const QString& Separator);
// Six pairs of hexadecimal digits joined by Separator, nothing more; a pair
// that is not hexadecimal raises. Whether the bytes are a MAC.
bool ParseMACText(const QString& Text, TMACBytes& Bytes, const QString& Separator);

// IPv4 addresses in network byte order. Each answers 0 and the MAC text,
// or an error code (a NetBIOS return code for GetMACViaNetBIOS); the
// subnet, 64-bit and invalid-MAC texts are raised.
DWORD GetMACViaARP(DWORD Address, const QString& Separator, QString& MAC);
DWORD GetMACViaNetBIOS(const QString& Name, int Attempts, const QString& Separator, QString& MAC);
DWORD GetMACViaRegistry(const QString& MachineName, DWORD Address, HKEY RemoteHKLM, const QString& Separator,
                        QString& MAC);
// Whether the TCP/IP interface GUID under InterfacesKey holds Address: its
// "IPAddress" list, or "DhcpIPAddress" when the list is missing, empty or
// starts with "0.0.0.0".
bool InterfaceHasAddress(DWORD Address, const QString& GUID, HKEY InterfacesKey);

// The management service's adapter whose IP addresses hold Address: its
// MAC with ":" replaced by Separator. E_FAIL when none does; a failing query
// gives its HRESULT.
DWORD GetMACViaWMI(DWORD Address, SWbemServices* WMIServices, const QString& Separator, QString& MAC);

// One magic packet to Address:Port (Port in host order): 0 or a Windows
// Sockets error. The text loses its "-" and its first twelve characters are
// read as six pairs, a pair that is not hexadecimal counting as 0.
DWORD SendMagicPacket(const QString& MACText, DWORD Address, WORD Port);
DWORD SendMagicPacketBytes(const TMACBytes& MAC, DWORD Address, WORD Port);
