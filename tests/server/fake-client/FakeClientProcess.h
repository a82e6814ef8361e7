// A fake-client process for tests: its script is fed line by line through
// its standard input, so a test can go step by step with it; its output
// lines are read back from a file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fakeclient {

class TFakeClientProcess {
 public:
  // Starts Program (the fake-client) with Arguments before the script;
  // Output receives what it prints.
  TFakeClientProcess(const std::string& Program, std::filesystem::path Output,
                     const std::vector<std::string>& Arguments = {})
      : FOutput(std::move(Output)) {
    // A client that has ended must not end the test with its pipe.
    ::signal(SIGPIPE, SIG_IGN);
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, FOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> args{Program};
    args.insert(args.end(), Arguments.begin(), Arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    FInput = input[1];
  }
  ~TFakeClientProcess() {
    Kill();
    if (FInput >= 0) ::close(FInput);
  }
  TFakeClientProcess(const TFakeClientProcess&) = delete;
  TFakeClientProcess& operator=(const TFakeClientProcess&) = delete;

  bool Started() const { return FPid > 0; }
  pid_t Pid() const { return FPid; }

  // Script lines, each ending in a line break.
  void Send(const std::string& Lines) {
    std::size_t done = 0;
    while (FInput >= 0 && done < Lines.size()) {
      const ssize_t n = ::write(FInput, Lines.data() + done, Lines.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }

  std::string Output() const {
    std::ifstream in(FOutput);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // How often Part occurs in the output.
  int Count(const std::string& Part) const {
    const std::string text = Output();
    int n = 0;
    for (std::size_t at = text.find(Part); at != std::string::npos; at = text.find(Part, at + 1)) ++n;
    return n;
  }
  // The output's lines that begin with Start.
  std::vector<std::string> Lines(const std::string& Start) const {
    std::vector<std::string> found;
    std::istringstream in(Output());
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(Start, 0) == 0) found.push_back(line);
    return found;
  }
  // Waits until Part occurs Times times in the output.
  bool WaitFor(const std::string& Part, int Times = 1, int Milliseconds = 20000) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
    while (Count(Part) < Times) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // The first "connection N" line's id, or -1.
  int ConnectionId() const {
    const auto lines = Lines("connection ");
    return lines.empty() ? -1 : std::stoi(lines.front().substr(11));
  }

  // Ends the script (end of input) and waits; the exit code, or -1.
  int Finish() {
    if (FInput >= 0) ::close(FInput);
    FInput = -1;
    return Wait();
  }
  int Wait() {
    if (FPid <= 0) return -1;
    int status = 0;
    const pid_t pid = FPid;
    FPid = -1;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Kill() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGKILL);
    Wait();
  }

 private:
  std::filesystem::path FOutput;
  pid_t FPid = -1;
  int FInput = -1;
};

// Model stream values in the hexadecimal form of the fake client's "ay:":
// a 32-bit integer, and a wide string with its length first.
inline std::string HexInt(int Value) {
  char text[9];
  const auto v = static_cast<unsigned>(Value);
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", v & 255, (v >> 8) & 255, (v >> 16) & 255, v >> 24);
  return text;
}
inline std::string HexWide(const std::string& Text) {
  std::string hex = HexInt(static_cast<int>(Text.size()));
  for (const char c : Text) {
    char unit[5];
    std::snprintf(unit, sizeof unit, "%02X00", static_cast<unsigned char>(c));
    hex += unit;
  }
  return hex;
}

}  // namespace fakeclient
