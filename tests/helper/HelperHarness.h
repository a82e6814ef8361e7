// Runs Nimbrel.exe in a temporary machine: the exit-code side channel, its
// standard output, power.log, and the windows' automation channel.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestFolders.h"
#include "gtest/gtest.h"
#include "win/Handles.h"
#include "win/WinStrings.h"

// The test process's own environment, which Start copies into the child after applying its
// overrides.
extern char** environ;

namespace test {

namespace fs = std::filesystem;

// The exact standard output expected for any bad command line.
inline const char kUsage[] =
    "\nUsage:\n Nimbrel.exe {-shutdown [-f] |\n -reboot [-f] |\n -logoff [-f] |\n -hibernate |\n -sleep |\n"
    " -lockDevices |\n -lockWorkstation -id ID |\n"
    " -showWaitDlg -id ID [-t timeout] [-a] [-m \"message\"] [-c commandType] |\n"
    " -showMsg -id ID [-t timeout] [-m \"message\"] [-s sender]}\n";

// Its low byte, 0x57, is what the process returns as its exit status.
constexpr unsigned kInvalidArg = 0x80070057u;

// The last three tab-separated fields of a power.log line.
struct PowerCall {
  std::string call, arguments, result;
};

// The default values stand for a process that has not ended. code stays empty when the
// side-channel file was left empty.
struct Outcome {
  bool exited = false;
  int status = -1;               // the low byte the process exited with
  std::optional<unsigned> code;  // the side channel
  std::string output;            // standard output
};

// Owns one spawned helper and the read end of its standard output, and kills and reaps the process
// if it is destroyed while still running.
class HelperRun {
 public:
  HelperRun(pid_t pid, int outFd, fs::path exitFile)
      : pid_(pid), processId_(pid), outFd_(outFd), exitFile_(std::move(exitFile)) {}
  HelperRun(const HelperRun&) = delete;
  // pid_ is still above zero only when Wait never saw the process end, for example after a
  // time-out.
  ~HelperRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) close(outFd_);
  }
  // The process id, also once it has ended (it names the automation folder).
  pid_t pid() const { return processId_; }

  // Waits up to timeout for the process to end.
  Outcome Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    // On time-out, outcome is returned with exited false and the process left running until
    // destruction.
    Outcome outcome;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (true) {
      // The pipe is drained on each pass, so a child writing more than the pipe holds is not
      // blocked while the harness waits for it.
      Drain();
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (std::chrono::steady_clock::now() > deadline) return outcome;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Marks the process as reaped, so the destructor neither kills nor waits on a reused id.
    pid_ = -1;
    Drain();
    outcome.exited = WIFEXITED(status);
    // A process ended by a signal reports -1 as its status.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string text = ReadFile(exitFile_);
    // The helper writes its full exit code as decimal text here, and that code can exceed the
    // 8-bit status.
    if (!text.empty()) outcome.code = static_cast<unsigned>(std::stoul(text));
    outcome.output = output_;
    return outcome;
  }

 private:
  // The read end is non-blocking, so the loop stops as soon as read returns nothing (-1 or 0),
  // without waiting for more output.
  void Drain() {
    char buffer[4096];
    for (ssize_t n; (n = read(outFd_, buffer, sizeof buffer)) > 0;) output_.append(buffer, static_cast<size_t>(n));
  }
  pid_t pid_;
  // Kept after pid_ is cleared, because the automation folder is named by this id.
  pid_t processId_;
  int outFd_;
  fs::path exitFile_;
  std::string output_;
};

class HelperHarness {
 public:
  // Each harness has its own temporary machine root, holding run/ for the exit files, machine.ini,
  // power.log and automation/.
  HelperHarness() {
    fs::create_directories(machine_ / "run");
    automation_ = machine_ / "automation";
  }

  const fs::path& root() const { return machine_.path(); }
  fs::path automation() const { return automation_; }

  // An offscreen 1920x1080 screen of this DPI for the windows.
  void SetDpi(int dpi) {
    // One config file per DPI, named after it.
    fs::path config = machine_ / ("screen-" + std::to_string(dpi) + ".json");
    WriteFile(config, "{\"windowFrameMargins\": false, \"screens\": [{\"name\": \"s\", \"x\": 0, \"y\": 0, "
                      "\"width\": 1920, \"height\": 1080, \"logicalDpi\": " +
                          std::to_string(dpi) + ", \"logicalBaseDpi\": 96}]}");
    // Stored in env_, so the setting applies only to runs started after this call.
    env_["QT_QPA_PLATFORM"] = "offscreen:configfile=" + config.string();
  }
  // A nullopt value removes the variable from the child's environment rather than setting it
  // empty.
  void SetEnv(const std::string& name, const std::optional<std::string>& value) { env_[name] = value; }
  // Every state the windows publish is kept beside state.json (see
  // StateJournal.cpp, the library at journal), for States().
  void KeepEveryState(const fs::path& journal) {
    const char* preload = std::getenv("LD_PRELOAD");
    // The journal library is put ahead of any preload this process already has.
    env_["LD_PRELOAD"] = journal.string() + (preload && *preload ? std::string(":") + preload : std::string());
    // Under the address sanitizer its runtime then no longer comes first.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env_["ASAN_OPTIONS"] = (asan && *asan ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0";
  }
  void WriteMachineIni(const std::string& text) { WriteFile(machine_ / "machine.ini", text); }

  // env_ is copied at this call, so SetEnv, SetDpi and KeepEveryState must come before Start to
  // affect the run.
  std::unique_ptr<HelperRun> Start(const std::vector<std::string>& args, const fs::path& program = NIMBREL_PATH,
                                   const fs::path& workingFolder = {}) {
    // A new file for each run, created empty, so an empty file afterwards means the helper wrote
    // no code.
    fs::path exitFile = machine_ / "run" / ("exit-" + std::to_string(++runs_));
    WriteFile(exitFile, "");
    std::map<std::string, std::optional<std::string>> env = env_;
    env["DUSKLANE_EXIT_CODE_FILE"] = exitFile.string();
    if (!env.count("DUSKLANE_HELPER_AUTOMATION")) env["DUSKLANE_HELPER_AUTOMATION"] = automation_.string();
    // Only a platform that is not set at all is defaulted. A nullopt set through SetEnv counts as
    // present, so the variable stays removed.
    if (!env.count("QT_QPA_PLATFORM")) SetDpiDefault(env);
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      // Inherited variables that are overridden or removed are dropped here, and the remaining
      // overrides are added after.
      if (!env.count(entry.substr(0, entry.find('=')))) entries.push_back(entry);
    }
    for (const auto& [name, value] : env)
      if (value) entries.push_back(name + "=" + *value);
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> copy{program.string()};
    copy.insert(copy.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    // Both ends are close-on-exec, and the write end reaches the child only as fd 1 through the
    // dup2 below.
    if (pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe");
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string folder = workingFolder.string();
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that only the child keeps the pipe open.
    close(out[1]);
    if (rc != 0) throw std::runtime_error("spawn Nimbrel.exe");
    return std::make_unique<HelperRun>(pid, out[0], exitFile);
  }

  Outcome Run(const std::vector<std::string>& args) { return Start(args)->Wait(); }

  // A line with fewer than six fields is skipped, and a missing power.log gives an empty list.
  std::vector<PowerCall> PowerLog() const {
    std::vector<PowerCall> calls;
    std::istringstream in(ReadFile(machine_ / "power.log"));
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> fields;
      std::istringstream split(line);
      for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
      if (fields.size() >= 6) calls.push_back({fields[3], fields[4], fields[5]});
    }
    return calls;
  }
  std::string PowerCallsText() const {
    std::string text;
    for (const PowerCall& c : PowerLog()) text += c.call + "(" + c.arguments + ")=" + c.result + ";";
    return text;
  }

  // The per-process folder under automation/ that the helper writes state.json into.
  fs::path StateFile(pid_t pid) const { return automation_ / std::to_string(pid) / "state.json"; }

  std::optional<QJsonObject> State(pid_t pid) const { return StateIn(StateFile(pid)); }

  // Every state the process has written so far, oldest first, with
  // KeepEveryState on.
  std::vector<QJsonObject> States(pid_t pid) const {
    // The journal copies are numbered .000001, .000002 and so on. Reading stops at the first one
    // that is missing or does not parse.
    std::vector<QJsonObject> states;
    const std::string file = StateFile(pid).string();
    for (unsigned n = 1;; ++n) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, ".%06u", n);
      std::optional<QJsonObject> state = StateIn(file + suffix);
      if (!state) break;
      states.push_back(*state);
    }
    return states;
  }

  // The state once it satisfies the condition (an empty object on time-out).
  QJsonObject WaitState(pid_t pid, const std::function<bool(const QJsonObject&)>& condition,
                        std::chrono::milliseconds timeout = std::chrono::seconds(15)) const {
    // Polls every 10 ms. A state that appeared and was replaced between two polls is never seen
    // here.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto state = State(pid); state && condition(*state)) return *state;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return QJsonObject();
  }
  QJsonObject WaitVisible(pid_t pid) const {
    return WaitState(pid, [](const QJsonObject& s) { return s["visible"].toBool(); });
  }
  // The first state that satisfies the condition, of every state written
  // (KeepEveryState on), once one has been (an empty object on time-out).
  QJsonObject WaitFirstState(pid_t pid, const std::function<bool(const QJsonObject&)>& condition,
                             std::chrono::milliseconds timeout = std::chrono::seconds(15)) const {
    // Searches the whole journal on each poll, so a state that was quickly overwritten in
    // state.json is still found.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const QJsonObject& state : States(pid))
        if (condition(state)) return state;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return QJsonObject();
  }

  static std::optional<QJsonObject> StateIn(const fs::path& file) {
    std::string bytes = ReadFile(file);
    // A missing or empty file, or one caught half-written so that it is not a JSON object, reads
    // as no state.
    if (bytes.empty()) return std::nullopt;
    QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(bytes));
    if (!document.isObject()) return std::nullopt;
    return document.object();
  }

  // One command on the window's control socket: its answer line.
  std::string Command(pid_t pid, const std::string& line) const {
    // One connection per command, to automation/<pid>/control. Failures come back as the text
    // "connect failed" or "write failed" in place of an answer.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = (automation_ / std::to_string(pid) / "control").string();
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return "connect failed";
    }
    std::string request = line + "\n";
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
      close(fd);
      return "write failed";
    }
    std::string answer;
    char c;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 5000) > 0 && read(fd, &c, 1) == 1 && c != '\n') answer += c;
    close(fd);
    return answer;
  }

  // The abort event of an id, as the module creates it.
  HANDLE CreateAbortEvent(const std::string& id, bool global = true) {
    std::u16string name = Utf8ToUtf16((global ? "Global\\" : "") + id);
    // A manual-reset event that starts unset, so once set it stays set until ResetEvent.
    return CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  }

 private:
  void SetDpiDefault(std::map<std::string, std::optional<std::string>>& env) {
    SetDpi(96);
    // SetDpi also changed env_, so later runs keep the 96 DPI screen.
    env["QT_QPA_PLATFORM"] = env_["QT_QPA_PLATFORM"];
  }

  ScopedMachineRoot machine_;
  fs::path automation_;
  std::map<std::string, std::optional<std::string>> env_;
  // Counts the runs, to name each exit file.
  int runs_ = 0;
};

}  // namespace test
