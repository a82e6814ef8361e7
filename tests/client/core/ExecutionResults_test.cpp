// The results manager on a result cache of its own: runs the server
// announces cached whole or not at all, once, deleted on the server and in
// the cache, and a task's summary.
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>

#include <string>
#include <vector>

#include "SinkTestProcess.h"
#include "TCOMClient_Unit.h"
#include "FileUtils_Unit.h"
#include "TApplicationRegistry_Unit.h"
#include "TClientExecutionResultsManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TExecutionResultsDisplayController_Unit.h"
#include "TExecutionResultCachedDBProvider_Unit.h"
#include "TInterface_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TestFolders.h"
#include "com/ComErrors.h"
#include "com/ComRuntime.h"
#include "db/DBEngine.h"

namespace {

using sinktest::StartProcess;

constexpr double kMonday = 46000.5;  // an OLE date

// A run as the server announces it, and its machines.
QVariant RunRecord(int ID, int Machines, int Errors = 0, int Warnings = 0, int Cancel = 0, double Start = kMonday) {
  TOleSerializationStream s;
  s.WriteInteger(ID);
  s.WriteDouble(Start);
  s.WriteInteger(9);  // Lock Workstation
  s.WriteInteger(Errors ? 3 : 1);
  s.WriteInteger(Machines);
  s.WriteInteger(Errors);
  s.WriteInteger(Warnings);
  s.WriteInteger(Cancel);
  QVariant v;
  s.SaveToVariant(v);
  return v;
}

struct TMachines {
  TOleSerializationStream S;
  TMachines& Add(const QString& Name, int Status, const QString& Description = QString()) {
    S.WriteDouble(kMonday + 0.001);
    S.WriteWideString(QStringLiteral("WORKGROUP"));
    S.WriteWideString(Name);
    S.WriteInteger(Status);
    S.WriteWideString(Description);
    return *this;
  }
  QVariant Value() const {
    QVariant v;
    S.SaveToVariant(v);
    return v;
  }
};

class TListener : public TInterface, public IClientExecutionResultsChangeListener {
 public:
  TINTERFACE_IMPLEMENTS(IClientExecutionResultsChangeListener)
  void NewResult(int TaskServerID, const TExecutionResultInfo& Info) override {
    Told.push_back("new " + std::to_string(TaskServerID) + " " + std::to_string(Info.ResultID) + " success " +
                   std::to_string(Info.SuccessCount) + " errors " + std::to_string(Info.ErrorsCount));
  }
  void ResultsDeleted(int TaskServerID, const std::vector<int>& ResultIDs) override {
    std::string line = "deleted " + std::to_string(TaskServerID);
    for (int id : ResultIDs) line += " " + std::to_string(id);
    Told.push_back(line);
  }
  std::vector<std::string> Told;
};

// The manager on the test's cache, with the server's DeleteResults and the
// failure report played here.
class TTestResultsManager : public TClientExecutionResultsManager {
 public:
  explicit TTestResultsManager(db::TDBDatabase& Database) : FDatabase(Database) {}
  std::vector<std::vector<int>> Deleted;
  std::vector<std::string> Reports;
  bool Fail = false;

 protected:
  db::TDBDatabase& CacheDatabase() override { return FDatabase; }
  void CallDeleteResults(const QVariant& IDs) override {
    if (Fail) throw EOleSysError(QStringLiteral("refused"), static_cast<HRESULT>(0x80040301), -1);
    TOleSerializationStream s;
    s.LoadFromVariant(IDs);
    std::vector<int> ids;
    while (s.GetPosition() < s.GetSize()) ids.push_back(s.ReadInteger());
    Deleted.push_back(ids);
  }
  void ReportServerCallError(const QString& Operation, std::exception_ptr) override {
    Reports.push_back(Operation.toStdString());
  }

 private:
  db::TDBDatabase& FDatabase;
};

class ExecutionResults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartProcess(); }
  void SetUp() override {
    cache.SetDirectory(QString::fromStdString(folder.path().string()));
    TExecutionResultCachedDBProvider().CreateTables(cache);
    manager.AddListener(&listener);
  }
  std::vector<std::string> Rows(const QString& SQL) {
    std::vector<std::string> rows;
    for (const QSqlRecord& record : cache.Select(SQL)) {
      std::string row;
      for (int i = 0; i < record.count(); ++i)
        row += (i ? "|" : "") + (record.value(i).isNull() ? std::string("NULL") : record.value(i).toString().toStdString());
      rows.push_back(row);
    }
    return rows;
  }

  test::TempFolder folder;
  db::TDBDatabase cache{QStringLiteral("ExecutionResultsTest")};
  TTestResultsManager manager{cache};
  TListener listener;
};

TEST_F(ExecutionResults, ANewRunIsCachedWithItsMachinesAndTold) {
  manager.NewResults(7, RunRecord(41, 2, 1),
                     TMachines().Add(QStringLiteral("PC1"), 0).Add(QStringLiteral("PC2"), 2, QStringLiteral("Off.")).Value());
  EXPECT_EQ(Rows("SELECT ServerID, ServerTaskID, OperationType, Status, MachinesCount, ErrorsCount, WarningsCount, "
                 "CancelCount FROM task_execution_results_cache"),
            (std::vector<std::string>{"41|7|9|3|2|1|0|0"}));
  EXPECT_EQ(Rows("SELECT ServerResultID, GroupName, MachineName, Status, StatusDescription FROM "
                 "task_execution_result_details_cache ORDER BY ID"),
            (std::vector<std::string>{"41|WORKGROUP|PC1|0|NULL", "41|WORKGROUP|PC2|2|Off."}));
  EXPECT_EQ(listener.Told, (std::vector<std::string>{"new 7 41 success 1 errors 1"}));

  // Without machines: the run alone, still told.
  manager.NewResults(7, RunRecord(42, 0), QVariant());
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM task_execution_results_cache"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(listener.Told.back(), "new 7 42 success 0 errors 0");
}

// A run the synchronization brought already is neither stored nor told again.
TEST_F(ExecutionResults, ARunAlreadyCachedIsSkipped) {
  TExecutionResultInfo info;
  ASSERT_TRUE(TClientExecutionResultsManager::CacheResult(cache, 7, RunRecord(41, 1),
                                                          TMachines().Add(QStringLiteral("PC1"), 0).Value(), info));
  manager.NewResults(7, RunRecord(41, 1), TMachines().Add(QStringLiteral("PC1"), 0).Value());
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM task_execution_results_cache"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM task_execution_result_details_cache"), (std::vector<std::string>{"1"}));
  EXPECT_TRUE(listener.Told.empty());
  EXPECT_EQ(manager.GetTaskResultsSummary(7).Count, 1);
}

// A machine record cut short leaves nothing of the run, so that the next
// synchronization (above the highest cached id) brings it whole.
TEST_F(ExecutionResults, ARunCutShortLeavesNothingAndFailsTheCall) {
  ComPtr<TExecutionResultsSink> sink(NewInterfacedObject<TExecutionResultsSink>(&manager));
  TMachines machines;
  machines.Add(QStringLiteral("PC1"), 0);
  machines.S.WriteDouble(kMonday);
  machines.S.WriteWideString(QStringLiteral("WORKGROUP"));
  EXPECT_TRUE(FAILED(sink->OnNewResults(7, RunRecord(41, 2), machines.Value())));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM task_execution_results_cache"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM task_execution_result_details_cache"), (std::vector<std::string>{"0"}));
  EXPECT_TRUE(listener.Told.empty());
  EXPECT_EQ(TExecutionResultCachedDBProvider::MaxCachedServerID(cache), 0);
  // The whole run later goes in.
  EXPECT_EQ(sink->OnNewResults(7, RunRecord(41, 2),
                               TMachines().Add(QStringLiteral("PC1"), 0).Add(QStringLiteral("PC2"), 0).Value()),
            S_OK);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM task_execution_result_details_cache"), (std::vector<std::string>{"2"}));
}

TEST_F(ExecutionResults, ARunRecordCutShortFailsTheCall) {
  ComPtr<TExecutionResultsSink> sink(NewInterfacedObject<TExecutionResultsSink>(&manager));
  TOleSerializationStream cut;
  cut.WriteInteger(41);
  QVariant results;
  cut.SaveToVariant(results);
  EXPECT_TRUE(FAILED(sink->OnNewResults(7, results, QVariant())));
  EXPECT_TRUE(FAILED(sink->OnNewResults(7, QVariant(), QVariant())));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM task_execution_results_cache"), (std::vector<std::string>{"0"}));
  EXPECT_TRUE(listener.Told.empty());
}

TEST_F(ExecutionResults, DeletingRemovesTheRunsOnTheServerAndInTheCache) {
  manager.NewResults(7, RunRecord(41, 1), TMachines().Add(QStringLiteral("PC1"), 0).Value());
  manager.NewResults(7, RunRecord(42, 1), TMachines().Add(QStringLiteral("PC1"), 0).Value());
  manager.NewResults(8, RunRecord(43, 1), TMachines().Add(QStringLiteral("PC9"), 0).Value());
  listener.Told.clear();

  manager.Fail = true;
  manager.DeleteResults(7, {41, 42});
  EXPECT_EQ(manager.Reports, (std::vector<std::string>{"Delete Execution Results"}));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM task_execution_results_cache"), (std::vector<std::string>{"3"}));
  EXPECT_TRUE(listener.Told.empty());

  manager.Fail = false;
  manager.DeleteResults(7, {});
  EXPECT_TRUE(manager.Deleted.empty());
  manager.DeleteResults(7, {41, 42});
  EXPECT_EQ(manager.Deleted, (std::vector<std::vector<int>>{{41, 42}}));
  EXPECT_EQ(Rows("SELECT ServerID FROM task_execution_results_cache"), (std::vector<std::string>{"43"}));
  EXPECT_EQ(Rows("SELECT ServerResultID, MachineName FROM task_execution_result_details_cache"),
            (std::vector<std::string>{"43|PC9"}));
  EXPECT_EQ(listener.Told, (std::vector<std::string>{"deleted 7 41 42"}));
}

TEST_F(ExecutionResults, TheSummaryGivesTheCountAndTheLatestRun) {
  TTaskResultsSummary none = manager.GetTaskResultsSummary(7);
  EXPECT_EQ(none.Count, 0);
  EXPECT_EQ(none.LastStartDate, 0);
  EXPECT_EQ(none.MachinesCount + none.ErrorsCount + none.WarningsCount + none.CancelCount, 0);
  // Announced out of order: the latest start counts, not the latest id.
  manager.NewResults(7, RunRecord(42, 5, 1, 2, 1, kMonday + 1), QVariant());
  manager.NewResults(7, RunRecord(41, 3, 0, 0, 0, kMonday), QVariant());
  const TTaskResultsSummary summary = manager.GetTaskResultsSummary(7);
  EXPECT_EQ(summary.Count, 2);
  EXPECT_NEAR(summary.LastStartDate, kMonday + 1, 1e-6);
  EXPECT_EQ(summary.MachinesCount, 5);
  EXPECT_EQ(summary.ErrorsCount, 1);
  EXPECT_EQ(summary.WarningsCount, 2);
  EXPECT_EQ(summary.CancelCount, 1);
}

}  // namespace

namespace {

// The display controller on the test's cache.
class TTestDisplayController : public TExecutionResultsDisplayController {
 public:
  explicit TTestDisplayController(db::TDBDatabase& Database) : FDatabase(Database) {}

 protected:
  db::TDBDatabase& Database() override { return FDatabase; }

 private:
  db::TDBDatabase& FDatabase;
};

class TView : public TInterface, public IExecutionResultsView {
 public:
  TINTERFACE_IMPLEMENTS(IExecutionResultsView)
  void SetDataSet(const TResultRows* Value) override { Rows = Value; }
  void DisplayedEventChanged(const TDisplayedEventData* Data) override {
    Captions.push_back(Data ? Data->Caption.toStdString() : std::string("(none)"));
  }
  void ResultsRefreshed() override { ++Refreshed; }
  std::vector<std::string> Machines() const {
    std::vector<std::string> result;
    if (Rows)
      for (const QSqlRecord& row : *Rows)
        result.push_back(row.value(QStringLiteral("ServerID")).toString().toStdString() + " " +
                         row.value(QStringLiteral("MachineName")).toString().toStdString());
    std::sort(result.begin(), result.end());
    return result;
  }
  const TResultRows* Rows = nullptr;
  std::vector<std::string> Captions;
  int Refreshed = 0;
};

class ResultsDisplay : public ExecutionResults {
 protected:
  void SetUp() override {
    ExecutionResults::SetUp();
    manager.NewResults(7, RunRecord(41, 2, 0, 0, 0, kMonday),
                       TMachines().Add(QStringLiteral("PC1"), 0).Add(QStringLiteral("PC2"), 0).Value());
    manager.NewResults(7, RunRecord(42, 1, 1, 0, 0, kMonday + 1),
                       TMachines().Add(QStringLiteral("PC1"), 2, QStringLiteral("Off.")).Value());
    manager.NewResults(8, RunRecord(43, 1), TMachines().Add(QStringLiteral("PC9"), 0).Value());
    controller.AddView(&view);
    manager.AddListener(&controller);
  }
  void TearDown() override {
    manager.RemoveListener(&controller);
    controller.RemoveView(&view);
  }
  void Show(int ServerID, const char* Caption) {
    TDisplayedEventData data;
    data.ServerID = ServerID;
    data.Caption = QString::fromLatin1(Caption);
    controller.SetDisplayedEvent(&data);
  }
  TTestDisplayController controller{cache};
  TView view;
};

TEST_F(ResultsDisplay, WithoutATaskNothingIsOpen) {
  EXPECT_EQ(view.Rows, &controller.GetRows());
  controller.Refresh();
  EXPECT_FALSE(controller.IsOpen());
  EXPECT_TRUE(view.Machines().empty());
  EXPECT_EQ(view.Refreshed, 1);
  EXPECT_EQ(controller.GetDisplayedTaskID(), -1);
}

TEST_F(ResultsDisplay, TheLastRunOrAllRunsOfTheShownTask) {
  Show(7, "Lock");
  EXPECT_EQ(view.Captions, (std::vector<std::string>{"Lock"}));
  EXPECT_TRUE(controller.IsOpen());
  EXPECT_EQ(view.Machines(), (std::vector<std::string>{"42 PC1"}));
  EXPECT_TRUE(controller.GetResultsQueryText().endsWith(
      QStringLiteral("er.ServerTaskID=:ServerTaskID  AND er.ServerID=:ServerID ")));
  controller.SetShowAllResults(true);
  EXPECT_EQ(view.Machines(), (std::vector<std::string>{"41 PC1", "41 PC2", "42 PC1"}));
  // A task that never ran shows nothing in either form.
  Show(9, "Never");
  EXPECT_TRUE(view.Machines().empty());
  controller.SetShowAllResults(false);
  EXPECT_TRUE(view.Machines().empty());
  controller.SetDisplayedEvent(nullptr);
  EXPECT_EQ(view.Captions.back(), "(none)");
  EXPECT_FALSE(controller.IsOpen());
}

TEST_F(ResultsDisplay, OnlyTheShownTasksChangesRefresh) {
  Show(7, "Lock");
  const int before = view.Refreshed;
  manager.NewResults(8, RunRecord(44, 1), TMachines().Add(QStringLiteral("PC9"), 0).Value());
  EXPECT_EQ(view.Refreshed, before);
  manager.NewResults(7, RunRecord(45, 1, 0, 0, 0, kMonday + 2), TMachines().Add(QStringLiteral("PC3"), 0).Value());
  EXPECT_EQ(view.Refreshed, before + 1);
  EXPECT_EQ(view.Machines(), (std::vector<std::string>{"45 PC3"}));
  manager.DeleteResults(7, {45});
  EXPECT_EQ(view.Refreshed, before + 2);
  EXPECT_EQ(view.Machines(), (std::vector<std::string>{"42 PC1"}));
}

}  // namespace

namespace {

// The form and the link are written to the settings file at once, and the
// next controller reads them back.
TEST(ResultsDisplaySettings, TheFormAndTheLinkAreStoredAtOnce) {
  StartProcess();
  test::ScopedMachineRoot machine;
  TDusklaneApplication* app = CreateApplication<TDusklaneApplication>();
  ASSERT_TRUE(app->Initialize());
  test::TempFolder folder;
  db::TDBDatabase cache(QStringLiteral("ResultsDisplaySettings"));
  cache.SetDirectory(QString::fromStdString(folder.path().string()));
  TExecutionResultCachedDBProvider().CreateTables(cache);
  // The settings file's text (UTF-16LE).
  auto fileText = [&] {
    const std::string bytes = test::ReadFile(HostPath(app->UserDataFolder) / "ClientAppRegistry.xml");
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
  };
  {
    TTestDisplayController controller(cache);
    EXPECT_FALSE(controller.GetShowAllResults());
    EXPECT_TRUE(controller.GetLinkWithScheduler());
    controller.SetShowAllResults(true);
    std::int32_t format = -1;
    ASSERT_EQ(app->Settings->ReadInteger(ResultsViewSettingsKey, QStringLiteral("DisplayFormat"), format), rrrRead);
    EXPECT_EQ(format, 0);
    EXPECT_TRUE(fileText().contains(QStringLiteral("DisplayFormat")));
    controller.SetLinkWithScheduler(false);
    EXPECT_TRUE(fileText().contains(QStringLiteral("LinkWithScheduler")));
  }
  TTestDisplayController again(cache);
  EXPECT_TRUE(again.GetShowAllResults());
  EXPECT_FALSE(again.GetLinkWithScheduler());
  FreeApplication();
}

}  // namespace
