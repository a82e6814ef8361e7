// The results pane end to end: Tarnhub.exe as ADMIN's service with PC41 and
// PC42 as targets (the agent with a scripted module that answers success),
// a fake client that makes a Lock Workstation task over both and runs it,
// and client-probe on ADMIN showing the pane of that task's runs, deleting
// them on the server and in its cache; Dusklane.exe beside the runs, with
// its balloons (none with the icon switched off), its result cache and the
// server's busy state.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>

#include <fstream>

#include "AgentFolder.h"
#include "DusklaneClient.h"
#include "FakeClientProcess.h"
#include "ProbeSession.h"
#include "ProgramFolder.h"
#include "SimNetwork.h"
#include "SqliteFile.h"
#include "TApplicationRegistry_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"
#include "TestFolders.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fakeclient::TFakeClientProcess;
using probe::Eventually;
using probe::Json;
using probe::TProbe;

namespace {

const char kNetwork[] = R"(
[machine ADMIN]
address = {net}.10
accounts = admin:Secret1:admin

[machine PC41]
address = {net}.41
trusted = ADMIN

[machine PC42]
address = {net}.42
trusted = ADMIN
)";

const char kModuleId[] = "id={109A6AC9-15BD-4669-91DF-6861EE47F8C3} version=1";
const char kData[] = "drives/C/ProgramData/Quorlin/Dusklane/v5/Data/Default";
const char kGrid[] = "ClientProbeHost:grTaskAllResultsView/cxGridSite";

class ResultsRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = test::LayOutProgramFolder(net, "ADMIN", {.Service = true, .Without = {"Wendral"}});
    test::StageAgentFolders(folder, WENDRAL_EXE, WENDRAL_DLL, TEST_MODULE);
    for (const char* target : {"PC41", "PC42"}) {
      fs::create_directories(net.Root(target) / "test-modules");
      test::WriteFile(net.Root(target) / "test-modules" / "CorvaneModule.script", std::string(kModuleId) + "\n");
    }
    // The server makes its data database at its first start; while it is
    // stopped both targets go into the inventory and into task 1's queue.
    ASSERT_TRUE(Service("start"));
    ASSERT_TRUE(Eventually([&] { return fs::exists(net.Root("ADMIN") / kData / "DBInfo.db"); }));
    ASSERT_TRUE(Service("stop"));
    {
      TFakeClientProcess inventory(INVENTORY_PROBE, net.folder() / "inventory.out",
                                   {"--no-com", "--data", (net.Root("ADMIN") / kData).string()});
      inventory.Send(
          "open data\nadd group WORKGROUP Network\nadd machine PC41 Network/WORKGROUP\n"
          "add machine PC42 Network/WORKGROUP\nqueue 1 Network/WORKGROUP/PC41 Network/WORKGROUP/PC42\nquit\n");
      ASSERT_EQ(inventory.Wait(), 0) << inventory.Output();
      ASSERT_EQ(inventory.Output().find("error"), std::string::npos) << inventory.Output();
    }
    ASSERT_TRUE(Service("start"));
  }
  void TearDown() override {
    probe.reset();
    runner.reset();
    Service("stop");
  }

  bool Service(const std::string& Verb) { return test::ControlService(net, Verb, 60s); }
  // Runs task 1 once more through the fake client; true once its run has
  // been announced.
  bool Run() {
    ++runs;
    runner->Send("call GetScheduleManager ExecuteEvents $now\n");
    return runner->WaitFor("ISrvExecutionResultsManagerEvents.OnNewResults", runs, 120000);
  }
  std::string ServerValue(const std::string& SQL) {
    return test::SqliteFile(net.Root("ADMIN") / kData / "DBInfo.db").Value(SQL);
  }
  // The probe's result cache, read from the state's path of it.
  std::string CacheValue(const std::string& SQL) { return CacheValue(probe->State(), SQL); }
  // The result cache named in a client's state.
  std::string CacheValue(const QJsonObject& State, const std::string& SQL) {
    return DatabaseValue(State, QStringLiteral("cache"), SQL);
  }
  // A value from a client's database ("cache" or "system") its state names.
  std::string DatabaseValue(const QJsonObject& State, const QString& Which, const std::string& SQL) {
    const QJsonObject cache =
        State[QStringLiteral("client")].toObject()[QStringLiteral("databases")].toObject()[Which].toObject();
    const QString path = cache[QStringLiteral("path")].toString();
    const qsizetype colon = path.indexOf(QLatin1Char(':'));
    if (colon < 0) return "no cache";
    fs::path file = net.Root("ADMIN") / "drives" / path.left(colon).toStdString();
    for (const QString& part : path.mid(colon + 1).split(QLatin1Char('\\'), Qt::SkipEmptyParts))
      file /= part.toStdString();
    return test::SqliteFile(file / "DBInfo.db").Value(SQL);
  }
  // The text of the probe's settings file (UTF-16LE).
  QString ClientSettings() {
    for (const auto& entry : fs::recursive_directory_iterator(net.Root("ADMIN") / "drives"))
      if (entry.path().filename() == "ClientAppRegistry.xml") {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()), qsizetype(bytes.size() / 2));
      }
    return QString();
  }
  // The widget of the probe's window at Path once it matches Conditions.
  QJsonObject WaitWidget(const std::string& Path, const std::vector<std::string>& Conditions) {
    QJsonObject match;
    if (!probe->Wait("widget:ClientProbeHost:" + Path, Conditions, &match)) return QJsonObject();
    return match;
  }
  // The rows of a grid's state: "DEPTH|CELL|CELL...".
  static std::vector<std::string> Rows(const QJsonObject& Grid) {
    std::vector<std::string> rows;
    for (const QJsonValue& row : Grid[QStringLiteral("rows")].toArray()) {
      std::string line = std::to_string(row[QStringLiteral("depth")].toInt());
      for (const QJsonValue& cell : row[QStringLiteral("cells")].toArray()) line += "|" + cell.toString().toStdString();
      rows.push_back(line);
    }
    return rows;
  }
  // The first cell of the grid's rows at Depth.
  static std::vector<std::string> FirstCells(const QJsonObject& Grid, int Depth) {
    std::vector<std::string> cells;
    for (const QJsonValue& row : Grid[QStringLiteral("rows")].toArray())
      if (row[QStringLiteral("depth")].toInt() == Depth)
        cells.push_back(row[QStringLiteral("cells")].toArray().first().toString().toStdString());
    return cells;
  }
  // A run's group text, from its start in the cache.
  std::string RunGroup(const std::string& ServerID) {
    const QString start =
        QString::fromStdString(CacheValue("SELECT StartDate FROM task_execution_results_cache WHERE ServerID=" + ServerID));
    return QDateTime::fromString(start, Qt::ISODateWithMs).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")).toStdString() +
           " - Processed: 2 items (Successful: 2, Warnings: 0, Errors: 0, Cancel: 0)";
  }

  test::SimNetwork net{kNetwork};
  test::OnMachine admin{net.Root("ADMIN")};
  test::TempFolder automation{"results-road-ui"};
  fs::path folder;
  std::unique_ptr<TFakeClientProcess> runner;
  std::unique_ptr<TProbe> probe;
  int runs = 0;
};

// A balloon as the automation channel lists it: "kind timeOut title: text".
std::vector<std::string> Balloons(const QJsonObject& State) {
  std::vector<std::string> balloons;
  for (const QJsonValue& icon : State[QStringLiteral("trayIcons")].toArray())
    for (const QJsonValue& b : icon[QStringLiteral("balloons")].toArray())
      balloons.push_back(std::to_string(b[QStringLiteral("kind")].toInt()) + " " +
                         std::to_string(b[QStringLiteral("timeOut")].toInt()) + " " +
                         b[QStringLiteral("title")].toString().toStdString() + ": " +
                         b[QStringLiteral("text")].toString().toStdString());
  return balloons;
}

bool OperationsRunning(const QJsonObject& State) {
  return State[QStringLiteral("client")].toObject()[QStringLiteral("serverOperationsRunning")].toBool();
}

TEST_F(ResultsRoad, TheRunsOfATaskShowDeleteAndSumUp) {
  ASSERT_TRUE(probe::StartProbe(probe, CLIENT_PROBE, folder, automation.path()));
  probe->Line("show TaskExecutionResults");
  ASSERT_TRUE(probe->Process().WaitFor("ok show")) << probe->Output();
  EXPECT_FALSE(WaitWidget("lblResultsDescription", {"text=No results available"}).isEmpty()) << Json(probe->State());

  runner = std::make_unique<TFakeClientProcess>(FAKE_CLIENT, net.folder() / "runner.out");
  ASSERT_TRUE(runner->Started());
  runner->Send(
      "connect\nsink GetExecutionResultsManager ISrvExecutionResultsManagerEvents\n"
      "task t caption=\"Lock <b>the</b> desks\" start=+3600 SessionID=new ActionType=9\n"
      "call GetScheduleManager CreateEvent $t\nids now 1\n");
  ASSERT_TRUE(runner->WaitFor("reply CreateEvent 0x00000000 1")) << runner->Output();
  // A task without runs sums up to zeros.
  probe->Line("summary 1");
  ASSERT_TRUE(probe->Process().WaitFor("summary ")) << probe->Output();
  EXPECT_EQ(probe->Process().Lines("summary "), (std::vector<std::string>{"summary 0 0.000000 0 0 0 0"}));

  // The first run: cached with both machines, shown as one run group.
  ASSERT_TRUE(Run()) << runner->Output();
  ASSERT_TRUE(Eventually([&] { return CacheValue("SELECT COUNT(*) FROM task_execution_results_cache") == "1"; }))
      << CacheValue("SELECT COUNT(*) FROM task_execution_results_cache");
  const std::string first = ServerValue("SELECT MAX(ID) FROM task_execution_results");
  EXPECT_EQ(CacheValue("SELECT ServerID || '|' || ServerTaskID || '|' || MachinesCount || '|' || ErrorsCount || '|' || "
                       "WarningsCount || '|' || CancelCount FROM task_execution_results_cache"),
            first + "|1|2|0|0|0");

  probe->Line("display-task 1 \"Lock <b>the</b> desks\"");
  ASSERT_TRUE(probe->Process().WaitFor("ok display-task")) << probe->Output();
  EXPECT_FALSE(
      WaitWidget("lblResultsDescription", {"text=Execution results for 'Lock <b>the</b> desks' task"}).isEmpty())
      << Json(probe->State());
  const QJsonObject last = WaitWidget("grTaskLastResultsView/cxGridSite", {"rowCount=1"});
  ASSERT_FALSE(last.isEmpty()) << Json(probe->State());
  EXPECT_EQ(FirstCells(last, 0), std::vector<std::string>{RunGroup(first)}) << ::testing::PrintToString(Rows(last));
  // The run's group row is the focused one.
  EXPECT_EQ(last[QStringLiteral("current")].toString().toStdString(), RunGroup(first));
  // Each machine's row, under the machine group, reads success.
  int machines = 0;
  for (const std::string& row : Rows(last))
    if (row.rfind("2|", 0) == 0) {
      ++machines;
      EXPECT_NE(row.find("|The operation was completed successfully."), std::string::npos) << row;
    }
  EXPECT_EQ(machines, 2) << ::testing::PrintToString(Rows(last));

  // A second run: all runs show, newest first, and the form is stored at once.
  ASSERT_TRUE(Run()) << runner->Output();
  ASSERT_TRUE(Eventually([&] { return CacheValue("SELECT COUNT(*) FROM task_execution_results_cache") == "2"; }));
  const std::string second = ServerValue("SELECT MAX(ID) FROM task_execution_results");
  ASSERT_NE(second, first);
  probe->Line("summary 1");
  ASSERT_TRUE(probe->Process().WaitFor("summary ", 2)) << probe->Output();
  {
    const std::string summary = probe->Process().Lines("summary ").back();
    const QStringList words = QString::fromStdString(summary).split(QLatin1Char(' '));
    ASSERT_EQ(words.size(), 7) << summary;
    EXPECT_EQ(words[1], QStringLiteral("2")) << summary;
    // The latest start, as a date of this era.
    EXPECT_GT(words[2].toDouble(), 46000) << summary;
    EXPECT_EQ(words.mid(3).join(QLatin1Char(' ')), QStringLiteral("2 0 0 0")) << summary;
  }
  EXPECT_EQ(probe->Send("action ClientProbeHost:aiShowAllResults"), "ok");
  const QJsonObject all = WaitWidget("grTaskAllResultsView/cxGridSite", {"rowCount=2", "visible=true"});
  ASSERT_FALSE(all.isEmpty()) << Json(probe->State());
  EXPECT_EQ(FirstCells(all, 0), (std::vector<std::string>{RunGroup(second), RunGroup(first)}))
      << ::testing::PrintToString(Rows(all));
  EXPECT_EQ(FirstCells(all, 2).size(), 4u) << ::testing::PrintToString(Rows(all));
  const QRegularExpression format(QStringLiteral("<ValueKey Name=\"DisplayFormat\"[^>]*Value=\"0\""));
  EXPECT_TRUE(ClientSettings().contains(format)) << ClientSettings().toStdString();
  EXPECT_FALSE(ClientSettings().contains(QStringLiteral("LinkWithScheduler"))) << ClientSettings().toStdString();
  EXPECT_EQ(probe->Send("action ClientProbeHost:aiLinkWithScheduler"), "ok");
  EXPECT_TRUE(Eventually([&] { return ClientSettings().contains(QStringLiteral("\"LinkWithScheduler\"")); }, 5s))
      << ClientSettings().toStdString();

  // Only a machine row selected: there is nothing to delete.
  const std::string grid = kGrid;
  // (#2 is the newest run's first machine: run, machine group, machine.)
  EXPECT_EQ(probe->Send("select " + grid + " #2"), "ok");
  EXPECT_FALSE(WaitWidget("grTaskAllResultsView/cxGridSite", {"current~" + RunGroup(second) + ">Group: WORKGROUP>"})
                   .isEmpty());
  EXPECT_EQ(probe->Send("action ClientProbeHost:aiDeleteResult"), "error disabled");

  // Both run groups: one question, No the default; No keeps both runs.
  EXPECT_EQ(probe->Send("action ClientProbeHost:aiCollapseAll"), "ok");
  EXPECT_EQ(probe->Send("select " + grid + " #0"), "ok");
  EXPECT_EQ(probe->Send("key " + grid + " Ctrl+A"), "ok");
  const std::string question = "text=Are you sure you want to delete the selected results?";
  for (const std::string answer : {"No", "Yes"}) {
    ASSERT_TRUE(Eventually([&] { return probe->Send("action ClientProbeHost:aiDeleteResult") == "ok"; }, 10s));
    QJsonObject box;
    ASSERT_TRUE(probe->Wait("box", {"title=Delete Results", question, "default=No"}, &box)) << Json(box);
    EXPECT_EQ(probe->Send("answer " + answer), "ok");
    ASSERT_TRUE(probe->Wait("box", {}, nullptr, true));
    if (answer == std::string("No")) {
      EXPECT_EQ(ServerValue("SELECT COUNT(*) FROM task_execution_results"), "2");
      EXPECT_EQ(CacheValue("SELECT COUNT(*) FROM task_execution_results_cache"), "2");
      EXPECT_FALSE(WaitWidget("grTaskAllResultsView/cxGridSite", {"rowCount=2"}).isEmpty());
    }
  }
  // Yes: both runs go on the server and in the cache, and the view empties.
  EXPECT_TRUE(Eventually([&] { return ServerValue("SELECT COUNT(*) FROM task_execution_results") == "0"; }));
  EXPECT_EQ(ServerValue("SELECT COUNT(*) FROM task_execution_result_details"), "0");
  EXPECT_TRUE(Eventually([&] { return CacheValue("SELECT COUNT(*) FROM task_execution_results_cache") == "0"; }));
  EXPECT_EQ(CacheValue("SELECT COUNT(*) FROM task_execution_result_details_cache"), "0");
  EXPECT_FALSE(WaitWidget("grTaskAllResultsView/cxGridSite", {"rowCount=0"}).isEmpty()) << Json(probe->State());
  probe->Line("summary 1");
  ASSERT_TRUE(probe->Process().WaitFor("summary ", 3)) << probe->Output();
  EXPECT_EQ(probe->Process().Lines("summary ").back(), "summary 0 0.000000 0 0 0 0");
}

// Dusklane.exe offscreen beside the runs: the icon refused and logged, one
// balloon at each run's end, the run cached once with its machines, and the
// server's busy state while a run goes on.
TEST_F(ResultsRoad, TheConsoleTellsEachRunOnceAndCachesIt) {
  auto client = std::make_unique<e2e::TClient>(folder / "Dusklane.exe", net.Root("ADMIN"), automation.path(),
                                               std::vector<std::string>{}, std::vector<std::string>{}, "/");
  ASSERT_TRUE(client->WaitServerState(2)) << Json(client->State());
  ASSERT_TRUE(client->WaitCacheOpen()) << Json(client->State());
  // Offscreen there is no notification area: the client's own log says so.
  EXPECT_EQ(DatabaseValue(client->State(), QStringLiteral("system"),
                          "SELECT group_concat(message, ' / ') FROM application_log WHERE operation = 'Tray Icon'"),
            "Cannot show application icon in System Tray. Reason: The system tray is not available.");

  runner = std::make_unique<TFakeClientProcess>(FAKE_CLIENT, net.folder() / "runner.out");
  ASSERT_TRUE(runner->Started());
  runner->Send(
      "connect\nsink GetExecutionResultsManager ISrvExecutionResultsManagerEvents\n"
      "sink GetTrayNotificator ISrvTrayNotificatorEvents\n"
      "task t caption=\"Lock the desks\" start=+3600 SessionID=new ActionType=9\n"
      "call GetScheduleManager CreateEvent $t\nids now 1\n");
  ASSERT_TRUE(runner->WaitFor("reply CreateEvent 0x00000000 1")) << runner->Output();
  EXPECT_FALSE(OperationsRunning(client->State()));
  ASSERT_TRUE(Run()) << runner->Output();
  const std::string first = ServerValue("SELECT MAX(ID) FROM task_execution_results");
  ASSERT_TRUE(Eventually([&] { return !Balloons(client->State()).empty(); })) << Json(client->State());
  ASSERT_TRUE(Eventually([&] {
    return CacheValue(client->State(), "SELECT COUNT(*) FROM task_execution_result_details_cache") == "2";
  }));
  EXPECT_EQ(Balloons(client->State()),
            std::vector<std::string>{
                "1 2000 Lock the desks: Processed: 2 items (Successful: 2, Warnings: 0, Errors: 0, Cancel: 0)"});
  const auto cached = [&] {
    const QJsonObject state = client->State();
    return CacheValue(state,
                      "SELECT group_concat(ServerID || '|' || ServerTaskID || '|' || MachinesCount || '|' || "
                      "ErrorsCount || '|' || WarningsCount || '|' || CancelCount, ' ') FROM "
                      "(SELECT * FROM task_execution_results_cache ORDER BY ServerID)") +
           " / " +
           CacheValue(state,
                      "SELECT group_concat(ServerResultID || '|' || GroupName || '|' || MachineName || '|' || Status "
                      "|| '|' || ifnull(StatusDescription, 'NULL'), ' ') FROM (SELECT * FROM "
                      "task_execution_result_details_cache ORDER BY ServerResultID, MachineName)");
  };
  EXPECT_EQ(cached(), first + "|1|2|0|0|0 / " + first + "|WORKGROUP|PC41|0|NULL " + first + "|WORKGROUP|PC42|0|NULL");
  EXPECT_TRUE(Eventually([&] { return !OperationsRunning(client->State()); }));

  // A new start of the console synchronises the cache without a second copy.
  EXPECT_EQ(client->Send("close ShutdownMainForm5"), "ok");
  ASSERT_EQ(client->WaitExit(), 0);
  client = std::make_unique<e2e::TClient>(folder / "Dusklane.exe", net.Root("ADMIN"), automation.path(),
                                          std::vector<std::string>{}, std::vector<std::string>{}, "/");
  ASSERT_TRUE(client->WaitServerState(2)) << Json(client->State());
  ASSERT_TRUE(client->WaitCacheOpen()) << Json(client->State());
  EXPECT_EQ(cached(), first + "|1|2|0|0|0 / " + first + "|WORKGROUP|PC41|0|NULL " + first + "|WORKGROUP|PC42|0|NULL");

  // One target off: the run is busy while the server tries it, and its
  // balloon warns of one error.
  ASSERT_EQ(net.Simnet({"down", "PC42"}), 0);
  ++runs;
  runner->Send("call GetScheduleManager ExecuteEvents $now\n");
  EXPECT_TRUE(Eventually([&] { return OperationsRunning(client->State()); }, 60s)) << Json(client->State());
  ASSERT_TRUE(runner->WaitFor("ISrvExecutionResultsManagerEvents.OnNewResults", runs, 180000)) << runner->Output();
  ASSERT_TRUE(Eventually([&] { return !Balloons(client->State()).empty(); })) << Json(client->State());
  const std::vector<std::string> balloons = Balloons(client->State());
  ASSERT_EQ(balloons.size(), 1u) << ::testing::PrintToString(balloons);
  EXPECT_EQ(balloons[0].rfind("2 2000 Lock the desks: Processed: 2 items (", 0), 0u) << balloons[0];
  EXPECT_NE(balloons[0].find("Errors: 1"), std::string::npos) << balloons[0];
  EXPECT_TRUE(Eventually([&] { return !OperationsRunning(client->State()); }));
  EXPECT_TRUE(Eventually([&] {
    return CacheValue(client->State(), "SELECT COUNT(*) FROM task_execution_results_cache") == "2";
  }));
  EXPECT_EQ(client->Send("close ShutdownMainForm5"), "ok");
  EXPECT_EQ(client->WaitExit(), 0);

  // "ShowIcon" off in the console's settings: the next run is cached but
  // shows no balloon, though the server told it as before.
  {
    fs::path file;
    for (const auto& entry : fs::recursive_directory_iterator(net.Root("ADMIN") / "drives"))
      if (entry.path().filename() == "ClientAppRegistry.xml") file = entry.path();
    ASSERT_FALSE(file.empty());
    TApplicationRegistry settings;
    TXMLAppRegistryManager xml(&settings, QString::fromStdString(file.string()));
    ASSERT_EQ(xml.Load(), 0u);
    TAppRegistryKey* tray = settings.OpenKey(QStringLiteral("Preferences\\System Tray"));
    tray->WriteInteger(QStringLiteral("Version"), 1);
    tray->WriteBoolean(QStringLiteral("ShowIcon"), false);
    ASSERT_EQ(xml.Save(), 0u);
  }
  client = std::make_unique<e2e::TClient>(folder / "Dusklane.exe", net.Root("ADMIN"), automation.path(),
                                          std::vector<std::string>{}, std::vector<std::string>{}, "/");
  ASSERT_TRUE(client->WaitServerState(2)) << Json(client->State());
  ASSERT_TRUE(client->WaitCacheOpen()) << Json(client->State());
  ASSERT_TRUE(Run()) << runner->Output();
  ASSERT_TRUE(runner->WaitFor("\"Processed: ", 3, 60000)) << runner->Output();
  EXPECT_TRUE(Eventually([&] {
    return CacheValue(client->State(), "SELECT COUNT(*) FROM task_execution_results_cache") == "3";
  }));
  EXPECT_TRUE(Eventually([&] { return !OperationsRunning(client->State()); }));
  EXPECT_EQ(Balloons(client->State()), std::vector<std::string>{});
  EXPECT_EQ(client->Send("close ShutdownMainForm5"), "ok");
  EXPECT_EQ(client->WaitExit(), 0);
}

}  // namespace
