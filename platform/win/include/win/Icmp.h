// ICMP echo (ping) and the Windows Sockets start-up the ping calls make.
//
// IcmpSendEcho sends over a raw ICMP socket (root), or over an ICMP datagram
// socket where the kernel allows one to the caller; otherwise it fails.
// Only an echo reply with the request's identifier and sequence, or an
// error report that quotes the request, counts as its answer: loopback also
// delivers the request itself and other callers' replies.
#pragma once

#include "win/Handles.h"
#include "win/NetworkApi.h"

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
};
constexpr WORD MAKEWORD(BYTE low, BYTE high) { return static_cast<WORD>(low | (high << 8)); }
// Nothing to start on Linux: 0, and the version asked for.
int WSAStartup(WORD versionRequested, WSADATA* data);
int WSACleanup();

struct IP_OPTION_INFORMATION {
  BYTE Ttl;
  BYTE Tos;
  BYTE Flags;
  BYTE OptionsSize;
  BYTE* OptionsData;
};
struct ICMP_ECHO_REPLY {
  IPAddr Address;
  ULONG Status;
  ULONG RoundTripTime;
  WORD DataSize;
  WORD Reserved;
  void* Data;
  IP_OPTION_INFORMATION Options;
};
constexpr ULONG IP_SUCCESS = 0;
constexpr ULONG IP_BUF_TOO_SMALL = 11001;
constexpr ULONG IP_DEST_NET_UNREACHABLE = 11002;
constexpr ULONG IP_DEST_HOST_UNREACHABLE = 11003;
constexpr ULONG IP_DEST_PROT_UNREACHABLE = 11004;
constexpr ULONG IP_DEST_PORT_UNREACHABLE = 11005;
constexpr ULONG IP_REQ_TIMED_OUT = 11010;
constexpr ULONG IP_TTL_EXPIRED_TRANSIT = 11013;
constexpr ULONG IP_GENERAL_FAILURE = 11050;

HANDLE IcmpCreateFile();
BOOL IcmpCloseHandle(HANDLE icmp);
// The number of replies (0 or 1) in replyBuffer: an ICMP_ECHO_REPLY, then
// as much of the echoed data as fits. 0 with the last error on failure
// (IP_REQ_TIMED_OUT when nothing answered in time).
DWORD IcmpSendEcho(HANDLE icmp, IPAddr destination, void* requestData, WORD requestSize,
                   IP_OPTION_INFORMATION* options, void* replyBuffer, DWORD replySize, DWORD timeout);
