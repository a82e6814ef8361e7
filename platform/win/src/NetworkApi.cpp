/*
 * Answers the local network-management, domain-controller, routing and address-lookup calls from
 * the stored machine configuration, and passes server-info and transport queries for other
 * machines to remoteinventory. Each info call fills one record on the stack, reserves its strings
 * with a BufferBuilder, and lets Finish copy the records and strings into one calloc'd block, so a
 * single NetApiBufferFree releases everything. Text must be reserved with field addresses inside
 * the very records buffer later passed to Finish, because Finish moves each field by its offset
 * from that buffer. WsGetAddrInfo builds a linked list whose entries each carry their sockaddr in
 * the same allocation, which WsFreeAddrInfo frees node by node.
 */
#include "win/NetworkApi.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <optional>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RemoteInventory.h"
#include "win/Directory.h"
#include "win/KnownFolders.h"
#include "win/Machine.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace {

// One block with the records first and their texts after them, as the
// network-management functions hand out buffers.
class BufferBuilder {
 public:
  // recordBytes is the size of the leading record area; every reserved text is placed after it.
  explicit BufferBuilder(std::size_t recordBytes) : records_(recordBytes) {}
  // Reserves a text; its address is set by Finish.
  void Text(LPWSTR* field, const std::u16string& text) { texts_.push_back({field, text}); }
  // Sizes the block as the record bytes plus each text with its terminator in UTF-16 units, copies
  // the records in, then lays the texts out in reservation order and points each field's copy at
  // its text. For example, a 24-byte record with texts "PC" and "" needs 24 + 3*2 + 1*2 = 32
  // bytes. The caller's records are only read, never changed.
  BYTE* Finish(BYTE* records) {
    std::size_t bytes = records_;
    for (const auto& t : texts_) bytes += (t.text.size() + 1) * sizeof(char16_t);
    auto* block = static_cast<BYTE*>(std::calloc(1, bytes));
    // A failed allocation returns null; each caller turns that into ERROR_NOT_ENOUGH_MEMORY.
    if (!block) return nullptr;
    std::memcpy(block, records, records_);
    auto* text = reinterpret_cast<char16_t*>(block + records_);
    for (const auto& t : texts_) {
      std::memcpy(text, t.text.c_str(), (t.text.size() + 1) * sizeof(char16_t));
      // The field's offset inside the records, applied to the copy.
      auto offset = reinterpret_cast<BYTE*>(t.field) - records;
      *reinterpret_cast<LPWSTR*>(block + offset) = text;
      // Skips past the terminator just copied, so the next text starts right after it.
      text += t.text.size() + 1;
    }
    return block;
  }

 private:
  // The address of a pointer field inside the caller's records, and the text that field will point
  // to in the finished block.
  struct Pending {
    LPWSTR* field;
    std::u16string text;
  };
  std::size_t records_;
  std::vector<Pending> texts_;
};

// Every machine reports the workstation, server and NT bits; any product other than Workstation
// adds SV_TYPE_SERVER_NT, and a domain controller adds SV_TYPE_DOMAIN_CTRL as well.
DWORD ServerType(const MachineConfig& m) {
  DWORD type = SV_TYPE_WORKSTATION | SV_TYPE_SERVER | SV_TYPE_NT;
  if (m.productType != MachineProductType::Workstation) type |= SV_TYPE_SERVER_NT;
  if (m.productType == MachineProductType::DomainController) type |= SV_TYPE_DOMAIN_CTRL;
  return type;
}

// Yields the address in in_addr's s_addr byte order; any text inet_pton rejects gives nullopt.
std::optional<in_addr_t> ParseIPv4(const std::u16string& text) {
  in_addr address{};
  if (inet_pton(AF_INET, Utf16ToUtf8(text).c_str(), &address) != 1) return std::nullopt;
  return address.s_addr;
}

// Keeps only the hex digits, upper-cased, dropping separators, so "aa-bb-cc-dd-ee-01" becomes
// "AABBCCDDEE01".
std::u16string MacDigits(const std::u16string& mac) {
  std::u16string digits;
  for (char16_t c : mac)
    if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')) digits += UpperCaseAZ(c);
  return digits;
}

}  // namespace

// Other machine names go to the remote inventory before any argument is checked; locally only
// level 101 is served, with the machine name and an empty comment as its texts.
NET_API_STATUS NetServerGetInfo(LPWSTR serverName, DWORD level, BYTE** buffer) {
  if (!IsLocalMachineName(serverName)) return remoteinventory::ServerGetInfo(serverName, level, buffer);
  if (!buffer) return ERROR_INVALID_PARAMETER;
  if (level != 101) return ERROR_INVALID_LEVEL;
  MachineConfig m = LoadMachineConfig();
  SERVER_INFO_101 info{m.platformId == 2 ? 500u : 400u, nullptr, m.majorVersion, m.minorVersion, ServerType(m),
                       nullptr};
  BufferBuilder builder(sizeof info);
  builder.Text(&info.sv101_name, m.name);
  builder.Text(&info.sv101_comment, u"");
  *buffer = builder.Finish(reinterpret_cast<BYTE*>(&info));
  // The caller frees the block with NetApiBufferFree.
  return *buffer ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

// Unlike NetServerGetInfo this has no remote path: any other machine name gives ERROR_BAD_NETPATH,
// and only level 100 is served.
NET_API_STATUS NetWkstaGetInfo(LPWSTR serverName, DWORD level, BYTE** buffer) {
  if (!IsLocalMachineName(serverName)) return ERROR_BAD_NETPATH;
  if (!buffer) return ERROR_INVALID_PARAMETER;
  if (level != 100) return ERROR_INVALID_LEVEL;
  MachineConfig m = LoadMachineConfig();
  WKSTA_INFO_100 info{m.platformId == 2 ? 500u : 400u, nullptr, nullptr, m.majorVersion, m.minorVersion};
  BufferBuilder builder(sizeof info);
  builder.Text(&info.wki100_computername, m.name);
  // The LAN group is the domain, else the workgroup, else empty.
  builder.Text(&info.wki100_langroup, m.groupConfigured ? m.domainOrWorkgroup : std::u16string());
  *buffer = builder.Finish(reinterpret_cast<BYTE*>(&info));
  return *buffer ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

// Returns one record per adapter, all at once, so entriesRead equals totalEntries and the resume
// handle goes back to 0; the preferred-length argument is ignored.
NET_API_STATUS NetWkstaTransportEnum(LPWSTR serverName, DWORD level, BYTE** buffer, DWORD, DWORD* entriesRead,
                                     DWORD* totalEntries, DWORD* resumeHandle) {
  if (!IsLocalMachineName(serverName))
    return remoteinventory::WkstaTransportEnum(serverName, level, buffer, entriesRead, totalEntries, resumeHandle);
  if (!buffer || !entriesRead || !totalEntries) return ERROR_INVALID_PARAMETER;
  if (level != 0) return ERROR_INVALID_LEVEL;
  MachineConfig m = LoadMachineConfig();
  std::vector<WKSTA_TRANSPORT_INFO_0> records(m.adapters.size());
  BufferBuilder builder(records.size() * sizeof(WKSTA_TRANSPORT_INFO_0));
  for (std::size_t i = 0; i < m.adapters.size(); ++i) {
    records[i] = {0, 1, nullptr, nullptr, FALSE};
    // The field addresses point into records, which is passed to Finish below, so Finish can find
    // their offsets.
    builder.Text(&records[i].wkti0_transport_name, m.adapters[i].TransportName());
    builder.Text(&records[i].wkti0_transport_address, MacDigits(m.adapters[i].mac));
  }
  WKSTA_TRANSPORT_INFO_0 none{};
  *buffer = builder.Finish(records.empty() ? reinterpret_cast<BYTE*>(&none) : reinterpret_cast<BYTE*>(records.data()));
  if (!*buffer) return ERROR_NOT_ENOUGH_MEMORY;
  *entriesRead = *totalEntries = static_cast<DWORD>(records.size());
  if (resumeHandle) *resumeHandle = 0;
  return ERROR_SUCCESS;
}

// Releases blocks from BufferBuilder::Finish, which come from calloc.
NET_API_STATUS NetApiBufferFree(void* buffer) {
  std::free(buffer);
  return ERROR_SUCCESS;
}

// Renames nothing: a joined machine gets ERROR_INVALID_PARAMETER, any other gets
// NERR_SetupNotJoined.
NET_API_STATUS NetRenameMachineInDomain(LPCWSTR serverName, LPCWSTR, LPCWSTR, LPCWSTR, DWORD) {
  if (!IsLocalMachineName(serverName)) return ERROR_BAD_NETPATH;
  return LoadMachineConfig().inDomain ? ERROR_INVALID_PARAMETER : NERR_SetupNotJoined;
}

DWORD DsGetDcNameW(LPCWSTR computerName, LPCWSTR domainName, void*, LPCWSTR, ULONG, DOMAIN_CONTROLLER_INFOW** info) {
  if (!IsLocalMachineName(computerName)) return ERROR_BAD_NETPATH;
  if (!info) return ERROR_INVALID_PARAMETER;
  *info = nullptr;
  // No name: the machine's own domain. Rediscovery reads the same table.
  std::u16string name;
  if (domainName && *domainName)
    name = domainName;
  else if (MachineConfig m = LoadMachineConfig(); m.inDomain)
    name = m.domainOrWorkgroup;
  // A machine outside a domain with no name given leaves `name` empty and passes it on unchanged;
  // an unknown domain gives ERROR_NO_SUCH_DOMAIN.
  auto domain = FindDirectoryDomain(name);
  if (!domain) return ERROR_NO_SUCH_DOMAIN;
  DOMAIN_CONTROLLER_INFOW record{};
  BufferBuilder builder(sizeof record);
  // Both the controller name and its address are the host with a leading pair of backslashes.
  builder.Text(&record.DomainControllerName, u"\\\\" + domain->host);
  builder.Text(&record.DomainControllerAddress, u"\\\\" + domain->host);
  builder.Text(&record.DomainName, domain->dnsName);
  builder.Text(&record.DnsForestName, domain->dnsName);
  record.DomainControllerAddressType = 2;  // a name, not an address
  *info = reinterpret_cast<DOMAIN_CONTROLLER_INFOW*>(builder.Finish(reinterpret_cast<BYTE*>(&record)));
  return *info ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

DWORD GetBestInterface(IPAddr destination, DWORD* bestIfIndex) {
  if (!bestIfIndex) return ERROR_INVALID_PARAMETER;
  MachineConfig m = LoadMachineConfig();
  if (m.adapters.empty()) return ERROR_NOT_FOUND;
  for (std::size_t i = 0; i < m.adapters.size(); ++i) {
    auto address = ParseIPv4(m.adapters[i].address), mask = ParseIPv4(m.adapters[i].mask);
    if (address && mask && (destination & *mask) == (*address & *mask)) {
      *bestIfIndex = static_cast<DWORD>(i + 1);
      return ERROR_SUCCESS;
    }
  }
  *bestIfIndex = 1;
  return ERROR_SUCCESS;
}


namespace {

// The addresses of a name in the machine's hosts file.
std::vector<std::string> HostsFileAddresses(const std::string& name) {
  // A missing or unreadable hosts file gives an empty list; a name listed on several lines yields
  // every address, in file order, duplicates included.
  std::vector<std::string> found;
  std::ifstream in(WinPathToHost(u"C:\\Windows\\System32\\drivers\\etc\\hosts"));
  std::u16string wanted = Utf8ToUtf16(name);
  for (std::string line; std::getline(in, line);) {
    // Drops everything from '#' on; a line without '#' stays whole, since find gives npos.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string address, alias;
    // The first word is the address; every later word is an alias, compared without regard to A-Z
    // case.
    if (!(words >> address)) continue;
    while (words >> alias)
      if (SameTextAZ(Utf8ToUtf16(alias), wanted)) found.push_back(address);
  }
  return found;
}

// Allocates the addrinfo and its sockaddr in one calloc, with the sockaddr right after the struct,
// so one free releases both; ai_next, flags and canonical name stay zero.
addrinfo* NewEntry(int family, const void* address, unsigned short port, const addrinfo* hints) {
  // Any family other than AF_INET is built as IPv6.
  std::size_t addressSize = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  auto* entry = static_cast<addrinfo*>(std::calloc(1, sizeof(addrinfo) + addressSize));
  if (!entry) return nullptr;
  auto* storage = reinterpret_cast<sockaddr*>(entry + 1);
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(storage);
    in->sin_family = AF_INET;
    // The port goes in network byte order.
    in->sin_port = htons(port);
    std::memcpy(&in->sin_addr, address, sizeof in->sin_addr);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    std::memcpy(&in6->sin6_addr, address, sizeof in6->sin6_addr);
  }
  entry->ai_family = family;
  entry->ai_socktype = hints ? hints->ai_socktype : 0;
  entry->ai_protocol = hints ? hints->ai_protocol : 0;
  entry->ai_addrlen = static_cast<socklen_t>(addressSize);
  entry->ai_addr = storage;
  return entry;
}

}  // namespace

// Only decimal services are understood. A literal address is used as given; otherwise the hosts
// file is consulted unless AI_NUMERICHOST is set, and no node gives a single wildcard or loopback
// IPv4 address. Candidates of a family the hints exclude are dropped.
int WsGetAddrInfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
  if (!result || (!node && !service)) return static_cast<int>(WSAHOST_NOT_FOUND);
  *result = nullptr;
  unsigned long port = 0;
  if (service && *service) {
    char* end = nullptr;
    // "80" gives port 80; "http" leaves `end` on 'h' and fails with WSATYPE_NOT_FOUND, as does
    // "70000" for being over 65535. An empty service leaves port 0.
    port = std::strtoul(service, &end, 10);
    if (*end || port > 65535) return static_cast<int>(WSATYPE_NOT_FOUND);
  }
  const int family = hints ? hints->ai_family : AF_UNSPEC;
  std::vector<std::string> candidates;
  if (node && *node) {
    // in6_addr is large enough for either family, so one probe serves both checks.
    in6_addr probe{};
    if (inet_pton(AF_INET, node, &probe) == 1 || inet_pton(AF_INET6, node, &probe) == 1)
      candidates.push_back(node);
    else if (!(hints && (hints->ai_flags & AI_NUMERICHOST)))
      candidates = HostsFileAddresses(node);
  } else {
    // AI_PASSIVE asks for an address to bind, hence the wildcard; both choices are IPv4, so an
    // AF_INET6 hint drops them and the call ends in WSAHOST_NOT_FOUND.
    candidates.push_back((hints && (hints->ai_flags & AI_PASSIVE)) ? "0.0.0.0" : "127.0.0.1");
  }
  // `tail` always points at the last entry's ai_next, so entries are appended in candidate order
  // without walking the list.
  addrinfo** tail = result;
  for (const std::string& text : candidates) {
    in_addr v4{};
    in6_addr v6{};
    addrinfo* entry = nullptr;
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1 && family != AF_INET6)
      entry = NewEntry(AF_INET, &v4, static_cast<unsigned short>(port), hints);
    else if (inet_pton(AF_INET6, text.c_str(), &v6) == 1 && family != AF_INET)
      entry = NewEntry(AF_INET6, &v6, static_cast<unsigned short>(port), hints);
    // A candidate of an excluded family, or whose entry could not be allocated, adds nothing.
    if (!entry) continue;
    *tail = entry;
    tail = &entry->ai_next;
  }
  // An empty list, including one where every candidate was filtered out, reports
  // WSAHOST_NOT_FOUND.
  return *result ? 0 : static_cast<int>(WSAHOST_NOT_FOUND);
}

// Each free also releases the node's sockaddr, since NewEntry allocated both together.
void WsFreeAddrInfo(addrinfo* list) {
  while (list) {
    addrinfo* next = list->ai_next;
    std::free(list);
    list = next;
  }
}
