/*
 * Answers remote server-info, workstation-transport and adapter-configuration queries by sending
 * one request to the named machine's host and unpacking its reply. InventoryCall opens a
 * connection for each request and maps logon and unreachable-server errors to the codes callers
 * expect. A Reader then pulls the fields in the order the host wrote them, and one ok() check
 * after all the reads catches a short or malformed reply. The two network-management calls pack
 * their records and strings into one calloc'd block built by MakeBlock, so the caller frees a
 * single pointer. WmiExecQuery accepts only three fixed query shapes, normalised by Squeeze, and
 * fills its rows either from the local machine configuration or from the host.
 */
#include "RemoteInventory.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "win/HostWire.h"
#include "win/Machine.h"
#include "win/WinError.h"
#include "win/WinStrings.h"
#include "win/Wmi.h"

using hostwire::Op;
using hostwire::Reader;
using hostwire::Writer;

namespace {

// A null text becomes an empty string, so a null server name reaches hostwire::Connect as an empty
// name.
std::u16string View(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

// One inventory request to a machine's host.
DWORD InventoryCall(std::u16string_view machine, const Writer& request, std::string& answer,
                    const hostwire::Credentials* as = nullptr) {
  std::shared_ptr<hostwire::Connection> connection;
  // A logon failure is reported as ERROR_ACCESS_DENIED, and any other connect error passes through
  // unchanged.
  if (DWORD e = hostwire::Connect(machine, connection, as)) return e == ERROR_LOGON_FAILURE ? ERROR_ACCESS_DENIED : e;
  DWORD code = connection->Call(request, answer);
  // An unreachable host surfaces as ERROR_BAD_NETPATH. Any other call result, including zero, is
  // returned as it is.
  return code == RPC_S_SERVER_UNAVAILABLE ? ERROR_BAD_NETPATH : code;
}

// A block of records followed by their texts, freed with NetApiBufferFree.
BYTE* MakeBlock(std::size_t recordBytes, std::vector<std::u16string>& texts, std::vector<LPWSTR>& placed) {
  // The size is the records plus every text with its NUL, in UTF-16 units. For example,
  // recordBytes 24 with the texts "ab" and "" needs 24 + 6 + 2 = 32 bytes.
  std::size_t size = recordBytes;
  for (auto& t : texts) size += (t.size() + 1) * sizeof(char16_t);
  // A zero size still allocates one byte, so an empty enumeration returns a non-null block. calloc
  // also zeroes the record area that the caller fills later.
  auto* block = static_cast<BYTE*>(std::calloc(1, size ? size : 1));
  if (!block) return nullptr;
  // The texts start right after the records, in the same order as the texts vector.
  auto* cursor = reinterpret_cast<char16_t*>(block + recordBytes);
  for (auto& t : texts) {
    std::memcpy(cursor, t.c_str(), (t.size() + 1) * sizeof(char16_t));
    // placed[i] points at the copy of texts[i], so callers index it by the order in which they
    // pushed the texts.
    placed.push_back(cursor);
    cursor += t.size() + 1;
  }
  return block;
}

}  // namespace

namespace remoteinventory {

NET_API_STATUS ServerGetInfo(LPCWSTR serverName, DWORD level, BYTE** buffer) {
  if (!buffer) return ERROR_INVALID_PARAMETER;
  *buffer = nullptr;
  // The level is checked before the host is contacted, so an unsupported level makes no network
  // call. *buffer has already been cleared, so no early return leaves a stale pointer.
  if (level != 101) return ERROR_INVALID_LEVEL;
  std::string answer;
  if (DWORD e = InventoryCall(View(serverName), Writer(Op::ServerInfo).U32(101), answer)) return e;
  Reader in(answer);
  SERVER_INFO_101 info{};
  // The reply order is platform id, name, major version, minor version, type, then comment.
  info.sv101_platform_id = in.U32();
  std::vector<std::u16string> texts{in.Str()};
  info.sv101_version_major = in.U32();
  info.sv101_version_minor = in.U32();
  info.sv101_type = in.U32();
  texts.push_back(in.Str());
  // This one check after all the reads covers a reply that is cut short at any field.
  if (!in.ok()) return ERROR_INVALID_DATA;
  std::vector<LPWSTR> placed;
  BYTE* block = MakeBlock(sizeof info, texts, placed);
  if (!block) return ERROR_NOT_ENOUGH_MEMORY;
  // placed follows the push order: the name first, then the comment. These pointers can only be
  // set once the block exists, because they point inside it.
  info.sv101_name = placed[0];
  info.sv101_comment = placed[1];
  // The record goes at the block's start, ahead of the texts it points to.
  std::memcpy(block, &info, sizeof info);
  *buffer = block;
  return ERROR_SUCCESS;
}

// Only level 0 is served. Every transport arrives in one reply, so entriesRead equals totalEntries
// and any resume handle is reset to 0.
NET_API_STATUS WkstaTransportEnum(LPCWSTR serverName, DWORD level, BYTE** buffer, DWORD* entriesRead,
                                  DWORD* totalEntries, DWORD* resumeHandle) {
  if (!buffer || !entriesRead || !totalEntries) return ERROR_INVALID_PARAMETER;
  *buffer = nullptr;
  if (level != 0) return ERROR_INVALID_LEVEL;
  std::string answer;
  if (DWORD e = InventoryCall(View(serverName), Writer(Op::Transports), answer)) return e;
  Reader in(answer);
  std::uint32_t count = in.U32();
  std::vector<std::u16string> texts;
  // Each transport sends two strings. The loop stops as soon as the reply runs short, rather than
  // reading count entries regardless.
  for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
    texts.push_back(in.Str());
    texts.push_back(in.Str());
  }
  if (!in.ok()) return ERROR_INVALID_DATA;
  std::vector<LPWSTR> placed;
  // The array of count records comes first, followed by the 2 * count strings.
  BYTE* block = MakeBlock(count * sizeof(WKSTA_TRANSPORT_INFO_0), texts, placed);
  if (!block) return ERROR_NOT_ENOUGH_MEMORY;
  auto* records = reinterpret_cast<WKSTA_TRANSPORT_INFO_0*>(block);
  // Record i takes strings 2 * i and 2 * i + 1, the two read for that transport. Its other fields
  // get fixed values.
  for (std::uint32_t i = 0; i < count; ++i)
    records[i] = WKSTA_TRANSPORT_INFO_0{0, 1, placed[2 * i], placed[2 * i + 1], FALSE};
  *buffer = block;
  *entriesRead = *totalEntries = count;
  if (resumeHandle) *resumeHandle = 0;
  return ERROR_SUCCESS;
}

}  // namespace remoteinventory

namespace {

// The query without blanks, upper case.
std::string Squeeze(std::u16string_view query) {
  // Dropping every blank and upper-casing lets queries that differ only in spacing or case match.
  // For example, "select IPAddress, IPSubnet from ..." becomes "SELECTIPADDRESS,IPSUBNETFROM...".
  // Each kept character is also cut to 7 bits.
  std::string text;
  for (char16_t c : query)
    if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') text.push_back(static_cast<char>(UpperCaseAZ(c) & 0x7F));
  return text;
}

}  // namespace

// Only three query shapes are served: the two full adapter lists, and the IP-and-subnet list
// narrowed to one InterfaceIndex. Anything else returns WBEM_E_INVALID_QUERY before any machine is
// contacted.
HRESULT WmiExecQuery(LPCWSTR machine, LPCWSTR user, LPCWSTR password, std::u16string_view query,
                     std::vector<AdapterConfiguration>& rows) {
  rows.clear();
  const std::string kAdapters = "FROMWIN32_NETWORKADAPTERCONFIGURATIONWHEREIPENABLED=TRUE";
  std::string q = Squeeze(query);
  std::optional<DWORD> index;
  bool known = q == "SELECTIPADDRESS,IPSUBNET" + kAdapters || q == "SELECTMACADDRESS,IPADDRESS" + kAdapters;
  std::string prefix = "SELECTIPADDRESS,IPSUBNET" + kAdapters + "ANDINTERFACEINDEX=";
  // The narrowed form needs at least one character after the prefix, and all of those characters
  // must be digits.
  if (!known && q.rfind(prefix, 0) == 0 && q.size() > prefix.size()) {
    std::string digits = q.substr(prefix.size());
    // Allowing at most nine digits keeps the value within a DWORD. For example, "AND
    // InterfaceIndex = 7" sets index to 7, while a ten-digit number leaves the query unknown.
    if (digits.find_first_not_of("0123456789") == std::string::npos && digits.size() < 10) {
      index = static_cast<DWORD>(std::strtoul(digits.c_str(), nullptr, 10));
      known = true;
    }
  }
  if (!known) return WBEM_E_INVALID_QUERY;

  std::vector<AdapterConfiguration> all;
  if (IsLocalMachineName(machine)) {
    // Local adapters are numbered 1, 2, 3 in configuration order, and that number is what a
    // narrowed query matches.
    DWORD number = 1;
    for (const MachineAdapter& a : LoadMachineConfig().adapters) {
      AdapterConfiguration row;
      row.InterfaceIndex = number++;
      // Dashes become colons and letters become upper case, so "aa-bb-..." reads as "AA:BB:...".
      for (char16_t c : a.mac) row.MACAddress.push_back(c == u'-' ? u':' : UpperCaseAZ(c));
      row.IPAddress = {a.address};
      row.IPSubnet = {a.mask};
      all.push_back(std::move(row));
    }
  } else {
    hostwire::Credentials account = hostwire::AccountOf(user, password);
    std::string answer;
    // Credentials are passed only when a user is given; a password given without a user is not
    // used.
    DWORD e = InventoryCall(View(machine), Writer(Op::AdapterConfigs), answer, user ? &account : nullptr);
    // ERROR_BAD_NETPATH is turned back into RPC_S_SERVER_UNAVAILABLE, which undoes InventoryCall's
    // mapping for this HRESULT caller.
    if (e == ERROR_BAD_NETPATH) return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    if (e) return HRESULT_FROM_WIN32(e);
    Reader in(answer);
    std::uint32_t count = in.U32();
    for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
      AdapterConfiguration row;
      row.InterfaceIndex = in.U32();
      row.MACAddress = in.Str();
      row.IPAddress = {in.Str()};
      row.IPSubnet = {in.Str()};
      // The GUID is read and discarded so that the reader stays aligned on the next row.
      in.Str();  // the adapter's GUID
      all.push_back(std::move(row));
    }
    if (!in.ok()) return E_FAIL;
  }
  // Without an index every row is kept. With one, only the matching rows are kept, possibly none,
  // and the result is S_OK either way.
  for (auto& row : all)
    if (!index || row.InterfaceIndex == *index) rows.push_back(std::move(row));
  return S_OK;
}
