// Name resolution of the simulated network: DNS queries go only to the
// loopback server that machine.ini names ([Host] Dns = address:port), and
// gethostbyname reads the machine's hosts file as getaddrinfo does
// (win/NetworkApi.h). The host computer's own resolver is never asked.
#pragma once

#include <netdb.h>

#include "win/WinTypes.h"

using DNS_STATUS = LONG;

constexpr WORD DNS_TYPE_A = 0x0001;
constexpr DWORD DNS_QUERY_STANDARD = 0x0;
constexpr DWORD DNS_QUERY_BYPASS_CACHE = 0x8;
constexpr DWORD DNS_QUERY_NO_LOCAL_NAME = 0x20;
constexpr DWORD DnsSectionQuestion = 0;
constexpr DWORD DnsSectionAnswer = 1;
constexpr DWORD DnsSectionAuthority = 2;
constexpr DWORD DnsSectionAddtional = 3;

constexpr DWORD ERROR_TIMEOUT = 1460;
constexpr DWORD DNS_ERROR_RCODE_FORMAT_ERROR = 9001;
constexpr DWORD DNS_ERROR_RCODE_SERVER_FAILURE = 9002;
constexpr DWORD DNS_ERROR_RCODE_NAME_ERROR = 9003;
constexpr DWORD DNS_ERROR_RCODE_NOT_IMPLEMENTED = 9004;
constexpr DWORD DNS_ERROR_RCODE_REFUSED = 9005;
constexpr DWORD DNS_INFO_NO_RECORDS = 9501;
constexpr DWORD DNS_ERROR_BAD_PACKET = 9502;
constexpr DWORD DNS_ERROR_NO_DNS_SERVERS = 9852;

struct DNS_A_DATA {
  DWORD IpAddress;  // network byte order
};

struct DNS_RECORDA {
  DNS_RECORDA* pNext;
  char* pName;
  WORD wType;
  WORD wDataLength;
  union {
    DWORD DW;  // the section in the low two bits
  } Flags;
  DWORD dwTtl;
  DWORD dwReserved;
  union {
    DNS_A_DATA A;
  } Data;
};
using PDNS_RECORD = DNS_RECORDA*;

enum DNS_FREE_TYPE { DnsFreeFlat = 0, DnsFreeRecordList = 1 };

// Type A only (others answer DNS_ERROR_RCODE_NOT_IMPLEMENTED). The answer's
// records of every section, in order; free them with DnsRecordListFree.
// No server configured: DNS_ERROR_NO_DNS_SERVERS; no answer within 2 s:
// ERROR_TIMEOUT; the server's error codes map to 9001-9005.
DNS_STATUS DnsQuery_A(const char* name, WORD type, DWORD options, void* extra, PDNS_RECORD* results,
                      void* reserved);
void DnsRecordListFree(PDNS_RECORD records, DNS_FREE_TYPE freeType);

// What "ws2_32.dll" gives as gethostbyname: a dotted address or a name of
// the hosts file; null with WSAHOST_NOT_FOUND as the last error otherwise.
// The answer is the calling thread's until its next call.
hostent* WsGetHostByName(const char* name);
