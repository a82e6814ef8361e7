/*
 * Three separate Windows queries: an ICMP echo to one address, a domain-membership probe through
 * NetRenameMachineInDomain, and the local computer name. PingHost pairs WSAStartup with WSACleanup
 * and closes the ICMP handle on every path after it is created.
 */
#include "NetworkUtils_Unit.h"

#include <vector>

#include "NetAPI.h"
#include "win/Icmp.h"
#include "win/SystemInfo.h"
#include "win/WinError.h"

bool PingHost(DWORD Address, DWORD Timeout) {
  WSADATA Data;
  if (WSAStartup(MAKEWORD(1, 1), &Data) != 0) return false;
  BYTE Request[32];
  std::fill(std::begin(Request), std::end(Request), static_cast<BYTE>('X'));
  HANDLE Icmp = IcmpCreateFile();
  if (!Icmp || Icmp == INVALID_HANDLE_VALUE) {
    WSACleanup();
    return false;
  }
  // Room for the reply record and the echoed data.
  std::vector<BYTE> Reply(sizeof(ICMP_ECHO_REPLY) + sizeof Request + 8);
  bool Result = false;
  // IcmpSendEcho answers the number of replies. Only a count of exactly 1 is read, and then the
  // status of the first reply record decides the result.
  if (IcmpSendEcho(Icmp, Address, Request, sizeof Request, nullptr, Reply.data(), static_cast<DWORD>(Reply.size()),
                   Timeout) == 1)
    Result = reinterpret_cast<ICMP_ECHO_REPLY*>(Reply.data())->Status == IP_SUCCESS;
  IcmpCloseHandle(Icmp);
  WSACleanup();
  return Result;
}

bool IsComputerInDomain() {
  return NetAPI::NetRenameMachineInDomain(nullptr, nullptr, nullptr, nullptr, 0) != NERR_SetupNotJoined;
}

QString GetLocalComputerName() {
  WCHAR Buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD Size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(Buffer, &Size)) return QString();
  return QString::fromUtf16(Buffer);
}
