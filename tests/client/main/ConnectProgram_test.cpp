// Dusklane.exe on ADMIN finding the control server and connecting to it,
// driven through the automation channel: no service (the install offer
// declined or taken), a stopped service started on request, a desktop
// server, and a service without a usable system database. One network serves the
// file; each case installs the service when it needs it and leaves none.
#include <gtest/gtest.h>

#include <QJsonArray>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "DamagedDataDatabase.h"
#include "DusklaneClient.h"
#include "FakeClientProcess.h"
#include "NewerDatabase.h"
#include "ProgramFolder.h"
#include "SimNetwork.h"
#include "SqliteFile.h"

using namespace e2e;

namespace {


const QString kNewer = QStringLiteral(
    "The current application database was created by a newer version of the application and is not supported. "
    "Please choose another database to work with");

class ConnectProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    net = new test::SimNetwork(kNetwork);
    folder = test::LayOutProgramFolder(*net, "ADMIN", {.Service = false, .Without = {}});
  }
  static void TearDownTestSuite() {
    delete net;
    net = nullptr;
  }
  // The next case may lay the program folder out again: the record goes
  // once the service's process has been reaped, and the kernel lets go of
  // the program file a moment after that (writing to it fails with ETXTBSY
  // until then).
  void TearDown() override {
    net->Simnet({"sc", "ADMIN", "stop", kService});
    net->Simnet({"sc", "ADMIN", "delete", kService});
    EXPECT_TRUE(Eventually([] { return ServiceState().find("STATE") == std::string::npos; })) << ServiceState();
    EXPECT_TRUE(Eventually([] {
      const int file = ::open((folder / "Tarnhub.exe").c_str(), O_WRONLY | O_CLOEXEC);
      if (file >= 0) ::close(file);
      return file >= 0 || errno != ETXTBSY;
    }));
  }

  std::unique_ptr<TClient> Start(const std::vector<std::string>& Arguments = {}) {
    return std::make_unique<TClient>(folder / "Dusklane.exe", net->Root("ADMIN"), automation.path(), Arguments,
                                     std::vector<std::string>{}, "/");
  }
  static fs::path Drive(const std::string& Path) { return net->Root("ADMIN") / "drives" / "C" / Path; }
  static std::string ServiceState() {
    std::string output;
    net->Simnet({"sc", "ADMIN", "query", kService}, &output);
    return output;
  }
  static QJsonObject Own(TClient& Client) { return Client.State()[QStringLiteral("client")].toObject(); }
  // The window's widget, as the state lists it.
  static QJsonObject Widget(TClient& Client, const std::string& Selector) {
    QJsonObject match;
    Client.Wait(Selector, {}, &match);
    return match;
  }

  static test::SimNetwork* net;
  static fs::path folder;
  test::OnMachine on{net->Root("ADMIN")};
  test::TempFolder automation{"dusklane-ui"};
};

test::SimNetwork* ConnectProgram::net = nullptr;
fs::path ConnectProgram::folder;

TEST_F(ConnectProgram, WithoutTheServiceNoToTheInstallOfferLeavesItDisconnected) {
  auto client = Start();
  QJsonObject box;
  ASSERT_TRUE(client->Wait("box", {"title=Connect To Server"}, &box)) << Json(client->State());
  EXPECT_EQ(box[QStringLiteral("text")].toString(),
            QStringLiteral("The Dusklane Server is not installed.\n\r\n\rDo you want to install it now?"));
  EXPECT_EQ(box[QStringLiteral("icon")].toString(), QStringLiteral("SHUTDOWNAPP_ServiceInstall_32"));
  EXPECT_EQ(box[QStringLiteral("buttons")].toArray(), QJsonArray({QStringLiteral("Yes"), QStringLiteral("No")}));
  EXPECT_EQ(client->Send("answer No"), "ok");
  ASSERT_TRUE(client->Wait("box", {}, nullptr, true));
  // The offer's command has ended: the server-control count is down.
  ASSERT_TRUE(Eventually([&] { return !client->Server()[QStringLiteral("busy")].toBool(); }));
  const std::string answer = client->Send("state");
  ASSERT_EQ(answer.rfind("ok", 0), 0u) << answer;
  const QJsonObject state = client->State();
  EXPECT_TRUE(state[QStringLiteral("messageBoxes")].toArray().isEmpty()) << Json(state);
  EXPECT_EQ(client->Server()[QStringLiteral("state")].toInt(), 0);
  EXPECT_EQ(Own(*client)[QStringLiteral("connectedNotices")].toInt(), 0);
}

struct YesCase {
  const char* name;
  bool installed;
  const char* text;
  const char* icon;
};

class ConnectOfferTaken : public ConnectProgram, public ::testing::WithParamInterface<YesCase> {};

TEST_P(ConnectOfferTaken, YesBringsTheServiceUpAndConnectsOnce) {
  const YesCase& c = GetParam();
  if (c.installed) test::LayOutProgramFolder(*net, "ADMIN", {.Service = true, .Without = {}});
  auto client = Start();
  QJsonObject box;
  ASSERT_TRUE(client->Wait("box", {"title=Connect To Server"}, &box)) << Json(client->State());
  EXPECT_EQ(box[QStringLiteral("text")].toString(), QString::fromUtf8(c.text));
  EXPECT_EQ(box[QStringLiteral("icon")].toString(), QString::fromUtf8(c.icon));
  EXPECT_EQ(client->Send("answer Yes"), "ok");

  if (!c.installed) {
    // The account comes first: the current user is offered, Local System chosen.
    ASSERT_TRUE(client->Wait("window:SelectServerAccountForm", {"title=Switch Quorlin Dusklane Server Account"}))
        << Json(client->State());
    EXPECT_EQ(Widget(*client, "widget:SelectServerAccountForm:lblTitle")[QStringLiteral("text")].toString(),
              QStringLiteral("Quorlin Dusklane Server Account"));
    const QString user = Widget(*client, "widget:SelectServerAccountForm:edUserName")[QStringLiteral("text")].toString();
    EXPECT_TRUE(user.startsWith(QStringLiteral("ADMIN\\")) && user.size() > 6) << user.toStdString();
    EXPECT_EQ(ServiceState().find("RUNNING"), std::string::npos);
    ASSERT_EQ(client->Send("click SelectServerAccountForm:rbLocalSystem"), "ok");
    ASSERT_TRUE(client->Wait("widget:SelectServerAccountForm:edUserName", {"enabled=false"}));
    ASSERT_EQ(client->Send("click SelectServerAccountForm:btOk"), "ok");
  }

  ASSERT_TRUE(client->WaitServerState(2)) << Json(client->State());
  EXPECT_NE(ServiceState().find("RUNNING"), std::string::npos) << ServiceState();
  std::string account;
  net->Simnet({"reg", "ADMIN", "query", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\" + std::string(kService), "/v",
               "ObjectName"},
              &account);
  EXPECT_NE(account.find("LocalSystem"), std::string::npos) << account;
  // One notice for the one connection, and no question after it.
  ASSERT_TRUE(Eventually([&] { return Own(*client)[QStringLiteral("connectedNotices")].toInt() == 1; }));
  ASSERT_TRUE(Eventually([&] { return !client->Server()[QStringLiteral("busy")].toBool(); }));
  EXPECT_EQ(Own(*client)[QStringLiteral("connectedNotices")].toInt(), 1);
  EXPECT_TRUE(client->State()[QStringLiteral("messageBoxes")].toArray().isEmpty()) << Json(client->State());
}

INSTANTIATE_TEST_SUITE_P(
    States, ConnectOfferTaken,
    ::testing::Values(YesCase{"not_installed", false,
                              "The Dusklane Server is not installed.\n\r\n\rDo you want to install it now?",
                              "SHUTDOWNAPP_ServiceInstall_32"},
                      YesCase{"stopped", true, "The Dusklane Server is not started.\n\r\n\rDo you want to start it now?",
                              "SHUTDOWNAPP_ServiceStart_32"}),
    [](const auto& Info) { return std::string(Info.param.name); });

TEST_F(ConnectProgram, ADesktopServerIsConnectedToWithoutAskingTheServiceManager) {
  const fs::path output = automation.path() / "tarnhub.out";
  const std::string program = (folder / "Tarnhub.exe").string();
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("-ui"), nullptr};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t server = -1;
  ASSERT_EQ(posix_spawn(&server, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
  struct TEnd {
    pid_t Pid;
    ~TEnd() {
      ::kill(Pid, SIGTERM);
      ::waitpid(Pid, nullptr, 0);
    }
  } end{server};
  // Its window first, then its registration: a client taken in.
  const fs::path marker = net->Root("ADMIN") / "run" / "windows" / ("TControlServerUI." + std::to_string(server));
  ASSERT_TRUE(Eventually([&] { return fs::exists(marker); }));
  fakeclient::TFakeClientProcess fake(FAKE_CLIENT, automation.path() / "fake.out");
  ASSERT_TRUE(Eventually([&] {
    fake.Send("connect\n");
    return fake.WaitFor("connection ", 1, 500);
  })) << fake.Output();

  auto client = Start();
  ASSERT_TRUE(client->WaitServerState(2)) << Json(client->State());
  ASSERT_TRUE(Eventually([&] { return Own(*client)[QStringLiteral("connectedNotices")].toInt() == 1; }));
  EXPECT_TRUE(client->State()[QStringLiteral("messageBoxes")].toArray().isEmpty());
  EXPECT_EQ(ServiceState().find("RUNNING"), std::string::npos);
}

TEST_F(ConnectProgram, AServerWithoutItsSystemDatabaseAsksForTheFolderUntilOneOpens) {
  test::PlantNewerDatabase(Drive("ProgramData/Quorlin/Dusklane/v5/Data"));
  test::PlantNewerDatabase(Drive("Databases/Newer"));
  test::LayOutProgramFolder(*net, "ADMIN", {.Service = true, .Without = {}});
  net->Simnet({"sc", "ADMIN", "start", kService});
  ASSERT_TRUE(Eventually([&] { return ServiceState().find("RUNNING") != std::string::npos; }));

  auto client = Start();
  const std::string dialog = "window:SelectDatabaseLocationForm";
  ASSERT_TRUE(client->Wait(dialog, {"title=Select Database Location"})) << Json(client->State());
  const auto description = [&] {
    return Widget(*client, "widget:SelectDatabaseLocationForm:lblFailDescription")[QStringLiteral("text")].toString();
  };
  EXPECT_EQ(description(),
            QStringLiteral("Application database was not open due the following error:\n") + kNewer +
                QStringLiteral(".\n\nEnter the new location for database:"));
  EXPECT_EQ(Widget(*client, "widget:SelectDatabaseLocationForm:edDBPathText")[QStringLiteral("text")].toString(),
            QStringLiteral("C:\\ProgramData\\Quorlin\\Dusklane\\v5\\Data"));
  // The log shows on request.
  EXPECT_TRUE(client->Wait("widget:SelectDatabaseLocationForm:memOpenDBLog", {"visible=false"}));
  ASSERT_EQ(client->Send("click SelectDatabaseLocationForm:btnShowLog"), "ok");
  QJsonObject log;
  ASSERT_TRUE(client->Wait("widget:SelectDatabaseLocationForm:memOpenDBLog", {"visible=true"}, &log));
  EXPECT_TRUE(log[QStringLiteral("text")].toString().startsWith(
      QStringLiteral("== Open Database. Name: 'System Database'. Location: 'C:\\ProgramData\\Quorlin\\Dusklane\\v5\\Data'")))
      << Json(log);

  // Cancel: the connection fails and the retry question says why.
  ASSERT_EQ(client->Send("click SelectDatabaseLocationForm:btCancel"), "ok");
  QJsonObject box;
  ASSERT_TRUE(client->Wait("box", {"title=Connection Failed"}, &box)) << Json(client->State());
  EXPECT_EQ(box[QStringLiteral("text")].toString(),
            QStringLiteral("Could not connect to the Dusklane server.\n\rReason: The server database could not be "
                           "opened. Error Code: 0x80004005.\n\r\n\rDo you want to try again?"));
  EXPECT_EQ(box[QStringLiteral("icon")].toString(), QStringLiteral("SHUTDOWNAPP_ConnectionLost_32"));
  EXPECT_EQ(client->Send("answer Yes"), "ok");

  // A refused folder brings the dialog back with it; a usable one connects.
  ASSERT_TRUE(client->Wait(dialog)) << Json(client->State());
  // The server's folder is a drive path: the dialog takes no other form and
  // says why.
  for (const char* folder : {"/srv/db", "//h/s/../../tmp/x", "\\\\127.0.0.1\\c$\\x"}) {
    // From a folder that is taken, so that what follows is this folder's.
    ASSERT_EQ(client->Send("text SelectDatabaseLocationForm:edDBPathText C:\\Databases"), "ok");
    ASSERT_TRUE(client->Wait("widget:SelectDatabaseLocationForm:btOk", {"enabled=true"})) << folder;
    ASSERT_EQ(client->Send(std::string("text SelectDatabaseLocationForm:edDBPathText ") + folder), "ok");
    EXPECT_TRUE(client->Wait("widget:SelectDatabaseLocationForm:lblDescription",
                             {"text='Location' field should contain a valid absolute local file system path."}))
        << folder << Json(client->State());
    EXPECT_TRUE(client->Wait("widget:SelectDatabaseLocationForm:btOk", {"enabled=false"})) << folder;
  }
  ASSERT_EQ(client->Send("text SelectDatabaseLocationForm:edDBPathText C:\\Databases\\Newer"), "ok");
  ASSERT_EQ(client->Send("click SelectDatabaseLocationForm:btOk"), "ok");
  // The new dialog, told by the open log of the refused folder.
  ASSERT_TRUE(client->Wait("widget:SelectDatabaseLocationForm:memOpenDBLog",
                           {"text~Location: 'C:\\Databases\\Newer'"}))
      << Json(client->State());
  EXPECT_EQ(Widget(*client, "widget:SelectDatabaseLocationForm:edDBPathText")[QStringLiteral("text")].toString(),
            QStringLiteral("C:\\Databases\\Newer"));
  EXPECT_TRUE(description().contains(kNewer)) << description().toStdString();
  ASSERT_EQ(client->Send("text SelectDatabaseLocationForm:edDBPathText C:\\Databases\\System"), "ok");
  ASSERT_EQ(client->Send("click SelectDatabaseLocationForm:btOk"), "ok");
  ASSERT_TRUE(client->WaitServerState(2)) << Json(client->State());
  EXPECT_TRUE(fs::exists(Drive("Databases/System/DBInfo.db")));
  ASSERT_TRUE(Eventually([&] { return Own(*client)[QStringLiteral("connectedNotices")].toInt() == 1; }));

  // The cancelled dialog's failed connection is a row of the client's own log.
  QString own = Own(*client)[QStringLiteral("databases")].toObject()[QStringLiteral("system")].toObject()[QStringLiteral(
                    "path")].toString();
  ASSERT_TRUE(own.startsWith(QStringLiteral("C:\\"))) << own.toStdString();
  test::SqliteFile ownLog(Drive(own.mid(3).replace(QLatin1Char('\\'), QLatin1Char('/')).toStdString()) / "DBInfo.db");
  const auto rows = ownLog.Rows("SELECT message FROM application_log WHERE operation = 'Connect To Server'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0],
            "Could not connect to the Dusklane server. The server database could not be opened. Error Code: 0x80004005.");
}

// "/repair" reaches the server's system database: a damaged one, opened
// from the location dialog, is repaired without a question, while a fake
// client that would answer No to it is connected.
TEST_F(ConnectProgram, RepairRepairsTheServersSystemDatabaseWithoutAskingItsClients) {
  test::LayOutProgramFolder(*net, "ADMIN", {.Service = true, .Without = {}});
  net->Simnet({"sc", "ADMIN", "start", kService});
  ASSERT_TRUE(Eventually([&] { return ServiceState().find("RUNNING") != std::string::npos; }));
  // A system database of its own, made by the server, closed and damaged.
  const fs::path folder = Drive("Databases/Repair");
  fs::remove_all(folder);
  fakeclient::TFakeClientProcess fake(FAKE_CLIENT, automation.path() / "refusing.out");
  ASSERT_TRUE(fake.Started());
  fake.Send("connect\nsink GetDBManager ISrvPrepareDBEvents\nsink GetDBManager ISrvSystemDBEvents\n"
            "answer ISrvPrepareDBEvents.OnAllowAction AAllowAction=0\n"
            "call GetDBManager OpenSystemDB s:\"C:\\Databases\\Repair\" i:0 i:1\n"
            "call GetDBManager CloseSystemDB\n");
  ASSERT_TRUE(fake.WaitFor("reply CloseSystemDB 0x00000000")) << fake.Output();
  // The call answers before the close has run: the file is damaged only once
  // the server has let go of it (the server's own database closed, then this one).
  const auto closes = [&] {
    const std::string output = fake.Output();
    int count = 0;
    for (std::size_t at = 0; (at = output.find("OnAfterSystemDBClose", at)) != std::string::npos; ++at) ++count;
    return count;
  };
  ASSERT_TRUE(Eventually([&] { return closes() == 2; })) << fake.Output();
  ASSERT_EQ(fake.Output().find("OnAllowAction"), std::string::npos) << fake.Output();
  test::DamageSystemDatabase(folder / "DBInfo.db");

  auto client = Start({"/repair"});
  ASSERT_TRUE(client->Wait("window:SelectDatabaseLocationForm")) << Json(client->State());
  EXPECT_EQ(Widget(*client, "widget:SelectDatabaseLocationForm:edDBPathText")[QStringLiteral("text")].toString(),
            QStringLiteral("C:\\Databases\\Repair"));
  ASSERT_EQ(client->Send("click SelectDatabaseLocationForm:btOk"), "ok");
  ASSERT_TRUE(client->WaitServerState(2)) << Json(client->State()) << fake.Output();
  EXPECT_TRUE(client->State()[QStringLiteral("messageBoxes")].toArray().isEmpty()) << Json(client->State());
  EXPECT_EQ(fake.Output().find("OnAllowAction"), std::string::npos) << fake.Output();
  fake.Send("call GetDBManager GetSystemDBInfo\n");
  ASSERT_TRUE(fake.WaitFor("reply GetSystemDBInfo")) << fake.Output();
  const std::string output = fake.Output();
  const std::string info = output.substr(output.rfind("reply GetSystemDBInfo"));
  EXPECT_TRUE(info.substr(0, info.find('\n')).ends_with(" 1")) << info;
}

}  // namespace
