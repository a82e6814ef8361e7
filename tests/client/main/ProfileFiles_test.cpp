// Dusklane.exe on ADMIN against Tarnhub.exe as its service, with the files
// of the user's profile damaged as anyone with the profile can damage them:
// a row of the result cache or of the client log that does not read, a
// result cache that is no sound database, a stored window place off every
// screen; and the result cache against runs another client deleted.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QRect>
#include <QRegularExpression>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "DusklaneClient.h"
#include "DusklaneProgram.h"
#include "FakeClientProcess.h"
#include "SettingsFile.h"
#include "SqliteFile.h"
#include "UiDriveClient.h"

using namespace e2e;

namespace {

const char kData[] = "drives/C/ProgramData/Quorlin/Dusklane/v5/Data/Default/DBInfo.db";

class ProfileFiles : public e2e::TDusklaneProgram<kNetwork> {
 protected:
  void SetUp() override {
    TDusklaneProgram::SetUp();
    fs::remove_all(UserData() / "SystemData");
    fs::remove_all(UserData() / "CachedData");
    ASSERT_TRUE(Service("start"));
  }

  std::unique_ptr<TClient> StartConnected() {
    auto client = Start();
    EXPECT_TRUE(client->WaitServerState(2)) << Json(client->State());
    EXPECT_TRUE(client->WaitCacheOpen()) << Json(client->State());
    return client;
  }

  // The result cache's file of the open cache.
  static fs::path CacheFile(TClient& Client) {
    const QString guid = Client.Database("cache")[QStringLiteral("guid")].toString();
    return UserData() / "CachedData" / guid.toStdString() / "DBInfo.db";
  }
  // The client log's messages under an operation.
  static std::vector<std::string> Logged(const std::string& Operation) {
    const fs::path file = UserData() / "SystemData" / "DBInfo.db";
    if (!fs::exists(file)) return {};
    test::SqliteFile log(file);
    std::vector<std::string> messages;
    for (const auto& row : log.Rows("SELECT message FROM application_log WHERE operation = '" + Operation + "'"))
      messages.push_back(row[0]);
    return messages;
  }
  // The server ids of the cached runs, in order.
  static std::vector<std::string> CachedRuns(const fs::path& Cache) {
    test::SqliteFile cache(Cache);
    std::vector<std::string> ids;
    for (const auto& row : cache.Rows("SELECT ServerID FROM task_execution_results_cache ORDER BY ServerID"))
      ids.push_back(row[0]);
    return ids;
  }
  // A Lock Workstation task an hour after the case began, made by another
  // client; its id.
  int CreateTask(const std::string& Caption) {
    fakeclient::TFakeClientProcess fake(FAKE_CLIENT, automation.path() / ("task-" + std::to_string(++tasks) + ".out"));
    EXPECT_TRUE(fake.Started());
    const double ole = QDateTime(QDate(1899, 12, 30), QTime(0, 0)).secsTo(start) / 86400.0;
    fake.Send("connect\ntask t caption=\"" + Caption + "\" start=" + std::to_string(ole) +
              " SessionID=new ActionType=9\ncall GetScheduleManager CreateEvent $t\n");
    EXPECT_TRUE(fake.WaitFor("reply CreateEvent ")) << fake.Output();
    std::smatch id;
    const std::string output = fake.Output();
    if (!std::regex_search(output, id, std::regex("reply CreateEvent 0x00000000 (\\d+)"))) {
      ADD_FAILURE() << output;
      return -1;
    }
    return std::stoi(id[1]);
  }
  // A task in the calendar, on the day of the tasks' start; returns once
  // the calendar shows it selected, whatever time the window takes.
  void Select(TClient& Client, const std::string& Caption) {
    ASSERT_TRUE(Client.ShowDay("ShutdownMainForm5:Scheduler", start.date())) << Json(Client.State());
    ASSERT_TRUE(Eventually([&] {
      return Client.Send("select ShutdownMainForm5:Scheduler " + uidrive::Quote(Caption)) == "ok";
    })) << Json(Client.State());
    ASSERT_TRUE(Client.Wait("widget:ShutdownMainForm5:Scheduler", {"current=" + Caption}))
        << Json(Client.State());
  }
  static ::testing::AssertionResult PanelSays(TClient& Client, const std::string& Text) {
    QJsonObject label;
    if (Client.Wait("widget:ShutdownMainForm5:ResultsPanel/lblCaption", {"text=" + Text, "visible=true"}))
      return ::testing::AssertionSuccess();
    Client.Wait("widget:ShutdownMainForm5:ResultsPanel/lblCaption", {}, &label);
    return ::testing::AssertionFailure() << Json(label);
  }

  int tasks = 0;
  // The start of the tasks a case makes: on one day, though late in the
  // evening it is not today's.
  const QDateTime start = QDateTime::currentDateTime().addSecs(3600);
};

// A cached run whose start is no date: the panel sums up the other runs,
// the client log tells of it once, and the program goes on.
TEST_F(ProfileFiles, ACachedRunWithABadDateIsLeftOutOfTheSummaryAndToldOnce) {
  const int task = CreateTask("Damaged run");
  CreateTask("Other task");
  auto client = StartConnected();
  const std::string id = std::to_string(task);
  {
    test::SqliteFile cache(CacheFile(*client));
    cache.Exec(
        "INSERT INTO task_execution_results_cache (ServerID, ServerTaskID, StartDate, OperationType, Status, "
        "MachinesCount, ErrorsCount, WarningsCount, CancelCount) VALUES (90001, " +
        id + ", '2026-12-01T10:00:00.000', 9, 1, 3, 1, 0, 0), (90002, " + id + ", 'garbage-date', 9, 0, 5, 0, 0, 0)");
  }
  const std::string start =
      QLocale::system().toString(QDateTime(QDate(2026, 12, 1), QTime(10, 0)), QLocale::ShortFormat).toStdString();
  for (int round = 0; round < 2; ++round) {
    Select(*client, "Damaged run");
    EXPECT_TRUE(PanelSays(*client, "Run 1 time - " + start));
    Select(*client, "Other task");
    EXPECT_TRUE(PanelSays(*client, "The task has never been run."));
  }
  const auto told = Logged("Read Execution Results");
  ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
  EXPECT_NE(told[0].find("'garbage-date' is not a valid date and time"), std::string::npos) << told[0];
  Close(client);
}

// A client log row whose date does not read: the next start leaves it out,
// tells so in the log and connects as always.
TEST_F(ProfileFiles, AClientLogRowWithABadDateIsLeftOutAndTheStartGoesOn) {
  auto client = StartConnected();
  Close(client);
  {
    test::SqliteFile log(UserData() / "SystemData" / "DBInfo.db");
    log.Exec("INSERT INTO application_log (id, parent_id, message_type, operation, message, date) VALUES "
             "(100000, -1, 0, 'Damaged', 'a row', 'garbage-date'), "
             "(100001, 100000, 0, 'Damaged', 'its child', '2026-12-01T10:00:00.000')");
  }
  client = StartConnected();
  EXPECT_TRUE(client->State()[QStringLiteral("messageBoxes")].toArray().isEmpty()) << Json(client->State());
  const auto told = Logged("Load Client Log");
  ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
  EXPECT_EQ(told[0],
            "The client log entry 100000 cannot be read and is left out. Reason: 'garbage-date' is not a valid date "
            "and time");
  Close(client);
}

// A result cache whose pages are damaged: it is kept aside as
// "DBInfo.db.damaged", a new cache opens and fills from the server, and the
// client log says so. The next damaged cache is kept beside the first.
TEST_F(ProfileFiles, ADamagedResultCacheIsSetAsideAndANewOneStarts) {
  auto client = StartConnected();
  const fs::path cache = CacheFile(*client);
  Close(client);
  std::vector<std::string> damaged;
  for (const char* ending : {".damaged", ".damaged.2"}) {
    SCOPED_TRACE(ending);
    int page = 0;
    {
      test::SqliteFile file(cache);
      file.Exec("PRAGMA wal_checkpoint(TRUNCATE);");
      page = std::stoi(file.Value("SELECT rootpage FROM sqlite_master WHERE name='task_execution_results_cache'"));
    }
    {
      std::fstream out(cache, std::ios::in | std::ios::out | std::ios::binary);
      out.seekp(static_cast<std::streamoff>(page - 1) * 4096);
      const std::string garbage(4096, static_cast<char>('\x5A' + damaged.size()));
      out.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    damaged.push_back(test::ReadFile(cache));

    client = StartConnected();
    EXPECT_TRUE(client->State()[QStringLiteral("messageBoxes")].toArray().isEmpty()) << Json(client->State());
    EXPECT_EQ(CacheFile(*client), cache);
    EXPECT_TRUE(CachedRuns(cache).empty());
    const auto told = Logged("Open client DB cache");
    ASSERT_EQ(told.size(), damaged.size()) << ::testing::PrintToString(told);
    EXPECT_NE(told.back().find("is damaged"), std::string::npos) << told.back();
    EXPECT_NE(told.back().find("DBInfo.db" + std::string(ending) + "'"), std::string::npos) << told.back();
    Close(client);
  }
  // Each damaged copy kept as it was.
  fs::path first = cache, second = cache;
  first += ".damaged";
  second += ".damaged.2";
  EXPECT_TRUE(test::ReadFile(first) == damaged[0]);
  EXPECT_TRUE(test::ReadFile(second) == damaged[1]);
}

// The cache follows the server at the next connection: a run it lacks
// comes back with its machines, whatever runs were cached after it (as
// when its caching failed when it was reported), and runs another client
// deleted on the server leave; the runs still on the server stay.
TEST_F(ProfileFiles, RunsTheCacheLacksComeBackAndRunsDeletedByAnotherClientLeaveAtTheNextConnection) {
  auto client = StartConnected();
  const int task = CreateTask("Runs to delete");
  Close(client);
  // Two finished runs of the task, written while the service is stopped.
  ASSERT_TRUE(Service("stop"));
  {
    test::SqliteFile data(net->Root("ADMIN") / kData);
    data.Exec("DELETE FROM task_execution_result_details; DELETE FROM task_execution_results;");
    for (int run : {1, 2}) {
      data.Exec("INSERT INTO task_execution_results (ID, TaskID, StartDate, OperationType, Status, MachinesCount, "
                "ErrorsCount, WarningsCount, CancelCount) VALUES (" +
                std::to_string(run) + ", " + std::to_string(task) + ", '2026-12-0" + std::to_string(run) +
                "T10:00:00.000', 9, 0, 1, 0, 0, 0)");
      data.Exec("INSERT INTO task_execution_result_details (ResultID, TimeOfCompletion, GroupName, MachineName, "
                "Status, StatusDescription) VALUES (" +
                std::to_string(run) + ", '2026-12-0" + std::to_string(run) + "T10:00:05.000', 'WORKGROUP', 'PC1', 0, "
                "NULL)");
    }
  }
  ASSERT_TRUE(Service("start"));
  client = StartConnected();
  const fs::path cache = CacheFile(*client);
  ASSERT_TRUE(Eventually([&] { return CachedRuns(cache) == std::vector<std::string>{"1", "2"}; }))
      << ::testing::PrintToString(CachedRuns(cache));
  Close(client);
  {
    test::SqliteFile file(cache);
    file.Exec("DELETE FROM task_execution_result_details_cache WHERE ServerResultID=1; "
              "DELETE FROM task_execution_results_cache WHERE ServerID=1;");
  }
  client = StartConnected();
  ASSERT_TRUE(Eventually([&] { return CachedRuns(cache) == std::vector<std::string>{"1", "2"}; }))
      << ::testing::PrintToString(CachedRuns(cache));
  {
    test::SqliteFile file(cache);
    EXPECT_EQ(file.Rows("SELECT ServerResultID FROM task_execution_result_details_cache ORDER BY ServerResultID"),
              (std::vector<std::vector<std::string>>{{"1"}, {"2"}}));
  }
  Close(client);

  fakeclient::TFakeClientProcess other(FAKE_CLIENT, automation.path() / "other.out");
  ASSERT_TRUE(other.Started());
  other.Send("connect\nids gone 1\ncall GetExecutionResultsManager DeleteResults $gone\n");
  ASSERT_TRUE(other.WaitFor("reply DeleteResults 0x00000000")) << other.Output();

  client = StartConnected();
  EXPECT_TRUE(Eventually([&] { return CachedRuns(cache) == std::vector<std::string>{"2"}; }))
      << ::testing::PrintToString(CachedRuns(cache));
  test::SqliteFile file(cache);
  EXPECT_EQ(file.Rows("SELECT ServerResultID FROM task_execution_result_details_cache"),
            (std::vector<std::vector<std::string>>{{"2"}}));
  Close(client);
}

// A stored place at the extremes of a 32-bit value: the window comes up on
// the screen, as large as the screen at most.
TEST_F(ProfileFiles, AStoredPlaceOffEveryScreenComesOntoTheScreen) {
  auto client = StartConnected();
  Close(client);
  const fs::path file = Settings();
  ASSERT_FALSE(file.empty());
  QString text = e2e::ReadSettings(file);
  for (const auto& [name, value] : {std::pair{"Left", "-2147483648"},
                                    {"Top", "-2147483648"},
                                    {"Width", "2147483647"},
                                    {"Height", "2147483647"}}) {
    const QRegularExpression stored(
        QStringLiteral("(<Key Name=\"ShutdownMainForm5\">.*?<ValueKey Name=\"%1\" Type=\"Integer\" Value=\")(-?\\d+)\"")
            .arg(QLatin1String(name)));
    ASSERT_TRUE(stored.match(text).hasMatch()) << name;
    text.replace(stored, QStringLiteral("\\1%1\"").arg(QLatin1String(value)));
  }
  e2e::WriteSettings(file, text);

  client = StartConnected();
  QJsonObject window;
  ASSERT_TRUE(client->Wait(kMainForm, {}, &window)) << Json(client->State());
  const QJsonArray geometry = window[QStringLiteral("geometry")].toArray();
  const QRect place(geometry.at(0).toInt(), geometry.at(1).toInt(), geometry.at(2).toInt(), geometry.at(3).toInt());
  // The cases' one offscreen screen.
  const QRect area(0, 0, 1920, 1200);
  // Its corner and title on the screen, no wider than the screen.
  EXPECT_TRUE(area.contains(place.topLeft())) << Json(window);
  EXPECT_GT(place.width(), 0);
  EXPECT_LE(place.width(), area.width());
  EXPECT_GT(place.height(), 0);
  // For a person to look at: the window as it came back.
  EXPECT_TRUE(client->Screenshot("client-window-from-a-place-off-screen"));
  Close(client);
}

}  // namespace
