// Drives a line-driven test program (inventory-probe, fake-client) from a
// test: its stdin is a pipe the test writes lines to, its stdout a pipe
// the test reads lines from (every line is also kept in Transcript).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace probe_test {

class TLineProgram {
 public:
  // How long a line may keep the test waiting: a run that installs agents
  // on a busy machine can be slow between two lines.
  static constexpr int kLineMs = 60000;

  explicit TLineProgram(const std::vector<std::string>& Args) {
    int In[2], Out[2];
    if (::pipe2(In, O_CLOEXEC) != 0 || ::pipe2(Out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, In[0], 0);
    posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
    std::vector<char*> Argv;
    for (const auto& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    const int rc = posix_spawn(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    ::close(In[0]);
    ::close(Out[1]);
    Input = In[1];
    Output = Out[0];
    if (rc != 0) throw std::runtime_error("cannot start " + Args[0]);
  }
  TLineProgram(const TLineProgram&) = delete;
  TLineProgram& operator=(const TLineProgram&) = delete;
  ~TLineProgram() {
    CloseInput();
    if (Pid > 0) {
      // A program that does not end by itself after its input closed is stopped.
      const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      int Status = 0;
      while (::waitpid(Pid, &Status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > End) {
          ::kill(Pid, SIGKILL);
          ::waitpid(Pid, &Status, 0);
          break;
        }
        ::usleep(10000);
      }
    }
    ::close(Output);
  }

  void Send(const std::string& Line) {
    const std::string Text = Line + "\n";
    if (::write(Input, Text.data(), Text.size()) != static_cast<ssize_t>(Text.size()))
      throw std::runtime_error("cannot write to the program");
  }

  void CloseInput() {
    if (Input >= 0) ::close(Input);
    Input = -1;
  }

  // The next output line; false on end of output or time-out.
  bool ReadLine(std::string& Line, int TimeoutMs = kLineMs) {
    const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
      const std::size_t At = Buffer.find('\n');
      if (At != std::string::npos) {
        Line = Buffer.substr(0, At);
        Buffer.erase(0, At + 1);
        Transcript.push_back(Line);
        return true;
      }
      const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(End - std::chrono::steady_clock::now());
      if (Left.count() <= 0) return false;
      pollfd P{Output, POLLIN, 0};
      if (::poll(&P, 1, static_cast<int>(Left.count())) <= 0) continue;
      char Chunk[4096];
      const ssize_t N = ::read(Output, Chunk, sizeof Chunk);
      if (N <= 0) return false;
      Buffer.append(Chunk, static_cast<std::size_t>(N));
    }
  }

  // The lines up to and including the first that Done accepts; the last
  // line is "<timeout>" when none came in time.
  std::vector<std::string> ReadUntil(const std::function<bool(const std::string&)>& Done, int TimeoutMs = kLineMs) {
    std::vector<std::string> Lines;
    std::string Line;
    while (ReadLine(Line, TimeoutMs)) {
      Lines.push_back(Line);
      if (Done(Line)) return Lines;
    }
    Lines.push_back("<timeout>");
    return Lines;
  }

  // The lines up to the first that begins with Prefix (which is included).
  std::vector<std::string> ReadUntilPrefix(const std::string& Prefix, int TimeoutMs = kLineMs) {
    return ReadUntil([&](const std::string& L) { return L.rfind(Prefix, 0) == 0; }, TimeoutMs);
  }

  // The exit code once the program ended (-1 when it did not exit).
  int Wait() {
    CloseInput();
    int Status = 0;
    if (::waitpid(Pid, &Status, 0) != Pid) return -1;
    Pid = -1;
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  }

  std::vector<std::string> Transcript;

 private:
  pid_t Pid = -1;
  int Input = -1;
  int Output = -1;
  std::string Buffer;
};

// inventory-probe: Run sends one line and answers its output lines, the
// last being "ok VERB" or "error VERB TEXT".
class TProbe : public TLineProgram {
 public:
  explicit TProbe(const std::vector<std::string>& Args) : TLineProgram(Args) {
    Started = ReadUntil([](const std::string& L) { return L == "ready" || L.rfind("error", 0) == 0; });
  }
  std::vector<std::string> Run(const std::string& Line) {
    Send(Line);
    return ReadUntil([](const std::string& L) { return L.rfind("ok ", 0) == 0 || L.rfind("error ", 0) == 0; });
  }
  // The result lines of a line that must succeed (the "ok" line removed);
  // a failure is one line "FAILED: ...".
  std::vector<std::string> Ok(const std::string& Line) {
    std::vector<std::string> Lines = Run(Line);
    if (Lines.empty() || Lines.back().rfind("ok ", 0) != 0)
      return {"FAILED: " + Line + " -> " + (Lines.empty() ? std::string("nothing") : Lines.back())};
    Lines.pop_back();
    return Lines;
  }
  // The one result line of a line that must succeed.
  std::string One(const std::string& Line) {
    const std::vector<std::string> Lines = Ok(Line);
    return Lines.size() == 1 ? Lines[0] : "FAILED: " + Line + " gave " + std::to_string(Lines.size()) + " lines";
  }
  std::vector<std::string> Started;
};

}  // namespace probe_test
