// simnet wol-listen: the simulated network cards print what reaches them
// and a magic packet starts the machine it names.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "SimNetwork.h"

namespace {

// A program whose output is read line by line.
class Child {
 public:
  // args[0] is run by its path, since posix_spawn does not search PATH, with stdout on the pipe.
  // The pipe is close-on-exec, so only the copy dup2'd to fd 1 reaches the child. The parent
  // closes the write end so a read sees end of file once the child exits. If the spawn fails, pid_
  // is -1 and Stop does nothing.
  explicit Child(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    fd_ = fds[0];
  }
  ~Child() {
    Stop();
    if (fd_ >= 0) ::close(fd_);
  }
  // Sends SIGTERM and waits. The status is returned only when the child exited on its own, so
  // Stop() == 0 needs the child to catch SIGTERM and exit with 0. Clearing pid_ makes a second
  // call, as from the destructor, return -1.
  int Stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The next line, or "" when none comes within 20 s.
  std::string Line() {
    // Output may come in pieces or several lines at once. Text after the first newline stays in
    // buffer_ for the next call. Polling in 100 ms steps lets the deadline be checked. End of file
    // stops the wait, and a line with no newline is never returned.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (buffer_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) != 1) continue;
      char data[512];
      ssize_t n = ::read(fd_, data, sizeof data);
      if (n <= 0) break;
      buffer_.append(data, static_cast<std::size_t>(n));
    }
    std::size_t end = buffer_.find('\n');
    if (end == std::string::npos) return {};
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    return line;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
};

// Binding port 0 on loopback lets the kernel pick a free UDP port, which is read back before the
// socket is closed.
std::uint16_t FreePort() {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
  socklen_t length = sizeof at;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
  ::close(fd);
  return ntohs(at.sin_port);
}

void SendTo(const std::string& address, std::uint16_t port, const std::string& payload) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ::close(fd);
}

// Six 0xFF bytes, then the six-byte address sixteen times: 6 + 16 × 6 = 102 bytes, the length the
// listener reports.
std::string MagicPacket(const std::string& mac) {
  std::string packet(6, '\xFF');
  for (int i = 0; i < 16; ++i) packet += mac;
  return packet;
}

TEST(WolListen, PrintsDatagramsAndStartsTheMachineAMagicPacketNames) {
  test::SimNetwork net(
      "[machine PC20]\naddress = {net}.20\nadapters = 00-11-22-33-44-55\n"
      "[machine PC21]\naddress = {net}.21\nadapters = 00-11-22-33-44-66, 00-11-22-33-44-77/255.255.0.0\n"
      "adapter2.address = {net}.121\n");
  ASSERT_EQ(net.Simnet({"down", "PC20"}), 0);
  std::uint16_t port = FreePort();
  Child listener({SIMNET_PATH, "-n", net.dir().string(), "wol-listen", "--port", std::to_string(port)});
  std::string first = listener.Line();
  ASSERT_EQ(first.rfind("listening on port " + std::to_string(port) + ":", 0), 0u) << first;
  // Each machine's address, each segment's broadcast, 127.0.0.1.
  for (const std::string& a : {net.Address(20), net.Address(21), net.Address(121), net.Address(255),
                               net.Address(0).substr(0, net.Address(0).rfind('.', net.Address(0).size() - 3)) +
                                   ".255.255",
                               std::string("127.0.0.1")})
    EXPECT_NE(first.find(" " + a), std::string::npos) << a << " in " << first;

  SendTo(net.Address(21), port, "hello");
  // The address field is where the datagram was sent, as the broadcast case shows. Then come the
  // length 5, and '-' for both MAC and machine, since this is no magic packet.
  EXPECT_EQ(listener.Line(), "datagram\t" + net.Address(21) + "\t5\t-\t-");

  SendTo(net.Address(255), port, MagicPacket(std::string("\x00\x11\x22\x33\x44\x55", 6)));
  // The MAC in the packet matches PC20's adapter, so the machine is named and then started, and
  // its run/ready file must exist.
  EXPECT_EQ(listener.Line(), "datagram\t" + net.Address(255) + "\t102\t00-11-22-33-44-55\tPC20");
  EXPECT_EQ(listener.Line(), "started\tPC20");
  EXPECT_TRUE(std::filesystem::exists(net.Root("PC20") / "run" / "ready"));

  // A machine that is on is not started again; a packet for nobody starts nothing.
  SendTo(net.Address(20), port, MagicPacket(std::string("\x00\x11\x22\x33\x44\x55", 6)));
  // PC20 is already up, so only the datagram line comes, with no started line.
  EXPECT_EQ(listener.Line(), "datagram\t" + net.Address(20) + "\t102\t00-11-22-33-44-55\tPC20");
  SendTo("127.0.0.1", port, MagicPacket(std::string("\x02\x00\x00\x00\x00\x01", 6)));
  // The listener must exit with 0 on SIGTERM.
  EXPECT_EQ(listener.Line(), "datagram\t127.0.0.1\t102\t02-00-00-00-00-01\t-");
  EXPECT_EQ(listener.Stop(), 0);
}

}  // namespace
