// soak [--clients N] [--iterations M] [--keep FOLDER] [--server-under COMMAND]
//
// The control server under a steady load of real consoles. A simulated
// network of its own (ADMIN, where Tarnhub runs as the service, and PC1 to
// PC3 in WORKGROUP) comes up; WORKGROUP is enumerated; N consoles
// (Dusklane.exe offscreen, each with a profile of its own) connect to the
// server. Then, M times, each step one fake-client run:
//   1. CreateEvent: a Lock Workstation task an hour ahead;
//   2. CMD_AddToMachineQueue: PC1 to PC3 into its queue;
//   3. ExecuteEvents now, and wait for its OnNewResults;
//   4. DeleteEvents.
// The consoles answer every callback with calls of their own, as they do for
// a person. It prints the iterations done, the failures and the server's
// resident memory at the start, at every tenth of the run and at the end.
//
// Exit 0 when every step answered S_OK, the server is still running, each
// console is still connected and (in a run of more than 100 iterations) the
// server's memory grew by less than 5 MB after the first 100; 1 otherwise; 2 for a bad command line; 77 when
// the machine cannot run it (no free loopback block). --keep copies the
// network's folder (logs, databases) to FOLDER at the end; --server-under
// runs the service's Tarnhub.exe under COMMAND (such as "valgrind
// --log-file=/tmp/tarnhub.%p"), whose output goes to the service's log.
//
// A console's profile of its own: each console runs on a machine root of its
// own that is ADMIN seen through links (its registry, its service manager,
// its bus, its program folder) but with its own named objects (so the
// once-per-machine guard lets each start) and its own "C:\Users" (so each
// keeps its own settings, system database and result cache).
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonObject>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProgramFolder.h"
#include "ProgramLaunch.h"
#include "SimNetwork.h"
#include "UiDriveClient.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const char kService[] = "QuorlinDusklaneControlServer5";
constexpr int kLockWorkstation = 9;

struct TOptions {
  int Clients = 20;
  int Iterations = 1000;
  std::string Keep;  // where the network's folder is copied at the end
  std::string Under;  // a command line the service runs Tarnhub.exe under
};

bool Eventually(const std::function<bool()>& Condition, std::chrono::milliseconds Timeout) {
  const auto end = Clock::now() + Timeout;
  while (!Condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

std::string Hex32(std::int32_t Value) {
  char text[9];
  const auto v = static_cast<std::uint32_t>(Value);
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", v & 255, (v >> 8) & 255, (v >> 16) & 255, (v >> 24) & 255);
  return text;
}

// The network of scripts/console: the account running this program is an
// administrator of ADMIN, with a password made for this network.
std::string NetworkDescription() {
  std::random_device random;
  std::string password;
  const char letters[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  for (int i = 0; i < 20; ++i) password += letters[random() % (sizeof letters - 1)];
  const passwd* account = ::getpwuid(::geteuid());
  const std::string user = account ? account->pw_name : std::to_string(::geteuid());
  std::ostringstream d;
  d << "[machine ADMIN]\naddress = {net}.10\nwindows = 10.0 workstation\nbits = 64\nworkgroup = WORKGROUP\n"
    << "accounts = " << user << ":" << password << ":admin\nadapters = 00-1A-2B-3C-4F-10/255.255.255.0\n\n";
  const char* names[] = {"PC1", "PC2", "PC3"};
  const char* users[] = {"anna", "ben", "carl"};
  for (int i = 0; i < 3; ++i)
    d << "[machine " << names[i] << "]\naddress = {net}." << 11 + i << "\nwindows = " << (i == 2 ? "6.1" : "10.0")
      << " workstation\nbits = " << (i == 2 ? 32 : 64) << "\nworkgroup = WORKGROUP\ntrusted = ADMIN\nsessions = "
      << users[i] << "\nadapters = 00-1A-2B-3C-4F-1" << 1 + i << "/255.255.255.0\n\n";
  return d.str();
}

// One fake-client run of Script on ADMIN; its output.
class TFakeClient {
 public:
  explicit TFakeClient(fs::path Folder) : FFolder(std::move(Folder)) {}
  std::string Run(const std::string& Script, int* Code = nullptr) {
    const fs::path file = FFolder / "step.script";
    {
      std::ofstream out(file, std::ios::trunc);
      out << Script;
    }
    std::string output;
    const int rc = RunCapturing({FAKE_CLIENT, file.string()}, output);
    if (Code) *Code = rc;
    return output;
  }

  // Runs a program with its output (and errors) into Output; a spawn that
  // fails or a program ended by a signal says so in Output. The exit code.
  static int RunCapturing(const std::vector<std::string>& Args, std::string& Output) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
      Output = std::string("(no pipe: ") + std::strerror(errno) + ")";
      return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    std::vector<char*> argv;
    for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    Output.clear();
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) Output.append(buffer, std::size_t(n));
    ::close(pipeFds[0]);
    if (spawned != 0) {
      Output += std::string("(not started: ") + std::strerror(spawned) + ")";
      return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
      Output += "(ended by signal " + std::to_string(WTERMSIG(status)) + ")";
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  fs::path FFolder;
};

// The HRESULT of the first "reply METHOD" line, or nothing.
std::optional<std::string> ReplyCode(const std::string& Output, const std::string& Method, std::string* Rest = nullptr) {
  std::istringstream lines(Output);
  const std::string head = "reply " + Method + " ";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(head, 0) != 0) continue;
    std::string tail = line.substr(head.size());
    const std::size_t space = tail.find(' ');
    if (Rest) *Rest = space == std::string::npos ? std::string() : tail.substr(space + 1);
    return tail.substr(0, space);
  }
  return std::nullopt;
}

// The machine root of a console: ADMIN through links, with named objects and
// user profiles of its own.
void MakeConsoleRoot(const fs::path& Admin, const fs::path& Root) {
  fs::create_directories(Root / "objects");
  for (const fs::directory_entry& entry : fs::directory_iterator(Admin)) {
    const std::string name = entry.path().filename().string();
    if (name == "objects") continue;
    if (name == "drives") {
      for (const fs::directory_entry& drive : fs::directory_iterator(entry.path())) {
        const fs::path own = Root / "drives" / drive.path().filename();
        fs::create_directories(own / "Users");
        for (const fs::directory_entry& item : fs::directory_iterator(drive.path()))
          if (item.path().filename() != "Users") fs::create_directory_symlink(item.path(), own / item.path().filename());
      }
      continue;
    }
    fs::create_symlink(entry.path(), Root / name);
  }
}

class TConsole {
 public:
  TConsole(const fs::path& Program, const fs::path& Root, const fs::path& Automation, const fs::path& Log)
      : FDir(Automation.string()) {
    fs::create_directories(Automation);
    std::vector<std::string> env = test::EnvironmentWithout({"DUSKLANE_MACHINE_ROOT"});
    env.push_back("DUSKLANE_MACHINE_ROOT=" + Root.string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("DUSKLANE_UI_AUTOMATION=" + FDir);
    FPid = test::LaunchProgram(Program, {}, std::move(env), Root, Log);
  }
  ~TConsole() { Stop(); }
  TConsole(const TConsole&) = delete;
  TConsole& operator=(const TConsole&) = delete;

  bool Alive() const { return FPid > 0 && ::waitpid(FPid, nullptr, WNOHANG) == 0; }
  // client.server.state of its automation state; -1 when it cannot be read.
  int ServerState() {
    if (FFolder.empty()) FFolder = uidrive::FindFolder(FDir, FPid, "");
    if (FFolder.empty()) return -1;
    const std::optional<QJsonObject> state = uidrive::ReadState(FFolder);
    if (!state) return -1;
    return (*state)[QStringLiteral("client")].toObject()[QStringLiteral("server")].toObject()[QStringLiteral("state")].toInt(-1);
  }
  // Asks it to close its window.
  void Close() {
    if (FPid > 0 && !FFolder.empty()) uidrive::Send(FFolder, "close ShutdownMainForm5", 5s);
    FClosing = true;
  }
  // Closes its window and waits; killed when it does not end.
  void Stop() {
    if (FPid <= 0) return;
    if (!FClosing) Close();
    int status = 0;
    if (!Eventually([&] { return ::waitpid(FPid, &status, WNOHANG) == FPid; }, 30s)) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
    }
    FPid = -1;
  }
  pid_t Pid() const { return FPid; }

 private:
  pid_t FPid = -1;
  std::string FDir;
  std::string FFolder;
  bool FClosing = false;
};

// The folders, files and links under From (not its sockets) into To.
void CopyFolder(const fs::path& From, const fs::path& To) {
  std::error_code error;
  fs::create_directories(To, error);
  for (fs::recursive_directory_iterator it(From, error), end; !error && it != end; it.increment(error)) {
    const fs::path target = To / fs::relative(it->path(), From);
    std::error_code ignored;
    if (it->is_symlink(ignored))
      fs::copy_symlink(it->path(), target, ignored);
    else if (it->is_directory(ignored))
      fs::create_directories(target, ignored);
    else if (it->is_regular_file(ignored))
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ignored);
  }
}

// The service runs "UNDER... Tarnhub.exe" (valgrind, for one): a script
// beside Tarnhub.exe becomes the service's image.
bool RunServiceUnder(const test::SimNetwork& Net, const fs::path& Program, const std::string& Under) {
  const fs::path script = Program / "soak-under.sh";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nexec " << Under << " \"$(dirname \"$0\")/Tarnhub.exe\" \"$@\"\n";
  }
  fs::permissions(script, fs::perms::owner_all, fs::perm_options::add);
  return Net.Simnet({"reg", "ADMIN", "add", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\" + std::string(kService),
                     "/v", "ImagePath", "/t", "REG_EXPAND_SZ", "/d",
                     "\"C:\\Program Files\\Quorlin\\Dusklane\\soak-under.sh\""}) == 0;
}

// The pid of the Tarnhub.exe started from the program folder under Net:
// the program itself, or the process that runs it (valgrind).
pid_t ServerPid(const fs::path& Net) {
  const std::string prefix = fs::canonical(Net).string() + "/";
  DIR* proc = ::opendir("/proc");
  if (!proc) return -1;
  pid_t found = -1;
  while (dirent* entry = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::error_code error;
    const fs::path exe = fs::read_symlink(fs::path("/proc") / entry->d_name / "exe", error);
    bool server = !error && exe.filename() == "Tarnhub.exe" && exe.string().rfind(prefix, 0) == 0;
    if (!server) {
      std::ifstream in(fs::path("/proc") / entry->d_name / "cmdline");
      for (std::string arg; std::getline(in, arg, '\0');)
        if (fs::path(arg).filename() == "Tarnhub.exe" && arg.rfind(prefix, 0) == 0) server = true;
    }
    if (!server) continue;
    found = pid;
    break;
  }
  ::closedir(proc);
  return found;
}

// VmRSS of a process in kB; -1 when it is gone.
long ResidentKB(pid_t Pid) {
  std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

std::string Megabytes(long KB) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", KB / 1024.0);
  return text;
}

bool ServiceRunning(const test::SimNetwork& Net) {
  std::string output;
  Net.Simnet({"sc", "ADMIN", "query", kService}, &output);
  return output.find("RUNNING") != std::string::npos;
}

int Usage() {
  std::cerr << "usage: soak [--clients N] [--iterations M] [--keep FOLDER] [--server-under COMMAND]\n";
  return 2;
}

int Soak(const TOptions& Options) {
  std::optional<test::SimNetwork> net;
  try {
    net.emplace(NetworkDescription());
  } catch (const std::exception& e) {
    std::cerr << "soak: no network: " << e.what() << "\n";
    return 77;
  }
  const fs::path work = net->folder();
  const fs::path admin = net->Root("ADMIN");
  fs::path program;
  try {
    program = test::LayOutProgramFolder(*net, "ADMIN", {.Service = true, .Without = {}});
  } catch (const std::exception& e) {
    std::cerr << "soak: " << e.what() << "\n";
    return 1;
  }
  if (!Options.Under.empty() && !RunServiceUnder(*net, program, Options.Under)) {
    std::cerr << "soak: the service's image cannot be set to run under " << Options.Under << "\n";
    return 1;
  }
  net->Simnet({"sc", "ADMIN", "start", kService});
  int failures = 0;
  auto fail = [&](const std::string& Text) {
    ++failures;
    std::cout << "failure: " << Text << "\n" << std::flush;
  };
  std::vector<std::unique_ptr<TConsole>> consoles;
  auto finish = [&](int Code) {
    // Each console is asked to close first; then they are waited for.
    for (auto& console : consoles) console->Close();
    for (auto& console : consoles) console->Stop();
    consoles.clear();
    net->Simnet({"sc", "ADMIN", "stop", kService});
    Eventually([&] { return !ServiceRunning(*net); }, 60s);
    if (!Options.Keep.empty()) {
      CopyFolder(work, Options.Keep);
      std::cout << "soak: the network's folder copied to " << Options.Keep << "\n";
    }
    return Code;
  };
  if (!Eventually([&] { return ServiceRunning(*net); }, 120s)) {
    std::cerr << "soak: the control server is not running on ADMIN after 120 s\n";
    return finish(1);
  }
  test::OnMachine onAdmin(admin);
  TFakeClient fake(work);
  if (!Eventually([&] {
        const std::string out = fake.Run("connect\ncall GetDBManager GetDataDBInfo\n");
        return out.find("connection ") != std::string::npos && out.find("Default") != std::string::npos;
      },
                  120s)) {
    std::cerr << "soak: the control server took no client with the data database \"Default\" open\n";
    return finish(1);
  }
  // WORKGROUP from ADMIN's browse list, and the entry ids of its machines.
  const std::string enumeration = fake.Run(
      "connect\nsink GetOperationsManager ISrvOperationsManagerEvents\nprefs-set \"Enumeration Type\" EnumType 1\n"
      "call GetOperationsManager CMD_EnumerateNetwork null\n"
      "expect 2 ISrvOperationsManagerEvents.OnOperationsStateChanged timeout=120000\n");
  if (ReplyCode(enumeration, "CMD_EnumerateNetwork") != "0x00000000") {
    std::cerr << "soak: the server did not take the enumeration:\n" << enumeration;
    return finish(1);
  }
  std::string machines;
  if (!Eventually([&] {
        const std::string out =
            fake.Run("connect\nkeep entries GetNetworkManager GetNetworkEntriesModel\nmirror entries entries\n");
        std::istringstream lines(out);
        std::string group;
        std::vector<std::pair<std::string, std::string>> nodes;  // parent, "id kind name"
        std::map<std::string, std::string> ids;
        std::vector<std::vector<std::string>> rows;
        for (std::string line; std::getline(lines, line);) {
          std::istringstream words(line);
          std::vector<std::string> w;
          for (std::string word; words >> word;) w.push_back(word);
          if (w.size() >= 5 && w[0] == "node") rows.push_back(w);
        }
        for (const auto& w : rows)
          if (w[3] == "1" && w[4] == "\"WORKGROUP\"") group = w[1];
        if (group.empty()) return false;
        machines.clear();
        for (const char* name : {"\"PC1\"", "\"PC2\"", "\"PC3\""}) {
          std::string id;
          for (const auto& w : rows)
            if (w[2] == group && w[3] == "3" && w[4] == name) id = w[1];
          if (id.empty()) return false;
          machines += Hex32(std::stoi(id));
        }
        return true;
      },
                  120s)) {
    std::cerr << "soak: the enumeration of WORKGROUP did not find PC1 to PC3\n";
    return finish(1);
  }

  // The consoles, each on a machine root of its own.
  const auto started = Clock::now();
  for (int i = 0; i < Options.Clients; ++i) {
    const fs::path root = work / "consoles" / ("C" + std::to_string(i + 1));
    MakeConsoleRoot(admin, root);
    consoles.push_back(std::make_unique<TConsole>(program / "Dusklane.exe", root, root.string() + ".ui",
                                                  root.string() + ".log"));
  }
  for (std::size_t i = 0; i < consoles.size(); ++i)
    if (!Eventually([&] { return consoles[i]->ServerState() == 2; }, 180s)) {
      std::cerr << "soak: console " << i + 1 << " did not connect within 180 s (its output: " << work.string()
                << "/consoles/C" << i + 1 << ".log)\n";
      return finish(1);
    }
  const pid_t server = ServerPid(net->dir());
  const long startKB = ResidentKB(server);
  std::cout << "soak: " << Options.Clients << " consoles connected in "
            << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count() << " s; server pid "
            << server << ", memory at start " << Megabytes(startKB) << "\n"
            << std::flush;

  const auto loop = Clock::now();
  long after100KB = -1;
  int done = 0;
  const int step = std::max(1, Options.Iterations / 10);
  int failingInARow = 0;
  for (int n = 1; n <= Options.Iterations; ++n) {
    const int failuresBefore = failures;
    int code = 0;
    const std::string created = fake.Run(
        "connect\ntask lock caption=\"Soak " + std::to_string(n) + "\" start=+3600 ActionType=" +
            std::to_string(kLockWorkstation) + " SessionID=new\ncall GetScheduleManager CreateEvent $lock\n",
        &code);
    std::string rest;
    if (ReplyCode(created, "CreateEvent", &rest) != "0x00000000") {
      fail("iteration " + std::to_string(n) + ": CreateEvent: " + created);
    } else {
      const std::string task = rest.substr(rest.find_last_of(' ') + 1);
      const std::string queued = fake.Run("connect\ncall GetOperationsManager CMD_AddToMachineQueue i:" + task +
                                          " ay:" + machines + " i:1\n");
      if (ReplyCode(queued, "CMD_AddToMachineQueue") != "0x00000000")
        fail("iteration " + std::to_string(n) + ": CMD_AddToMachineQueue: " + queued);
      const std::string ran = fake.Run(
          "connect\nsink GetExecutionResultsManager ISrvExecutionResultsManagerEvents\nids now " + task +
          "\ncall GetScheduleManager ExecuteEvents $now\n"
          "expect 1 ISrvExecutionResultsManagerEvents.OnNewResults timeout=120000\n");
      if (ReplyCode(ran, "ExecuteEvents") != "0x00000000" ||
          ran.find("ISrvExecutionResultsManagerEvents.OnNewResults") == std::string::npos)
        fail("iteration " + std::to_string(n) + ": ExecuteEvents: " + ran);
      const std::string deleted =
          fake.Run("connect\nids gone " + task + "\ncall GetScheduleManager DeleteEvents $gone\n");
      if (ReplyCode(deleted, "DeleteEvents") != "0x00000000")
        fail("iteration " + std::to_string(n) + ": DeleteEvents: " + deleted);
    }
    done = n;
    if (n == 100) after100KB = ResidentKB(server);
    if (n % step == 0 || n == Options.Iterations) {
      const long kb = ResidentKB(server);
      std::cout << "soak: " << n << "/" << Options.Iterations << " iterations, " << failures << " failures, "
                << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - loop).count()
                << " s, server memory " << (kb < 0 ? std::string("gone") : Megabytes(kb)) << "\n"
                << std::flush;
    }
    // The process, not the service manager's answer: a query that could
    // not run on a busy computer says nothing about the server.
    if (ResidentKB(server) < 0) {
      fail("the control server is no longer running after iteration " + std::to_string(n));
      break;
    }
    failingInARow = failures > failuresBefore ? failingInARow + 1 : 0;
    if (failingInARow == 10) {
      std::cout << "soak: ten iterations in a row failed; stopped\n";
      break;
    }
  }
  const long endKB = ResidentKB(server);
  int lost = 0;
  for (std::size_t i = 0; i < consoles.size(); ++i)
    if (!consoles[i]->Alive() || consoles[i]->ServerState() != 2) {
      ++lost;
      fail("console " + std::to_string(i + 1) + " is no longer connected");
      // Its last words (a sanitizer's report, for one).
      std::ifstream log(work / "consoles" / ("C" + std::to_string(i + 1) + ".log"));
      std::vector<std::string> lines;
      for (std::string line; std::getline(log, line);) lines.push_back(line);
      for (std::size_t k = lines.size() > 40 ? lines.size() - 40 : 0; k < lines.size(); ++k)
        std::cout << "  " << lines[k] << "\n";
    }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - loop).count();
  std::cout << "soak: done " << done << " iterations with " << Options.Clients << " consoles in " << seconds
            << " s; failures " << failures << "; server memory start " << Megabytes(startKB);
  if (after100KB >= 0) std::cout << ", after 100 " << Megabytes(after100KB);
  std::cout << ", end " << (endKB < 0 ? std::string("gone") : Megabytes(endKB));
  if (after100KB >= 0 && endKB >= 0)
    std::cout << " (growth after the first 100: " << Megabytes(endKB - after100KB) << ", goal under 5 MB)";
  std::cout << "\n" << std::flush;
  // The goal of a long run: the server's memory settles after its first
  // hundred iterations.
  const bool settled = after100KB < 0 || endKB < 0 || endKB - after100KB < 5 * 1024;
  if (!settled) std::cout << "soak: the server's memory grew by 5 MB or more after the first 100 iterations\n";
  return finish(failures == 0 && lost == 0 && settled ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--clients" && i + 1 < argc) options.Clients = std::atoi(argv[++i]);
    else if (arg == "--iterations" && i + 1 < argc) options.Iterations = std::atoi(argv[++i]);
    else if (arg == "--keep" && i + 1 < argc) options.Keep = argv[++i];
    else if (arg == "--server-under" && i + 1 < argc) options.Under = argv[++i];
    else return Usage();
  }
  if (options.Clients < 0 || options.Iterations < 1) return Usage();
  ::signal(SIGPIPE, SIG_IGN);
  return Soak(options);
}
