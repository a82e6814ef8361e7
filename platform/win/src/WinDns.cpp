/*
 * Answers DnsQuery_A for A records by sending one UDP query to a loopback DNS server named in
 * machine.ini. It parses the reply with the resolver library into a DNS_RECORD list that the
 * caller releases with DnsRecordListFree. WsGetHostByName builds a hostent from WsGetAddrInfo
 * results in per-thread storage.
 */
#include "win/WinDns.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <poll.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "win/KnownFolders.h"
#include "win/Machine.h"
#include "win/NetworkApi.h"
#include "win/WinError.h"

namespace {

constexpr int kTimeoutMs = 2000;

// The configured server, loopback only.
bool DnsServer(sockaddr_in& server) {
  auto ini = ReadIniFile((MachineRoot() / "machine.ini").string());
  std::string text = ini["HOST"]["DNS"];
  if (text.empty()) return false;
  std::size_t colon = text.rfind(':');
  std::string address = colon == std::string::npos ? text : text.substr(0, colon);
  unsigned long port = colon == std::string::npos ? 53 : std::strtoul(text.c_str() + colon + 1, nullptr, 10);
  server = sockaddr_in{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<std::uint16_t>(port));
  return port > 0 && port < 65536 && inet_pton(AF_INET, address.c_str(), &server.sin_addr) == 1 &&
         (ntohl(server.sin_addr.s_addr) >> 24) == 127;
}

}  // namespace

DNS_STATUS DnsQuery_A(const char* name, WORD type, DWORD, void*, PDNS_RECORD* results, void*) {
  if (!name || !results) return ERROR_INVALID_PARAMETER;
  *results = nullptr;
  // Only A lookups are served; other types fail before any packet is sent.
  if (type != DNS_TYPE_A) return DNS_ERROR_RCODE_NOT_IMPLEMENTED;
  sockaddr_in server;
  if (!DnsServer(server)) return DNS_ERROR_NO_DNS_SERVERS;

  unsigned char query[NS_PACKETSZ];
  struct __res_state state;
  std::memset(&state, 0, sizeof state);
  int length = res_nmkquery(&state, ns_o_query, name, ns_c_in, ns_t_a, nullptr, 0, nullptr, query, sizeof query);
  if (length < 0) return ERROR_INVALID_PARAMETER;
  // The first two bytes of the built query are its message id, which is kept to match the answer.
  WORD id = static_cast<WORD>((query[0] << 8) | query[1]);

  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return static_cast<DNS_STATUS>(WsaErrorFromErrno(errno));
  unsigned char answer[NS_MAXMSG];
  int received = -1;
  if (::sendto(fd, query, static_cast<std::size_t>(length), 0, reinterpret_cast<sockaddr*>(&server), sizeof server) ==
      length) {
    pollfd p{fd, POLLIN, 0};
    // Only an answer to this query, from the server, counts.
    while (::poll(&p, 1, kTimeoutMs) > 0) {
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      ssize_t n = ::recvfrom(fd, answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n >= 12 && from.sin_addr.s_addr == server.sin_addr.s_addr && from.sin_port == server.sin_port &&
          ((answer[0] << 8) | answer[1]) == id) {
        received = static_cast<int>(n);
        break;
      }
    }
  }
  ::close(fd);
  if (received < 0) return ERROR_TIMEOUT;

  ns_msg message;
  if (ns_initparse(answer, received, &message) != 0) return DNS_ERROR_BAD_PACKET;
  switch (ns_msg_getflag(message, ns_f_rcode)) {
    case ns_r_noerror: break;
    case ns_r_formerr: return DNS_ERROR_RCODE_FORMAT_ERROR;
    case ns_r_servfail: return DNS_ERROR_RCODE_SERVER_FAILURE;
    case ns_r_nxdomain: return DNS_ERROR_RCODE_NAME_ERROR;
    case ns_r_notimpl: return DNS_ERROR_RCODE_NOT_IMPLEMENTED;
    default: return DNS_ERROR_RCODE_REFUSED;
  }
  PDNS_RECORD first = nullptr, *next = &first;
  const ns_sect sections[] = {ns_s_an, ns_s_ns, ns_s_ar};
  const DWORD numbers[] = {DnsSectionAnswer, DnsSectionAuthority, DnsSectionAddtional};
  // The answer, authority and additional sections are scanned in that order, and each record is
  // tagged with its section in Flags.
  for (int s = 0; s < 3; ++s) {
    for (int i = 0; i < ns_msg_count(message, sections[s]); ++i) {
      ns_rr rr;
      if (ns_parserr(&message, sections[s], i, &rr) != 0) break;
      // Only A records with 4-byte data are kept; records of other types are skipped.
      if (ns_rr_type(rr) != ns_t_a || ns_rr_rdlen(rr) != 4) continue;
      std::size_t nameLength = std::strlen(ns_rr_name(rr)) + 1;
      // The record and its name share one calloc block, with the name placed right after the
      // struct, so DnsRecordListFree releases both with one free.
      auto* record = static_cast<PDNS_RECORD>(std::calloc(1, sizeof(DNS_RECORDA) + nameLength));
      if (!record) {
        DnsRecordListFree(first, DnsFreeRecordList);
        return ERROR_NOT_ENOUGH_MEMORY;
      }
      record->pName = reinterpret_cast<char*>(record + 1);
      std::memcpy(record->pName, ns_rr_name(rr), nameLength);
      record->wType = DNS_TYPE_A;
      record->wDataLength = sizeof(DNS_A_DATA);
      record->Flags.DW = numbers[s];
      record->dwTtl = ns_rr_ttl(rr);
      std::memcpy(&record->Data.A.IpAddress, ns_rr_rdata(rr), 4);
      *next = record;
      next = &record->pNext;
    }
  }
  // A reply with no A record in any section gives DNS_INFO_NO_RECORDS, and *results stays null.
  if (!first) return DNS_INFO_NO_RECORDS;
  *results = first;
  return ERROR_SUCCESS;
}

// Frees each record in the list in turn; the free type is ignored.
void DnsRecordListFree(PDNS_RECORD records, DNS_FREE_TYPE) {
  while (records) {
    PDNS_RECORD next = records->pNext;
    std::free(records);
    records = next;
  }
}

hostent* WsGetHostByName(const char* name) {
  struct Answer {
    hostent entry{};
    std::string name;
    std::vector<in_addr> addresses;
    std::vector<char*> list;
    char* aliases[1] = {nullptr};
  };
  // The answer is reused by each call on the same thread, so the returned hostent stays valid only
  // until the next call on that thread.
  thread_local Answer answer;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (!name || WsGetAddrInfo(name, nullptr, &hints, &found) != 0) {
    SetLastError(WSAHOST_NOT_FOUND);
    return nullptr;
  }
  answer.name = name;
  answer.addresses.clear();
  for (addrinfo* a = found; a; a = a->ai_next)
    if (a->ai_family == AF_INET) answer.addresses.push_back(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr);
  WsFreeAddrInfo(found);
  answer.list.clear();
  // list points into addresses, so it is rebuilt only after addresses is complete; growing
  // addresses afterward could move the addresses it points to.
  for (auto& a : answer.addresses) answer.list.push_back(reinterpret_cast<char*>(&a));
  answer.list.push_back(nullptr);
  answer.entry.h_name = answer.name.data();
  answer.entry.h_aliases = answer.aliases;
  answer.entry.h_addrtype = AF_INET;
  answer.entry.h_length = 4;
  answer.entry.h_addr_list = answer.list.data();
  return &answer.entry;
}
