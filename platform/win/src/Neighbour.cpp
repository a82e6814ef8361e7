// The neighbour calls of the IP helper. On the simulated network the
// machines' 127.0.0.N addresses stand for LAN addresses: the machine that
// holds one answers for its adapter, as ARP would. Any other address is the
// kernel's business: one datagram provokes its resolution and the kernel's
// neighbour table gives the answer.
#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "win/HostWire.h"
#include "win/Machine.h"
#include "win/NetworkApi.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace {

constexpr DWORD ERROR_BAD_NET_NAME = 67;
constexpr int kNlnsReachable = 5;
// Upper limit on waiting for the kernel after the probe datagram.
constexpr auto kKernelWait = std::chrono::seconds(3);

bool IsLoopback(IPAddr address) { return (ntohl(address) >> 24) == 127; }

// Whether adapter `index` (1..n) of this machine holds the subnet of the address.
bool InAdapterSubnet(const MachineConfig& m, DWORD index, IPAddr address) {
  // Interface indexes start at 1, so 0 or a value past the adapter count fails.
  if (index < 1 || index > m.adapters.size()) return false;
  const MachineAdapter& adapter = m.adapters[index - 1];
  in_addr own{}, mask{};
  if (inet_pton(AF_INET, Utf16ToUtf8(adapter.address).c_str(), &own) != 1 ||
      inet_pton(AF_INET, Utf16ToUtf8(adapter.mask).c_str(), &mask) != 1)
    return false;
  return (own.s_addr & mask.s_addr) == (address & mask.s_addr);
}

// The target machine's own answer for one of its addresses.
DWORD AskHolder(IPAddr address, std::string& mac) {
  std::string answer;
  // Any transport error becomes ERROR_BAD_NET_NAME, the same as no answer.
  DWORD code = hostwire::AskWithoutLogon(address, hostwire::Writer(hostwire::Op::Neighbour).U32(address), answer);
  if (code) return ERROR_BAD_NET_NAME;
  hostwire::Reader in(answer);
  mac = in.Bytes();
  // Only a 6-byte hardware address is accepted.
  return in.ok() && mac.size() == 6 ? ERROR_SUCCESS : ERROR_BAD_NET_NAME;
}

// The link-layer address of a reachable entry of the kernel's neighbour
// table for `address`; nothing while there is none.
std::optional<std::string> KernelNeighbour(IPAddr address) {
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    ndmsg message;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
  request.header.nlmsg_type = RTM_GETNEIGH;
  // A dump request makes the kernel send every IPv4 neighbour entry, possibly over several recv
  // batches, ending with NLMSG_DONE or NLMSG_ERROR.
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.message.ndm_family = AF_INET;
  std::optional<std::string> found;
  if (::send(fd, &request, request.header.nlmsg_len, 0) < 0) {
    ::close(fd);
    return found;
  }
  alignas(nlmsghdr) char buffer[16384];
  bool done = false;
  while (!done) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // An error or a closed socket stops reading, and whatever was found so far is returned.
    if (n <= 0) break;
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
        done = true;
        break;
      }
      if (h->nlmsg_type != RTM_NEWNEIGH || h->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg))) continue;
      auto* neighbour = static_cast<ndmsg*>(NLMSG_DATA(h));
      // Only reachable or permanent entries count. Incomplete, stale and failed entries are
      // skipped, so an outdated address is not reported.
      if (!(neighbour->ndm_state & (NUD_REACHABLE | NUD_PERMANENT))) continue;
      // The attributes follow the aligned ndmsg header, so their length is the message length
      // minus that header.
      int attributesLeft = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
      std::optional<IPAddr> destination;
      std::string link;
      for (auto* a = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(neighbour) + NLMSG_ALIGN(sizeof(ndmsg)));
           RTA_OK(a, attributesLeft); a = RTA_NEXT(a, attributesLeft)) {
        if (a->rta_type == NDA_DST && RTA_PAYLOAD(a) == sizeof(IPAddr)) {
          IPAddr value;
          std::memcpy(&value, RTA_DATA(a), sizeof value);
          destination = value;
        } else if (a->rta_type == NDA_LLADDR) {
          link.assign(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a));
        }
      }
      // If several entries match, the last one read wins.
      if (destination == address && !link.empty()) found = link;
    }
  }
  ::close(fd);
  return found;
}

DWORD KernelResolve(IPAddr address, std::string& mac) {
  if (auto known = KernelNeighbour(address)) {
    mac = *known;
    return ERROR_SUCCESS;
  }
  // One datagram to the discard port makes the kernel resolve the address.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = address;
    (void)::sendto(fd, "", 0, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
  }
  // Polls the table every 20 ms for up to 3 seconds, about 150 reads, before reporting
  // ERROR_BAD_NET_NAME.
  auto deadline = std::chrono::steady_clock::now() + kKernelWait;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (auto known = KernelNeighbour(address)) {
      mac = *known;
      return ERROR_SUCCESS;
    }
  }
  return ERROR_BAD_NET_NAME;
}

DWORD Resolve(const MachineConfig& m, DWORD interfaceIndex, IPAddr address, std::string& mac) {
  // Non-loopback addresses go to the real kernel. A 127.x address stands for a simulated LAN
  // address, so it must lie in the chosen adapter's subnet before its holder is asked.
  if (!IsLoopback(address)) return KernelResolve(address, mac);
  if (!InAdapterSubnet(m, interfaceIndex, address)) return ERROR_BAD_NET_NAME;
  return AskHolder(address, mac);
}

}  // namespace

// The source address is ignored; the interface comes from GetBestInterface.
DWORD SendARP(IPAddr destination, IPAddr, void* macAddress, ULONG* physicalAddressLength) {
  if (!macAddress || !physicalAddressLength || *physicalAddressLength < 6) return ERROR_INVALID_PARAMETER;
  MachineConfig m = LoadMachineConfig();
  DWORD index = 0;
  if (DWORD e = GetBestInterface(destination, &index)) return e;
  std::string mac;
  DWORD e = Resolve(m, index, destination, mac);
  // When majorVersion is 5 and the product type is not a workstation, an unresolved address
  // reports ERROR_GEN_FAILURE instead of ERROR_BAD_NET_NAME.
  if (e == ERROR_BAD_NET_NAME && m.majorVersion == 5 && m.productType != MachineProductType::Workstation)
    return ERROR_GEN_FAILURE;
  if (e) return e;
  // The caller's length is at least 6 here. At most that many bytes are copied, and the count
  // actually written is reported back.
  std::size_t length = std::min<std::size_t>(mac.size(), *physicalAddressLength);
  std::memcpy(macAddress, mac.data(), length);
  *physicalAddressLength = static_cast<ULONG>(length);
  return ERROR_SUCCESS;
}

// Only IPv4 rows are handled. The interface index comes from the row itself, and the source
// address is ignored.
DWORD ResolveIpNetEntry2(MIB_IPNET_ROW2* row, const SOCKADDR_INET*) {
  if (!row || row->Address.si_family != AF_INET) return ERROR_INVALID_PARAMETER;
  MachineConfig m = LoadMachineConfig();
  IPAddr address = row->Address.Ipv4.sin_addr.s_addr;
  std::string mac;
  if (DWORD e = Resolve(m, row->InterfaceIndex, address, mac)) return e;
  std::size_t length = std::min(mac.size(), sizeof row->PhysicalAddress);
  std::memcpy(row->PhysicalAddress, mac.data(), length);
  row->PhysicalAddressLength = static_cast<ULONG>(length);
  // State is set only after a successful resolution.
  row->State = kNlnsReachable;
  return ERROR_SUCCESS;
}
