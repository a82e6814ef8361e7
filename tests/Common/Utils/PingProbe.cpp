// Pings 127.0.0.1 from a network namespace of its own in which nothing
// answers echo requests: prints "<result> <elapsed ms>". Needs root.
#include <arpa/inet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "NetworkUtils_Unit.h"

int main(int argc, char** argv) {
  // The one argument is the time-out in milliseconds; the distinct exit codes 2 to 5 tell the
  // parent which step failed.
  if (argc != 2) return 2;
  if (unshare(CLONE_NEWNET) != 0) {
    std::perror("unshare");
    return 3;
  }
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  // A new network namespace starts with loopback down, so the flags of lo are read and IFF_UP is
  // added.
  ifreq request{};
  std::strcpy(request.ifr_name, "lo");
  if (fd < 0 || ioctl(fd, SIOCGIFFLAGS, &request) != 0) return 4;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  if (ioctl(fd, SIOCSIFFLAGS, &request) != 0) return 5;
  close(fd);
  // The namespace then ignores echo requests, so the ping can only time out.
  std::ofstream("/proc/sys/net/ipv4/icmp_echo_ignore_all") << "1\n";

  // atoi gives 0 for a non-numeric argument.
  const DWORD timeout = static_cast<DWORD>(std::atoi(argv[1]));
  auto start = std::chrono::steady_clock::now();
  bool answered = PingHost(inet_addr("127.0.0.1"), timeout);
  // steady_clock measures the wait regardless of changes to the wall clock.
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::printf("%d %lld\n", answered ? 1 : 0, static_cast<long long>(elapsed.count()));
  return 0;
}
