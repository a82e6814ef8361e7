// Dusklane.exe run on a simulated machine for end-to-end cases: its
// process, its automation channel and what the cases read of its state.
#pragma once

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "AdminService.h"
#include "ProgramLaunch.h"
#include "UiDriveClient.h"

namespace e2e {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// ADMIN alone, with its administrator account.
inline const char kNetwork[] = R"(
[machine ADMIN]
address = {net}.10
accounts = admin:Secret1:admin
)";

using test::Eventually;
using test::Json;
using test::kService;

// The selector of the console's main window.
inline const char kMainForm[] = "window:ShutdownMainForm5";

// One run of Dusklane.exe on a machine, with its automation channel.
class TClient {
 public:
  TClient(const fs::path& Program, const fs::path& Root, const fs::path& Automation,
          const std::vector<std::string>& Arguments, const std::vector<std::string>& Environment,
          const fs::path& Directory)
      : FDir(Automation.string()) {
    // The platform is the case's, not the one this process runs on.
    std::vector<std::string> env = test::EnvironmentWithout({"QT_QPA_PLATFORM"});
    env.push_back("DUSKLANE_MACHINE_ROOT=" + Root.string());
    // The offscreen platform on a desktop's screen of 1920 by 1200, unless
    // the case names its own platform.
    if (std::none_of(Environment.begin(), Environment.end(),
                     [](const std::string& Entry) { return Entry.rfind("QT_QPA_PLATFORM=", 0) == 0; })) {
      const fs::path screen = fs::path(FDir) / "screen.json";
      std::ofstream(screen) << R"({"screens": [{"name": "Screen", "x": 0, "y": 0, "width": 1920, "height": 1200,)"
                               R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
      env.push_back("QT_QPA_PLATFORM=offscreen:configfile=" + screen.string());
    }
    env.push_back("DUSKLANE_UI_AUTOMATION=" + FDir);
    env.insert(env.end(), Environment.begin(), Environment.end());
    FPid = test::LaunchProgram(Program, Arguments, std::move(env), Directory);
  }
  // A run of the program that this process did not start (a restart),
  // taken over: ended with the handle. WaitExit is for runs started here.
  TClient(pid_t Pid, const fs::path& Automation) : FPid(Pid), FDir(Automation.string()) {}
  ~TClient() {
    if (FPid > 0) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
    }
  }
  TClient(const TClient&) = delete;
  TClient& operator=(const TClient&) = delete;

  // The process's automation folder, once the channel made it.
  const std::string& Folder() {
    if (FFolder.empty()) Eventually([&] { return !(FFolder = uidrive::FindFolder(FDir, FPid, "")).empty(); });
    return FFolder;
  }
  std::string Send(const std::string& Line) { return uidrive::Send(Folder(), Line).value_or("no answer"); }
  bool Wait(const std::string& Selector, const std::vector<std::string>& Conditions = {}, QJsonObject* Match = nullptr,
            bool Gone = false) {
    uidrive::Query query;
    if (!uidrive::ParseQuery(Selector, Conditions, query)) return false;
    return uidrive::Wait(Folder(), query, 30s, Gone, Match);
  }
  QJsonObject State() { return uidrive::ReadState(Folder()).value_or(QJsonObject()); }
  // A picture of a window (empty: the default one) into the folder
  // DUSKLANE_TEST_SCREENSHOTS names, when it is set, for a person to look
  // at; false when it is set and the picture was not saved.
  bool Screenshot(const std::string& Name, const std::string& Window = {}) {
    const char* folder = std::getenv("DUSKLANE_TEST_SCREENSHOTS");
    if (!folder || !*folder) return true;
    if (Send("screenshot " + Name + (Window.empty() ? "" : " " + Window)) != "ok") return false;
    // The picture and the window's state beside it, for the check of its texts.
    std::error_code error;
    for (const char* suffix : {".png", ".state.json"})
      if (!fs::copy_file(fs::path(Folder()) / (Name + suffix), fs::path(folder) / (Name + suffix),
                         fs::copy_options::overwrite_existing, error))
        return false;
    return true;
  }
  // "client"."server" of the state.
  QJsonObject Server() {
    return State()[QStringLiteral("client")].toObject()[QStringLiteral("server")].toObject();
  }
  // client.databases.system or client.databases.cache.
  QJsonObject Database(const char* Which) {
    return State()[QStringLiteral("client")]
        .toObject()[QStringLiteral("databases")]
        .toObject()[QLatin1String(Which)]
        .toObject();
  }
  // The lines of one of the client's mirrors ("browser", "serverlog", ...)
  // through its "mirror" verb.
  std::vector<std::string> Mirror(const std::string& Name) {
    const std::string file = Name + ".mirror";
    if (Send("mirror " + Name + " " + file) != "ok") return {"no mirror"};
    std::ifstream in(fs::path(Folder()) / file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // A connection (the server's sign-in, the model's first load, the result
  // cache's check) can take well over half a minute under the sanitizers on
  // a busy machine: these waits give it two.
  static constexpr std::chrono::minutes kConnectBudget{2};
  // Until the cache of the server's data database is open (or closed).
  bool WaitCacheOpen(bool Open = true) {
    return Eventually([&] { return Database("cache")[QStringLiteral("open")].toBool() == Open; }, kConnectBudget);
  }
  bool WaitServerState(int State) {
    return Eventually([&] { return Server()[QStringLiteral("state")].toInt(-1) == State; }, kConnectBudget);
  }
  // Pages a calendar ("Window:Name" of a scheduler control) forward until
  // Day is among the days it shows. Late in the evening a task an hour
  // ahead falls on tomorrow, which the calendar does not show at the start.
  bool ShowDay(const std::string& Calendar, const QDate& Day) {
    const std::string window = Calendar.substr(0, Calendar.find(':'));
    // The last day shown: the calendar's first row is "view", its view, its
    // first and its last day.
    const auto last = [&] {
      QJsonObject widget;
      if (!Wait("widget:" + Calendar, {}, &widget)) return QDate();
      const QJsonArray cells =
          widget[QStringLiteral("rows")].toArray().at(0)[QStringLiteral("cells")].toArray();
      return QDate::fromString(cells.at(3).toString(), QStringLiteral("dd.MM.yyyy"));
    };
    for (int page = 0; page < 3; ++page) {
      const QDate shown = last();
      if (!shown.isValid()) return false;
      if (Day <= shown) return true;
      if (Send("action " + window + ":Forward") != "ok") return false;
      if (!Eventually([&] { return last() != shown; })) return false;
    }
    return false;
  }
  // The exit code, or -1 when it does not end within the time.
  pid_t Pid() const { return FPid; }
  int WaitExit(std::chrono::milliseconds Timeout = 30s) {
    int status = 0;
    if (!Eventually([&] { return ::waitpid(FPid, &status, WNOHANG) == FPid; }, Timeout)) return -1;
    FPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t FPid = -1;
  std::string FDir;
  std::string FFolder;
};

}  // namespace e2e
