// The remote-administration port under abuse: a flood of connections that
// announce huge frames, connections that never speak, and passwords tried
// one after another. The host stays small and keeps answering the right
// logon.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "SimNetwork.h"
#include "TestFolders.h"
#include "win/HostWire.h"
#include "win/WinError.h"

namespace {

using namespace std::chrono_literals;

// PC41's idle limit is short so that the test need not wait 30 s for it.
const char* const kNetwork = R"(
[machine PC41]
address = {net}.41
accounts = admin:Secret1:admin

[machine ADMIN]
address = {net}.10
accounts = admin:Secret1:admin
)";

class HostLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(net.Root("PC41") / "machine.ini", std::ios::app) << "\n[HOST]\nIdleTimeout = 1500\n";
    std::string output;
    ASSERT_EQ(net.Simnet({"up"}, &output), 0) << output;
    address = net.Address(41);
  }

  // The host process's line of /proc/PID/status (VmRSS in kB, Threads).
  long HostStatus(const std::string& field) {
    std::ifstream pidFile(net.Root("PC41") / "run" / "host.pid");
    long pid = 0;
    pidFile >> pid;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    ADD_FAILURE() << "no " << field << " for the host " << pid;
    return -1;
  }

  // An account logon to PC41: its answer code.
  DWORD Logon(const char16_t* password) {
    test::OnMachine on(net.Root("ADMIN"));
    hostwire::Credentials account{u"admin", u".", password};
    std::shared_ptr<hostwire::Connection> connection;
    return hostwire::Connect(u"PC41", connection, &account);
  }

  test::SimNetwork net{kNetwork, false};
  std::string address;
};

int Dial(const std::string& address) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(hostwire::kDefaultAdminPort);
  inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the host ends the connection within the time, having sent
// nothing but (perhaps) its hello.
bool ClosedByHost(int fd, std::chrono::milliseconds within) {
  auto end = std::chrono::steady_clock::now() + within;
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return true;
  }
}

TEST_F(HostLimits, AFloodOfHugeFramesFromAnotherAccountLeavesTheHostSmall) {
  // The flood comes from a child process under another account (when the
  // test may change accounts): 100 connections, each announcing a 16 MiB
  // logon frame and sending its first 32 KiB.
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    std::vector<int> fds;
    std::string part(32 << 10, 'x');
    const std::uint32_t size = 16u << 20;
    const char header[4] = {static_cast<char>(size & 0xFF), static_cast<char>((size >> 8) & 0xFF),
                            static_cast<char>((size >> 16) & 0xFF), static_cast<char>(size >> 24)};
    for (int i = 0; i < 100; ++i) {
      int fd = Dial(address);
      if (fd < 0) continue;
      fds.push_back(fd);
      (void)!::send(fd, header, 4, MSG_NOSIGNAL);
      (void)!::send(fd, part.data(), part.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // How many the host closed (all, or none while it waits for 16 MiB).
    auto end = std::chrono::steady_clock::now() + 10s;
    char closed = 0;
    for (int fd : fds)
      if (ClosedByHost(fd, std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        end - std::chrono::steady_clock::now()),
                                    1ms)))
        ++closed;
    (void)!::write(ready[1], &closed, 1);
    (void)!::read(done[0], &closed, 1);  // holds what is left until told
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char closed = 0;
  ASSERT_EQ(::read(ready[0], &closed, 1), 1);

  EXPECT_EQ(closed, 100);
  EXPECT_LT(HostStatus("VmRSS"), 64 * 1024);
  EXPECT_LT(HostStatus("Threads"), 64);
  EXPECT_EQ(Logon(u"Secret1"), ERROR_SUCCESS);
  EXPECT_LT(HostStatus("VmRSS"), 64 * 1024);

  (void)!::write(done[1], &closed, 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(ready[0]);
  ::close(done[1]);
  EXPECT_EQ(Logon(u"Secret1"), ERROR_SUCCESS);
}

TEST_F(HostLimits, SilentConnectionsAreCappedAndTimedOut) {
  // Up to the limit the host says hello; the connections above it are
  // closed at once.
  std::vector<int> held;
  for (int i = 0; i < 64; ++i) {
    int fd = Dial(address);
    ASSERT_GE(fd, 0);
    std::string hello;
    ASSERT_TRUE(hostwire::ReceiveFrame(fd, hello)) << "connection " << i;
    held.push_back(fd);
  }
  for (int i = 0; i < 6; ++i) {
    int fd = Dial(address);
    ASSERT_GE(fd, 0);
    std::string hello;
    EXPECT_FALSE(hostwire::ReceiveFrame(fd, hello)) << "connection " << 64 + i << " was served";
    ::close(fd);
  }
  // None of them speaks: the host closes each after its idle time
  // (1.5 s here), and then serves a logon again.
  const auto end = std::chrono::steady_clock::now() + 20s;
  for (int fd : held) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    EXPECT_TRUE(ClosedByHost(fd, std::max(left, 1ms)));
    ::close(fd);
  }
  EXPECT_EQ(Logon(u"Secret1"), ERROR_SUCCESS);
}

TEST_F(HostLimits, ALoggedOnConnectionOutlivesTheIdleTime) {
  // A server keeps its connection to a machine, with handles open on it,
  // between requests far apart: the idle limit is for strangers only.
  test::OnMachine on(net.Root("ADMIN"));
  hostwire::Credentials account{u"admin", u".", u"Secret1"};
  std::shared_ptr<hostwire::Connection> connection;
  ASSERT_EQ(hostwire::Connect(u"PC41", connection, &account), ERROR_SUCCESS);
  std::string answer;
  ASSERT_EQ(connection->Call(hostwire::Writer(hostwire::Op::ServerInfo).U32(100), answer), ERROR_SUCCESS);
  // Twice the host's idle limit (1.5 s here) without a word.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(connection->Call(hostwire::Writer(hostwire::Op::ServerInfo).U32(100), answer), ERROR_SUCCESS);
}

TEST_F(HostLimits, RepeatedWrongPasswordsSlowEveryFurtherLogon) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Logon(u"wrong"), ERROR_LOGON_FAILURE);
  // From now on each answer waits 2 s, the right password's too, and
  // logons in parallel do not share a wait.
  auto start = std::chrono::steady_clock::now();
  DWORD parallel = 0;
  std::thread other([&] { parallel = Logon(u"wrong again"); });
  EXPECT_EQ(Logon(u"wrong"), ERROR_LOGON_FAILURE);
  other.join();
  EXPECT_EQ(parallel, ERROR_LOGON_FAILURE);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 4s);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(Logon(u"Secret1"), ERROR_SUCCESS);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
