/*
 * IPv4 helpers over Winsock-style calls, holding each address as a DWORD in network byte order.
 * ResolveHostAnsi tries the text as a literal address, then a DNS query, then getaddrinfo (or
 * gethostbyname before XP), and returns the last stage's result. IsLocalSubnetAddress picks the
 * best interface from Vista on. It then compares network addresses against the adapter
 * configurations from a WMI query, for that one interface or for every enabled adapter.
 */
#include "IPUtils_Unit.h"

#include <arpa/inet.h>

#include "IpHlpAPI.h"
#include "WindowsVersionUtils_Unit.h"
#include "Winsock2API.h"
#include "win/WinDns.h"
#include "win/WinError.h"
#include "win/WinStrings.h"
#include "win/Wmi.h"

namespace {

// constData, not utf16: utf16 re-allocates a string that holds static data
// in place, which races when several threads read one shared string.
std::string ToAnsi(const QString& Text) {
  return Utf16ToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(Text.constData()),
                                         static_cast<std::size_t>(Text.size())));
}

// inet_addr: dotted text, INADDR_NONE on failure.
DWORD InetAddr(const std::string& Text) {
  in_addr Parsed{};
  // The parsed value is returned as stored in s_addr, in network byte order.
  return inet_aton(Text.c_str(), &Parsed) ? Parsed.s_addr : INADDR_NONE;
}

}  // namespace

bool StrToIPAnsi(const std::string& Text, DWORD& Address) {
  if (Text.empty()) return false;
  if (Text == "255.255.255.255") {
    Address = 0xFFFFFFFF;
    return true;
  }
  DWORD Value = InetAddr(Text);
  if (Value == INADDR_NONE) return false;
  Address = Value;
  return true;
}

bool StrToIP(const QString& Text, DWORD& Address) { return StrToIPAnsi(ToAnsi(Text), Address); }

QString IPToStr(DWORD Address) {
  in_addr Value{};
  Value.s_addr = Address;
  char Text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &Value, Text, sizeof Text);
  return QString::fromLatin1(Text);
}

DWORD DnsResolveIPv4(const std::string& Name, DWORD& Address) {
  // Both variants bypass the resolver cache; DNS_QUERY_NO_LOCAL_NAME is added only from XP on.
  DWORD Options = GetWindowsVersion() < wvWinXP ? DNS_QUERY_BYPASS_CACHE
                                                 : DNS_QUERY_BYPASS_CACHE | DNS_QUERY_NO_LOCAL_NAME;
  PDNS_RECORD Records = nullptr;
  if (DNS_STATUS Status = DnsQuery_A(Name.c_str(), DNS_TYPE_A, Options, nullptr, &Records, nullptr))
    return static_cast<DWORD>(Status);
  DWORD Result = static_cast<DWORD>(E_FAIL);
  for (PDNS_RECORD Record = Records; Record; Record = Record->pNext)
    if (Record->wType == DNS_TYPE_A && (Record->Flags.DW & 0x3) == DnsSectionAnswer) {
      Address = Record->Data.A.IpAddress;
      Result = 0;
      break;
    }
  // The record list is freed on both outcomes. Address is written only on success.
  DnsRecordListFree(Records, DnsFreeRecordList);
  return Result;
}

DWORD GetAddrInfoIPv4(const std::string& Name, DWORD& Address) {
  addrinfo Hints{};
  Hints.ai_family = AF_INET;
  addrinfo* List = nullptr;
  // A nonzero getaddrinfo result is returned as the error. The list is freed after the first IPv4
  // entry is copied.
  if (int Error = Winsock2API::getaddrinfo(Name.c_str(), nullptr, &Hints, &List)) return static_cast<DWORD>(Error);
  DWORD Result = static_cast<DWORD>(E_FAIL);
  for (addrinfo* Entry = List; Entry; Entry = Entry->ai_next)
    if (Entry->ai_family == AF_INET) {
      Address = reinterpret_cast<sockaddr_in*>(Entry->ai_addr)->sin_addr.s_addr;
      Result = 0;
      break;
    }
  Winsock2API::freeaddrinfo(List);
  return Result;
}

DWORD GetHostByNameIPv4(const std::string& Name, DWORD& Address) {
  // A failed lookup returns the thread's last error. h_addr_list[0] is the first address of the
  // answer.
  hostent* Entry = WsGetHostByName(Name.c_str());
  if (!Entry) return GetLastError();
  if (Entry->h_addrtype != AF_INET || !Entry->h_addr_list || !Entry->h_addr_list[0])
    return static_cast<DWORD>(E_FAIL);
  Address = reinterpret_cast<in_addr*>(Entry->h_addr_list[0])->s_addr;
  return 0;
}

DWORD ResolveHostAnsi(const std::string& Name, DWORD& Address) {
  if (StrToIPAnsi(Name, Address)) return 0;
  if (DnsResolveIPv4(Name, Address) == 0) return 0;
  return GetWindowsVersion() < wvWinXP ? GetHostByNameIPv4(Name, Address) : GetAddrInfoIPv4(Name, Address);
}

DWORD ResolveHost(const QString& Name, DWORD& Address) { return ResolveHostAnsi(ToAnsi(Name), Address); }

DWORD GetBroadcastAddress(DWORD Address, DWORD Mask) { return Address | ~Mask; }
DWORD GetNetworkAddress(DWORD Address, DWORD Mask) { return Address & Mask; }
bool SameIPAddress(DWORD A, DWORD B) { return A == B; }

bool IsLocalSubnetAddress(DWORD Address) {
  DWORD Index = 0;
  // When GetBestInterface fails, and on Windows before Vista, every enabled adapter is checked
  // instead.
  if (GetWindowsVersion() >= wvWinVista && IpHlpAPI::GetBestInterface(Address, &Index) == 0)
    return IsInAdapterSubnet(Address, Index);
  return IsInAdapterSubnet(Address, std::nullopt);
}

bool IsInAdapterSubnet(DWORD Address, std::optional<DWORD> InterfaceIndex) {
  QString Query = InterfaceIndex
                      ? QString::asprintf("SELECT IPAddress, IPSubnet FROM Win32_NetworkAdapterConfiguration WHERE "
                                          "IPEnabled=true AND InterfaceIndex=%u",
                                          *InterfaceIndex)
                      : QStringLiteral("SELECT  IPAddress, IPSubnet FROM Win32_NetworkAdapterConfiguration WHERE "
                                       "IPEnabled=true");
  std::vector<AdapterConfiguration> Adapters;
  // A failed query counts as not local.
  if (FAILED(WmiExecQuery(nullptr, nullptr, nullptr,
                          std::u16string_view(reinterpret_cast<const char16_t*>(Query.constData()),
                                              static_cast<std::size_t>(Query.size())),
                          Adapters)))
    return false;
  for (const AdapterConfiguration& Adapter : Adapters) {
    // IPAddress and IPSubnet are parallel lists. Entries that are not IPv4 text, such as IPv6
    // addresses, fail StrToIPAnsi and are skipped.
    for (std::size_t i = 0; i < Adapter.IPAddress.size() && i < Adapter.IPSubnet.size(); ++i) {
      DWORD AdapterAddress = 0, Mask = 0;
      if (StrToIPAnsi(Utf16ToUtf8(Adapter.IPAddress[i]), AdapterAddress) &&
          StrToIPAnsi(Utf16ToUtf8(Adapter.IPSubnet[i]), Mask) &&
          GetNetworkAddress(AdapterAddress, Mask) == GetNetworkAddress(Address, Mask))
        return true;
    }
  }
  return false;
}
