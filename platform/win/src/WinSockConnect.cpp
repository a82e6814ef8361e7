/*
 * Gives connect the blocking behaviour Winsock callers expect, while bounding the wait. The socket
 * is switched to non-blocking and connected; an attempt still in progress is polled for
 * writability until a deadline read from the machine's ini file. Once the switch succeeded, the
 * original flags are restored on every path, and the outcome is reported through WSASetLastError.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "win/KnownFolders.h"
#include "win/Machine.h"
#include "win/WinError.h"
#include "win/WinSock.h"

// Reads HOST/TCPCONNECTTIMEOUT, in milliseconds, on every connect. A missing key, text that does
// not start with digits, or a value above 0x7FFFFFFF gives 21000, so "30s" yields 30 and "abc"
// yields 21000. The cap keeps the value within int, which the poll timeout needs.
DWORD TcpConnectTimeout() {
  auto ini = ReadIniFile((MachineRoot() / "machine.ini").string());
  auto it = ini["HOST"].find("TCPCONNECTTIMEOUT");
  if (it == ini["HOST"].end()) return 21000;
  char* end = nullptr;
  unsigned long value = std::strtoul(it->second.c_str(), &end, 10);
  return end != it->second.c_str() && value <= 0x7FFFFFFF ? static_cast<DWORD>(value) : 21000;
}

int WsConnect(SOCKET s, const sockaddr* address, int length) {
  auto fail = [](DWORD code) {
    WSASetLastError(static_cast<int>(code));
    return SOCKET_ERROR;
  };
  if (s == INVALID_SOCKET || !address || length <= 0) return fail(WSAEINVAL);
  int fd = static_cast<int>(s);
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return fail(WSAENOTSOCK);
  int rc = ::connect(fd, address, static_cast<socklen_t>(length));
  int error = rc == 0 ? 0 : errno;
  if (rc != 0 && error == EINPROGRESS) {
    // Blocking for the caller, with the give-up time of Windows' retries.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TcpConnectTimeout());
    // A timeout is assumed; only a poll error or SO_ERROR replaces it.
    error = ETIMEDOUT;
    for (;;) {
      // The remaining time is recomputed each round, so a retry after EINTR or a zero result never
      // stretches the deadline.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd, POLLOUT, 0};
      int n = ::poll(&p, 1, static_cast<int>(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
        break;
      }
      // Zero means poll timed out; the loop then re-checks the deadline and ends.
      if (n == 0) continue;
      socklen_t size = sizeof error;
      // Writability only means the attempt is over; SO_ERROR tells whether it succeeded (0) or
      // with which errno.
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      break;
    }
  }
  ::fcntl(fd, F_SETFL, flags);
  // Success also clears the last error, so WSAGetLastError reads 0 after a zero return.
  if (error != 0) return fail(WsaErrorFromErrno(error));
  WSASetLastError(0);
  return 0;
}
