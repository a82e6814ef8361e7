// Server programs a test starts itself (a mail server, a web server): in
// the foreground, their output appended to a file, waited for until they
// accept connections, and ended with SIGTERM by their pid.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace test {

// Whether something accepts a TCP connection on Address:Port.
inline bool AcceptsConnection(const std::string& Address, int Port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(Port));
  ::inet_pton(AF_INET, Address.c_str(), &a.sin_addr);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// Starts Args, its output appended to Output; as the account Uid:Gid when
// this process runs as root and SwitchUser is set.
inline pid_t SpawnProgram(std::vector<std::string> Args, const std::string& Output, bool SwitchUser = false,
                          uid_t Uid = 0, gid_t Gid = 0) {
  std::vector<char*> argv;
  for (std::string& arg : Args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const bool switchUser = SwitchUser && ::geteuid() == 0;
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    const int fd = ::open(Output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) ::_exit(126);
    if (switchUser && (::setgroups(0, nullptr) != 0 || ::setgid(Gid) != 0 || ::setuid(Uid) != 0)) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits until Address accepts connections on every port; throws with
// Diagnosis() when the program ended or 30 s passed first.
inline void WaitUntilAccepting(pid_t& Pid, const std::string& Address, const std::vector<int>& Ports,
                               const std::function<std::string()>& Diagnosis) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    bool all = true;
    for (const int port : Ports) all = all && AcceptsConnection(Address, port);
    if (all) return;
    int status = 0;
    const bool ended = ::waitpid(Pid, &status, WNOHANG) == Pid;
    if (ended || std::chrono::steady_clock::now() > end) {
      if (!ended) {
        ::kill(Pid, SIGKILL);
        ::waitpid(Pid, &status, 0);
      }
      Pid = -1;
      throw std::runtime_error(Diagnosis());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

inline void EndProgram(pid_t& Pid) {
  if (Pid <= 0) return;
  ::kill(Pid, SIGTERM);
  int status = 0;
  ::waitpid(Pid, &status, 0);
  Pid = -1;
}

}  // namespace test
