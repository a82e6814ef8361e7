/*
 * Sets up a throwaway machine for one module host run and reads back what that run left behind.
 * The constructor lays out a machine root, a program folder and a work folder, writes machine.ini,
 * copies module_host in and can link a helper executable beside it. Start writes the script and
 * spawns the host with the machine-root variable pointing at the root and its stdout going to
 * output.txt. Wait reaps the host. Output, Timed and Lines parse its stamped lines, and FileLines
 * and Launches read files written under the root. The destructor kills the host if it is still
 * running, along with any stub helpers it left.
 */
#include "ModuleHostRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace fs = std::filesystem;

namespace moduletest {

// copy_file and create_symlink throw if their target exists, so each run needs a fresh folder.
// With no helper chosen, the program folder holds no helper executable.
HostRun::HostRun(Helper helper, const std::string& windows) : folder_("dusklane-module") {
  root_ = folder_ / "machine";
  program_ = folder_ / "program";
  work_ = folder_ / "work";
  fs::create_directories(root_);
  fs::create_directories(program_);
  fs::create_directories(work_);
  test::WriteFile(root_ / "machine.ini", "[Machine]\nName=PC1\nWindows=" + windows +
                                             "\nProductType=workstation\nWorkgroup=WORKGROUP\n");
  fs::copy_file(MODULE_HOST, program_ / "module_host");
  fs::permissions(program_ / "module_host", fs::perms::owner_all);
  if (helper == Helper::Stub) fs::create_symlink(STUB_HELPER, program_ / "Nimbrel.exe");
  if (helper == Helper::Real) fs::create_symlink(REAL_HELPER, program_ / "Nimbrel.exe");
}

// The host is killed first so it cannot start more helpers while the log is read.
HostRun::~HostRun() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // Helpers the host left behind (a failed case) must not outlive it.
  std::ifstream log(root_ / "stub.log");
  for (std::string line; std::getline(log, line);) {
    // Only "start pid=N" lines count. The number is read from offset 10, which is the length of
    // "start pid=".
    if (line.rfind("start pid=", 0) != 0) continue;
    pid_t helper = static_cast<pid_t>(std::atol(line.c_str() + 10));
    if (helper > 0 && kill(helper, 0) == 0) {
      // Only our own stub: its environment names this machine root.
      std::ifstream environment("/proc/" + std::to_string(helper) + "/environ", std::ios::binary);
      std::string all((std::istreambuf_iterator<char>(environment)), {});
      // Matching the machine root in /proc environ keeps a recycled pid, or another run's stub,
      // from being killed.
      if (all.find("DUSKLANE_MACHINE_ROOT=" + root_.string()) != std::string::npos) kill(helper, SIGKILL);
    }
  }
}

void HostRun::Configure(const std::string& stubConfiguration) const {
  test::WriteFile(root_ / "stub-helper.conf", stubConfiguration);
}

void HostRun::Start(const std::string& script) {
  test::WriteFile(folder_ / "script.txt", script);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // Existing root and PATH entries are dropped so that only the values added below reach the
    // host.
    if (entry.rfind("DUSKLANE_MACHINE_ROOT=", 0) == 0 || entry.rfind("PATH=", 0) == 0) continue;
    env.push_back(entry);
  }
  env.push_back("DUSKLANE_MACHINE_ROOT=" + root_.string());
  const char* path = std::getenv("PATH");
  // extraPath goes in front, joined by ':'. Without a PATH, "/usr/bin:/bin" is used.
  env.push_back("PATH=" + (extraPath.empty() ? std::string() : extraPath + ":") + (path ? path : "/usr/bin:/bin"));
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string host = (program_ / "module_host").string();
  std::string module = MODULE_FILE;
  std::string scriptFile = (folder_ / "script.txt").string();
  std::vector<char*> argv = {host.data(), module.data(), scriptFile.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only stdout goes to output.txt, truncated each run. stderr stays inherited, and the host runs
  // in the work folder.
  posix_spawn_file_actions_addopen(&actions, 1, (folder_ / "output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, work_.c_str());
  int rc = posix_spawn(&pid_, host.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("the host did not start");
}

int HostRun::Wait() {
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // A normal exit gives its code, and a signal gives 128 plus its number, so SIGKILL gives 137.
  // pid_ is set to -1 so the destructor kills nothing.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string HostRun::Output() const { return test::ReadFile(folder_ / "output.txt"); }

// Splits each line at the first blank and reads the stamp with atol: "1520 held" searched for
// "held" gives (1520, "held"). Lines without a blank are skipped.
std::vector<std::pair<long, std::string>> HostRun::Timed(const std::string& text) const {
  std::vector<std::pair<long, std::string>> lines;
  std::istringstream in(Output());
  for (std::string line; std::getline(in, line);) {
    std::size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    std::string rest = line.substr(blank + 1);
    if (rest.find(text) != std::string::npos) lines.emplace_back(std::atol(line.c_str()), rest);
  }
  return lines;
}

std::vector<std::string> HostRun::Lines(const std::string& text) const {
  std::vector<std::string> lines;
  for (auto& [time, line] : Timed(text)) lines.push_back(line);
  return lines;
}

std::vector<std::string> HostRun::FileLines(const std::string& file, const std::string& text) const {
  std::vector<std::string> lines;
  // A missing file yields no lines.
  std::ifstream in(root_ / file);
  for (std::string line; std::getline(in, line);)
    if (line.find(text) != std::string::npos) lines.push_back(line);
  return lines;
}

std::vector<std::vector<std::string>> HostRun::Launches() const {
  std::vector<std::vector<std::string>> launches;
  for (const std::string& line : FileLines("launch.log")) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    // Each launch.log line becomes its tab-separated fields.
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    launches.push_back(fields);
  }
  return launches;
}

// Stamps are read as "YYYY-MM-DDTHH:MM:SS.mmm", with the first 19 characters taken as UTC and
// characters 20–22 as milliseconds. From …T10:00:00.250 to …T10:00:01.100 gives 1100 − 250 = 850.
long Between(const std::string& from, const std::string& to) {
  auto ms = [](const std::string& stamp) {
    std::tm t{};
    strptime(stamp.substr(0, 19).c_str(), "%Y-%m-%dT%H:%M:%S", &t);
    return static_cast<long>(timegm(&t)) * 1000 + std::atol(stamp.substr(20, 3).c_str());
  };
  return ms(to) - ms(from);
}

}  // namespace moduletest
