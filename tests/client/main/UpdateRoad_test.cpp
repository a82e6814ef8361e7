// Dusklane.exe updating itself end to end: Tarnhub.exe as ADMIN's service,
// the loopback update server as "update.test" in ADMIN's hosts file and a
// signing key of the test's own in the console's settings. The checks from
// the window's command and after connecting, and the road of a newer
// version: download, server stopped, console restarted with
// "/afterupgrade", files moved in, server started again and connected.
//
// Every address the console is given is on 127.0.0.1, no proxy variable
// reaches it and its proxy setting is "direct"; the built-in addresses lie
// under "invalid", which is never looked up.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DusklaneClient.h"
#include "DusklaneProgram.h"
#include "TApplicationRegistry_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"
#include "UiDriveClient.h"
#include "UpdateServer.h"

using namespace e2e;

namespace {

const char kConnected[] = "widget:ShutdownMainForm5:aiServerConnection";
// The release this console counts as its own within version 5.
const int kReleaseNumber = 4;

class UpdateRoad : public e2e::TDusklaneProgram<kNetwork> {
 protected:
  static void SetUpTestSuite() {
    // The console inherits this process's environment: no proxy variable
    // may send its requests anywhere else.
    for (const char* name :
         {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
      ::unsetenv(name);
    TDusklaneProgram::SetUpTestSuite();
    keys = new test::UpdateTestKeys;
    // ADMIN trusts the test CA and finds update.test on 127.0.0.1, beside
    // the names its hosts file already holds.
    const fs::path root = net->Root("ADMIN");
    const fs::path hosts = root / "drives/C/Windows/System32/drivers/etc/hosts";
    fs::create_directories(hosts.parent_path());
    std::ofstream(hosts, std::ios::app) << "\n127.0.0.1 update.test\n";
    fs::create_directories(root / "certs");
    test::WriteFile(root / "certs/roots.pem", keys->certificates.Read("ca.pem"));
  }
  static void TearDownTestSuite() {
    delete keys;
    keys = nullptr;
    TDusklaneProgram::TearDownTestSuite();
  }

  // The settings the console starts with: the test key, the server's
  // information files, a direct connection, and the automatic update check
  // on or off (the major-update check stays on).
  void WriteSettings(bool AutomaticCheck) {
    const fs::path file = UserData() / "ClientAppRegistry.xml";
    fs::create_directories(file.parent_path());
    TApplicationRegistry settings;
    TXMLAppRegistryManager xml(&settings, QString::fromStdString(file.string()));
    settings.OpenKey(QStringLiteral("Security"))
        ->WriteString(QStringLiteral("UpdateSigningKey"), QString::fromLatin1(keys->key.PublicBase64()));
    TAppRegistryKey* update = settings.OpenKey(QStringLiteral("Update"));
    update->WriteString(QStringLiteral("InfoURL"), Address("update.json"));
    update->WriteString(QStringLiteral("MajorInfoURL"), Address("major.json"));
    TAppRegistryKey* proxy = settings.OpenKey(QStringLiteral("Preferences\\Proxy Configuration"));
    proxy->WriteInteger(QStringLiteral("Version"), 1);
    proxy->WriteInteger(QStringLiteral("AccessType"), 1);
    TAppRegistryKey* checks = settings.OpenKey(QStringLiteral("Preferences\\Application Update"));
    checks->WriteInteger(QStringLiteral("Version"), 1);
    checks->WriteBoolean(QStringLiteral("CheckForUpdates"), AutomaticCheck);
    ASSERT_EQ(xml.Save(), 0u);
  }
  // Publishes update.json at Version with Files, and a major-update file
  // that offers nothing, then starts the server.
  void Serve(qint64 Version, const std::vector<test::UpdateSet::File>& Files = {}) {
    set.Publish("update.json", Version, QStringLiteral("What is new: the grid keeps its columns"), Files, &keys->key);
    set.Publish("major.json", 0, QStringLiteral("none"), {}, &keys->key);
    server.emplace(set, keys->certificates);
    ASSERT_GT(server->port, 0);
  }
  QString Address(const char* Name) const {
    return QStringLiteral("https://update.test:%1/%2").arg(server ? server->port : 1).arg(QLatin1String(Name));
  }
  int Requests(const char* Line) const { return int(server->Requests().count(QString::fromLatin1(Line))); }
  // The processes that run Program, with their program as /proc names it:
  // a program file replaced under a running process is "... (deleted)".
  static std::vector<std::pair<pid_t, std::string>> ProcessesOf(const fs::path& Program) {
    std::vector<std::pair<pid_t, std::string>> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code unreadable;
      const std::string exe = fs::read_symlink(entry.path() / "exe", unreadable).string();
      if (!unreadable && exe.rfind(Program.string(), 0) == 0) found.emplace_back(std::stoi(name), exe);
    }
    return found;
  }
  static std::vector<std::string> ServerExecutables() {
    std::vector<std::string> programs;
    for (const auto& [pid, exe] : ProcessesOf(folder / "Tarnhub.exe")) programs.push_back(exe);
    return programs;
  }
  // A restart that a failed case left under way ends with the case: the
  // waiter (a fork of the console) and the console it starts both run this
  // suite's program file.
  void TearDown() override {
    for (int round = 0; round < 100; ++round) {
      const auto left = ProcessesOf(folder / "Dusklane.exe");
      if (left.empty()) break;
      for (const auto& [pid, exe] : left) ::kill(pid, SIGKILL);
      std::this_thread::sleep_for(50ms);
    }
    TDusklaneProgram::TearDown();
  }
  // The console started with the service running, once it is connected and
  // the check after connecting has ended.
  std::unique_ptr<TClient> StartConnected() {
    EXPECT_TRUE(Service("start"));
    auto client = Start();
    EXPECT_TRUE(client->Wait(kConnected, {"text=Disconnect", "checked=true"})) << Json(client->State());
    EXPECT_TRUE(ChecksEnded(*client, 1)) << server->Requests().join(' ').toStdString();
    return client;
  }
  // Until Count update checks have ended and none runs.
  static bool ChecksEnded(TClient& Client, int Count) {
    return Eventually([&] {
      const QJsonObject checks =
          Client.State()[QStringLiteral("client")].toObject()[QStringLiteral("updateChecks")].toObject();
      return checks[QStringLiteral("ended")].toInt() == Count && checks[QStringLiteral("running")].toInt(-1) == 0;
    });
  }
  // The windows' names and titles, and the boxes' texts, for a failure.
  static std::string Windows(TClient& Client) {
    std::string text;
    const QJsonObject state = Client.State();
    for (const QJsonValue& window : state[QStringLiteral("windows")].toArray())
      text += window[QStringLiteral("name")].toString().toStdString() + " \"" +
              window[QStringLiteral("title")].toString().toStdString() + "\"\n";
    for (const std::string& box : Boxes(Client)) text += box + "\n";
    return text;
  }
  static std::vector<std::string> Boxes(TClient& Client) {
    std::vector<std::string> boxes;
    for (const QJsonValue& box : Client.State()[QStringLiteral("messageBoxes")].toArray())
      boxes.push_back(box[QStringLiteral("title")].toString().toStdString() + ": " +
                      box[QStringLiteral("text")].toString().toStdString());
    return boxes;
  }
  static std::string Digest(const fs::path& File) {
    return test::UpdateSet::Sha256(test::ReadFile(File)).toStdString();
  }

  static inline test::UpdateTestKeys* keys = nullptr;
  test::UpdateSet set;
  std::optional<test::UpdateServer> server;
};

TEST_F(UpdateRoad, WithoutANewerVersionTheCheckAfterConnectingIsSilentAndTheCommandSaysSo) {
  Serve(kReleaseNumber);
  WriteSettings(true);
  // The check after connecting asked for the update file, then for the
  // major-update file: the first answer was given without a box, which
  // would have held the second back.
  auto client = StartConnected();
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(Requests("GET /update.json"), 1);
  EXPECT_EQ(Requests("GET /major.json"), 1);
  EXPECT_EQ(Boxes(*client), std::vector<std::string>{});

  ASSERT_EQ(client->Send("action ShutdownMainForm5:aiCheckUpdate"), "ok");
  ASSERT_TRUE(client->Wait(
      "box", {"title=No Update Available", "text=Currently you are using the latest version of the program."}))
      << server->Requests().join(' ').toStdString() << Json(client->State());
  EXPECT_EQ(Requests("GET /update.json"), 2);
  ASSERT_EQ(client->Send("answer OK"), "ok");
  EXPECT_TRUE(client->Wait("box", {}, nullptr, true)) << Json(client->State());
  // The command's check goes on to the major-update check, silently.
  ASSERT_TRUE(ChecksEnded(*client, 2));
  EXPECT_EQ(Requests("GET /major.json"), 2);
  EXPECT_EQ(Boxes(*client), std::vector<std::string>{});
}

TEST_F(UpdateRoad, ANewerVersionIsDownloadedAndInstalledThroughARestartAndTheServerRunsAgain) {
  // The downloads are the installed programs marked as newer, so that the
  // moved-in server still runs.
  const fs::path serverProgram = folder / "Tarnhub.exe";
  const fs::path agentProgram = folder / "Wendral/x64/Nimbrel.exe";
  ASSERT_TRUE(fs::exists(agentProgram)) << agentProgram;
  const std::vector<test::UpdateSet::File> files{{"Tarnhub.ex_", test::ReadFile(serverProgram) + "release 5"},
                                                 {"x64-Nimbrel.ex_", test::ReadFile(agentProgram) + "release 5"}};
  Serve(kReleaseNumber + 1, files);
  // No automatic check: the wizard comes from the command.
  WriteSettings(false);
  auto client = StartConnected();
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(Requests("GET /update.json"), 0);

  ASSERT_EQ(client->Send("action ShutdownMainForm5:aiCheckUpdate"), "ok");
  ASSERT_TRUE(client->Wait("window:Live Update Wizard"))
      << Windows(*client) << server->Requests().join(' ').toStdString();
  EXPECT_TRUE(
      client->Wait("widget:WizardForm:WizStartPageUpdate/pnlClient/lbTitle", {"text=Welcome to Quorlin Update Wizard"}))
      << Json(client->State());
  EXPECT_TRUE(client->Wait("widget:WizardForm:lbProduct", {"text=Quorlin Dusklane 5.0.0.1"}));
  EXPECT_TRUE(client->Wait("widget:WizardForm:reUpdateInfo", {"text~the grid keeps its columns"}));
  // While the wizard shows, the command waits for it.
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:aiCheckUpdate", {"enabled=false"}));
  EXPECT_FALSE(fs::exists(folder / "Tarnhub.ex_"));

  ASSERT_EQ(client->Send("click WizardForm:btnNext"), "ok");
  ASSERT_TRUE(client->Wait("widget:WizardForm:WizFinishUpdate/pnlClient/lbTitle", {"text=Download is Complete"}))
      << Json(client->State());
  for (const auto& file : files) EXPECT_EQ(test::ReadFile(folder / file.Name), file.Bytes) << file.Name;

  const pid_t first = client->Pid();
  ASSERT_EQ(client->Send("click WizardForm:btnFinish"), "ok");
  // The console ends, and its restart takes its place.
  ASSERT_EQ(client->WaitExit(60s), 0);
  std::unique_ptr<TClient> restarted;
  ASSERT_TRUE(Eventually([&] {
    for (const auto& [pid, program] : uidrive::Pids(automation.path()))
      if (pid != first) restarted = std::make_unique<TClient>(pid, automation.path());
    return restarted != nullptr;
  })) << "no restarted console";
  std::string commandLine = test::ReadFile("/proc/" + std::to_string(restarted->Pid()) + "/cmdline");
  for (char& c : commandLine)
    if (c == '\0') c = ' ';
  EXPECT_EQ(commandLine, (folder / "Dusklane.exe").string() + " /afterupgrade ");

  ASSERT_TRUE(restarted->Wait(kConnected, {"text=Disconnect", "checked=true"})) << Windows(*restarted);
  EXPECT_EQ(Digest(serverProgram), test::UpdateSet::Sha256(files[0].Bytes).toStdString());
  EXPECT_EQ(Digest(agentProgram), test::UpdateSet::Sha256(files[1].Bytes).toStdString());
  for (const auto& file : files) EXPECT_FALSE(fs::exists(folder / file.Name)) << file.Name;
  std::string output;
  net->Simnet({"sc", "ADMIN", "query", e2e::kService}, &output);
  EXPECT_NE(output.find("RUNNING"), std::string::npos) << output;
  // The server that runs is the moved-in program: the one before it was
  // stopped, not left running on the replaced file.
  EXPECT_EQ(ServerExecutables(), std::vector<std::string>{serverProgram.string()});
  EXPECT_EQ(Boxes(*restarted), std::vector<std::string>{});
}

}  // namespace
