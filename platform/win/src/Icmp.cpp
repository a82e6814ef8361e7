/*
 * Implements a Winsock startup stub and the ICMP echo calls on top of Linux sockets.
 * IcmpCreateFile hands out a handle to an IcmpObject that holds no state; IcmpSendEcho checks that
 * handle and then does all its work on a socket of its own. That socket is opened, used and closed
 * within one call. It sends one echo request and waits until the deadline for a matching echo
 * reply or error report, then writes a single ICMP_ECHO_REPLY followed by its data. The only state
 * shared between calls is the atomic counter that gives each request its sequence number.
 */
#include "win/Icmp.h"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "KernelObjects.h"
#include "win/WinError.h"

namespace {

// The object behind an ICMP handle; it reports itself as never signalled.
struct IcmpObject : winkernel::KernelObject {
  bool IsSignalled(winkernel::ThreadObject*) override { return false; }
};

// Shared by all callers; each request increments it once, so concurrent requests get different
// sequence numbers.
std::atomic<unsigned> g_sequence{0};

// Adds the bytes as 16-bit words, low byte first, with a trailing odd byte added on its own. It
// folds carries back in and returns the complement. For example, a sum of 0x1FFFE folds to 0xFFFE
// + 1 = 0xFFFF, which complements to 0.
WORD Checksum(const BYTE* data, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += static_cast<std::uint32_t>(data[i] | (data[i + 1] << 8));
  if (size % 2) sum += data[size - 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<WORD>(~sum);
}

// A time-exceeded report maps to one status whatever its code. Other reports map by their
// unreachable code, and any code not listed gives IP_GENERAL_FAILURE.
ULONG StatusOfError(const icmphdr& header) {
  if (header.type == ICMP_TIME_EXCEEDED) return IP_TTL_EXPIRED_TRANSIT;
  switch (header.code) {
    case ICMP_NET_UNREACH: return IP_DEST_NET_UNREACHABLE;
    case ICMP_HOST_UNREACH: return IP_DEST_HOST_UNREACHABLE;
    case ICMP_PROT_UNREACH: return IP_DEST_PROT_UNREACHABLE;
    case ICMP_PORT_UNREACH: return IP_DEST_PORT_UNREACHABLE;
    default: return IP_GENERAL_FAILURE;
  }
}

}  // namespace

// Fills the structure with fixed values and reports the requested version back; there is no other
// state to set up or tear down.
int WSAStartup(WORD versionRequested, WSADATA* data) {
  if (!data) return static_cast<int>(ERROR_INVALID_PARAMETER);
  std::memset(data, 0, sizeof *data);
  data->wVersion = versionRequested;
  data->wHighVersion = MAKEWORD(2, 2);
  std::strcpy(data->szDescription, "WinSock 2.0");
  std::strcpy(data->szSystemStatus, "Running");
  return 0;
}

int WSACleanup() { return 0; }

HANDLE IcmpCreateFile() { return winkernel::NewHandle(std::make_shared<IcmpObject>(), 0); }

// Refuses a handle that is not an ICMP handle before closing it.
BOOL IcmpCloseHandle(HANDLE icmp) {
  if (!winkernel::ReferenceAs<IcmpObject>(icmp)) return FALSE;
  return CloseHandle(icmp);
}

// Returns 1 when a reply or error report was stored and 0 otherwise, with the last error set. IP
// options are ignored.
DWORD IcmpSendEcho(HANDLE icmp, IPAddr destination, void* requestData, WORD requestSize, IP_OPTION_INFORMATION*,
                   void* replyBuffer, DWORD replySize, DWORD timeout) {
  if (!winkernel::ReferenceAs<IcmpObject>(icmp)) return 0;
  // A reply buffer that is present but too small gets IP_BUF_TOO_SMALL; any other bad argument
  // gets ERROR_INVALID_PARAMETER.
  if (!replyBuffer || replySize < sizeof(ICMP_ECHO_REPLY) || (requestSize && !requestData)) {
    SetLastError(replyBuffer && replySize < sizeof(ICMP_ECHO_REPLY) ? IP_BUF_TOO_SMALL : ERROR_INVALID_PARAMETER);
    return 0;
  }
  bool raw = true;
  // A raw socket may be refused to an unprivileged process. The unprivileged ICMP datagram socket
  // is the fallback, and raw records which kind is in use, because replies differ: only raw reads
  // include the IP header.
  int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    raw = false;
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  }
  if (fd < 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return 0;
  }
  // Uses the counter before this call's increment, so the identifier varies between requests from
  // one process.
  const WORD identifier = static_cast<WORD>(getpid() ^ (g_sequence.load() << 8));
  const WORD sequence = static_cast<WORD>(++g_sequence);
  std::vector<BYTE> packet(sizeof(icmphdr) + requestSize);
  icmphdr request{};
  request.type = ICMP_ECHO;
  request.un.echo.id = htons(identifier);
  request.un.echo.sequence = htons(sequence);
  std::memcpy(packet.data(), &request, sizeof request);
  if (requestSize) std::memcpy(packet.data() + sizeof request, requestData, requestSize);
  WORD sum = Checksum(packet.data(), packet.size());
  // The checksum is computed with the checksum field still zero from request{}, then written into
  // its place.
  std::memcpy(packet.data() + offsetof(icmphdr, checksum), &sum, sizeof sum);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = destination;
  // The timeout is measured from before the send, so time spent sending counts against it.
  const auto start = std::chrono::steady_clock::now();
  if (sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
    DWORD error = WsaErrorFromErrno(errno);
    close(fd);
    SetLastError(error);
    return 0;
  }
  // A datagram socket's identifier is its port, set by the kernel.
  WORD expectedId = identifier;
  if (!raw) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    expectedId = ntohs(local.sin_port);
  }

  const auto deadline = start + std::chrono::milliseconds(timeout);
  for (;;) {
    // A zero timeout still gets one poll that returns at once; a negative time left ends the wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    BYTE buffer[2048];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    ssize_t got = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got <= 0) continue;
    std::size_t offset = 0;
    if (raw) {
      if (static_cast<std::size_t>(got) < sizeof(iphdr)) continue;
      // The low nibble of the first IP byte counts 32-bit words; 0x45 gives a 20-byte header to
      // skip.
      offset = (buffer[0] & 0x0F) * 4u;
    }
    if (static_cast<std::size_t>(got) < offset + sizeof(icmphdr)) continue;
    icmphdr reply;
    std::memcpy(&reply, buffer + offset, sizeof reply);
    ULONG status;
    const BYTE* data = buffer + offset + sizeof(icmphdr);
    std::size_t dataSize = static_cast<std::size_t>(got) - offset - sizeof(icmphdr);
    if (reply.type == ICMP_ECHOREPLY) {
      // Skips echo replies that belong to other requests or come from another address, and keeps
      // waiting.
      if (ntohs(reply.un.echo.id) != expectedId || ntohs(reply.un.echo.sequence) != sequence ||
          from.sin_addr.s_addr != destination)
        continue;
      status = IP_SUCCESS;
    } else if (reply.type == ICMP_DEST_UNREACH || reply.type == ICMP_TIME_EXCEEDED) {
      // The report quotes our request: its IP header, then its ICMP header.
      if (dataSize < sizeof(iphdr)) continue;
      std::size_t inner = (data[0] & 0x0F) * 4u;
      if (dataSize < inner + sizeof(icmphdr)) continue;
      icmphdr quoted;
      std::memcpy(&quoted, data + inner, sizeof quoted);
      // A datagram socket's report is matched by type and sequence only.
      if (quoted.type != ICMP_ECHO || ntohs(quoted.un.echo.sequence) != sequence ||
          (raw && ntohs(quoted.un.echo.id) != expectedId))
        continue;
      status = StatusOfError(reply);
      // Error reports return no data to the caller.
      dataSize = 0;
    } else {
      continue;  // the request itself on loopback, and anything else
    }
    close(fd);
    auto* out = static_cast<ICMP_ECHO_REPLY*>(replyBuffer);
    std::memset(out, 0, sizeof *out);
    out->Address = from.sin_addr.s_addr;
    out->Status = status;
    out->RoundTripTime = static_cast<ULONG>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    // The data follows the structure in the caller's buffer and is cut to fit the space left.
    std::size_t room = replySize - sizeof(ICMP_ECHO_REPLY);
    out->DataSize = static_cast<WORD>(std::min(dataSize, room));
    out->Data = out + 1;
    std::memcpy(out + 1, data, out->DataSize);
    // On a raw read, byte 8 of the IP header is the reply's TTL; datagram reads carry no IP
    // header, so 0 is stored.
    out->Options.Ttl = raw ? buffer[8] : 0;
    return 1;
  }
  close(fd);
  SetLastError(IP_REQ_TIMED_OUT);
  return 0;
}
