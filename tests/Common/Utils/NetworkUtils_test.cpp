/*
 * Checks PingHost on the real host and the machine-name helpers against machine.ini. One ping to
 * loopback is captured to check its payload. A second ping runs in a separate probe process with a
 * network of its own in which nothing answers. The domain test rewrites the machine description
 * between checks. Both ping tests need root and skip without it.
 */
#include "NetworkUtils_Unit.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "TestFolders.h"

namespace {

TEST(NetworkUtils, PingOfLoopbackSendsThirtyTwoXs) {
  if (geteuid() != 0) GTEST_SKIP() << "the capture needs a raw socket (root)";
  // Opened before the ping, so the raw socket already receives the echo request that loopback
  // carries.
  int capture = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  ASSERT_GE(capture, 0);
  EXPECT_TRUE(PingHost(inet_addr("127.0.0.1"), 1000));
  // The request as loopback delivered it.
  bool seen = false;
  for (;;) {
    pollfd p{capture, POLLIN, 0};
    // A zero time-out drains only what has already arrived.
    if (poll(&p, 1, 0) <= 0) break;
    unsigned char packet[1500];
    ssize_t got = recv(capture, packet, sizeof packet, 0);
    if (got <= 0) break;
    // The IP header length is the low four bits counted in 32-bit words; the echo data starts 8
    // bytes past it, after the ICMP header.
    std::size_t header = (packet[0] & 0x0F) * 4u;
    // Echo replies reach the raw socket too and are skipped.
    if (packet[header] != ICMP_ECHO) continue;
    std::string data(reinterpret_cast<char*>(packet) + header + 8, static_cast<std::size_t>(got) - header - 8);
    EXPECT_EQ(data, std::string(32, 'X'));
    seen = true;
  }
  close(capture);
  EXPECT_TRUE(seen);
}

TEST(NetworkUtils, SilentAddressGivesFalseAfterTheTimeOut) {
  if (geteuid() != 0) GTEST_SKIP() << "a network namespace of its own needs root";
  std::filesystem::path probe = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ping_probe";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // The probe's standard output goes into the pipe; exit code 127 marks a failed exec.
    dup2(out[1], 1);
    execl(probe.c_str(), probe.c_str(), "400", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char text[64] = {};
  ssize_t got = read(out[0], text, sizeof text - 1);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_GT(got, 0) << "probe exit " << WEXITSTATUS(status);
  int answered = -1;
  long long elapsed = 0;
  ASSERT_EQ(std::sscanf(text, "%d %lld", &answered, &elapsed), 2);
  EXPECT_EQ(answered, 0);
  EXPECT_GE(elapsed, 380);  // it waited for an answer rather than failing at once
}

TEST(NetworkUtils, DomainAndNameFollowTheMachine) {
  test::ScopedMachineRoot root;
  test::WriteFile(root / "machine.ini", "[Machine]\nName=PC1\nWorkgroup=LAB\n");
  EXPECT_FALSE(IsComputerInDomain());
  EXPECT_EQ(GetLocalComputerName(), "PC1");
  // Each call reads the rewritten file afresh, as the changed answers show.
  test::WriteFile(root / "machine.ini", "[Machine]\nName=SRV7\nDomain=CORP\n");
  EXPECT_TRUE(IsComputerInDomain());
  EXPECT_EQ(GetLocalComputerName(), "SRV7");
}

}  // namespace
