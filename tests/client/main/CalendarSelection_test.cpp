// The console's calendar against a control server that is slow to answer:
// Dusklane.exe on ADMIN against Tarnhub.exe as its service, paused while the
// console loads the machine queue of a selected task, with another task
// selected meanwhile. Driven through the automation channel only.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <signal.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DusklaneClient.h"
#include "DusklaneProgram.h"
#include "FakeClientProcess.h"
#include "ServerProcess.h"
#include "SqliteFile.h"
#include "UiDriveClient.h"

using namespace e2e;

namespace {

const char kWindow[] = "ShutdownMainForm5";
const std::string kCalendar = std::string(kWindow) + ":Scheduler";

class CalendarSelection : public TDusklaneProgram<kNetwork> {
 protected:
  // The entry id of a machine of the network view.
  static int EntryID(TClient& Client, const std::string& Machine) {
    for (const std::string& line : Client.Mirror("entries")) {
      // node <id> <parent> <type> "<name>" ...
      std::istringstream words(line);
      std::string node, id, parent, type, name;
      words >> node >> id >> parent >> type >> name;
      if (name == "\"" + Machine + "\"") return std::stoi(id);
    }
    return -1;
  }
  // The rows of the machine-queue grid, as the window shows them.
  static std::vector<std::string> QueueRows(TClient& Client) {
    QJsonObject grid;
    Client.Wait("widget:" + std::string(kWindow) + ":grMachineQueueView/cxGridSite", {}, &grid);
    std::vector<std::string> rows;
    for (const QJsonValue& row : grid[QStringLiteral("rows")].toArray()) {
      QStringList cells;
      for (const QJsonValue& cell : row[QStringLiteral("cells")].toArray()) cells << cell.toString();
      rows.push_back(cells.join(QLatin1Char('|')).toStdString());
    }
    return rows;
  }
  static std::string Text(TClient& Client, const std::string& Widget) {
    QJsonObject label;
    Client.Wait("widget:" + std::string(kWindow) + ":" + Widget, {}, &label);
    return label[QStringLiteral("text")].toString().toStdString();
  }
  static bool WaitCursor(TClient& Client) {
    return Client.State()[QStringLiteral("client")].toObject()[QStringLiteral("waitCursor")].toBool();
  }
  // Once the console is done waiting: the status panel, the summary, the
  // linked results pane and the machine queue (its one machine, empty for
  // none) of Task.
  static bool Shows(TClient& Client, const std::string& Task, const std::string& Summary,
                    const std::string& Machine) {
    return Eventually([&] {
      const std::vector<std::string> rows = QueueRows(Client);
      return !WaitCursor(Client) && Text(Client, "StatusPanel/lblTitle") == Task &&
             Text(Client, "ResultsPanel/lblCaption") == Summary &&
             Text(Client, "lblResultsDescription") == "Execution results for '" + Task + "' task" &&
             (Machine.empty() ? rows.empty() : rows.size() == 2 && rows[1].find(Machine) != std::string::npos);
    });
  }
  void Select(TClient& Client, const std::string& Caption) {
    ASSERT_EQ(Client.Send("select " + kCalendar + " " + uidrive::Quote(Caption)), "ok");
    ASSERT_TRUE(Client.Wait("widget:" + kCalendar, {"current=" + Caption})) << Json(Client.State());
  }
};

// Selected one after the other while the server is paused: the task that
// has run, then one that never ran. Once the server answers, the calendar
// shows the second task alone: its summary in the results panel, its
// machine queue and its runs in the linked results pane.
TEST_F(CalendarSelection, ATaskSelectedWhileTheServerWaitsIsTheOneShownWhenItAnswers) {
  ASSERT_TRUE(Service("start"));
  fakeclient::TFakeClientProcess fake(FAKE_CLIENT, automation.path() / "fake.out");
  ASSERT_TRUE(fake.Started());
  fake.Send("connect\ncall GetOperationsManager CMD_AddMachines s:WORKGROUP ay:" + fakeclient::HexInt(2) +
            fakeclient::HexWide("PC1") + fakeclient::HexWide("PC2") + "\n");
  ASSERT_TRUE(fake.WaitFor("reply CMD_AddMachines")) << fake.Output();
  // Three tasks an hour ahead, made by the other client before the console
  // starts (a console hears of no task another client makes).
  const QDateTime start = QDateTime::currentDateTime().addSecs(3600);
  const double ole = QDateTime(QDate(1899, 12, 30), QTime(0, 0)).secsTo(start) / 86400.0;
  for (const char* caption : {"First look", "Ran once", "Never run"})
    fake.Send("task t caption=\"" + std::string(caption) + "\" start=" + std::to_string(ole) +
              " SessionID=new ActionType=9\ncall GetScheduleManager CreateEvent $t\n");
  ASSERT_TRUE(fake.WaitFor("reply CreateEvent ", 3)) << fake.Output();
  std::vector<int> ids;
  for (const std::string& line : fake.Lines("reply CreateEvent 0x00000000 "))
    ids.push_back(std::stoi(line.substr(line.find_last_of(' ') + 1)));
  ASSERT_EQ(ids.size(), 3u) << fake.Output();

  auto client = Start();
  ASSERT_TRUE(client->WaitServerState(2) && client->WaitCacheOpen()) << Json(client->State());
  // PC1 in the queue of "Ran once", PC2 in that of "Never run".
  int pc1 = -1, pc2 = -1;
  ASSERT_TRUE(Eventually([&] { return (pc1 = EntryID(*client, "PC1")) > 0 && (pc2 = EntryID(*client, "PC2")) > 0; }));
  for (const auto& [task, machine] : {std::pair{ids[1], pc1}, std::pair{ids[2], pc2}}) {
    fake.Send("call GetOperationsManager CMD_AddToMachineQueue i:" + std::to_string(task) +
              " ay:" + fakeclient::HexInt(machine) + " i:1\n");
  }
  ASSERT_TRUE(fake.WaitFor("reply CMD_AddToMachineQueue 0x00000000", 2)) << fake.Output();

  // The calendar shows the tasks once the cache has followed the server;
  // "Ran once" then gets a run in the console's result cache.
  ASSERT_TRUE(client->ShowDay(kCalendar, start.date())) << Json(client->State());
  ASSERT_TRUE(Eventually([&] { return client->Send("select " + kCalendar + " \"First look\"") == "ok"; }))
      << Json(client->State());
  const std::string never = "The task has never been run.";
  ASSERT_TRUE(Shows(*client, "First look", never, "")) << Json(client->State());
  {
    const QString guid = client->Database("cache")[QStringLiteral("guid")].toString();
    test::SqliteFile cache(UserData() / "CachedData" / guid.toStdString() / "DBInfo.db");
    cache.Exec("INSERT INTO task_execution_results_cache (ServerID, ServerTaskID, StartDate, OperationType, Status, "
               "MachinesCount, ErrorsCount, WarningsCount, CancelCount) VALUES (90001, " +
               std::to_string(ids[1]) + ", '2026-12-01T10:00:00.000', 9, 1, 1, 0, 0, 0)");
  }
  const std::string ran =
      "Run 1 time - " +
      QLocale::system().toString(QDateTime(QDate(2026, 12, 1), QTime(10, 0)), QLocale::ShortFormat).toStdString();
  // Unhurried, each task shows its own.
  ASSERT_NO_FATAL_FAILURE(Select(*client, "Ran once"));
  ASSERT_TRUE(Shows(*client, "Ran once", ran, "PC1")) << Json(client->State());
  ASSERT_NO_FATAL_FAILURE(Select(*client, "First look"));
  ASSERT_TRUE(Shows(*client, "First look", never, "")) << Json(client->State());

  // The server stops answering. "Ran once" is selected, and its queue's
  // load waits (the wait cursor shows); then "Never run" is selected.
  const pid_t server = test::ServerProcess(net->Root("ADMIN"));
  ASSERT_GT(server, 0);
  ASSERT_EQ(::kill(server, SIGSTOP), 0);
  struct TResume {
    pid_t Server;
    ~TResume() { ::kill(Server, SIGCONT); }
  } resume{server};
  ASSERT_NO_FATAL_FAILURE(Select(*client, "Ran once"));
  ASSERT_TRUE(Eventually([&] { return WaitCursor(*client); })) << Json(client->State());
  ASSERT_NO_FATAL_FAILURE(Select(*client, "Never run"));
  ASSERT_EQ(::kill(server, SIGCONT), 0);

  // Once the console is done waiting, everything is of "Never run".
  ASSERT_TRUE(Eventually([&] { return !WaitCursor(*client); })) << Json(client->State());
  EXPECT_TRUE(client->Wait("widget:" + kCalendar, {"current=Never run"})) << Json(client->State());
  EXPECT_EQ(Text(*client, "StatusPanel/lblTitle"), "Never run");
  EXPECT_EQ(Text(*client, "ResultsPanel/lblCaption"), never);
  EXPECT_EQ(Text(*client, "lblResultsDescription"), "Execution results for 'Never run' task");
  // The last load is that of "Never run", and the server answers it once its
  // rows have come through the mirror: PC2 alone, in the end.
  EXPECT_TRUE(Eventually([&] {
    const std::vector<std::string> rows = QueueRows(*client);
    return rows.size() == 2 && rows[1].find("PC2") != std::string::npos;
  })) << ::testing::PrintToString(QueueRows(*client));
  Close(client);
}

}  // namespace
