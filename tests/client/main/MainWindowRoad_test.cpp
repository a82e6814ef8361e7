// The road of a scheduled task through the main window: Dusklane.exe on
// ADMIN against Tarnhub.exe as its service, with two targets whose session
// helpers publish their windows. The window is driven through the
// automation channel only; what the targets did is read from their power
// call records and the helpers' window states.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <chrono>
#include <map>
#include <set>
#include <string>

#include "DusklaneClient.h"
#include "DusklaneProgram.h"
#include "FakeClientProcess.h"
#include "SqliteFile.h"
#include "TargetSessions.h"
#include "UiDriveClient.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Eventually;
using e2e::Json;

namespace {

const char kNetwork[] = R"(
[machine ADMIN]
address = {net}.10
accounts = admin:Secret1:admin

[machine PC71]
address = {net}.71
trusted = ADMIN
helper-automation = yes
sessions = anna

[machine PC72]
address = {net}.72
bits = 32
trusted = ADMIN
helper-automation = yes
sessions = ben
)";

const std::map<std::string, std::string> kTargets = {{"PC71", "anna"}, {"PC72", "ben"}};

const char kData[] = "ProgramData/Quorlin/Dusklane/v5/Data/Default/DBInfo.db";
const char kWindow[] = "ShutdownMainForm5";
const char kWizard[] = "WizardForm";

class MainWindowRoad : public e2e::TDusklaneProgram<kNetwork> {
 protected:
  // A line to the channel that must be taken.
  void Do(e2e::TClient& Client, const std::string& Line) { ASSERT_EQ(Client.Send(Line), "ok") << Line; }
  // The rows of a view or of the calendar, as the channel writes them.
  static QJsonArray Rows(e2e::TClient& Client, const std::string& Widget) {
    QJsonObject match;
    Client.Wait("widget:" + Widget, {}, &match);
    return match[QStringLiteral("rows")].toArray();
  }
  static QString Cell(const QJsonValue& Row, int Column) {
    return Row[QStringLiteral("cells")].toArray().at(Column).toString();
  }
};

// "New Scheduled Shutdown Task..." with the two targets selected in the
// network view: the wizard's machine page starts with them checked; the
// task, 20 s ahead with a 5 s countdown and a dialog, shows in the
// calendar, counts down in each target's session, shuts the targets down,
// and the results panel of the selected task tells its one run.
TEST_F(MainWindowRoad, AScheduledShutdownTaskOfTheSelectedTargetsRunsAndItsResultShows) {
  ASSERT_TRUE(Service("start"));
  fakeclient::TFakeClientProcess fake(FAKE_CLIENT, automation.path() / "fake.out");
  ASSERT_TRUE(fake.Started());
  // PC73 is in the inventory only; it is not selected.
  fake.Send("connect\ncall GetOperationsManager CMD_AddMachines s:WORKGROUP ay:" + fakeclient::HexInt(3) +
            fakeclient::HexWide("PC71") + fakeclient::HexWide("PC72") + fakeclient::HexWide("PC73") + "\n");
  ASSERT_TRUE(fake.WaitFor("reply CMD_AddMachines")) << fake.Output();

  auto client = Start();
  ASSERT_TRUE(client->WaitServerState(2)) << Json(client->State());
  ASSERT_TRUE(client->WaitCacheOpen()) << Json(client->State());
  const std::string tree = std::string(kWindow) + ":tvNetwork";
  ASSERT_TRUE(Eventually([&] { return client->Send("select " + tree + " PC71") == "ok"; })) << Json(client->State());
  // The two targets selected: PC71, then Shift+Down to PC72.
  ASSERT_TRUE(client->Wait("widget:" + tree, {"current=Network>WORKGROUP>PC71"})) << Json(client->State());
  Do(*client, "key " + tree + " Shift+Down");
  ASSERT_TRUE(client->Wait("widget:" + tree, {"current=Network>WORKGROUP>PC72"})) << Json(client->State());

  // The second entry of the Shutdown button's arrow, once the window's
  // commands follow the selection.
  ASSERT_TRUE(client->Wait(std::string("widget:") + kWindow + ":btShutdown", {"enabled=true"})) << Json(client->State());
  Do(*client, std::string("key ") + kWindow + ":btShutdown Alt+Down");
  QJsonObject menu;
  ASSERT_TRUE(client->Wait("window:pmRemoteActions", {}, &menu)) << Json(client->State());
  QString entry;
  for (const QJsonValue& action : menu[QStringLiteral("actions")].toArray())
    if (action[QStringLiteral("name")].toString() == QLatin1String("btScheduleAction"))
      entry = action[QStringLiteral("text")].toString();
  EXPECT_EQ(entry, QStringLiteral("New Scheduled Shutdown Task...")) << Json(menu);
  Do(*client, "action pmRemoteActions:btScheduleAction");
  ASSERT_TRUE(client->Wait(std::string("window:") + kWizard, {"title=Create New Scheduled Task"})) << Json(client->State());
  const std::string wizard = std::string(kWizard) + ":";
  // The type is the button's and cannot be changed.
  EXPECT_TRUE(client->Wait("widget:" + wizard + "cbType", {"text=Shutdown", "enabled=false"}));
  Do(*client, "text " + wizard + "edName " + uidrive::Quote("Evening shutdown"));
  const QDateTime start = QDateTime::currentDateTime().addSecs(20);
  const QLocale locale = QLocale::system();
  Do(*client, "text " + wizard + "deStartDate " +
                  uidrive::Quote(locale.toString(start.date(), QLocale::ShortFormat).toStdString()));
  Do(*client, "text " + wizard + "teStartTime " +
                  uidrive::Quote(locale.toString(start.time(), locale.timeFormat(QLocale::ShortFormat)).toStdString()));
  Do(*client, "click " + wizard + "btnNext");
  ASSERT_TRUE(client->Wait("widget:" + wizard + "cbEnableTimeout", {"visible=true"})) << Json(client->State());
  Do(*client, "check " + wizard + "cbEnableTimeout 1");
  Do(*client, "text " + wizard + "seTimeOut 5");
  Do(*client, "check " + wizard + "cbShowDialog 1");
  Do(*client, "click " + wizard + "btnNext");

  // The machine page starts with the window's selection checked.
  const std::string checks = wizard + "tlNetwork";
  ASSERT_TRUE(client->Wait("widget:" + checks, {"visible=true"})) << Json(client->State());
  // The tree's hidden state column: 1 unchecked, 2 checked, 3 partly.
  std::map<std::string, std::string> states;
  for (const QJsonValue& row : Rows(*client, checks + "/TreeList"))
    states[Cell(row, 0).toStdString()] = Cell(row, 2).toStdString();
  EXPECT_EQ(states, (std::map<std::string, std::string>{
                        {"Network", "3"}, {"WORKGROUP", "3"}, {"PC71", "2"}, {"PC72", "2"}, {"PC73", "1"}}));
  Do(*client, "click " + wizard + "btnFinish");
  ASSERT_TRUE(client->Wait(std::string("window:") + kWizard, {}, nullptr, true)) << Json(client->State());

  // In the calendar.
  const std::string calendar = std::string(kWindow) + ":Scheduler";
  ASSERT_TRUE(Eventually([&] {
    for (const QJsonValue& row : Rows(*client, calendar))
      if (Cell(row, 0) == QLatin1String("Evening shutdown")) return true;
    return false;
  })) << Json(client->State());

  // Each target's session counts down, then the machine is shut down.
  std::set<std::string> counted;
  ASSERT_TRUE(Eventually(
      [&] {
        for (const auto& [machine, user] : kTargets)
          if (test::HelpersWhere(net->Root(machine), test::ShowsCountdown) > 0) counted.insert(machine);
        return counted.size() == kTargets.size();
      },
      60s))
      << "counted down: " << ::testing::PrintToString(counted) << Json(client->State());
  for (const auto& [machine, user] : kTargets)
    EXPECT_TRUE(Eventually([&] { return !test::PowerCallUsers(net->Root(machine), "ExitWindowsEx").empty(); }, 60s))
        << machine << ": " << test::Describe(test::HelperStates(net->Root(machine)));

  // The run as the server recorded it: it began when the task was due.
  std::vector<std::vector<std::string>> runs;
  ASSERT_TRUE(Eventually([&] {
    test::SqliteFile data(net->Root("ADMIN") / "drives" / "C" / kData);
    runs = data.Rows("SELECT StartDate FROM task_execution_results");
    return !runs.empty();
  }, 60s));
  ASSERT_EQ(runs.size(), 1u);
  const QDateTime began = QDateTime::fromString(QString::fromStdString(runs[0][0]), Qt::ISODateWithMs);
  ASSERT_TRUE(began.isValid()) << runs[0][0];
  EXPECT_GE(began.secsTo(start.addMSecs(-start.time().msec())), -30) << runs[0][0];
  EXPECT_LE(began.secsTo(start.addMSecs(-start.time().msec())), 0) << runs[0][0];

  // The task selected: its one run in the results panel.
  Do(*client, "select " + calendar + " " + uidrive::Quote("Evening shutdown"));
  const std::string expected = "Run 1 time - " + locale.toString(began, QLocale::ShortFormat).toStdString();
  EXPECT_TRUE(client->Wait("widget:" + std::string(kWindow) + ":ResultsPanel/lblCaption",
                           {"text=" + expected, "visible=true"}))
      << Json(client->State());
  // For tests/client/screenshots.sh: the window with the task and its run.
  EXPECT_TRUE(client->Screenshot("client-main-window-road"));
}

}  // namespace
