// Runs win_peer (built next to the test binaries) as another process.
#pragma once

#include <signal.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace test {

class Peer {
 public:
  explicit Peer(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "win_peer").string();
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("spawn win_peer");
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    toPeer_ = fdopen(in[1], "w");
    fromPeer_ = fdopen(out[0], "r");
  }
  Peer(const Peer&) = delete;
  ~Peer() {
    Wait();
    if (fromPeer_) fclose(fromPeer_);
  }

  std::string ReadLine() {
    std::string line;
    for (int c; (c = fgetc(fromPeer_)) != EOF && c != '\n';) line += static_cast<char>(c);
    return line;
  }
  void WriteLine(const std::string& line) {
    fputs((line + "\n").c_str(), toPeer_);
    fflush(toPeer_);
  }
  void CloseInput() {
    if (toPeer_) fclose(toPeer_);
    toPeer_ = nullptr;
  }
  // Closes its input and waits: its exit status (as waitpid reports it).
  int Wait() {
    if (toPeer_) {
      fclose(toPeer_);
      toPeer_ = nullptr;
    }
    if (pid_ > 0) {
      waitpid(pid_, &status_, 0);
      pid_ = -1;
    }
    return status_;
  }
  // Ends it with SIGKILL (no clean-up of its own runs); Wait collects it.
  void Kill() {
    if (pid_ > 0) kill(pid_, SIGKILL);
  }
  std::string ReadAll() {
    std::string all;
    for (int c; (c = fgetc(fromPeer_)) != EOF;) all += static_cast<char>(c);
    return all;
  }

  // Runs one command to its end: its whole output.
  static std::string Run(const std::vector<std::string>& args) {
    Peer peer(args);
    peer.CloseInput();
    std::string out = peer.ReadAll();
    peer.Wait();
    return out;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  FILE* toPeer_ = nullptr;
  FILE* fromPeer_ = nullptr;
};

}  // namespace test
