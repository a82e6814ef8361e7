// Dusklane.exe from the program folder on ADMIN, with Tarnhub.exe as ADMIN's
// service, driven through the automation channel. One network serves the
// whole file; each case sets the service state and the settings it needs.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "DusklaneClient.h"
#include "DusklaneProgram.h"
#include "ServerProcess.h"
#include "SettingsFile.h"
#include "SqliteFile.h"
#include "FakeClientProcess.h"
#include "ProgramFolder.h"
#include "SimNetwork.h"
#include "DamagedDataDatabase.h"
#include "UiDriveClient.h"

using fakeclient::HexInt;
using fakeclient::HexWide;
using namespace e2e;

namespace {


class DusklaneProgram : public e2e::TDusklaneProgram<kNetwork> {};

// Until the main window has had its one notice of the connection and the
// connection's command has ended (the server-control count is down again).
bool WaitConnectedNotice(TClient& Client) {
  return Eventually([&] {
    const QJsonObject own = Client.State()[QStringLiteral("client")].toObject();
    return own[QStringLiteral("connectedNotices")].toInt() == 1 &&
           !own[QStringLiteral("server")].toObject()[QStringLiteral("busy")].toBool();
  });
}

TEST_F(DusklaneProgram, ConnectsAndAFakeClientGetsTheNextId) {
  ASSERT_TRUE(Service("start"));
  auto client = Start();
  ASSERT_TRUE(client->WaitServerState(2)) << Json(client->State());
  // A running service is connected to without a question, with one notice;
  // the server-control count goes down once the connection's command ends.
  ASSERT_TRUE(WaitConnectedNotice(*client)) << Json(client->State());
  EXPECT_TRUE(client->State()[QStringLiteral("messageBoxes")].toArray().isEmpty());
  const QJsonObject server = client->Server();
  const int id = server[QStringLiteral("connectionId")].toInt();
  EXPECT_GT(id, 0);
  EXPECT_TRUE(server[QStringLiteral("wasConnected")].toBool());
  EXPECT_FALSE(server[QStringLiteral("busy")].toBool());
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:aiServerConnection", {"text=Disconnect", "checked=true"}));

  fakeclient::TFakeClientProcess fake(FAKE_CLIENT, automation.path() / "fake.out");
  ASSERT_TRUE(fake.Started());
  fake.Send("connect\n");
  ASSERT_TRUE(fake.WaitFor("connection ")) << fake.Output();
  EXPECT_EQ(fake.ConnectionId(), id + 1);
  // The settings file lives in the user's data folder.
  const std::string settings = Settings().generic_string();
  EXPECT_NE(settings.find("/AppData/Roaming/Quorlin/Dusklane/v5/ClientAppRegistry.xml"), std::string::npos)
      << settings;
}

TEST_F(DusklaneProgram, ASecondStartBringsTheFirstWindowBackAndEnds) {
  ASSERT_TRUE(Service("start"));
  auto client = Start();
  ASSERT_TRUE(client->Wait(kMainForm, {"active=true"}));
  // Connected first: a window hidden while its first connection is still
  // under way is another case.
  ASSERT_TRUE(client->WaitServerState(2)) << Json(client->State());
  // Minimized, the window leaves for the tray (the tray's defaults).
  ASSERT_EQ(client->Send("syscommand minimize"), "ok");
  ASSERT_TRUE(client->Wait(kMainForm, {}, nullptr, true)) << Json(client->State());
  test::TempFolder secondChannel{"dusklane-ui"};
  TClient second(folder / "Dusklane.exe", net->Root("ADMIN"), secondChannel.path(), {}, {}, "/");
  EXPECT_EQ(second.WaitExit(10s), 0);
  // Back from the tray, shown normally. (Offscreen, a window shown again
  // from hiding is not made active.)
  EXPECT_TRUE(client->Wait(kMainForm, {"state=normal"})) << Json(client->State());
}

// The expression of a value of the main window's key.
QRegularExpression MainFormValue(const QString& Name) {
  return QRegularExpression(
      QStringLiteral("(<Key Name=\"ShutdownMainForm5\">.*?<ValueKey Name=\"%1\" Type=\"Integer\" Value=\")(-?\\d+)\"")
          .arg(Name));
}

// The stored value, empty when there is none.
QString StoredValue(const QString& Settings, const QString& Name) {
  return MainFormValue(Name).match(Settings).captured(2);
}

TEST_F(DusklaneProgram, TheMainWindowKeepsItsPlaceBetweenStarts) {
  ASSERT_TRUE(Service("start"));
  // Without the key the window takes nine tenths of the screen's available
  // area, centred (the cases' screen is 1920 by 1200); the network browser gets
  // the room of its pane, the custom grouping below it less.
  {
    auto client = Start();
    QJsonObject window;
    ASSERT_TRUE(client->Wait(kMainForm, {"geometry.2=1728", "geometry.3=1080"}, &window)) << Json(window);
    // Wide enough, every group of the ribbon stands whole.
    for (const char* group : {"GroupNetwork", "GroupAlternateCredentials", "GroupShutdownActions",
                              "GroupSchedulerNavigation"})
      EXPECT_TRUE(client->Wait(std::string("widget:ShutdownMainForm5:") + group, {"visible=true"})) << group;
    QJsonObject browser, grouping;
    ASSERT_TRUE(client->Wait("widget:ShutdownMainForm5:tvNetwork", {}, &browser));
    ASSERT_TRUE(client->Wait("widget:ShutdownMainForm5:pnlCustomGrouping", {}, &grouping));
    EXPECT_GT(browser[QStringLiteral("geometry")].toArray().at(3).toInt(),
              grouping[QStringLiteral("geometry")].toArray().at(3).toInt())
        << Json(browser) << Json(grouping);
    ASSERT_EQ(client->Send("close ShutdownMainForm5"), "ok");
    ASSERT_EQ(client->WaitExit(), 0);
  }
  const fs::path file = Settings();
  ASSERT_FALSE(file.empty());
  QString text = ReadSettings(file);
  for (const char* name : {"Left", "Top", "Width", "Height", "State"})
    EXPECT_FALSE(StoredValue(text, QLatin1String(name)).isEmpty()) << name << "\n" << text.toStdString();
  EXPECT_EQ(StoredValue(text, QStringLiteral("Width")), QStringLiteral("1728"));
  EXPECT_EQ(StoredValue(text, QStringLiteral("Height")), QStringLiteral("1080"));
  EXPECT_EQ(StoredValue(text, QStringLiteral("State")), QStringLiteral("0"));

  // The next start takes the stored place.
  for (const auto& [name, value] : {std::pair{"Left", 40}, {"Top", 50}, {"Width", 800}, {"Height", 600}})
    text.replace(MainFormValue(QLatin1String(name)), QStringLiteral("\\1%1\"").arg(value));
  WriteSettings(file, text);
  auto client = Start();
  QJsonObject window;
  EXPECT_TRUE(client->Wait(kMainForm, {"geometry.0=40", "geometry.1=50", "geometry.2=800", "geometry.3=600"}, &window))
      << Json(window);
  // Narrow, the ribbon's groups collapse from the right into one drop-down
  // button each, which opens its group; the group's commands run from there.
  ASSERT_TRUE(client->WaitServerState(2) && client->WaitCacheOpen()) << Json(client->State());
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:GroupSchedulerNavigationDropDown", {"visible=true"}));
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:GroupShutdownActions", {"visible=false"}));
  ASSERT_EQ(client->Send("click ShutdownMainForm5:GroupShutdownActionsDropDown"), "ok");
  ASSERT_TRUE(client->Wait("window:GroupShutdownActionsPopup")) << Json(client->State());
  EXPECT_TRUE(client->Wait("widget:GroupShutdownActionsPopup:btReboot", {"enabled=true"})) << Json(client->State());
  EXPECT_TRUE(client->Screenshot("client-main-window-narrow-ribbon", "ShutdownMainForm5"));
  EXPECT_TRUE(client->Screenshot("client-ribbon-group-popup", "GroupShutdownActionsPopup"));
  ASSERT_EQ(client->Send("click GroupShutdownActionsPopup:btReboot"), "ok");
  EXPECT_TRUE(client->Wait("window:Reboot Wizard")) << Json(client->State());
  EXPECT_TRUE(client->Wait("window:GroupShutdownActionsPopup", {}, nullptr, true));
  EXPECT_EQ(client->Send("close \"Reboot Wizard\""), "ok");
}

// The client's system database folder made unusable: a file named like it.
class SystemDatabaseFolder : public DusklaneProgram {
 protected:
  void SetUp() override {
    DusklaneProgram::SetUp();
    data = UserData();
    fs::remove_all(data / "SystemData");
    fs::remove_all(data / "Elsewhere");
    fs::create_directories(data);
    std::ofstream(data / "SystemData") << "not a folder";
  }
  void TearDown() override { fs::remove(data / "SystemData"); }
  static QString Edited(TClient& Client) {
    QJsonObject edit;
    Client.Wait("widget:SelectDatabaseLocationForm:edDBPathText", {}, &edit);
    return edit[QStringLiteral("text")].toString();
  }
  fs::path data;
};

TEST_F(SystemDatabaseFolder, AnotherFolderOpensAndBecomesThePreference) {
  ASSERT_TRUE(Service("start"));
  std::string elsewhere;
  {
    auto client = Start();
    ASSERT_TRUE(client->Wait("window:SelectDatabaseLocationForm", {"title=Select Database Location"}))
        << Json(client->State());
    const QString offered = Edited(*client);
    EXPECT_TRUE(offered.endsWith(QStringLiteral("\\AppData\\Roaming\\Quorlin\\Dusklane\\v5\\SystemData")))
        << offered.toStdString();
    elsewhere = offered.chopped(10).toStdString() + "Elsewhere";
    ASSERT_EQ(client->Send("text SelectDatabaseLocationForm:edDBPathText " + elsewhere), "ok");
    ASSERT_EQ(client->Send("click SelectDatabaseLocationForm:btOk"), "ok");
    ASSERT_TRUE(Eventually([&] { return client->Database("system")[QStringLiteral("open")].toBool(); }))
        << Json(client->State());
    EXPECT_EQ(client->Database("system")[QStringLiteral("path")].toString().toStdString(), elsewhere);
    EXPECT_TRUE(fs::exists(data / "Elsewhere" / "DBInfo.db"));
    ASSERT_TRUE(client->WaitServerState(2)) << Json(client->State());
  }
  // The next start opens that folder without a question.
  auto client = Start();
  ASSERT_TRUE(client->WaitServerState(2)) << Json(client->State());
  EXPECT_EQ(client->Database("system")[QStringLiteral("path")].toString().toStdString(), elsewhere);
  EXPECT_TRUE(client->Wait("window:SelectDatabaseLocationForm", {}, nullptr, true));
}

TEST_F(SystemDatabaseFolder, CancelTellsTheOpenErrorAndTheStartEndsWithOne) {
  ASSERT_TRUE(Service("start"));
  auto client = Start();
  ASSERT_TRUE(client->Wait("window:SelectDatabaseLocationForm")) << Json(client->State());
  const QString offered = Edited(*client);
  ASSERT_EQ(client->Send("click SelectDatabaseLocationForm:btCancel"), "ok");
  QJsonObject box;
  ASSERT_TRUE(client->Wait("box", {"title=Open System Database"}, &box)) << Json(client->State());
  EXPECT_EQ(box[QStringLiteral("text")].toString(),
            QStringLiteral("The database directory '%1' could not be accessed").arg(offered));
  EXPECT_EQ(box[QStringLiteral("icon")].toString(), QStringLiteral("BASEAPP_SystemDatabase_32"));
  EXPECT_EQ(client->Send("answer OK"), "ok");
  EXPECT_EQ(client->WaitExit(), 1);
}

TEST_F(DusklaneProgram, ADamagedSettingsFileIsTheFirstLineOfTheFileLog) {
  ASSERT_TRUE(Service("start"));
  fs::create_directories(UserData());
  fs::remove(UserData() / "ClientLog.txt");
  std::ofstream(UserData() / "ClientAppRegistry.xml") << "<damaged";
  auto client = Start();
  ASSERT_TRUE(client->WaitServerState(2)) << Json(client->State());
  std::ifstream in(UserData() / "ClientLog.txt", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const QString text =
      QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()), static_cast<qsizetype>(bytes.size() / 2));
  const QString first = text.section(QStringLiteral("\r\n"), 0, 0);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d \\(1:-1\\) -  "
                                                "Warning  -  Operation: Load Application Registry  -  Message: "))
                  .match(first)
                  .hasMatch())
      << first.toStdString();
}

TEST_F(DusklaneProgram, TheResultCacheFollowsTheServersDataDatabase) {
  ASSERT_TRUE(Service("start"));
  auto client = Start();
  ASSERT_TRUE(client->WaitCacheOpen()) << Json(client->State());
  const QJsonObject first = client->Database("cache");
  const QString guid = first[QStringLiteral("guid")].toString();
  EXPECT_EQ(guid.size(), 38) << Json(first);
  EXPECT_TRUE(first[QStringLiteral("path")].toString().endsWith(QStringLiteral("\\CachedData\\") + guid)) << Json(first);
  EXPECT_EQ(first[QStringLiteral("name")].toString(), QStringLiteral("Default"));
  EXPECT_TRUE(client->Database("system")[QStringLiteral("open")].toBool());

  fakeclient::TFakeClientProcess fake(FAKE_CLIENT, automation.path() / "databases.out");
  ASSERT_TRUE(fake.Started());
  fake.Send("connect\ncall GetDBManager CloseDatabase\n");
  EXPECT_TRUE(client->WaitCacheOpen(false)) << Json(client->State());

  // Another folder: a cache of its own.
  const std::string data = "C:\\ProgramData\\Quorlin\\Dusklane\\v5\\Data\\";
  fake.Send("call GetDBManager OpenDatabase s:Archive s:" + data + "Archive i:0\n");
  ASSERT_TRUE(client->WaitCacheOpen()) << Json(client->State());
  const QJsonObject archive = client->Database("cache");
  EXPECT_EQ(archive[QStringLiteral("name")].toString(), QStringLiteral("Archive"));
  EXPECT_NE(archive[QStringLiteral("guid")].toString(), guid);
  EXPECT_TRUE(archive[QStringLiteral("path")].toString().endsWith(archive[QStringLiteral("guid")].toString()));

  // A folder the server cannot use: its error, and no cache.
  const fs::path blocked = net->Root("ADMIN") / "drives" / "C" / "ProgramData" / "Quorlin" / "Dusklane" / "v5" / "Data" /
                           "Blocked";
  fs::remove_all(blocked);
  std::ofstream(blocked) << "x";
  fake.Send("call GetDBManager OpenDatabase s:Blocked s:" + data + "Blocked i:0\n");
  QJsonObject box;
  ASSERT_TRUE(client->Wait("box", {"title=Database Open Error"}, &box)) << Json(client->State());
  EXPECT_TRUE(box[QStringLiteral("text")].toString().startsWith(QStringLiteral("Cannot open 'Blocked' database. ")))
      << Json(box);
  EXPECT_FALSE(client->Database("cache")[QStringLiteral("open")].toBool());
  EXPECT_EQ(client->Send("answer OK"), "ok");
  fs::remove(blocked);
  // The next cases find the server on its usual database.
  fake.Send("call GetDBManager OpenDatabase s:Default s:" + data + "Default i:0\n");
  EXPECT_TRUE(client->WaitCacheOpen()) << Json(client->State());
  EXPECT_EQ(client->Database("cache")[QStringLiteral("guid")].toString(), guid);
}

// A data database the server finds damaged: the client asks before the
// server repairs it, and Yes repairs it.
TEST_F(DusklaneProgram, TheRepairQuestionOfTheServerIsTheClients) {
  ASSERT_TRUE(Service("start"));
  auto client = Start();
  ASSERT_TRUE(client->WaitCacheOpen()) << Json(client->State());
  // The connection's own check for an open database has run: a late one
  // would find the database closed below and ask to open one.
  ASSERT_TRUE(Eventually([&] {
    return client->State()[QStringLiteral("client")].toObject()[QStringLiteral("databaseChecks")].toInt() == 1;
  })) << Json(client->State());
  fakeclient::TFakeClientProcess fake(FAKE_CLIENT, automation.path() / "repair.out");
  ASSERT_TRUE(fake.Started());
  const std::string data = "C:\\ProgramData\\Quorlin\\Dusklane\\v5\\Data\\";
  fake.Send("connect\ncall GetDBManager OpenDatabase s:Damaged s:" + data + "Damaged i:0\n");
  ASSERT_TRUE(Eventually([&] {
    return client->Database("cache")[QStringLiteral("name")].toString() == QStringLiteral("Damaged") &&
           client->Database("cache")[QStringLiteral("open")].toBool();
  })) << Json(client->State());
  // Closed by the server (the cache closes first), then damaged: rows under
  // an index whose schema names another column.
  fake.Send("call GetDBManager CloseDatabase\n");
  int asked = 0;
  ASSERT_TRUE(Eventually([&] {
    fake.Send("call GetDBManager GetDataDBInfo\n");
    if (!fake.WaitFor("reply GetDataDBInfo", ++asked)) return false;
    const std::string output = fake.Output();
    const std::string last = output.substr(output.rfind("reply GetDataDBInfo"));
    return last.substr(0, last.find('\n')).ends_with(" 0");
  })) << fake.Output();
  test::DamageDataDatabase(net->Root("ADMIN") / "drives" / "C" / "ProgramData" / "Quorlin" / "Dusklane" / "v5" /
                           "Data" / "Damaged" / "DBInfo.db");
  fake.Send("call GetDBManager OpenDatabase s:Damaged s:" + data + "Damaged i:0\n");
  QJsonObject box;
  ASSERT_TRUE(client->Wait("box", {"title=Open Database"}, &box)) << Json(client->State());
  EXPECT_EQ(box[QStringLiteral("text")].toString(),
            QStringLiteral("The application database is corrupted.\n\r\n\rDo you want to repair the application "
                           "database now?"));
  EXPECT_EQ(box[QStringLiteral("icon")].toString(), QStringLiteral("BASEAPP_RepairDatabase_32"));
  EXPECT_FALSE(client->Database("cache")[QStringLiteral("open")].toBool());
  EXPECT_EQ(client->Send("answer Yes"), "ok");
  EXPECT_TRUE(client->WaitCacheOpen()) << Json(client->State());
  EXPECT_EQ(client->Database("cache")[QStringLiteral("name")].toString(), QStringLiteral("Damaged"));

  // The next cases find the server on its usual database.
  fake.Send("call GetDBManager OpenDatabase s:Default s:" + data + "Default i:0\n");
  EXPECT_TRUE(Eventually([&] {
    return client->Database("cache")[QStringLiteral("name")].toString() == QStringLiteral("Default") &&
           client->Database("cache")[QStringLiteral("open")].toBool();
  })) << Json(client->State());
}

TEST_F(DusklaneProgram, WithoutTheServerProgramTheStartFails) {
  ASSERT_TRUE(Service("stop"));
  fs::rename(folder / "Tarnhub.exe", folder / "Tarnhub.exe.away");
  struct TPutBack {
    ~TPutBack() { fs::rename(folder / "Tarnhub.exe.away", folder / "Tarnhub.exe"); }
  } putBack;
  auto client = Start();
  QJsonObject box;
  ASSERT_TRUE(client->Wait("box", {"title=Initialization Error"}, &box)) << Json(client->State());
  EXPECT_EQ(box[QStringLiteral("text")].toString(),
            QStringLiteral("The application could not be initialized. Failed to load the type library. Error loading "
                           "type library/DLL. Error Code: 0x80029C4A. The application installation seems to be broken "
                           "\u2013 try to repair the installation."));
  EXPECT_EQ(client->Send("answer OK"), "ok");
  EXPECT_EQ(client->WaitExit(), 1);
}

// COM security that cannot be set (the machine's security refuses it): the
// start ends with the initialization error, before any other window.
TEST_F(DusklaneProgram, AFailureOfTheClientsSecurityEndsTheStartWithItsBox) {
  ASSERT_TRUE(Service("stop"));
  const fs::path ini = net->Root("ADMIN") / "machine.ini";
  const std::string original = test::ReadFile(ini);
  struct TPutBack {
    fs::path File;
    std::string Text;
    ~TPutBack() { test::WriteFile(File, Text); }
  } putBack{ini, original};
  test::WriteFile(ini, original + "\n[Fail]\nCoInitializeSecurity = 0x80070005\n");
  auto client = Start();
  QJsonObject box;
  ASSERT_TRUE(client->Wait("box", {"title=Initialization Error"}, &box)) << Json(client->State());
  EXPECT_EQ(box[QStringLiteral("text")].toString(),
            QStringLiteral("The application could not be initialized. Failed to initialize Client security. Access is "
                           "denied. Error Code: 0x80070005."));
  EXPECT_EQ(box[QStringLiteral("icon")].toString(), QStringLiteral("BASEAPP_ErrorMsg_32"));
  for (const QJsonValue& window : client->State()[QStringLiteral("windows")].toArray())
    EXPECT_NE(window[QStringLiteral("name")].toString(), QStringLiteral("ShutdownMainForm5"));
  EXPECT_EQ(client->Send("answer OK"), "ok");
  EXPECT_EQ(client->WaitExit(), 1);
}

TEST_F(DusklaneProgram, ALostConnectionAsksToReconnect) {
  ASSERT_TRUE(Service("start"));
  auto client = Start();
  ASSERT_TRUE(client->WaitServerState(2)) << Json(client->State());

  // Yes, with the service started again, connects anew.
  ASSERT_TRUE(Service("stop"));
  QJsonObject box;
  ASSERT_TRUE(client->Wait("box", {"title=Connection Lost"}, &box)) << Json(client->State());
  EXPECT_EQ(box[QStringLiteral("text")].toString(),
            QStringLiteral("The connection to the Dusklane server was interrupted. Do you want to reconnect?"));
  EXPECT_EQ(box[QStringLiteral("icon")].toString(), QStringLiteral("SHUTDOWNAPP_ConnectionLost_32"));
  EXPECT_EQ(box[QStringLiteral("buttons")].toArray(), QJsonArray({QStringLiteral("Yes"), QStringLiteral("No")}));
  ASSERT_TRUE(client->WaitServerState(0));
  QJsonObject server = client->Server();
  EXPECT_FALSE(server[QStringLiteral("wasConnected")].toBool());
  EXPECT_EQ(server[QStringLiteral("connectionId")].toInt(), 0);
  ASSERT_TRUE(Service("start"));
  EXPECT_EQ(client->Send("answer Yes"), "ok");
  ASSERT_TRUE(client->WaitServerState(2)) << Json(client->State());
  EXPECT_GT(client->Server()[QStringLiteral("connectionId")].toInt(), 0);

  // No leaves it disconnected.
  ASSERT_TRUE(Service("stop"));
  ASSERT_TRUE(client->Wait("box", {"title=Connection Lost"})) << Json(client->State());
  EXPECT_EQ(client->Send("answer No"), "ok");
  ASSERT_TRUE(client->Wait("box", {}, nullptr, true));
  server = client->Server();
  EXPECT_EQ(server[QStringLiteral("state")].toInt(), 0);
  EXPECT_EQ(server[QStringLiteral("connectionId")].toInt(), 0);
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:aiServerConnection", {"text=Connect", "checked=false"}));
  EXPECT_TRUE(client->Wait(kMainForm, {"title=[Not Connected] - Quorlin Dusklane"}));
}

// The server's process killed while the console sits idle: the bus tells
// the console at once, which asks as for any lost connection, though it
// made no call; Yes connects to the service started anew.
TEST_F(DusklaneProgram, AKilledServerIsALostConnectionAtOnceAndYesConnectsToItsSuccessor) {
  ASSERT_TRUE(Service("start"));
  auto client = Start();
  ASSERT_TRUE(client->WaitServerState(2)) << Json(client->State());
  // Connected and idle: the calls that follow a connection have been
  // answered.
  ASSERT_TRUE(WaitConnectedNotice(*client)) << Json(client->State());
  ASSERT_TRUE(client->WaitCacheOpen()) << Json(client->State());
  ASSERT_TRUE(client->Wait(kMainForm, {"title=Default - Quorlin Dusklane"})) << Json(client->State());
  std::this_thread::sleep_for(1s);
  // The lost connections the client's own log holds.
  const QString own = client->Database("system")[QStringLiteral("path")].toString();
  ASSERT_TRUE(own.startsWith(QStringLiteral("C:\\"))) << own.toStdString();
  const fs::path logFile = net->Root("ADMIN") / "drives" / "C" /
                           QString(own).mid(3).replace(QLatin1Char('\\'), QLatin1Char('/')).toStdString() / "DBInfo.db";
  auto lostRows = [&] {
    test::SqliteFile log(logFile);
    return log.Rows("SELECT message FROM application_log WHERE operation = 'Connection Lost' ORDER BY id");
  };
  std::vector<std::vector<std::string>> lost = lostRows();

  const pid_t server = test::ServerProcess(net->Root("ADMIN"));
  ASSERT_GT(server, 0);
  ASSERT_EQ(::kill(server, SIGKILL), 0);
  QJsonObject box;
  ASSERT_TRUE(client->Wait("box", {"title=Connection Lost"}, &box)) << Json(client->State());
  EXPECT_EQ(box[QStringLiteral("text")].toString(),
            QStringLiteral("The connection to the Dusklane server was interrupted. Do you want to reconnect?"));
  ASSERT_TRUE(client->WaitServerState(0));
  EXPECT_FALSE(client->Server()[QStringLiteral("wasConnected")].toBool());
  // The log says why, as it does for a call that failed.
  lost.push_back({"The connection to the Dusklane server was interrupted while performing 'Server Connection'. The "
                  "RPC server is unavailable. Error Code: 0x800706BA."});
  EXPECT_EQ(lostRows(), lost);

  // The service manager saw its service end; started again, it is a new
  // process, and Yes connects the console to it.
  ASSERT_TRUE(Eventually([&] {
    std::string output;
    net->Simnet({"sc", "ADMIN", "query", kService}, &output);
    return output.find("STOPPED") != std::string::npos;
  }));
  ASSERT_TRUE(Service("start"));
  EXPECT_EQ(client->Send("answer Yes"), "ok");
  ASSERT_TRUE(client->WaitServerState(2)) << Json(client->State());
  const int id = client->Server()[QStringLiteral("connectionId")].toInt();
  fakeclient::TFakeClientProcess fake(FAKE_CLIENT, automation.path() / "successor.out");
  ASSERT_TRUE(fake.Started());
  fake.Send("connect\n");
  ASSERT_TRUE(fake.WaitFor("connection ")) << fake.Output();
  EXPECT_EQ(fake.ConnectionId(), id + 1);
}

TEST_F(DusklaneProgram, AServerStoppedAtTheStartIsOfferedToBeStartedAndNoLeavesItDisconnected) {
  ASSERT_TRUE(Service("stop"));
  auto client = Start();
  QJsonObject box;
  ASSERT_TRUE(client->Wait("box", {"title=Connect To Server"}, &box)) << Json(client->State());
  EXPECT_EQ(box[QStringLiteral("text")].toString(),
            QStringLiteral("The Dusklane Server is not started.\n\r\n\rDo you want to start it now?"));
  EXPECT_EQ(box[QStringLiteral("icon")].toString(), QStringLiteral("SHUTDOWNAPP_ServiceStart_32"));
  EXPECT_EQ(client->Send("answer No"), "ok");
  ASSERT_TRUE(client->Wait("box", {}, nullptr, true));
  // No retry question and no lost connection follow.
  const std::string answer = client->Send("state");
  ASSERT_EQ(answer.rfind("ok", 0), 0u) << answer;
  const QJsonObject state = client->State();
  EXPECT_EQ(state[QStringLiteral("client")].toObject()[QStringLiteral("server")].toObject()[QStringLiteral("state")],
            0);
  EXPECT_TRUE(state[QStringLiteral("messageBoxes")].toArray().isEmpty()) << Json(state);
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:aiServerConnection", {"text=Connect", "checked=false"}));
  EXPECT_TRUE(client->Wait(kMainForm, {"title=[Not Connected] - Quorlin Dusklane"}));
}

// Start and Stop of the Server Management group log their success in the
// client's log, beside what they do to the service.
TEST_F(DusklaneProgram, StartAndStopOfTheServerLogTheirSuccess) {
  ASSERT_TRUE(Service("stop"));
  auto client = Start();
  ASSERT_TRUE(client->Wait("box", {"title=Connect To Server"})) << Json(client->State());
  ASSERT_EQ(client->Send("answer No"), "ok");
  ASSERT_TRUE(client->Wait("box", {}, nullptr, true));
  const auto serviceState = [&] {
    std::string output;
    net->Simnet({"sc", "ADMIN", "query", kService}, &output);
    return output;
  };
  const auto logged = [&](const std::string& Operation) {
    test::SqliteFile log(UserData() / "SystemData" / "DBInfo.db");
    return log.Rows("SELECT message FROM application_log WHERE operation = '" + Operation + "'");
  };
  struct TStep {
    const char* Action;
    const char* Operation;
    const char* State;
  };
  for (const TStep& step : {TStep{"aiServerStart", "Start Server", "RUNNING"},
                            TStep{"aiServerStop", "Stop Server", "STOPPED"}}) {
    SCOPED_TRACE(step.Action);
    // (The items stand in the Control sub-menu: the window's actions say it.)
    ASSERT_TRUE(Eventually([&] {
      for (const QJsonValue& window : client->State()[QStringLiteral("windows")].toArray())
        for (const QJsonValue& action : window[QStringLiteral("actions")].toArray())
          if (action[QStringLiteral("name")].toString() == QLatin1String(step.Action))
            return action[QStringLiteral("enabled")].toBool();
      return false;
    })) << Json(client->State());
    ASSERT_EQ(client->Send(std::string("action ShutdownMainForm5:") + step.Action), "ok");
    EXPECT_TRUE(Eventually([&] { return serviceState().find(step.State) != std::string::npos; })) << serviceState();
    EXPECT_TRUE(Eventually([&] { return !logged(step.Operation).empty(); })) << Json(client->State());
    const auto rows = logged(step.Operation);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "The operation was completed successfully.");
  }
}

struct UsageCase {
  std::vector<std::string> Arguments;
  bool Usage;
};

class CommandLine : public DusklaneProgram, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CommandLine, UsageWindowOrANormalStart) {
  auto client = Start(GetParam().Arguments);
  if (GetParam().Usage) {
    ASSERT_TRUE(client->Wait("window:CmdLineUsageForm", {"title=Dusklane 5.0"})) << Json(client->State());
    EXPECT_EQ(client->Send("click CmdLineUsageForm:btnOK"), "ok");
    EXPECT_EQ(client->WaitExit(), 0);
  } else {
    ASSERT_TRUE(client->Wait(kMainForm)) << Json(client->State());
    const QJsonArray windows = client->State()[QStringLiteral("windows")].toArray();
    for (const QJsonValue& window : windows)
      EXPECT_NE(window[QStringLiteral("name")].toString(), QStringLiteral("CmdLineUsageForm"));
  }
}

INSTANTIATE_TEST_SUITE_P(Switches, CommandLine,
                         ::testing::Values(UsageCase{{"/?"}, true}, UsageCase{{"-H"}, true},
                                           UsageCase{{"/afterupgrade", "/?"}, false}));

TEST_F(DusklaneProgram, AfterAnUpgradeTheFilesMoveInFromAnyCurrentFolderAndTheServerStartsFirst) {
  ASSERT_TRUE(Service("stop"));
  struct TMove {
    const char* Downloaded;
    const char* Installed;
  };
  const TMove moves[] = {{"Tarnhub.ex_", "Tarnhub.exe"},
                         {"x64-Nimbrel.ex_", "Wendral/x64/Nimbrel.exe"},
                         {"x86-Wendral.messages.dl_", "Wendral/x86/Wendral.messages.dll"},
                         {"Quillet.dl_", "Skins/Quillet.dll"}};
  // The downloads are copies of the installed files marked as such.
  const std::string mark = "downloaded";
  for (const TMove& move : moves) {
    fs::copy_file(folder / move.Installed, folder / move.Downloaded, fs::copy_options::overwrite_existing);
    std::ofstream(folder / move.Downloaded, std::ios::app) << mark;
  }
  const auto size = [&](const char* Name) { return fs::file_size(folder / Name); };
  const auto untouched = size("Skins/Brindle.dll");
  std::vector<std::uintmax_t> sizes;
  for (const TMove& move : moves) sizes.push_back(size(move.Downloaded));

  test::TempFolder elsewhere;
  auto client = Start({"/afterupgrade"}, {}, elsewhere.path());
  ASSERT_TRUE(client->Wait(kMainForm)) << Json(client->State());
  for (std::size_t i = 0; i < std::size(moves); ++i) {
    EXPECT_FALSE(fs::exists(folder / moves[i].Downloaded)) << moves[i].Downloaded;
    EXPECT_EQ(size(moves[i].Installed), sizes[i]) << moves[i].Installed;
  }
  EXPECT_EQ(size("Skins/Brindle.dll"), untouched);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  // The stopped server starts first, without the question a normal start
  // asks, and the console connects.
  ASSERT_TRUE(client->Wait("widget:ShutdownMainForm5:aiServerConnection", {"text=Disconnect", "checked=true"})) << Json(client->State());
  std::string output;
  net->Simnet({"sc", "ADMIN", "query", kService}, &output);
  EXPECT_NE(output.find("RUNNING"), std::string::npos) << output;
  EXPECT_TRUE(client->State()[QStringLiteral("messageBoxes")].toArray().isEmpty()) << Json(client->State());
}

// A start asked to be minimized (by the preference, or by the show command
// of the program's shortcut): with the tray's icon shown and "Hide when
// minimized" on (their defaults) only the icon stays; with either off the
// window stays minimized.
struct MinimizedStartCase {
  const char* Name;
  bool Preference;
  bool ShowCommand;
  const char* TrayValues;
  bool Hidden;
};

class MinimizedStart : public DusklaneProgram, public ::testing::WithParamInterface<MinimizedStartCase> {};

TEST_P(MinimizedStart, HiddenWithTheTrayIconOrMinimized) {
  const MinimizedStartCase& c = GetParam();
  ASSERT_TRUE(Service("start"));
  {
    auto client = Start();
    ASSERT_TRUE(client->Wait(kMainForm, {"state=normal"})) << Json(client->State());
    ASSERT_EQ(client->Send("close ShutdownMainForm5"), "ok");
    ASSERT_EQ(client->WaitExit(), 0);
  }
  const fs::path file = Settings();
  ASSERT_FALSE(file.empty());
  WriteSettings(file, QStringLiteral("<?xml version='1.0' encoding='UTF-16'?>\r\n<Root><Key Name=\"Preferences\">"
                                     "<Key Name=\"Startup Minimize\">"
                                     "<ValueKey Name=\"Version\" Type=\"Integer\" Value=\"1\"/>"
                                     "<ValueKey Name=\"MinimizeStartup\" Type=\"Boolean\" Value=\"%1\"/>"
                                     "</Key>%2</Key></Root>\r\n")
                          .arg(c.Preference ? QStringLiteral("True") : QStringLiteral("False"),
                               QLatin1String(c.TrayValues)));
  auto client = Start({}, c.ShowCommand ? std::vector<std::string>{"DUSKLANE_SHOW_COMMAND=7"}
                                        : std::vector<std::string>{});
  // Once the start is over (connected), the window is where the start left it.
  ASSERT_TRUE(client->WaitServerState(2)) << Json(client->State());
  if (c.Hidden) {
    const QJsonArray icons = client->State()[QStringLiteral("trayIcons")].toArray();
    ASSERT_EQ(icons.size(), 1) << Json(client->State());
    EXPECT_TRUE(icons[0].toObject()[QStringLiteral("visible")].toBool()) << Json(client->State());
    EXPECT_TRUE(client->Wait(kMainForm, {}, nullptr, true)) << Json(client->State());
    // The icon's menu brings it back.
    ASSERT_EQ(client->Send("tray context"), "ok");
    ASSERT_TRUE(client->Wait("window:TrayPopupMenu")) << Json(client->State());
    ASSERT_EQ(client->Send("action TrayPopupMenu:aiShowMainWindow"), "ok");
    EXPECT_TRUE(client->Wait(kMainForm, {"state=normal"})) << Json(client->State());
  } else {
    EXPECT_TRUE(client->Wait(kMainForm, {"state=minimized"})) << Json(client->State());
  }
}

const char kHideOff[] =
    "<Key Name=\"System Tray\"><ValueKey Name=\"Version\" Type=\"Integer\" Value=\"1\"/>"
    "<ValueKey Name=\"HideMainWindow\" Type=\"Boolean\" Value=\"False\"/></Key>";
const char kIconOff[] =
    "<Key Name=\"System Tray\"><ValueKey Name=\"Version\" Type=\"Integer\" Value=\"1\"/>"
    "<ValueKey Name=\"ShowIcon\" Type=\"Boolean\" Value=\"False\"/></Key>";

INSTANTIATE_TEST_SUITE_P(
    Starts, MinimizedStart,
    ::testing::Values(MinimizedStartCase{"Preference", true, false, "", true},
                      MinimizedStartCase{"ShowCommand", false, true, "", true},
                      MinimizedStartCase{"HideWhenMinimizedOff", true, false, kHideOff, false},
                      MinimizedStartCase{"IconOff", false, true, kIconOff, false}),
    [](const ::testing::TestParamInfo<MinimizedStartCase>& Info) { return std::string(Info.param.Name); });

TEST_F(DusklaneProgram, AMinimizedStartRestoresToTheStoredMaximizedWindow) {
  ASSERT_TRUE(Service("start"));
  {
    auto client = Start();
    ASSERT_TRUE(client->Wait(kMainForm));
    ASSERT_EQ(client->Send("syscommand maximize"), "ok");
    ASSERT_TRUE(client->Wait(kMainForm, {"state=maximized"}));
    ASSERT_EQ(client->Send("close ShutdownMainForm5"), "ok");
    ASSERT_EQ(client->WaitExit(), 0);
  }
  EXPECT_EQ(StoredValue(ReadSettings(Settings()), QStringLiteral("State")), QStringLiteral("2"));
  // Started minimized, it waits in the tray; shown from there, it is
  // maximized.
  auto client = Start({}, {"DUSKLANE_SHOW_COMMAND=7"});
  ASSERT_TRUE(client->WaitServerState(2)) << Json(client->State());
  ASSERT_TRUE(client->Wait(kMainForm, {}, nullptr, true)) << Json(client->State());
  ASSERT_EQ(client->Send("tray context"), "ok");
  ASSERT_TRUE(client->Wait("window:TrayPopupMenu")) << Json(client->State());
  ASSERT_EQ(client->Send("action TrayPopupMenu:aiShowMainWindow"), "ok");
  EXPECT_TRUE(client->Wait(kMainForm, {"state=maximized"})) << Json(client->State());
}



// "node ID PARENT ..." lines sorted by id, a parent that is no node of the
// lines becoming -1 (the server's root, which no client mirrors).
std::vector<std::string> Normalized(const std::vector<std::string>& Lines) {
  std::map<long, std::string> byID;
  std::set<long> ids;
  for (const std::string& line : Lines) ids.insert(std::stol(line.substr(5)));
  for (const std::string& line : Lines) {
    std::istringstream words(line);
    std::string node, rest;
    long id = 0, parent = 0;
    words >> node >> id >> parent;
    std::getline(words, rest);
    byID[id] = "node " + std::to_string(id) + " " + std::to_string(ids.count(parent) ? parent : -1) + rest;
  }
  std::vector<std::string> sorted;
  for (auto& [id, line] : byID) sorted.push_back(line);
  return sorted;
}

// A fake client's reading of the server's controllers, and the client's own
// mirrors through its "mirror" verb.
class TMirrorComparison {
 public:
  TMirrorComparison(fakeclient::TFakeClientProcess& Fake, TClient& Client) : FFake(Fake), FClient(Client) {}

  std::vector<std::string> Server(const std::string& Controller, const std::string& Form) {
    const std::size_t from = FFake.Output().size();
    FFake.Send("mirror " + Controller + " " + Form + "\ncall GetNetworkManager GetUsedNodesIDs\n");
    if (!FFake.WaitFor("reply GetUsedNodesIDs", ++FMarks)) return {"no answer"};
    std::vector<std::string> lines;
    std::istringstream in(FFake.Output().substr(from));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("node ", 0) == 0) lines.push_back(line);
    return Normalized(lines);
  }
  std::vector<std::string> Client(const std::string& Mirror) { return FClient.Mirror(Mirror); }
  // Waits until the client's mirror equals the server's model; the last
  // difference in Why.
  bool Equal(const std::string& Mirror, const std::string& Controller, const std::string& Form, std::string& Why) {
    return Eventually([&] {
      const auto server = Server(Controller, Form);
      const auto client = Client(Mirror);
      if (server == client) return true;
      Why = "server:\n" + Join(server) + "client:\n" + Join(client);
      return false;
    });
  }
  // The id of the first server node whose line holds Text.
  long ServerID(const std::string& Controller, const std::string& Form, const std::string& Text) {
    for (const std::string& line : Server(Controller, Form))
      if (line.find(Text) != std::string::npos) return std::stol(line.substr(5));
    return -1;
  }

 private:
  static std::string Join(const std::vector<std::string>& Lines) {
    std::string text;
    for (const std::string& line : Lines) text += line + "\n";
    return text;
  }
  fakeclient::TFakeClientProcess& FFake;
  TClient& FClient;
  int FMarks = 0;
};

TEST_F(DusklaneProgram, TheMirrorsFollowTheServersModels) {
  ASSERT_TRUE(Service("start"));
  auto client = Start();
  ASSERT_TRUE(client->WaitServerState(2)) << Json(client->State());
  fakeclient::TFakeClientProcess fake(FAKE_CLIENT, automation.path() / "mirrors.out");
  ASSERT_TRUE(fake.Started());
  fake.Send(
      "connect\n"
      "keep entries GetNetworkManager GetNetworkEntriesModel\n"
      "keep browser GetNetworkManager GetNetworkBrowserModel\n"
      "keep grouping GetNetworkManager GetCustomGroupingModel\n"
      "keep log GetLogManager GetLogModel\n");
  ASSERT_TRUE(fake.WaitFor("reply GetLogModel")) << fake.Output();
  // The server's data database opens after the connection.
  ASSERT_TRUE(client->WaitCacheOpen()) << Json(client->State());
  TMirrorComparison mirrors(fake, *client);
  // Client mirror, fake client's kept controller, line form.
  const std::vector<std::array<std::string, 3>> compared{{"entries", "entries", "entries"},
                                                         {"browser", "browser", "links"},
                                                         {"grouping", "grouping", "links"},
                                                         {"serverlog", "log", "log"}};
  auto expectAllEqual = [&](const char* Step) {
    for (const auto& [name, controller, form] : compared) {
      std::string why;
      EXPECT_TRUE(mirrors.Equal(name, controller, form, why)) << Step << ": " << name << "\n" << why;
    }
  };
  // The mirrors load after the connection is made; two empty lists would
  // compare equal before either side has loaded.
  const auto counts = [&] {
    return client->State()[QStringLiteral("client")].toObject()[QStringLiteral("mirrors")].toObject();
  };
  ASSERT_TRUE(Eventually([&] { return counts()[QStringLiteral("entries")].toInt() > 0; })) << Json(counts());
  ASSERT_TRUE(Eventually([&] { return counts()[QStringLiteral("serverlog")].toInt() > 0; })) << Json(counts());
  expectAllEqual("after connecting");
  EXPECT_EQ(counts()[QStringLiteral("queue")].toInt(), 0) << Json(counts());

  // Three machines into WORKGROUP.
  fake.Send("call GetOperationsManager CMD_AddMachines s:WORKGROUP ay:" + HexInt(3) + HexWide("PC1") + HexWide("PC2") +
            HexWide("PC3") + "\n");
  ASSERT_TRUE(Eventually([&] { return mirrors.ServerID("entries", "entries", "\"PC3\"") > 0; })) << fake.Output();
  expectAllEqual("after adding machines");

  // A rename through the entry's properties.
  const long pc1 = mirrors.ServerID("entries", "entries", "\"PC1\"");
  fake.Send("keep pc1 entries GetEntry i:" + std::to_string(pc1) +
            "\ncall pc1 SetProperties ay:" + HexWide("PC1-RENAMED") + HexWide("") + HexWide("") + "\n");
  ASSERT_TRUE(fake.WaitFor("reply SetProperties 0x00000000")) << fake.Output();
  expectAllEqual("after a rename");

  // The group's link out of the network browser.
  const long group = mirrors.ServerID("browser", "links", "\"WORKGROUP\"");
  ASSERT_GT(group, 0);
  fake.Send("call GetOperationsManager CMD_DeleteFromNB ay:" + HexInt(static_cast<int>(group)) + "\n");
  ASSERT_TRUE(Eventually([&] { return mirrors.ServerID("browser", "links", "\"WORKGROUP\"") < 0; })) << fake.Output();
  expectAllEqual("after deleting the group");

  // New entries in the server's log: an error and a warning under it.
  fake.Send("call GetLogManager Log s:MirrorCheck s:TopEntry i:2 i:-1\n");
  ASSERT_TRUE(Eventually([&] { return mirrors.ServerID("log", "log", "\"TopEntry\"") > 0; })) << fake.Output();
  const long top = mirrors.ServerID("log", "log", "\"TopEntry\"");
  fake.Send("call GetLogManager Log s:MirrorCheck s:ChildEntry i:1 i:" + std::to_string(top) + "\n");
  ASSERT_TRUE(Eventually([&] { return mirrors.ServerID("log", "log", "\"ChildEntry\"") > 0; })) << fake.Output();
  expectAllEqual("after new server log entries");
  bool childUnderTop = false;
  for (const std::string& line : mirrors.Client("serverlog"))
    childUnderTop |= line.find("\"ChildEntry\"") != std::string::npos &&
                     line.find(" " + std::to_string(top) + " 1 ") != std::string::npos;
  EXPECT_TRUE(childUnderTop) << Json(client->State());
}

}  // namespace

// The server's busy state while a fake client's test command runs, and the
// tray icon that the start-up made: refused offscreen, with the reason in
// the client's log, yet listed with its hint.
TEST_F(DusklaneProgram, TheServersBusyStateFollowsItsCommandsAndTheTrayIconIsThere) {
  ASSERT_TRUE(Service("start"));
  auto client = Start();
  ASSERT_TRUE(client->WaitServerState(2)) << Json(client->State());
  auto running = [&] {
    return client->State()[QStringLiteral("client")].toObject()[QStringLiteral("serverOperationsRunning")].toBool(
        true);
  };
  EXPECT_TRUE(Eventually([&] { return !running(); })) << Json(client->State());
  const QJsonArray icons = client->State()[QStringLiteral("trayIcons")].toArray();
  ASSERT_EQ(icons.size(), 1) << Json(client->State());
  EXPECT_EQ(icons[0].toObject()[QStringLiteral("name")].toString(), QStringLiteral("TrayIcon"));
  EXPECT_TRUE(icons[0].toObject()[QStringLiteral("toolTip")].toString().startsWith(QStringLiteral("Quorlin Dusklane")));
  EXPECT_TRUE(icons[0].toObject()[QStringLiteral("balloons")].toArray().isEmpty());

  fakeclient::TFakeClientProcess fake(FAKE_CLIENT, automation.path() / "fake.out");
  ASSERT_TRUE(fake.Started());
  fake.Send("connect\ncall GetOperationsManager RunTest\n");
  ASSERT_TRUE(Eventually([&] { return running(); })) << Json(client->State()) << fake.Output();
  ASSERT_TRUE(Eventually([&] { return !running(); }, 60s)) << Json(client->State());
}

// The main window without a server: the title says so, the button offers
// Connect and the commands that need a connection are off.
TEST_F(DusklaneProgram, WithoutTheServerTheWindowSaysNotConnectedAndItsCommandsAreOff) {
  ASSERT_TRUE(Service("stop"));
  auto client = Start();
  ASSERT_TRUE(client->Wait("box", {"title=Connect To Server"})) << Json(client->State());
  EXPECT_EQ(client->Send("answer No"), "ok");
  ASSERT_TRUE(client->Wait("box", {}, nullptr, true));
  EXPECT_TRUE(client->Wait(kMainForm, {"title=[Not Connected] - Quorlin Dusklane"})) << Json(client->State());
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:aiServerConnection", {"text=Connect", "checked=false"}));
  for (const char* name : {"aiNewtorkWizard", "aiRemoveSelected", "btShutdown", "aiAbort"})
    EXPECT_TRUE(client->Wait(std::string("widget:ShutdownMainForm5:") + name, {"enabled=false"})) << name;
  // The server's own commands stay to hand.
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:aiServerConnection", {"enabled=true"}));
}

// F1 and the ribbon's help button open the user guide of the program folder
// in the help window, at its contents.
TEST_F(DusklaneProgram, F1AndTheHelpButtonOpenTheUserGuideAtItsContents) {
  ASSERT_TRUE(Service("stop"));
  auto client = Start();
  ASSERT_TRUE(client->Wait("box", {"title=Connect To Server"})) << Json(client->State());
  EXPECT_EQ(client->Send("answer No"), "ok");
  ASSERT_TRUE(client->Wait("box", {}, nullptr, true));
  ASSERT_TRUE(client->Wait(kMainForm, {"title=[Not Connected] - Quorlin Dusklane"})) << Json(client->State());
  for (const char* open : {"key - F1", "click ShutdownMainForm5:dxRibbonHelpButton"}) {
    SCOPED_TRACE(open);
    ASSERT_EQ(client->Send(open), "ok");
    EXPECT_TRUE(client->Wait("window:HelpForm", {"title=Contents - Dusklane Help"}))
        << Json(client->State());
    QJsonObject page;
    ASSERT_TRUE(client->Wait("widget:HelpForm:hbTopic", {}, &page));
    EXPECT_TRUE(page[QStringLiteral("text")].toString().contains(QStringLiteral("Dusklane user guide"))) << Json(page);
    EXPECT_EQ(client->Send("close HelpForm"), "ok");
    ASSERT_TRUE(client->Wait("window:HelpForm", {}, nullptr, true));
  }
  // No box says the help is missing.
  EXPECT_TRUE(client->Wait("box", {}, nullptr, true));
}

// Connected with the data database open: its name in the title, the button
// pressed as Disconnect, the commands on; the log pane closed clears its
// Show tick and the tick brings it back.
TEST_F(DusklaneProgram, ConnectedWithTheDatabaseTheWindowNamesItAndItsCommandsAreOn) {
  ASSERT_TRUE(Service("start"));
  auto client = Start();
  ASSERT_TRUE(client->WaitServerState(2)) << Json(client->State());
  ASSERT_TRUE(client->WaitCacheOpen()) << Json(client->State());
  EXPECT_TRUE(client->Wait(kMainForm, {"title=Default - Quorlin Dusklane"})) << Json(client->State());
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:aiServerConnection", {"text=Disconnect", "checked=true"}));
  for (const char* name : {"aiNewtorkWizard", "btShutdown", "aiAbort"})
    EXPECT_TRUE(client->Wait(std::string("widget:ShutdownMainForm5:") + name, {"enabled=true"})) << name;
  // Nothing selected: nothing to remove.
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:aiRemoveSelected", {"enabled=false"}));

  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:aiHideShowApplicationLogPanel", {"checked=true"}));
  ASSERT_EQ(client->Send("action ShutdownMainForm5:aiHideShowApplicationLogPanel"), "ok");
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:aiHideShowApplicationLogPanel", {"checked=false"}))
      << Json(client->State());
  ASSERT_EQ(client->Send("action ShutdownMainForm5:aiHideShowApplicationLogPanel"), "ok");
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:aiHideShowApplicationLogPanel", {"checked=true"}));
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:dpApplicationLog", {"visible=true"})) << Json(client->State());

  // The details pane of the calendar follows its item.
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:StatusPanel", {"visible=true"}));
  ASSERT_EQ(client->Send("action ShutdownMainForm5:aiHideShowTaskDetailsPane"), "ok");
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:StatusPanel", {"visible=false"})) << Json(client->State());
  ASSERT_EQ(client->Send("action ShutdownMainForm5:aiHideShowTaskDetailsPane"), "ok");
  EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:StatusPanel", {"visible=true"}));

  // The maker's page is recorded, not opened.
  ASSERT_EQ(client->Send("action ShutdownMainForm5:aiQuorlinWeb"), "ok");
  ASSERT_TRUE(Eventually([&] { return !client->State()[QStringLiteral("openedAddresses")].toArray().isEmpty(); }));
  EXPECT_EQ(client->State()[QStringLiteral("openedAddresses")].toArray().at(0).toString(),
            QStringLiteral("https://www.quorlin.invalid/"));
}
