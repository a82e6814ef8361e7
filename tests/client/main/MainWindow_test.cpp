// The main window of Dusklane.exe on ADMIN against Tarnhub.exe as ADMIN's
// service, driven through the automation channel: what its commands ask and
// start, how they enable while the server works or another navigation group
// is shown, the remote-action drop-down, the tray menu and the window's
// leaving for the tray.
#include <gtest/gtest.h>

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRect>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "DusklaneClient.h"
#include "DusklaneProgram.h"
#include "FakeClientProcess.h"
#include "SettingsFile.h"

using namespace e2e;
using fakeclient::HexInt;
using fakeclient::HexWide;

namespace {

const QString kMainFormName = QStringLiteral("ShutdownMainForm5");
// The server's data database as the service opens it at its start.
const char kDefaultDatabase[] = R"(C:\ProgramData\Quorlin\Dusklane\v5\Data\Default)";

// The state's record of a window's action; empty when the window is not
// shown or has no such action.
QJsonObject ActionOf(const QJsonObject& State, const QString& Window, const QString& Name) {
  for (const QJsonValue& window : State[QStringLiteral("windows")].toArray()) {
    if (window[QStringLiteral("name")].toString() != Window) continue;
    for (const QJsonValue& action : window[QStringLiteral("actions")].toArray())
      if (action[QStringLiteral("name")].toString() == Name) return action.toObject();
  }
  return {};
}

// Until every named action of the window has Key = Value.
bool ActionsAre(TClient& Client, const QString& Window, const std::vector<const char*>& Names, const char* Key,
                const QJsonValue& Value, std::chrono::milliseconds Timeout = 30s) {
  return Eventually(
      [&] {
        const QJsonObject state = Client.State();
        for (const char* name : Names)
          if (ActionOf(state, Window, QLatin1String(name))[QLatin1String(Key)] != Value) return false;
        return true;
      },
      Timeout);
}

// The first cells of a tree's rows, depth first.
QStringList TreeNames(TClient& Client, const char* Tree) {
  QJsonObject tree;
  if (!Client.Wait(std::string("widget:ShutdownMainForm5:") + Tree, {}, &tree)) return {};
  QStringList names;
  for (const QJsonValue& row : tree[QStringLiteral("rows")].toArray())
    names.append(row[QStringLiteral("cells")].toArray().at(0).toString());
  return names;
}

class MainWindow : public e2e::TDusklaneProgram<kNetwork> {
 protected:
  // A fake client connected to the server, for what the cases set up there.
  std::unique_ptr<fakeclient::TFakeClientProcess> Fake(const std::string& Name) {
    auto fake = std::make_unique<fakeclient::TFakeClientProcess>(FAKE_CLIENT, automation.path() / (Name + ".out"));
    if (!fake->Started()) return nullptr;
    fake->Send("connect\n");
    return fake->WaitFor("connection ") ? std::move(fake) : nullptr;
  }
  // Machines into WORKGROUP, and until the client's network tree shows them.
  static bool AddMachines(fakeclient::TFakeClientProcess& Fake, TClient& Client, const QStringList& Names) {
    std::string names;
    for (const QString& name : Names) names += HexWide(name.toStdString());
    Fake.Send("call GetOperationsManager CMD_AddMachines s:WORKGROUP ay:" + HexInt(int(Names.size())) + names + "\n");
    return Eventually([&] {
      const QStringList shown = TreeNames(Client, "tvNetwork");
      for (const QString& name : Names)
        if (!shown.contains(name)) return false;
      return true;
    });
  }
  // Connected, with the data database open.
  std::unique_ptr<TClient> StartConnected() {
    auto client = Start();
    if (!client->WaitServerState(2) || !client->WaitCacheOpen()) ADD_FAILURE() << Json(client->State());
    return client;
  }
};

// Minimized to the tray while its first connection is still under way, and
// brought back by a second start: the window comes back, the connection
// completes and its pop-up goes. (The second start's request used to be
// served while the connection waited on the server, and the window's
// process fell over when the second start hung up.)
TEST_F(MainWindow, MinimizedDuringTheFirstConnectionASecondStartBringsItBackConnected) {
  ASSERT_TRUE(Service("start"));
  auto client = Start();
  ASSERT_TRUE(client->Wait(kMainForm, {"active=true"}));
  ASSERT_EQ(client->Send("syscommand minimize"), "ok");
  ASSERT_TRUE(client->Wait(kMainForm, {}, nullptr, true)) << Json(client->State());
  test::TempFolder secondChannel{"dusklane-ui"};
  TClient second(folder / "Dusklane.exe", net->Root("ADMIN"), secondChannel.path(), {}, {}, "/");
  EXPECT_EQ(second.WaitExit(10s), 0);
  EXPECT_TRUE(client->Wait(kMainForm, {"state=normal"})) << Json(client->State());
  EXPECT_TRUE(client->WaitServerState(2)) << Json(client->State());
  EXPECT_TRUE(client->Wait("window:PopupProgressCommandForm", {}, nullptr, true)) << Json(client->State());
  // Still there: it answers.
  EXPECT_EQ(client->Send("state").rfind("ok", 0), 0u);
}

// Connected to a server without an open data database: no database name in
// the title, and the question whether to open one, Yes first; Yes opens the
// database dialog.
TEST_F(MainWindow, ConnectedWithoutADataDatabaseItOffersToOpenOne) {
  ASSERT_TRUE(Service("start"));
  auto fake = Fake("database");
  ASSERT_TRUE(fake);
  fake->Send("call GetDBManager CloseDatabase\n");
  ASSERT_TRUE(fake->WaitFor("reply CloseDatabase 0x00000000")) << fake->Output();
  // The next cases find the database open again.
  struct TReopen {
    fakeclient::TFakeClientProcess& Fake;
    ~TReopen() {
      Fake.Send(std::string("call GetDBManager OpenDatabase s:Default s:") + kDefaultDatabase + " i:0\n");
      EXPECT_TRUE(Fake.WaitFor("reply OpenDatabase 0x00000000")) << Fake.Output();
    }
  } reopen{*fake};

  auto client = Start();
  QJsonObject box;
  ASSERT_TRUE(client->Wait("box", {"title=Open Database"}, &box)) << Json(client->State());
  EXPECT_EQ(box[QStringLiteral("text")].toString(),
            QStringLiteral("No server database is opened. Do you want to select the database to open now?"));
  EXPECT_EQ(box[QStringLiteral("buttons")].toArray(), (QJsonArray{QStringLiteral("Yes"), QStringLiteral("No")}));
  EXPECT_EQ(box[QStringLiteral("default")].toString(), QStringLiteral("Yes"));
  EXPECT_EQ(box[QStringLiteral("icon")].toString(), QStringLiteral("BASEAPP_OpenDatabase_32"));
  EXPECT_TRUE(client->Wait(kMainForm, {"title=Quorlin Dusklane"})) << Json(client->State());
  ASSERT_EQ(client->Send("answer Yes"), "ok");
  EXPECT_TRUE(client->Wait("window:SelectDatabaseForm", {"title=Open Database"})) << Json(client->State());
  EXPECT_EQ(client->Send("close SelectDatabaseForm"), "ok");
  EXPECT_TRUE(client->Wait("window:SelectDatabaseForm", {}, nullptr, true));
}

// While the server runs a command of another client, the commands that
// start work are off; they come back by themselves when it ends.
TEST_F(MainWindow, WhileTheServerWorksItsCommandsAreOffAndComeBackByThemselves) {
  ASSERT_TRUE(Service("start"));
  auto client = StartConnected();
  const std::vector<const char*> commands{"aiNewtorkWizard", "aiExecuteRemoteAction", "aiCreateDatabase"};
  ASSERT_TRUE(ActionsAre(*client, kMainFormName, commands, "enabled", true)) << Json(client->State());
  auto fake = Fake("runtest");
  ASSERT_TRUE(fake);
  fake->Send("call GetOperationsManager RunTest\n");
  EXPECT_TRUE(ActionsAre(*client, kMainFormName, commands, "enabled", false)) << Json(client->State());
  EXPECT_TRUE(ActionsAre(*client, kMainFormName, commands, "enabled", true, 60s)) << Json(client->State());
}

// The Alternate Credentials group of the navigation bar turns the network
// commands and Clean Up off, and the remote actions stay; the machine tree
// turns them on again.
TEST_F(MainWindow, TheAlternateCredentialsGroupTurnsTheNetworkCommandsOff) {
  ASSERT_TRUE(Service("start"));
  auto client = StartConnected();
  const std::vector<const char*> network{"aiNewtorkWizard",       "aiEnumerateWizard", "aiAddMachinesWizard",
                                         "aiNetClearAll",         "aiAddToCustomGrouping",
                                         "aiConfigureEnumerationOptions", "aiCleanUp"};
  ASSERT_TRUE(ActionsAre(*client, kMainFormName, network, "enabled", true)) << Json(client->State());
  ASSERT_EQ(client->Send("click ShutdownMainForm5:nbgAlternateCredentialsHeader"), "ok");
  EXPECT_TRUE(ActionsAre(*client, kMainFormName, network, "enabled", false)) << Json(client->State());
  EXPECT_TRUE(ActionsAre(*client, kMainFormName, {"aiExecuteRemoteAction", "btShutdown"}, "enabled", true));
  ASSERT_EQ(client->Send("click ShutdownMainForm5:nbgMachineTreeHeader"), "ok");
  EXPECT_TRUE(ActionsAre(*client, kMainFormName, network, "enabled", true)) << Json(client->State());
}

// Remove asks once for what is selected, "item" for one and "items" for
// several; Yes removes them on the server.
TEST_F(MainWindow, RemoveAsksOnceForTheSelectionAndYesRemovesItOnTheServer) {
  ASSERT_TRUE(Service("start"));
  auto client = StartConnected();
  auto fake = Fake("remove");
  ASSERT_TRUE(fake);
  ASSERT_TRUE(AddMachines(*fake, *client, {QStringLiteral("RM1"), QStringLiteral("RM2"), QStringLiteral("RM3")}))
      << Json(client->State());

  // On the MAC address grid Remove does nothing. (Its pane comes to the
  // front of its tabs: closed and shown again.)
  const std::string grid = "ShutdownMainForm5:grMACAddressView/cxGridSite";
  ASSERT_EQ(client->Send("action ShutdownMainForm5:aiHideShowMACAddrView"), "ok");
  ASSERT_EQ(client->Send("action ShutdownMainForm5:aiHideShowMACAddrView"), "ok");
  ASSERT_TRUE(client->Wait("widget:" + grid, {"visible=true"})) << Json(client->State());
  ASSERT_TRUE(Eventually([&] { return TreeNames(*client, "grMACAddressView/cxGridSite").contains(QStringLiteral("RM1")); }))
      << Json(client->State());
  ASSERT_EQ(client->Send("context " + grid + " RM1"), "ok");
  ASSERT_TRUE(client->Wait("window:pmMACAddrView")) << Json(client->State());
  ASSERT_EQ(client->Send("key - Esc"), "ok");
  ASSERT_TRUE(client->Wait("window:pmMACAddrView", {}, nullptr, true));
  EXPECT_TRUE(ActionsAre(*client, kMainFormName, {"aiRemoveSelected"}, "enabled", false)) << Json(client->State());
  EXPECT_NE(client->Send("action ShutdownMainForm5:aiRemoveSelected"), "ok");

  // Back in the network tree.
  ASSERT_EQ(client->Send("context ShutdownMainForm5:tvNetwork RM1"), "ok");
  ASSERT_TRUE(client->Wait("window:pmMachines")) << Json(client->State());
  ASSERT_EQ(client->Send("key - Esc"), "ok");
  ASSERT_TRUE(client->Wait("window:pmMachines", {}, nullptr, true));
  ASSERT_EQ(client->Send("select ShutdownMainForm5:tvNetwork RM1"), "ok");
  ASSERT_TRUE(ActionsAre(*client, kMainFormName, {"aiRemoveSelected"}, "enabled", true)) << Json(client->State());
  ASSERT_EQ(client->Send("action ShutdownMainForm5:aiRemoveSelected"), "ok");
  QJsonObject box;
  ASSERT_TRUE(client->Wait("box", {"title=Remove item"}, &box)) << Json(client->State());
  EXPECT_EQ(box[QStringLiteral("text")].toString(), QStringLiteral("Are you sure you want to remove this item?"));
  ASSERT_EQ(client->Send("answer Yes"), "ok");
  EXPECT_TRUE(Eventually([&] { return !TreeNames(*client, "tvNetwork").contains(QStringLiteral("RM1")); }))
      << Json(client->State());
  EXPECT_TRUE(TreeNames(*client, "tvNetwork").contains(QStringLiteral("RM2")));

  ASSERT_EQ(client->Send("select ShutdownMainForm5:tvNetwork RM2"), "ok");
  ASSERT_EQ(client->Send("key ShutdownMainForm5:tvNetwork Shift+Down"), "ok");
  ASSERT_TRUE(client->Wait("widget:ShutdownMainForm5:tvNetwork", {"current~RM3"})) << Json(client->State());
  ASSERT_EQ(client->Send("action ShutdownMainForm5:aiRemoveSelected"), "ok");
  ASSERT_TRUE(client->Wait("box", {"title=Remove Multiple items"}, &box)) << Json(client->State());
  EXPECT_EQ(box[QStringLiteral("text")].toString(), QStringLiteral("Are you sure you want to remove these items?"));
  ASSERT_EQ(client->Send("answer Yes"), "ok");
  EXPECT_TRUE(Eventually([&] {
    const QStringList names = TreeNames(*client, "tvNetwork");
    return !names.contains(QStringLiteral("RM2")) && !names.contains(QStringLiteral("RM3"));
  })) << Json(client->State());
  EXPECT_TRUE(client->Wait("box", {}, nullptr, true));
}

// Clear on the network browser asks, and Yes leaves only its root link.
TEST_F(MainWindow, ClearOnTheNetworkBrowserLeavesOnlyItsRoot) {
  ASSERT_TRUE(Service("start"));
  auto client = StartConnected();
  auto fake = Fake("clear");
  ASSERT_TRUE(fake);
  ASSERT_TRUE(AddMachines(*fake, *client, {QStringLiteral("CL1"), QStringLiteral("CL2")})) << Json(client->State());
  ASSERT_GT(client->Mirror("browser").size(), 1u);
  ASSERT_TRUE(ActionsAre(*client, kMainFormName, {"aiNetClearAll"}, "enabled", true)) << Json(client->State());
  ASSERT_EQ(client->Send("action ShutdownMainForm5:aiNetClearAll"), "ok");
  QJsonObject box;
  ASSERT_TRUE(client->Wait("box", {"title=Clear Network Browser"}, &box)) << Json(client->State());
  EXPECT_EQ(box[QStringLiteral("text")].toString(),
            QStringLiteral("Are you sure you want to remove all items from Network Browser?"));
  EXPECT_EQ(box[QStringLiteral("buttons")].toArray(), (QJsonArray{QStringLiteral("Yes"), QStringLiteral("No")}));
  ASSERT_EQ(client->Send("answer Yes"), "ok");
  std::vector<std::string> left;
  EXPECT_TRUE(Eventually([&] { return (left = client->Mirror("browser")).size() == 1; }))
      << ::testing::PrintToString(left);
  EXPECT_TRUE(Eventually([&] { return !TreeNames(*client, "tvNetwork").contains(QStringLiteral("CL1")); }));
}

// With the four ways of finding MAC addresses switched off, Retrieve MAC
// Address starts nothing and leaves a warning in the server's log.
TEST_F(MainWindow, RetrieveMACAddressWithEveryMethodOffWarnsInTheServersLog) {
  ASSERT_TRUE(Service("start"));
  auto fake = Fake("mac");
  ASSERT_TRUE(fake);
  const auto methods = [](const char* Value) {
    const std::string v = Value;
    return "prefs-set \"MAC Retrieving Methods\" ScanViaARP " + v + " ScanViaNetBIOS " + v + " ScanViaWinAPI " + v +
           " ScanViaWMI " + v + "\n";
  };
  fake->Send(methods("0"));
  ASSERT_TRUE(fake->WaitFor("reply SetValues 0x00000000")) << fake->Output();
  struct TMethodsOn {
    fakeclient::TFakeClientProcess& Fake;
    std::string Line;
    ~TMethodsOn() {
      Fake.Send(Line);
      EXPECT_TRUE(Fake.WaitFor("reply SetValues 0x00000000", 2)) << Fake.Output();
    }
  } on{*fake, methods("1")};

  auto client = StartConnected();
  ASSERT_TRUE(AddMachines(*fake, *client, {QStringLiteral("MAC1")})) << Json(client->State());
  ASSERT_EQ(client->Send("select ShutdownMainForm5:tvNetwork MAC1"), "ok");
  ASSERT_TRUE(ActionsAre(*client, kMainFormName, {"aiRetrieveMACAddr"}, "enabled", true)) << Json(client->State());
  ASSERT_EQ(client->Send("action ShutdownMainForm5:aiRetrieveMACAddr"), "ok");
  const std::string warning =
      "MAC Address Scan cannot be executed because no retrieving method is selected. Select at least one MAC "
      "address retrieving method on the MAC Address Scan preference page.";
  std::string entry;
  EXPECT_TRUE(Eventually([&] {
    for (const std::string& line : client->Mirror("serverlog"))
      if (line.find(warning) != std::string::npos) return !(entry = line).empty();
    return false;
  })) << ::testing::PrintToString(client->Mirror("serverlog"));
  EXPECT_NE(entry.find("Retrieve MAC Address"), std::string::npos) << entry;
  // Nothing was started on the server.
  EXPECT_FALSE(client->State()[QStringLiteral("client")].toObject()[QStringLiteral("serverOperationsRunning")].toBool());
}

// The Reboot button opens the run-now wizard of a reboot.
TEST_F(MainWindow, TheRebootButtonOpensTheRebootWizard) {
  ASSERT_TRUE(Service("start"));
  auto client = StartConnected();
  ASSERT_TRUE(ActionsAre(*client, kMainFormName, {"btReboot"}, "enabled", true)) << Json(client->State());
  ASSERT_EQ(client->Send("click ShutdownMainForm5:btReboot"), "ok");
  EXPECT_TRUE(client->Wait("window:Reboot Wizard")) << Json(client->State());
  EXPECT_EQ(client->Send("close \"Reboot Wizard\""), "ok");
}

// The arrow of Lock Workstation, in the Advanced sub-menu, drops down the
// two entries named for it; the second opens the task wizard for that type,
// whose type cannot be changed.
TEST_F(MainWindow, TheArrowOfLockWorkstationOffersItsTwoEntries) {
  ASSERT_TRUE(Service("start"));
  auto client = StartConnected();
  ASSERT_TRUE(ActionsAre(*client, kMainFormName, {"btLockWorkstation"}, "enabled", true)) << Json(client->State());
  ASSERT_EQ(client->Send("key ShutdownMainForm5:bsiAdvanced Alt+Down"), "ok");
  ASSERT_TRUE(client->Wait("window:bsiAdvanced")) << Json(client->State());
  ASSERT_EQ(client->Send("key bsiAdvanced:btLockWorkstation Alt+Down"), "ok");
  ASSERT_TRUE(client->Wait("window:pmRemoteActions")) << Json(client->State());
  const QJsonObject state = client->State();
  EXPECT_EQ(ActionOf(state, QStringLiteral("pmRemoteActions"), QStringLiteral("btLanuchAction"))[QStringLiteral("text")],
            QStringLiteral("Execute Lock Workstation..."));
  EXPECT_EQ(ActionOf(state, QStringLiteral("pmRemoteActions"), QStringLiteral("btScheduleAction"))[QStringLiteral("text")],
            QStringLiteral("New Scheduled Lock Workstation Task..."));
  ASSERT_EQ(client->Send("action pmRemoteActions:btScheduleAction"), "ok");
  QJsonObject type;
  EXPECT_TRUE(client->Wait("widget:cbType", {"enabled=false"}, &type)) << Json(client->State());
  EXPECT_EQ(type[QStringLiteral("text")].toString(), QStringLiteral("Lock Workstation")) << Json(type);
  EXPECT_TRUE(client->Wait("window:bsiAdvanced", {}, nullptr, true)) << Json(client->State());
}

// About, from the Application tab's Information group and from the tray
// menu: the box names the program's version, and its link opens the licence
// agreement beside the program.
TEST_F(MainWindow, AboutOpensFromTheRibbonAndFromTheTrayMenu) {
  ASSERT_TRUE(Service("start"));
  auto client = StartConnected();
  ASSERT_EQ(client->Send("select ShutdownMainForm5:dxRibbonTabs Application"), "ok");
  ASSERT_TRUE(client->Wait("widget:ShutdownMainForm5:GroupInformation/aiAbout", {"visible=true"}))
      << Json(client->State());
  ASSERT_EQ(client->Send("click ShutdownMainForm5:GroupInformation/aiAbout"), "ok");
  QJsonObject version;
  ASSERT_TRUE(client->Wait("widget:AboutForm:lblMinorVersion", {"text~Product Version "}, &version))
      << Json(client->State());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Product Version 5\\.0\\.\\d+ Build \\d+$"))
                  .match(version[QStringLiteral("text")].toString())
                  .hasMatch())
      << Json(version);
  EXPECT_TRUE(client->Wait("window:AboutForm", {"title=About", "modal=true"})) << Json(client->State());
  ASSERT_TRUE(client->Wait("widget:AboutForm:lblLicenseAgreementLink", {"text=View License Agreement"}));
  ASSERT_EQ(client->Send("click AboutForm:lblLicenseAgreementLink"), "ok");
  QJsonObject licence;
  ASSERT_TRUE(client->Wait("window:ViewLicenseAgreement", {"title=License Agreement"})) << Json(client->State());
  ASSERT_TRUE(client->Wait("widget:ViewLicenseAgreement:reEULA", {}, &licence));
  EXPECT_FALSE(licence[QStringLiteral("text")].toString().isEmpty()) << Json(licence);
  ASSERT_EQ(client->Send("click ViewLicenseAgreement:btnOk"), "ok");
  ASSERT_TRUE(client->Wait("window:ViewLicenseAgreement", {}, nullptr, true));
  // The box stays until it is closed.
  EXPECT_TRUE(client->Wait("window:AboutForm")) << Json(client->State());
  ASSERT_EQ(client->Send("key - Esc"), "ok");
  ASSERT_TRUE(client->Wait("window:AboutForm", {}, nullptr, true)) << Json(client->State());

  ASSERT_EQ(client->Send("tray context"), "ok");
  ASSERT_TRUE(client->Wait("window:TrayPopupMenu")) << Json(client->State());
  ASSERT_EQ(client->Send("action TrayPopupMenu:aiAbout"), "ok");
  EXPECT_TRUE(client->Wait("widget:AboutForm:lblMinorVersion", {"text~Product Version "})) << Json(client->State());
  ASSERT_EQ(client->Send("key - Esc"), "ok");
  EXPECT_TRUE(client->Wait("window:AboutForm", {}, nullptr, true)) << Json(client->State());
}

// The status bar's Zoom Level track bar and the schedule's zoom move each
// other: the bar sets the schedule's level (Zoom In then goes on from it),
// and Zoom In, Zoom Out and the ruler's items move the bar. Like the zoom
// buttons it is off in the Week and Month views.
TEST_F(MainWindow, TheZoomLevelTrackBarAndTheSchedulesZoomMoveEachOther) {
  ASSERT_TRUE(Service("start"));
  auto client = StartConnected();
  const std::string bar = "widget:ShutdownMainForm5:GroupScheduleView/tbZoomLevel";
  ASSERT_TRUE(client->Wait(bar, {"value=1", "minimum=0", "maximum=5", "enabled=true", "visible=true"}))
      << Json(client->State());
  ASSERT_EQ(client->Send("key ShutdownMainForm5:tbZoomLevel Right"), "ok");
  ASSERT_TRUE(client->Wait(bar, {"value=2"}));
  ASSERT_EQ(client->Send("action ShutdownMainForm5:ZoomIn"), "ok");
  EXPECT_TRUE(client->Wait(bar, {"value=3"})) << Json(client->State());
  ASSERT_EQ(client->Send("key ShutdownMainForm5:tbZoomLevel End"), "ok");
  ASSERT_TRUE(client->Wait(bar, {"value=5"}));
  ASSERT_EQ(client->Send("action ShutdownMainForm5:ZoomIn"), "ok");
  ASSERT_EQ(client->Send("action ShutdownMainForm5:ZoomOut"), "ok");
  EXPECT_TRUE(client->Wait(bar, {"value=4"})) << Json(client->State());
  ASSERT_EQ(client->Send("action ShutdownMainForm5:60Minutes"), "ok");
  EXPECT_TRUE(client->Wait(bar, {"value=0"})) << Json(client->State());
  ASSERT_EQ(client->Send("action ShutdownMainForm5:ZoomIn"), "ok");
  EXPECT_TRUE(client->Wait(bar, {"value=1"})) << Json(client->State());
  // Off with the zoom buttons in Week and Month, on again in Time Line.
  for (const auto& [view, enabled] : {std::pair{"Week", "enabled=false"}, {"Month", "enabled=false"},
                                      {"TimeLine", "enabled=true"}, {"Day", "enabled=true"}}) {
    ASSERT_EQ(client->Send(std::string("click ShutdownMainForm5:GroupScheduleView/") + view), "ok");
    EXPECT_TRUE(client->Wait(bar, {enabled})) << view << "\n" << Json(client->State());
    EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:GroupScheduleView/ZoomIn", {enabled})) << view;
    EXPECT_TRUE(client->Wait("widget:ShutdownMainForm5:GroupScheduleView/ZoomOut", {enabled})) << view;
  }
}

// The status bar's progress: while the server's test command runs, the
// bar shows its percentage and the first panel its status text; once it has
// ended, "Done" and an empty bar.
TEST_F(MainWindow, TheStatusBarShowsTheRunningOperationsProgressThenDone) {
  ASSERT_TRUE(Service("start"));
  auto client = StartConnected();
  const std::string text = "widget:ShutdownMainForm5:stStatusText";
  const std::string bar = "widget:ShutdownMainForm5:tbProgress";
  ASSERT_TRUE(client->Wait(text, {"text=Done"})) << Json(client->State());
  ASSERT_TRUE(client->Wait(bar, {"value=0"})) << Json(client->State());
  auto fake = Fake("progress");
  ASSERT_TRUE(fake);
  fake->Send("call GetOperationsManager RunTest\n");
  QString shown;
  int percent = 0;
  ASSERT_TRUE(Eventually([&] {
    QJsonObject label, progress;
    if (!client->Wait(text, {}, &label) || !client->Wait(bar, {}, &progress)) return false;
    shown = label[QStringLiteral("text")].toString();
    percent = progress[QStringLiteral("value")].toInt();
    return percent > 0 && shown != QStringLiteral("Done");
  })) << Json(client->State()) << fake->Output();
  EXPECT_FALSE(shown.isEmpty());
  EXPECT_LE(percent, 100);
  // A long status text gives way: the schedule's view buttons and the
  // progress keep the room of their texts.
  std::string cramped;
  for (const std::string& line : uidrive::CrampedTexts(client->State()))
    if (line.find("GroupScheduleView") != std::string::npos || line.find("GroupStatusBar") != std::string::npos)
      cramped += line + "\n";
  EXPECT_EQ(cramped, "");
  EXPECT_TRUE(Eventually(
      [&] {
        QJsonObject label;
        return client->Wait(text, {}, &label) && label[QStringLiteral("text")].toString() == QStringLiteral("Done");
      },
      60s))
      << Json(client->State());
  EXPECT_TRUE(client->Wait(bar, {"value=0"})) << Json(client->State());
}

// The Recent Databases pane of the application menu lists the databases
// the console had open, the newest first, and opens one again on a click:
// the folder is joined to the name with its own delimiter.
TEST_F(MainWindow, ARecentDatabaseOfTheApplicationMenuOpensAgain) {
  ASSERT_TRUE(Service("start"));
  auto client = StartConnected();
  auto fake = Fake("recent");
  ASSERT_TRUE(fake);
  const std::string lab = R"(C:\Databases\Recent\Lab)";
  const auto cache = [&] { return client->Database("cache"); };
  fake->Send("call GetDBManager OpenDatabase s:Lab s:" + lab + " i:0\n");
  ASSERT_TRUE(Eventually([&] {
    return cache()[QStringLiteral("name")].toString() == QStringLiteral("Lab") &&
           cache()[QStringLiteral("open")].toBool();
  })) << Json(client->State()) << fake->Output();
  const QString labGuid = cache()[QStringLiteral("guid")].toString();
  fake->Send(std::string("call GetDBManager OpenDatabase s:Default s:") + kDefaultDatabase + " i:0\n");
  ASSERT_TRUE(Eventually([&] {
    return cache()[QStringLiteral("name")].toString() == QStringLiteral("Default") &&
           cache()[QStringLiteral("open")].toBool();
  })) << Json(client->State());

  // A click opens only while Open Database could: once the server's open
  // has ended.
  ASSERT_TRUE(Eventually([&] {
    return !client->State()[QStringLiteral("client")].toObject()[QStringLiteral("serverOperationsRunning")].toBool(true);
  })) << Json(client->State());
  ASSERT_TRUE(ActionsAre(*client, kMainFormName, {"aiOpenDatabase"}, "enabled", true)) << Json(client->State());
  ASSERT_EQ(client->Send("click ShutdownMainForm5:dxRibbonApplicationButton"), "ok");
  ASSERT_TRUE(client->Wait("window:dxRibbonApplicationMenu")) << Json(client->State());
  EXPECT_TRUE(client->Wait("widget:dxRibbonApplicationMenu:ExtraPaneCaption", {"text=Recent Databases"}));
  QStringList names;
  ASSERT_TRUE(Eventually([&] {
    QJsonObject pane;
    if (!client->Wait("widget:dxRibbonApplicationMenu:ExtraPane", {}, &pane)) return false;
    names.clear();
    for (const QJsonValue& row : pane[QStringLiteral("rows")].toArray())
      names.append(row[QStringLiteral("cells")].toArray().at(0).toString());
    // (The pane follows the data database's notice, which may come after
    // the cache's state is read.)
    return names.mid(0, 2) == QStringList{QStringLiteral("Default"), QStringLiteral("Lab")};
  })) << names.join(',').toStdString() << "\n" << Json(client->State());
  ASSERT_EQ(client->Send("select dxRibbonApplicationMenu:ExtraPane Lab"), "ok");
  ASSERT_EQ(client->Send("key dxRibbonApplicationMenu:ExtraPane Return"), "ok");
  ASSERT_TRUE(Eventually([&] {
    return cache()[QStringLiteral("name")].toString() == QStringLiteral("Lab") &&
           cache()[QStringLiteral("open")].toBool();
  })) << Json(client->State());
  // The same database, not a new one.
  EXPECT_EQ(cache()[QStringLiteral("guid")].toString(), labGuid);
  fake->Send(std::string("call GetDBManager OpenDatabase s:Default s:") + kDefaultDatabase + " i:0\n");
  EXPECT_TRUE(Eventually([&] { return cache()[QStringLiteral("name")].toString() == QStringLiteral("Default"); }));
}

// The results pane's commands follow the result cache as the window's own
// commands are updated: on once the server's data database (and with it the
// cache) is open, off while none is, on again with another.
TEST_F(MainWindow, TheResultsPanesCommandsFollowTheCache) {
  ASSERT_TRUE(Service("start"));
  auto client = StartConnected();
  const auto command = [&] { return client->Send("action ShutdownMainForm5:aiShowLastResults"); };
  EXPECT_TRUE(Eventually([&] { return command() == "ok"; })) << command();
  auto fake = Fake("cache");
  ASSERT_TRUE(fake);
  fake->Send("call GetDBManager CloseDatabase\n");
  ASSERT_TRUE(client->WaitCacheOpen(false)) << Json(client->State());
  EXPECT_TRUE(Eventually([&] { return command() == "error disabled"; })) << command();
  const auto cacheOf = [&](const QString& Name) {
    return Eventually([&] {
      const QJsonObject cache = client->Database("cache");
      return cache[QStringLiteral("name")].toString() == Name && cache[QStringLiteral("open")].toBool();
    });
  };
  fake->Send("call GetDBManager OpenDatabase s:Results s:C:\\ProgramData\\Quorlin\\Dusklane\\v5\\Data\\Results i:0\n");
  ASSERT_TRUE(cacheOf(QStringLiteral("Results"))) << Json(client->State());
  EXPECT_TRUE(Eventually([&] { return command() == "ok"; })) << command();
  // The next cases find the server on its usual database.
  fake->Send(std::string("call GetDBManager OpenDatabase s:Default s:") + kDefaultDatabase + " i:0\n");
  EXPECT_TRUE(cacheOf(QStringLiteral("Default"))) << Json(client->State());
}

// The value of "System Tray"/"HideMainWindow" in the settings file; empty
// while it is not stored.
QString StoredHideMainWindow(const fs::path& File) {
  static const QRegularExpression value(
      QStringLiteral("<Key Name=\"System Tray\">.*?<ValueKey Name=\"HideMainWindow\" Type=\"Boolean\" Value=\"(\\w+)\""));
  return value.match(e2e::ReadSettings(File)).captured(1);
}

// The tray menu's show item follows the window, and its "Hide when
// minimized" is stored as the preference. The window manager's minimize
// takes the window to the tray just as the system menu's does, while that
// preference is on.
TEST_F(MainWindow, TheTrayMenuAndTheWindowManagersMinimize) {
  ASSERT_TRUE(Service("start"));
  auto client = StartConnected();
  const QString menu = QStringLiteral("TrayPopupMenu");
  auto item = [&](const char* Name) { return ActionOf(client->State(), menu, QLatin1String(Name)); };
  ASSERT_EQ(client->Send("tray context"), "ok");
  ASSERT_TRUE(client->Wait("window:TrayPopupMenu")) << Json(client->State());
  EXPECT_EQ(item("aiShowMainWindow")[QStringLiteral("text")], QStringLiteral("Hide Dusklane"));
  EXPECT_EQ(item("aiHideWhenMinimized")[QStringLiteral("checked")], true);  // the default
  // Off: a minimized window stays in the task bar.
  ASSERT_EQ(client->Send("action TrayPopupMenu:aiHideWhenMinimized"), "ok");
  ASSERT_TRUE(client->Wait("window:TrayPopupMenu", {}, nullptr, true));
  EXPECT_TRUE(Eventually([&] { return StoredHideMainWindow(Settings()) == QStringLiteral("False"); }))
      << e2e::ReadSettings(Settings()).toStdString();
  ASSERT_EQ(client->Send("wm minimize"), "ok");
  ASSERT_TRUE(client->Wait(kMainForm, {"state=minimized"})) << Json(client->State());
  ASSERT_EQ(client->Send("tray context"), "ok");
  ASSERT_TRUE(client->Wait("window:TrayPopupMenu")) << Json(client->State());
  EXPECT_EQ(item("aiShowMainWindow")[QStringLiteral("text")], QStringLiteral("Show Dusklane"));
  EXPECT_EQ(item("aiHideWhenMinimized")[QStringLiteral("checked")], false);
  EXPECT_TRUE(client->Wait(kMainForm, {"state=minimized"})) << Json(client->State());
  // On again: stored, and the minimized window leaves for the tray.
  ASSERT_EQ(client->Send("action TrayPopupMenu:aiHideWhenMinimized"), "ok");
  EXPECT_TRUE(Eventually([&] { return StoredHideMainWindow(Settings()) == QStringLiteral("True"); }))
      << e2e::ReadSettings(Settings()).toStdString();
  EXPECT_TRUE(client->Wait(kMainForm, {}, nullptr, true)) << Json(client->State());
  // Shown from the tray, and minimized by the window manager: gone to the
  // tray.
  ASSERT_EQ(client->Send("tray context"), "ok");
  ASSERT_TRUE(client->Wait("window:TrayPopupMenu")) << Json(client->State());
  EXPECT_EQ(item("aiShowMainWindow")[QStringLiteral("text")], QStringLiteral("Show Dusklane"));
  ASSERT_EQ(client->Send("action TrayPopupMenu:aiShowMainWindow"), "ok");
  ASSERT_TRUE(client->Wait(kMainForm, {"state=normal"})) << Json(client->State());
  ASSERT_EQ(client->Send("wm minimize"), "ok");
  EXPECT_TRUE(client->Wait(kMainForm, {}, nullptr, true)) << Json(client->State());
}

// Whether the tray icon is listed as shown.
bool TrayIconShown(const QJsonObject& State) {
  const QJsonArray icons = State[QStringLiteral("trayIcons")].toArray();
  return icons.size() == 1 && icons[0].toObject()[QStringLiteral("visible")].toBool();
}

// After a minimized start (which leaves only the tray icon), shown from the
// tray and minimized by the window manager: the window goes to the tray
// again. The system reports the start's own state changes after the start,
// the stored maximized state among them, and none of them may pass for the
// window manager's, nor hide the restored window's minimize behind them.
// First a window stored normal, then one stored maximized.
TEST_F(MainWindow, AfterAMinimizedStartTheWindowManagersMinimizeTakesTheShownWindowToTheTray) {
  ASSERT_TRUE(Service("start"));
  for (const bool maximized : {false, true}) {
    SCOPED_TRACE(maximized ? "stored maximized" : "stored normal");
    auto client = Start({}, {"DUSKLANE_SHOW_COMMAND=7"});
    ASSERT_TRUE(client->WaitServerState(2)) << Json(client->State());
    ASSERT_TRUE(client->Wait(kMainForm, {}, nullptr, true)) << Json(client->State());
    EXPECT_TRUE(TrayIconShown(client->State())) << Json(client->State());
    ASSERT_EQ(client->Send("tray context"), "ok");
    ASSERT_TRUE(client->Wait("window:TrayPopupMenu")) << Json(client->State());
    ASSERT_EQ(client->Send("action TrayPopupMenu:aiShowMainWindow"), "ok");
    ASSERT_TRUE(client->Wait(kMainForm, {maximized ? "state=maximized" : "state=normal"})) << Json(client->State());
    ASSERT_EQ(client->Send("wm minimize"), "ok");
    EXPECT_TRUE(client->Wait(kMainForm, {}, nullptr, true)) << Json(client->State());
    EXPECT_TRUE(TrayIconShown(client->State())) << Json(client->State());
    // Back from the tray as it was, and stored maximized for the next start.
    ASSERT_EQ(client->Send("tray context"), "ok");
    ASSERT_TRUE(client->Wait("window:TrayPopupMenu")) << Json(client->State());
    ASSERT_EQ(client->Send("action TrayPopupMenu:aiShowMainWindow"), "ok");
    ASSERT_TRUE(client->Wait(kMainForm, {maximized ? "state=maximized" : "state=normal"})) << Json(client->State());
    ASSERT_EQ(client->Send("syscommand maximize"), "ok");
    ASSERT_TRUE(client->Wait(kMainForm, {"state=maximized"})) << Json(client->State());
    ASSERT_EQ(client->Send("close ShutdownMainForm5"), "ok");
    ASSERT_EQ(client->WaitExit(), 0);
  }
}


// A window's place on the screen from the state; empty when it is not open.
QRect WindowGeometry(const QJsonObject& State, const QString& Name) {
  for (const QJsonValue& window : State[QStringLiteral("windows")].toArray()) {
    if (window[QStringLiteral("name")].toString() != Name) continue;
    const QJsonArray r = window[QStringLiteral("geometry")].toArray();
    return QRect(r.at(0).toInt(), r.at(1).toInt(), r.at(2).toInt(), r.at(3).toInt());
  }
  return {};
}

// On a 1366 by 768 display, with the window as it comes up and maximized,
// every pop-up of the ribbon opens on the screen: each collapsed group's
// pop-up, the drop-down and sub-menu of each of their buttons (those of the
// Advanced sub-menu too), the quick access toolbar's menus and the
// application menu.
TEST_F(MainWindow, OnASmallScreenEveryPopUpOfTheRibbonOpensOnIt) {
  ASSERT_TRUE(Service("start"));
  const fs::path screen = automation.path() / "small-screen.json";
  std::ofstream(screen) << R"({"screens": [{"name": "Small", "x": 0, "y": 0, "width": 1366, "height": 768,)"
                           R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  auto client = Start({}, {"QT_QPA_PLATFORM=offscreen:configfile=" + screen.string()});
  ASSERT_TRUE(client->WaitServerState(2) && client->WaitCacheOpen()) << Json(client->State());
  ASSERT_TRUE(ActionsAre(*client, kMainFormName, {"btReboot"}, "enabled", true)) << Json(client->State());
  const QRect area(0, 0, 1366, 768);
  // The menu each button drops down.
  const QHash<QString, QString> menus{
      {"btShutdown", "pmRemoteActions"}, {"btReboot", "pmRemoteActions"},    {"btLogOff", "pmRemoteActions"},
      {"btWakeOnLAN", "pmRemoteActions"}, {"btHibernate", "pmRemoteActions"}, {"btSleep", "pmRemoteActions"},
      {"bsiAdvanced", "bsiAdvanced"},     {"bsiControl", "bsiControl"},       {"SkinChooser", "SkinChooser"},
      {"bsiRemoteActions", "bsiRemoteActions"}, {"bsiDatabase", "bsiDatabase"}};
  const std::vector<const char*> advanced{"btLockDevices", "btUnlockDevices", "btLockWorkstation", "btSendMessage"};
  std::vector<std::string> opened;

  // Opens Window, waits for it and tells where it stands.
  const auto open = [&](const std::string& Command, const QString& Window) {
    opened.push_back(Window.toStdString());
    EXPECT_EQ(client->Send(Command), "ok") << Command;
    QRect shown;
    EXPECT_TRUE(Eventually([&] { return !(shown = WindowGeometry(client->State(), Window)).isEmpty(); }))
        << Command << Json(client->State());
    EXPECT_TRUE(area.contains(shown)) << Window.toStdString() << " at " << shown.x() << "," << shown.y() << " "
                                      << shown.width() << "x" << shown.height();
  };
  const auto close = [&](const QString& Window) {
    EXPECT_EQ(client->Send("close " + Window.toStdString()), "ok");
    EXPECT_TRUE(Eventually([&] { return WindowGeometry(client->State(), Window).isEmpty(); })) << Window.toStdString();
  };
  // The menus of the buttons that Window shows.
  const auto openMenus = [&](const QString& Window) {
    QStringList paths;
    for (const QJsonValue& window : client->State()[QStringLiteral("windows")].toArray())
      if (window[QStringLiteral("name")].toString() == Window)
        for (const QJsonValue& widget : window[QStringLiteral("widgets")].toArray())
          if (widget[QStringLiteral("visible")].toBool() && menus.contains(widget[QStringLiteral("name")].toString()))
            paths.append(widget[QStringLiteral("path")].toString());
    for (const QString& path : paths) {
      const QString menu = menus.value(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
      open("key " + (Window + QLatin1Char(':') + path).toStdString() + " Alt+Down", menu);
      if (menu == QLatin1String("bsiAdvanced"))
        for (const char* item : advanced) {
          open(std::string("key bsiAdvanced:") + item + " Alt+Down", QStringLiteral("pmRemoteActions"));
          close(QStringLiteral("pmRemoteActions"));
        }
      close(menu);
    }
  };

  for (const bool maximized : {false, true}) {
    SCOPED_TRACE(maximized ? "maximized" : "as it came up");
    if (maximized) {
      ASSERT_EQ(client->Send("syscommand maximize"), "ok");
      ASSERT_TRUE(client->Wait(kMainForm, {"state=maximized"})) << Json(client->State());
    }
    for (const char* tab : {"Dusklane", "Application"}) {
      SCOPED_TRACE(tab);
      ASSERT_EQ(client->Send(std::string("select ShutdownMainForm5:dxRibbonTabs ") + tab), "ok");
      ASSERT_TRUE(client->Wait("widget:ShutdownMainForm5:dxRibbonTabs", {std::string("current=") + tab}));
      // The groups that stand collapsed, each opened in its pop-up.
      QStringList collapsed;
      for (const QJsonValue& window : client->State()[QStringLiteral("windows")].toArray())
        if (window[QStringLiteral("name")].toString() == kMainFormName)
          for (const QJsonValue& widget : window[QStringLiteral("widgets")].toArray())
            if (widget[QStringLiteral("name")].toString().endsWith(QLatin1String("DropDown")) &&
                widget[QStringLiteral("visible")].toBool())
              collapsed.append(widget[QStringLiteral("name")].toString().chopped(8));
      if (std::string(tab) == "Dusklane") {
        EXPECT_TRUE(collapsed.contains(QStringLiteral("GroupShutdownActions")));
      }
      for (const QString& group : collapsed) {
        const QString popup = group + QStringLiteral("Popup");
        open("click ShutdownMainForm5:" + group.toStdString() + "DropDown", popup);
        openMenus(popup);
        close(popup);
      }
      // The drop-downs of the groups that stand whole.
      openMenus(kMainFormName);
    }
    // The application menu and its sub-menus.
    open("click ShutdownMainForm5:dxRibbonApplicationButton", QStringLiteral("dxRibbonApplicationMenu"));
    openMenus(QStringLiteral("dxRibbonApplicationMenu"));
    close(QStringLiteral("dxRibbonApplicationMenu"));
  }
  // What the small screen must have shown.
  for (const char* window : {"GroupShutdownActionsPopup", "bsiAdvanced", "pmRemoteActions", "bsiRemoteActions"})
    EXPECT_TRUE(std::find(opened.begin(), opened.end(), window) != opened.end()) << window;
}

}  // namespace
