// Results of task runs in a data database: the rows of a run and of its
// machines, the clients' reads and deletes, runs that end out of order and
// runs that a stopped server left unfinished.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSqlRecord>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "FakeRun.h"
#include "ResultsPayloads.h"
#include "TOleSerializationStream_Unit.h"
#include "TServerDatabaseManager_Unit.h"
#include "TTaskResults_Unit.h"
#include "TThreadsManager_Unit.h"
#include "TestFolders.h"
#include "com/ComErrors.h"
#include "db/DBEngine.h"

namespace {

using test::DecodeDetails;
using test::DecodeResults;
using test::DetailRow;
using test::ResultRow;

constexpr double kStart = 46000.5;  // an OLE date at noon
constexpr std::int32_t kShutdown = 0;

class RecordingNotificator : public IServerResultsNotificator {
 public:
  void NewResults(std::int32_t TaskID, const QVariant& Results, const QVariant& Details) override {
    Calls.push_back({TaskID, Results, Details});
  }
  struct Call {
    std::int32_t TaskID;
    QVariant Results, Details;
  };
  std::vector<Call> Calls;
};

class TaskResults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int Argc = 1;
    static char Name[] = "server_task_results_test";
    static char* Argv[] = {Name, nullptr};
    static QCoreApplication App(Argc, Argv);
  }
  void SetUp() override {
    RegisterServerDatabaseManager();
    Manager = static_cast<TServerDatabaseManager*>(CreateDatabaseManager());
    Manager->OpenDataDatabase(QStringLiteral("Default"), QString::fromStdString(Folder.path().string()), false);
    TThreadsManager::CreateThreadsManager();
    SetServerResultsNotificator(&Notificator);
  }
  void TearDown() override {
    SetServerResultsNotificator(nullptr);
    TThreadsManager::FreeThreadsManager();
    FreeDatabaseManager();
  }
  db::TDBDatabase& Data() { return TThreadsManager::Instance()->GetDatabase(true); }

  std::vector<QSqlRecord> Rows(const QString& SQL) { return Data().Select(SQL); }

  // A run on PC11, PC12 (workgroup) and PC13, which failed.
  std::unique_ptr<test::FakeRun> ThreeMachineRun(bool PC13Fails) {
    auto run = std::make_unique<test::FakeRun>(QStringLiteral("Nightly"), kShutdown, kStart);
    run->Add(Network.Machine(QStringLiteral("PC11")), crcSuccess, QString(), kStart + 0.001);
    run->Add(Network.Machine(QStringLiteral("PC12")), crcSuccess, QStringLiteral("ignored"), kStart + 0.002);
    run->Add(Network.Machine(QStringLiteral("PC13"), false), PC13Fails ? crcError : crcSuccess,
             QStringLiteral("The network path was not found."), kStart + 0.003);
    if (PC13Fails) run->Status = crcWarning;
    return run;
  }

  test::TempFolder Folder{"dusklane-results"};
  test::TempFolder OtherFolder{"dusklane-results-other"};
  TServerDatabaseManager* Manager = nullptr;
  RecordingNotificator Notificator;
  test::FakeNetwork Network;
};

TEST_F(TaskResults, RunLeavesOneRowAndOneDetailPerMachineAndTellsTheClients) {
  auto run = ThreeMachineRun(true);
  TTaskResultsReporter reporter(7);
  reporter.OnStart(run.get());
  auto running = Rows(QStringLiteral("SELECT ID, TaskID, Status, MachinesCount FROM task_execution_results"));
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0].value(2).toInt(), RunningResultStatus);
  EXPECT_EQ(running[0].value(3).toInt(), 3);
  EXPECT_EQ(running[0].value(0).toInt(), reporter.GetResultID());
  // A running run is offered to no client.
  QVariant results, details;
  SynchronizeResults(0, results, details);
  EXPECT_TRUE(results.isNull());
  EXPECT_TRUE(details.isNull());

  reporter.OnFinish(run.get());
  auto finished = Rows(QStringLiteral(
      "SELECT ID, TaskID, Status, MachinesCount, ErrorsCount, WarningsCount, CancelCount FROM task_execution_results"));
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].value(0).toInt(), reporter.GetResultID());
  EXPECT_GT(reporter.GetResultID(), running[0].value(0).toInt());
  EXPECT_EQ(finished[0].value(1).toInt(), 7);
  EXPECT_EQ(finished[0].value(2).toInt(), crcWarning);
  EXPECT_EQ(finished[0].value(3).toInt(), 3);
  EXPECT_EQ(finished[0].value(4).toInt(), 1);
  EXPECT_EQ(finished[0].value(5).toInt(), 0);
  EXPECT_EQ(finished[0].value(6).toInt(), 0);

  auto rows = Rows(QStringLiteral("SELECT ResultID, GroupName, MachineName, Status, StatusDescription FROM "
                                  "task_execution_result_details ORDER BY ID"));
  ASSERT_EQ(rows.size(), 3u);
  const char* groups[] = {"WORKGROUP", "WORKGROUP", "<Unknown>"};
  const char* names[] = {"PC11", "PC12", "PC13"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].value(0).toInt(), reporter.GetResultID());
    EXPECT_EQ(rows[i].value(1).toString(), QString::fromLatin1(groups[i]));
    EXPECT_EQ(rows[i].value(2).toString(), QString::fromLatin1(names[i]));
  }
  EXPECT_TRUE(rows[0].value(4).isNull());
  EXPECT_TRUE(rows[1].value(4).isNull()) << "a successful machine keeps no description";
  EXPECT_EQ(rows[2].value(3).toInt(), crcError);
  EXPECT_EQ(rows[2].value(4).toString(), QStringLiteral("The network path was not found."));

  ASSERT_EQ(Notificator.Calls.size(), 1u);
  EXPECT_EQ(Notificator.Calls[0].TaskID, 7);
  auto sent = DecodeResults(Notificator.Calls[0].Results, false);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].ID, reporter.GetResultID());
  EXPECT_DOUBLE_EQ(sent[0].StartDate, kStart);
  EXPECT_EQ(sent[0].Status, crcWarning);
  EXPECT_EQ(sent[0].Errors, 1);
  auto sentDetails = DecodeDetails(Notificator.Calls[0].Details, false);
  ASSERT_EQ(sentDetails.size(), 3u);
  EXPECT_EQ(sentDetails[1].Machine, QStringLiteral("PC12"));
  EXPECT_EQ(sentDetails[1].Description, QString());
  EXPECT_EQ(sentDetails[2].Group, QStringLiteral("<Unknown>"));
  EXPECT_EQ(sentDetails[2].Description, QStringLiteral("The network path was not found."));
  EXPECT_DOUBLE_EQ(sentDetails[2].TimeOfCompletion, kStart + 0.003);
}

// A step of a machine's chain that ended as it was told.
class TEndedStep : public TAbstractCommand {
 public:
  TEndedStep(const QString& Name, TCmdResultCode Code, const QString& Message) : TAbstractCommand(Name) {
    Result.SetResult(Code, Message);
  }
  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoExecute() override { return CmdResultSuccess; }
};

// What each machine's row keeps of its chain's result, in the database and
// as the clients are told it at the run's end. A chain's summary of its
// steps points to child nodes that results do not keep: the row keeps the
// summary's first sentence and the first step that ended so, by name and
// message, cut to the column. Before, every such row said only "Some errors
// took place during operation execution. See child nodes for details."
TEST_F(TaskResults, AMachinesRowSaysWhichStepEndedItsChainAndWhy) {
  const QString errors = QStringLiteral("Some errors took place during operation execution.");
  const QString warnings = QStringLiteral("Some warnings took place during operation execution.");
  const QString errorSummary = errors + QStringLiteral(" See child nodes for details.");
  const QString warningSummary = warnings + QStringLiteral(" See child nodes for details.");
  const QString refused = QStringLiteral("Could not connect to PC11 (127.0.0.11). Access is denied. Error Code: 5.");
  const QString unstored = QStringLiteral("The address could not be stored.");
  // A step message that makes the text pass the column (512), with a pair
  // of surrogates across its end.
  const QString cutPrefix = errors + QStringLiteral(" Shutdown: ");
  const QString longText = QString(511 - cutPrefix.size(), QLatin1Char('x')) + QString::fromUtf16(u"\U0001F4BB") +
                           QString(100, QLatin1Char('y'));
  struct Step {
    const char* name;
    TCmdResultCode code;
    QString message;
    std::vector<Step> inner;  // the steps of a step that sums up its own
  };
  const struct {
    TCmdResultCode code;
    QString message;  // the chain's own result
    std::vector<Step> steps;
    QString stored;   // StatusDescription, Null for a success
  } cases[] = {
      // An error summary: its first failed step, not a step that warned.
      {crcError,
       errorSummary,
       {{"Resolve IP Address", crcWarning, unstored, {}},
        {"Ping", crcSuccess, QString(), {}},
        {"Remote Connection", crcError, refused, {}},
        {"Install Service", crcError, QStringLiteral("later"), {}}},
       errors + QStringLiteral(" Remote Connection: ") + refused},
      // A warnings summary: its first step that warned.
      {crcWarning,
       warningSummary,
       {{"Resolve IP Address", crcSuccess, QString(), {}},
        {"Install Service", crcWarning, QStringLiteral("Could not update the Wendral version."), {}},
        {"Shutdown", crcWarning, QStringLiteral("A user is logged on."), {}}},
       warnings + QStringLiteral(" Install Service: Could not update the Wendral version.")},
      // A step that sums up its own steps gives way to the one that failed.
      {crcError,
       errorSummary,
       {{"Resolve IP Address", crcSuccess, QString(), {}},
        {"Get MAC Address", crcError, errorSummary,
         {{"Remote Connection", crcSuccess, QString(), {}},
          {"Get MAC Address via API", crcError, QStringLiteral("The network path was not found."), {}}}}},
       errors + QStringLiteral(" Get MAC Address via API: The network path was not found.")},
      // The chain's own words stand as they are.
      {crcError,
       QStringLiteral("The 'PC14' Machine did not answer for 30 seconds. Failed to read the answer."),
       {{"Shutdown", crcError, QStringLiteral("Failed to read the answer."), {}}},
       QStringLiteral("The 'PC14' Machine did not answer for 30 seconds. Failed to read the answer.")},
      {crcSuccess, QStringLiteral("The operation was completed successfully."),
       {{"Shutdown", crcSuccess, QString(), {}}}, QString()},
      // Cut to the column, between characters.
      {crcError,
       errorSummary,
       {{"Shutdown", crcError, longText, {}}},
       (cutPrefix + longText).left(511)},
  };
  const std::function<void(TAbstractCommand*, const std::vector<Step>&)> AddSteps =
      [&](TAbstractCommand* Chain, const std::vector<Step>& Steps) {
        for (const Step& step : Steps) {
          auto* command = new TEndedStep(QString::fromLatin1(step.name), step.code, step.message);
          AddSteps(command, step.inner);
          Chain->AddSubCommand(command);
        }
      };
  test::FakeRun run(QStringLiteral("Nightly"), kShutdown, kStart);
  std::vector<QString> expected;
  for (const auto& c : cases) {
    TBaseMachineCommand* chain = run.Add(Network.Machine(QStringLiteral("PC%1").arg(11 + int(expected.size()))), c.code,
                                         c.message, kStart + 0.001);
    AddSteps(chain, c.steps);
    expected.push_back(c.stored);
  }
  ASSERT_TRUE((cutPrefix + longText).at(511).isHighSurrogate());
  TTaskResultsReporter reporter(9);
  reporter.OnStart(&run);
  reporter.OnMachineFinished(&run, 0);
  // Written as the machine ends, as at the run's end.
  EXPECT_EQ(
      Rows(QStringLiteral("SELECT StatusDescription FROM task_execution_result_details"))[0].value(0).toString().toStdString(),
      expected[0].toStdString());
  reporter.OnFinish(&run);

  auto rows = Rows(QStringLiteral("SELECT StatusDescription FROM task_execution_result_details ORDER BY ID"));
  ASSERT_EQ(rows.size(), expected.size());
  ASSERT_EQ(Notificator.Calls.size(), 1u);
  const auto told = DecodeDetails(Notificator.Calls[0].Details, false);
  QVariant results, details;
  SynchronizeResults(0, results, details);
  const auto read = DecodeDetails(details, true);
  ASSERT_EQ(told.size(), expected.size());
  ASSERT_EQ(read.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].value(0).isNull(), expected[i].isNull());
    EXPECT_EQ(rows[i].value(0).toString().toStdString(), expected[i].toStdString());
    EXPECT_EQ(told[i].Description.toStdString(), expected[i].toStdString());
    EXPECT_EQ(read[i].Description.toStdString(), expected[i].toStdString());
    EXPECT_LE(read[i].Description.size(), 512);
  }
}

TEST_F(TaskResults, SynchronizeGivesFinishedRunsAboveTheClientsHighestID) {
  QVariant results, details;
  SynchronizeResults(0, results, details);
  EXPECT_TRUE(results.isNull());
  EXPECT_TRUE(details.isNull());

  std::vector<std::int32_t> ids;
  for (int task = 1; task <= 2; ++task) {
    auto run = ThreeMachineRun(task == 2);
    TTaskResultsReporter reporter(task);
    reporter.OnStart(run.get());
    reporter.OnFinish(run.get());
    ids.push_back(reporter.GetResultID());
  }
  // Still going on: never offered.
  auto pending = ThreeMachineRun(false);
  TTaskResultsReporter running(3);
  running.OnStart(pending.get());

  SynchronizeResults(0, results, details);
  auto all = DecodeResults(results, true);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].ID, ids[0]);
  EXPECT_EQ(all[0].TaskID, 1);
  EXPECT_DOUBLE_EQ(all[0].StartDate, kStart);
  EXPECT_EQ(all[1].ID, ids[1]);
  EXPECT_EQ(all[1].Status, crcWarning);
  auto allDetails = DecodeDetails(details, true);
  ASSERT_EQ(allDetails.size(), 6u);
  EXPECT_EQ(allDetails[5].ResultID, ids[1]);
  EXPECT_EQ(allDetails[5].Description, QStringLiteral("The network path was not found."));
  EXPECT_EQ(allDetails[4].Description, QString());

  SynchronizeResults(ids[0], results, details);
  auto newer = DecodeResults(results, true);
  ASSERT_EQ(newer.size(), 1u);
  EXPECT_EQ(newer[0].TaskID, 2);
  for (const DetailRow& d : DecodeDetails(details, true)) EXPECT_EQ(d.ResultID, ids[1]);

  SynchronizeResults(ids[1], results, details);
  EXPECT_TRUE(results.isNull());
  EXPECT_TRUE(details.isNull());
}

// A run that started first and ends last still reaches a client that has
// already seen the run that ended before it.
TEST_F(TaskResults, RunEndingAfterALaterStartedOneIsStillDelivered) {
  auto longRun = ThreeMachineRun(false);
  auto shortRun = ThreeMachineRun(true);
  TTaskResultsReporter first(1), second(2);
  first.OnStart(longRun.get());
  second.OnStart(shortRun.get());
  second.OnFinish(shortRun.get());

  QVariant results, details;
  SynchronizeResults(0, results, details);
  auto seen = DecodeResults(results, true);
  ASSERT_EQ(seen.size(), 1u);
  const std::int32_t clientMax = seen[0].ID;

  first.OnFinish(longRun.get());
  EXPECT_GT(first.GetResultID(), clientMax);
  SynchronizeResults(clientMax, results, details);
  auto late = DecodeResults(results, true);
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].TaskID, 1);
  EXPECT_EQ(DecodeDetails(details, true).size(), 3u);
}

TEST_F(TaskResults, DeleteRemovesRunsWithTheirDetailsAndIgnoresUnknownIDs) {
  std::vector<std::int32_t> ids;
  for (int task = 1; task <= 2; ++task) {
    auto run = ThreeMachineRun(false);
    TTaskResultsReporter reporter(task);
    reporter.OnStart(run.get());
    reporter.OnFinish(run.get());
    ids.push_back(reporter.GetResultID());
  }
  TOleSerializationStream payload;
  payload.WriteInteger(999);
  payload.WriteInteger(ids[0]);
  QVariant data;
  payload.SaveToVariant(data);
  DeleteResults(data);
  auto left = Rows(QStringLiteral("SELECT ID FROM task_execution_results"));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].value(0).toInt(), ids[1]);
  EXPECT_EQ(Rows(QStringLiteral("SELECT ID FROM task_execution_result_details WHERE ResultID=") +
                 QString::number(ids[0]))
                .size(),
            0u);
  EXPECT_EQ(Rows(QStringLiteral("SELECT ID FROM task_execution_result_details")).size(), 3u);
}

TEST_F(TaskResults, DatabaseFailureIsRaisedWithTheResultsCode) {
  Data().ExecSQL(QStringLiteral("DROP TABLE task_execution_result_details"));
  QVariant results, details;
  try {
    SynchronizeResults(0, results, details);
    FAIL() << "no failure";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(static_cast<std::uint32_t>(e.ErrorCode), 0x8004A002u);
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Read task execution results failed. "))) << e.what();
    EXPECT_TRUE(e.Message().contains(QStringLiteral("task_execution_result_details"))) << e.what();
  }
  TOleSerializationStream payload;
  payload.WriteInteger(1);
  QVariant data;
  payload.SaveToVariant(data);
  try {
    DeleteResults(data);
    FAIL() << "no failure";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(static_cast<std::uint32_t>(e.ErrorCode), 0x8004A002u);
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Delete task execution results failed. "))) << e.what();
  }
}

// A run left at -2 by a process that ended is finished as Cancel when the
// data database opens; a run of this process is left alone.
TEST_F(TaskResults, UnfinishedRunsOfAStoppedServerAreCancelledAtOpen) {
  auto live = ThreeMachineRun(false);
  TTaskResultsReporter owner(1);
  owner.OnStart(live.get());
  std::int32_t abandonedID = -1;
  {
    auto lost = ThreeMachineRun(false);
    TTaskResultsReporter killed(2);
    killed.OnStart(lost.get());
    abandonedID = killed.GetResultID();
  }
  Manager->CloseDataDatabase();
  TAbandonedRunsFinisher finisher;
  Manager->AddDataDBListener(&finisher);
  Manager->OpenDataDatabase(QStringLiteral("Default"), QString::fromStdString(Folder.path().string()), false);
  Manager->RemoveDataDBListener(&finisher);

  auto rows = Rows(QStringLiteral(
      "SELECT ID, TaskID, Status, MachinesCount, CancelCount, ErrorsCount FROM task_execution_results ORDER BY ID"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].value(0).toInt(), owner.GetResultID());
  EXPECT_EQ(rows[0].value(2).toInt(), RunningResultStatus);
  EXPECT_EQ(rows[1].value(1).toInt(), 2);
  EXPECT_GT(rows[1].value(0).toInt(), abandonedID);
  EXPECT_EQ(rows[1].value(2).toInt(), crcCanceled);
  EXPECT_EQ(rows[1].value(3).toInt(), 3);
  EXPECT_EQ(rows[1].value(4).toInt(), 3);
  EXPECT_EQ(rows[1].value(5).toInt(), 0);
  EXPECT_EQ(Rows(QStringLiteral("SELECT ID FROM task_execution_result_details")).size(), 0u);
  // Once finished it is offered; a second open changes nothing.
  EXPECT_EQ(FinishAbandonedRuns(Data()), 0);
  QVariant results, details;
  SynchronizeResults(0, results, details);
  auto offered = DecodeResults(results, true);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].Cancels, 3);
}

// Each machine's row is written as the machine ends, under the running
// row, and offered to no client before the run ends; the run's end writes
// all of them once more, in machine order.
TEST_F(TaskResults, MachinesAreWrittenAsTheyEndAndOnceInOrderAtTheEnd) {
  auto run = ThreeMachineRun(true);
  TTaskResultsReporter reporter(4);
  reporter.OnStart(run.get());
  const std::int32_t running = reporter.GetResultID();
  reporter.OnMachineFinished(run.get(), 2);
  reporter.OnMachineFinished(run.get(), 0);
  auto kept = Rows(QStringLiteral("SELECT ResultID, MachineName FROM task_execution_result_details ORDER BY ID"));
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].value(0).toInt(), running);
  EXPECT_EQ(kept[0].value(1).toString(), QStringLiteral("PC13"));
  QVariant results, details;
  SynchronizeResults(0, results, details);
  EXPECT_TRUE(results.isNull());
  EXPECT_TRUE(details.isNull());

  reporter.OnMachineFinished(run.get(), 1);
  reporter.OnFinish(run.get());
  auto rows = Rows(QStringLiteral("SELECT ResultID, MachineName FROM task_execution_result_details ORDER BY ID"));
  ASSERT_EQ(rows.size(), 3u);
  const char* names[] = {"PC11", "PC12", "PC13"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].value(0).toInt(), reporter.GetResultID());
    EXPECT_EQ(rows[i].value(1).toString(), QString::fromLatin1(names[i]));
  }
}

// A run that a stopped process left unfinished keeps the rows of the
// machines that had ended; only the others count as cancelled, and its
// Status follows from them all.
TEST_F(TaskResults, AnUnfinishedRunKeepsTheMachinesThatHadEnded) {
  const struct {
    const char* name;
    std::vector<std::int32_t> ended;  // of PC11 (success), PC12 (success), PC13 (error)
    TCmdResultCode status;
    int errors, cancels;
  } cases[] = {
      {"two of three", {0, 2}, crcWarning, 1, 1},
      {"only the failed one", {2}, crcWarning, 1, 2},
      {"all", {0, 1, 2}, crcWarning, 1, 0},
      {"none", {}, crcCanceled, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Data().ExecSQL(QStringLiteral("DELETE FROM task_execution_result_details"));
    Data().ExecSQL(QStringLiteral("DELETE FROM task_execution_results"));
    {
      auto run = ThreeMachineRun(true);
      TTaskResultsReporter cut(5);
      cut.OnStart(run.get());
      for (std::int32_t index : c.ended) cut.OnMachineFinished(run.get(), index);
    }
    EXPECT_EQ(FinishAbandonedRuns(Data()), 1);
    auto runs = Rows(QStringLiteral(
        "SELECT ID, Status, MachinesCount, ErrorsCount, WarningsCount, CancelCount FROM task_execution_results"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].value(1).toInt(), c.status);
    EXPECT_EQ(runs[0].value(2).toInt(), 3);
    EXPECT_EQ(runs[0].value(3).toInt(), c.errors);
    EXPECT_EQ(runs[0].value(4).toInt(), 0);
    EXPECT_EQ(runs[0].value(5).toInt(), c.cancels);
    QVariant results, details;
    SynchronizeResults(0, results, details);
    auto offered = DecodeDetails(details, true);
    ASSERT_EQ(offered.size(), c.ended.size());
    for (std::size_t i = 0; i < offered.size(); ++i) {
      EXPECT_EQ(offered[i].ResultID, runs[0].value(0).toInt());
      EXPECT_EQ(offered[i].Machine, QStringLiteral("PC1%1").arg(c.ended[i] + 1));
    }
  }
}

// A run writes only into the data database that was open when it started,
// whichever is open when its machines and its end come: another one, which
// holds a run of its own under the same ID, or none. The other is left as
// it was, no client hears of the run while its database is not open, and
// its own database, opened again, holds every machine with the group it
// had when the run started.
TEST_F(TaskResults, ARunWritesOnlyIntoTheDatabaseItStartedIn) {
  const QString home = QString::fromStdString(Folder.path().string());
  const QString other = QString::fromStdString(OtherFolder.path().string());
  // Every row of a query, one line each.
  const auto Table = [&](const char* SQL) {
    std::string lines;
    for (const QSqlRecord& row : Rows(QString::fromLatin1(SQL))) {
      QStringList values;
      for (int i = 0; i < row.count(); ++i)
        values << (row.value(i).isNull() ? QStringLiteral("NULL") : row.value(i).toString());
      lines += values.join(QLatin1Char('|')).toStdString() + "\n";
    }
    return lines;
  };
  const auto OtherRows = [&] {
    return Table("SELECT * FROM task_execution_results ORDER BY ID") +
           Table("SELECT * FROM task_execution_result_details ORDER BY ID");
  };
  for (const bool otherOpen : {true, false}) {
    SCOPED_TRACE(otherOpen ? "another database open" : "none open");
    Manager->CloseDataDatabase();
    Manager->OpenDataDatabase(QStringLiteral("Default"), home, false);
    auto run = ThreeMachineRun(true);
    TTaskResultsReporter reporter(8);
    reporter.OnStart(run.get());
    const std::int32_t running = reporter.GetResultID();
    reporter.OnMachineFinished(run.get(), 0);

    Manager->CloseDataDatabase();
    Manager->OpenDataDatabase(QStringLiteral("Other"), other, false);
    Data().ExecSQL(QStringLiteral("DELETE FROM task_execution_result_details"));
    Data().ExecSQL(QStringLiteral("DELETE FROM task_execution_results"));
    Data().ExecSQL(QStringLiteral("INSERT INTO task_execution_results (ID, TaskID, StartDate, OperationType, Status, "
                                  "MachinesCount, ErrorsCount, WarningsCount, CancelCount) VALUES (:ID, 8, "
                                  "'2025-01-02T03:04:05.000', 9, 0, 1, 0, 0, 0)"),
                   {{QStringLiteral("ID"), running}});
    Data().ExecSQL(QStringLiteral("INSERT INTO task_execution_result_details (ResultID, TimeOfCompletion, GroupName, "
                                  "MachineName, Status) VALUES (:ID, '2025-01-02T03:04:06.000', 'FAR', 'PC99', 0)"),
                   {{QStringLiteral("ID"), running}});
    const std::string before = OtherRows();
    if (!otherOpen) Manager->CloseDataDatabase();
    // The workgroup is renamed while the run goes on.
    Network.Workgroup->SetName(QStringLiteral("ELSEWHERE"));
    Notificator.Calls.clear();
    reporter.OnMachineFinished(run.get(), 2);
    reporter.OnMachineFinished(run.get(), 1);
    reporter.OnFinish(run.get());
    Network.Workgroup->SetName(QStringLiteral("WORKGROUP"));
    EXPECT_TRUE(Notificator.Calls.empty());

    if (!otherOpen) Manager->OpenDataDatabase(QStringLiteral("Other"), other, false);
    EXPECT_EQ(OtherRows(), before);
    Manager->CloseDataDatabase();
    Manager->OpenDataDatabase(QStringLiteral("Default"), home, false);
    EXPECT_EQ(Table("SELECT COUNT(*) FROM task_execution_results WHERE Status=-2"), "0\n");
    QVariant results, details;
    SynchronizeResults(running - 1, results, details);
    const auto runs = DecodeResults(results, true);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].ID, reporter.GetResultID());
    EXPECT_EQ(runs[0].Status, crcWarning);
    EXPECT_EQ(runs[0].Machines, 3);
    EXPECT_EQ(runs[0].Errors, 1);
    EXPECT_EQ(runs[0].Cancels, 0);
    const auto machines = DecodeDetails(details, true);
    ASSERT_EQ(machines.size(), 3u);
    const char* groups[] = {"WORKGROUP", "WORKGROUP", "<Unknown>"};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(machines[i].ResultID, reporter.GetResultID());
      EXPECT_EQ(machines[i].Machine, QStringLiteral("PC1%1").arg(i + 1));
      EXPECT_EQ(machines[i].Group, QString::fromLatin1(groups[i]));
    }
  }
}

TEST_F(TaskResults, ARunHoldsItsDatabaseFolderUntilItEnds) {
  const std::filesystem::path lockFile = Folder.path() / FolderLockFileName;
  // Whether another process could take the folder now: a lock through a
  // descriptor of its own is refused while any other one holds it.
  const auto Taken = [&] {
    const int descriptor = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool locked = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    ::close(descriptor);
    return !locked;
  };
  auto run = ThreeMachineRun(true);
  TTaskResultsReporter reporter(8);
  reporter.OnStart(run.get());
  ASSERT_TRUE(Taken());
  // The database closes while the run still writes into its folder.
  Manager->CloseDataDatabase();
  EXPECT_TRUE(Taken());
  for (std::int32_t i = 0; i < 3; ++i) reporter.OnMachineFinished(run.get(), i);
  EXPECT_TRUE(Taken());
  reporter.OnFinish(run.get());
  EXPECT_FALSE(Taken());
}

}  // namespace
