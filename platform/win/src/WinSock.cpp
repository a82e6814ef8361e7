/*
 * Implements a subset of the Winsock API over POSIX sockets. Each call forwards to the matching
 * POSIX function; on failure it turns errno into a WSA code, stores it as the thread's last error,
 * and returns SOCKET_ERROR or INVALID_SOCKET. WSAGetLastError and WSASetLastError share that
 * last-error slot with GetLastError and SetLastError. Protocol lookups use the system protocols
 * database first, fall back to a small built-in table, and are cached per thread. A send to the
 * IPv4 limited broadcast address is rewritten into one send for each directed broadcast derived
 * from the machine configuration's adapters.
 */
#include "win/WinSock.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "win/Machine.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace {

// Maps the errno values that socket calls report to their WSA counterparts. For example, EPERM and
// EACCES both become WSAEACCES, and ENOMEM joins ENOBUFS as WSAENOBUFS. Anything unlisted goes to
// the general WsaErrorFromErrno mapping.
DWORD SocketError(int err) {
  switch (err) {
    case EBADF: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    default: return WsaErrorFromErrno(err);
  }
}

// Records code as the last error and returns SOCKET_ERROR, so each failing path is a single return
// statement.
int Fail(DWORD code) {
  SetLastError(code);
  return SOCKET_ERROR;
}

struct KnownProtocol {
  const char* name;
  int number;
};
// Fallback protocol numbers, consulted only when the system protocols database gives nothing;
// names are matched case-insensitively.
constexpr KnownProtocol kProtocols[] = {{"ip", 0}, {"icmp", 1}, {"tcp", 6}, {"udp", 17}};

// The directed broadcasts of this machine's adapters, network byte order.
std::vector<in_addr_t> AdapterBroadcasts() {
  std::vector<in_addr_t> found;
  for (const MachineAdapter& adapter : LoadMachineConfig().adapters) {
    in_addr address{}, mask{};
    // An adapter whose address or mask is not a dotted IPv4 string is skipped rather than failing
    // the whole list.
    if (inet_pton(AF_INET, Utf16ToUtf8(adapter.address).c_str(), &address) != 1 ||
        inet_pton(AF_INET, Utf16ToUtf8(adapter.mask).c_str(), &mask) != 1)
      continue;
    in_addr_t broadcast = address.s_addr | ~mask.s_addr;
    bool seen = false;
    // Two adapters on the same subnet yield the same broadcast; keeping it once stops the datagram
    // going twice to one segment.
    for (in_addr_t b : found) seen = seen || b == broadcast;
    if (!seen) found.push_back(broadcast);
  }
  return found;
}

}  // namespace

int WSAGetLastError() { return static_cast<int>(GetLastError()); }
void WSASetLastError(int error) { SetLastError(static_cast<DWORD>(error)); }

protoent* WsGetProtoByName(const char* name) {
  // The protocols file is read once per thread and name, not at every call.
  struct Known {
    std::string name;
    int number;
  };
  // Keyed by the lowercased name. A miss is cached as an empty optional, so an unknown name is not
  // looked up again on this thread either.
  thread_local std::map<std::string, std::optional<Known>> cache;
  // As with getprotobyname, the result lives in thread-local storage that the next call on the
  // same thread overwrites. p_name points into the cached string, and map nodes never move.
  thread_local protoent entry;
  thread_local char* noAliases[1] = {nullptr};
  if (!name) {
    SetLastError(WSANO_DATA);
    return nullptr;
  }
  std::string key(name);
  // Lowercasing makes "TCP" and "tcp" share one cache entry, matching the case-insensitive
  // fallback below.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = cache.find(key);
  if (it == cache.end()) {
    std::optional<Known> known;
    protoent found{}, *result = nullptr;
    char buffer[1024];
    // The reentrant lookup fills found from buffer. Name and number are copied into Known because
    // buffer ends with this block.
    if (getprotobyname_r(name, &found, buffer, sizeof buffer, &result) == 0 && result) {
      known = Known{result->p_name, result->p_proto};
    } else {
      for (const KnownProtocol& p : kProtocols)
        if (strcasecmp(p.name, name) == 0) known = Known{p.name, p.number};
    }
    it = cache.emplace(key, known).first;
  }
  // An unknown name, whether found now or taken from the cache, gives WSANO_DATA and null.
  if (!it->second) {
    SetLastError(WSANO_DATA);
    return nullptr;
  }
  entry.p_name = it->second->name.data();
  entry.p_aliases = noAliases;
  entry.p_proto = it->second->number;
  return &entry;
}

SOCKET WsSocket(int family, int type, int protocol) {
  // SOCK_CLOEXEC keeps the descriptor out of programs started later by exec. The SOCKET value is
  // the descriptor number itself.
  int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) {
    SetLastError(SocketError(errno));
    return INVALID_SOCKET;
  }
  return static_cast<SOCKET>(fd);
}

int WsSetSockOpt(SOCKET s, int level, int name, const char* value, int length) {
  // A negative length has no socklen_t meaning, so it is refused as WSAEFAULT before setsockopt
  // sees it.
  if (length < 0) return Fail(WSAEFAULT);
  if (::setsockopt(static_cast<int>(s), level, name, value, static_cast<socklen_t>(length)) != 0)
    return Fail(SocketError(errno));
  return 0;
}

int WsSendTo(SOCKET s, const char* buffer, int length, int flags, const sockaddr* to, int toLength) {
  // The destination must hold at least a full sockaddr_in; only its first sizeof(sockaddr_in)
  // bytes are copied, to inspect the family and address.
  if (length < 0 || !to || toLength < static_cast<int>(sizeof(sockaddr_in))) return Fail(WSAEFAULT);
  sockaddr_in target{};
  std::memcpy(&target, to, sizeof target);
  if (target.sin_family != AF_INET || target.sin_addr.s_addr != INADDR_BROADCAST) {
    ssize_t sent = ::sendto(static_cast<int>(s), buffer, static_cast<std::size_t>(length), flags, to,
                            static_cast<socklen_t>(toLength));
    if (sent < 0) return Fail(SocketError(errno));
    return static_cast<int>(sent);
  }
  // The limited broadcast reaches the segments of this machine's adapters.
  std::vector<in_addr_t> broadcasts = AdapterBroadcasts();
  // With no usable adapter there is no segment to reach, which is reported as WSAENETUNREACH.
  if (broadcasts.empty()) return Fail(WSAENETUNREACH);
  ssize_t sent = 0;
  // Each directed broadcast keeps the caller's port. The first failing send ends the loop and its
  // error is returned, even if earlier sends went out.
  for (in_addr_t broadcast : broadcasts) {
    target.sin_addr.s_addr = broadcast;
    sent = ::sendto(static_cast<int>(s), buffer, static_cast<std::size_t>(length), flags,
                    reinterpret_cast<const sockaddr*>(&target), sizeof target);
    if (sent < 0) return Fail(SocketError(errno));
  }
  // The count from the last send stands for all of them.
  return static_cast<int>(sent);
}

int WsCloseSocket(SOCKET s) {
  if (::close(static_cast<int>(s)) != 0) return Fail(SocketError(errno));
  return 0;
}
