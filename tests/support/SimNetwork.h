// A simulated network for a test: `simnet create` in a temporary folder,
// `simnet up` of its machines, and `simnet down` at the end. The test binary
// needs SIMNET_PATH (the simnet program) defined.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "LoopbackBlocks.h"
#include "TestFolders.h"

extern char** environ;

namespace test {

// Runs a program with arguments (and this process's environment with the
// NAME=VALUE entries of `environment` added); its standard output (and
// error) in *output. The exit code, or -1.
inline int RunProgram(const std::vector<std::string>& args, std::string* output = nullptr,
                      const std::vector<std::string>& environment = {}) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  for (auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  if (output) *output = text;
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Takes a network down when the process that made it ends without doing so
// itself (a sanitizer's abort, a crash, a kill): a shell in a session of its
// own that reads from a socket only this process holds. A normal end says
// so first; the end of the stream alone means the process is gone, and the
// shell runs `simnet down` and removes the network's folder.
class NetworkWatchdog {
 public:
  NetworkWatchdog(const std::filesystem::path& Dir, const std::filesystem::path& Folder) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Nothing else of the test's: a pipe end it held would outlive the test.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::string script = "read -r line || { \"$0\" -n \"$1\" down; rm -rf -- \"$2\"; }";
    std::string shell = "/bin/sh", flag = "-c", simnet = SIMNET_PATH, dir = Dir.string(), folder = Folder.string();
    char* argv[] = {shell.data(), flag.data(), script.data(), simnet.data(), dir.data(), folder.data(), nullptr};
    if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv, environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (pid_ > 0) fd_ = fds[0];
    else ::close(fds[0]);
  }
  NetworkWatchdog(const NetworkWatchdog&) = delete;
  NetworkWatchdog& operator=(const NetworkWatchdog&) = delete;
  // The network was taken down here: the watchdog ends without a word.
  ~NetworkWatchdog() {
    if (fd_ < 0) return;
    ::send(fd_, "done\n", 5, MSG_NOSIGNAL);
    ::close(fd_);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

// "{net}" in the description stands for a loopback block of its own,
// 127.a.b, chosen at random and reserved so that networks of tests that run
// at the same time (on one computer) never share an address; "{net+K}" for
// the K-th block after it, 127.a.(b+K), for networks of more than one /24.
class SimNetwork {
 public:
  explicit SimNetwork(std::string description, bool up = true) : folder_("dusklane-net") {
    int blocks = 1;
    for (std::size_t at = 0; (at = description.find("{net+", at)) != std::string::npos; ++at)
      blocks = std::max(blocks, 1 + std::atoi(description.c_str() + at + 5));
    if (blocks > 256) throw std::runtime_error("too many address blocks");
    std::random_device random;
    int a = 0, b = 0;
    for (int attempt = 0;; ++attempt) {
      if (attempt == 100) throw std::runtime_error("no free loopback block");
      a = 1 + static_cast<int>(random() % 254);
      b = static_cast<int>(random() % static_cast<unsigned>(257 - blocks));
      if (blocks_.Reserve(a, b, blocks)) break;
    }
    net_ = "127." + std::to_string(a) + "." + std::to_string(b);
    for (std::size_t at; (at = description.find("{net+")) != std::string::npos;) {
      const std::size_t end = description.find('}', at);
      const int k = std::atoi(description.c_str() + at + 5);
      description.replace(at, end + 1 - at, "127." + std::to_string(a) + "." + std::to_string(b + k));
    }
    for (std::size_t at; (at = description.find("{net}")) != std::string::npos;)
      description.replace(at, 5, net_);
    WriteFile(folder_ / "network.desc", description);
    watchdog_ = std::make_unique<NetworkWatchdog>(dir(), folder_.path());
    std::string output;
    if (RunProgram({SIMNET_PATH, "create", (folder_ / "network.desc").string(), dir().string()}, &output) != 0)
      throw std::runtime_error("simnet create failed: " + output);
    if (up && Simnet({"up"}, &output) != 0) {
      Simnet({"down"});
      throw std::runtime_error("simnet up failed: " + output);
    }
  }
  SimNetwork(const SimNetwork&) = delete;
  SimNetwork& operator=(const SimNetwork&) = delete;
  ~SimNetwork() {
    Simnet({"down"});
    watchdog_.reset();
  }

  int Simnet(std::vector<std::string> args, std::string* output = nullptr) const {
    args.insert(args.begin(), {SIMNET_PATH, "-n", dir().string()});
    return RunProgram(args, output);
  }
  std::filesystem::path dir() const { return folder_ / "net"; }
  std::filesystem::path Root(const std::string& machine) const { return dir() / "machines" / machine; }
  const std::filesystem::path& folder() const { return folder_.path(); }
  // The address of host number n of the network's block.
  std::string Address(int n) const { return net_ + "." + std::to_string(n); }

 private:
  LoopbackBlocks blocks_;
  TempFolder folder_;
  std::string net_;
  std::unique_ptr<NetworkWatchdog> watchdog_;
};

// Points DUSKLANE_MACHINE_ROOT at a machine for the scope: the test runs as
// a program of that machine.
class OnMachine {
 public:
  explicit OnMachine(const std::filesystem::path& root) {
    if (const char* old = ::getenv("DUSKLANE_MACHINE_ROOT")) old_ = old;
    ::setenv("DUSKLANE_MACHINE_ROOT", root.c_str(), 1);
  }
  ~OnMachine() {
    if (old_) ::setenv("DUSKLANE_MACHINE_ROOT", old_->c_str(), 1);
    else ::unsetenv("DUSKLANE_MACHINE_ROOT");
  }

 private:
  std::optional<std::string> old_;
};

}  // namespace test
