// The results manager on a result cache of its own: runs the server
// announces cached whole or not at all, once, deleted on the server and in
// the cache, and a task's summary.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QAbstractButton>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <QDateTime>

#include <algorithm>
#include <functional>

#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "ResultRunRecord.h"
#include "SinkTestProcess.h"
#include "TCOMClient_Unit.h"
#include "FileUtils_Unit.h"
#include "TApplicationRegistry_Unit.h"
#include "TClientExecutionResultsManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TExecutionResultsDisplayController_Unit.h"
#include "TExecutionResultCachedDBProvider_Unit.h"
#include "TShutdownResultsPanel_Unit.h"
#include "TStatusPanel_Unit.h"
#include "Images_DataModule.h"
#include "TTaskExecutionResults_Frame.h"
#include "TInterface_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TestFolders.h"
#include "com/ComErrors.h"
#include "com/ComRuntime.h"
#include "db/DBEngine.h"
#include "widgets/Grid.h"
#include "widgets/ImageList.h"

namespace {

using sinktest::StartProcess;

constexpr double kMonday = 46000.5;  // an OLE date

// A run as the server announces it.
QVariant RunRecord(int ID, int Machines, int Errors = 0, int Warnings = 0, int Cancel = 0, double Start = kMonday) {
  return clienttest::RunRecord(ID, Start, Machines, Errors, Warnings, Cancel);
}

// Its machines.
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
  void CallDeleteResults(const QVariant& IDs, std::optional<quint64>&) override {
    if (Fail) throw EOleSysError(QStringLiteral("refused"), static_cast<HRESULT>(0x80040301), -1);
    TOleSerializationStream s;
    s.LoadFromVariant(IDs);
    std::vector<int> ids;
    while (s.GetPosition() < s.GetSize()) ids.push_back(s.ReadInteger());
    Deleted.push_back(ids);
  }
  void ReportServerCallError(const QString& Operation, std::exception_ptr, std::optional<quint64>) override {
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

namespace {

// The results pane on the test's cache; the deletion question is answered
// by the test, and the cache counts as open.
class TTestResultsFrame : public TTaskExecutionResultsFrame {
 public:
  using TTaskExecutionResultsFrame::TTaskExecutionResultsFrame;
  bool Answer = false;
  int Asked = 0;

 protected:
  bool ConfirmDeletion() override {
    ++Asked;
    return Answer;
  }
  bool IsCacheOpen() const override { return true; }
};

class ResultsPane : public ExecutionResults {
 protected:
  void SetUp() override {
    ExecutionResults::SetUp();
    // Run 41: both machines fine; run 42 a day later: one off (no text), one
    // with a text of its own, one fine.
    manager.NewResults(7, RunRecord(41, 2, 0, 0, 0, kMonday),
                       TMachines().Add(QStringLiteral("PC1"), 0).Add(QStringLiteral("PC2"), 0).Value());
    manager.NewResults(7, RunRecord(42, 3, 1, 1, 0, kMonday + 1),
                       TMachines()
                           .Add(QStringLiteral("PC1"), 2)
                           .Add(QStringLiteral("PC2"), 1, QStringLiteral("<b>Busy</b>"))
                           .Add(QStringLiteral("PC3"), 0)
                           .Value());
    manager.NewResults(8, RunRecord(43, 1), TMachines().Add(QStringLiteral("PC9"), 0).Value());
    manager.AddListener(&controller);
  }
  void TearDown() override {
    frame.reset();
    manager.RemoveListener(&controller);
  }
  void Show(int ServerID, const QString& Caption) {
    TDisplayedEventData data;
    data.ServerID = ServerID;
    data.Caption = Caption;
    controller.SetDisplayedEvent(&data);
  }
  // The display texts of the active view's top rows (its run groups).
  QStringList TopRows() const {
    QStringList rows;
    QAbstractItemModel* model = frame->ActiveView()->Model();
    for (int i = 0; i < model->rowCount(); ++i) rows << model->index(i, 0).data().toString();
    return rows;
  }
  // "machine: description" of every data row under the active view's groups.
  QStringList MachineRows() const {
    QStringList rows;
    TcxGridTableView* view = frame->ActiveView();
    QAbstractItemModel* model = view->Model();
    const int machine = view->ColumnByName(view == frame->AllResultsView() ? QStringLiteral("clmnMachineName_All")
                                                                           : QStringLiteral("clmnMachineName"))
                            ->Index();
    const int description = view->ColumnByName(view == frame->AllResultsView()
                                                   ? QStringLiteral("clmnStatusDescription_All")
                                                   : QStringLiteral("clmnStatusDescription"))
                                ->Index();
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
      for (int i = 0; i < model->rowCount(parent); ++i) {
        const QModelIndex row = model->index(i, 0, parent);
        if (view->IsGroupRow(row))
          walk(row);
        else
          rows << model->index(i, machine, parent).data().toString() + ": " +
                      model->index(i, description, parent).data().toString();
      }
    };
    walk(QModelIndex());
    return rows;
  }
  void SelectTopRows(const std::vector<int>& Rows) {
    TcxGridTableView* view = frame->ActiveView();
    QItemSelectionModel* selection = view->TreeView()->selectionModel();
    selection->clearSelection();
    for (int row : Rows)
      selection->select(view->Model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    frame->UpdateActions();
  }
  QString RunDate(double Start) const {
    return QDateTime::fromString(db::OleDateToTimestamp(Start), Qt::ISODateWithMs)
        .toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
  }

  // Pane in Window below a line edit (the control before it in the Tab
  // order), shown at 900 by 500 and active; the line edit.
  QLineEdit* ShowInWindow(QWidget& Window, QWidget* Pane) {
    auto* layout = new QVBoxLayout(&Window);
    auto* before = new QLineEdit(&Window);
    before->setObjectName(QStringLiteral("before"));
    layout->addWidget(before);
    Pane->setParent(&Window);
    layout->addWidget(Pane, 1);
    Window.resize(900, 500);
    Window.show();
    Window.activateWindow();
    return QTest::qWaitForWindowActive(&Window) ? before : nullptr;
  }

  TTestDisplayController controller{cache};
  std::unique_ptr<TTestResultsFrame> frame{std::make_unique<TTestResultsFrame>(nullptr, &controller, &manager)};
};

// The program makes its pictures after its main window: the status
// columns show the run's pictures all the same, not their descriptions.
TEST_F(ResultsPane, TheStatusColumnsShowPicturesMadeAfterThePane) {
  FreeImagesDM();
  frame = std::make_unique<TTestResultsFrame>(nullptr, &controller, &manager);
  CreateImagesDM();
  frame->show();
  Show(7, QStringLiteral("Lock"));
  for (QAction* which : {frame->ShowLastResultsAction(), frame->ShowAllResultsAction()}) {
    which->trigger();
    TcxGridTableView* view = frame->ActiveView();
    view->FullExpand();
    const int status = view->ColumnByName(view == frame->AllResultsView() ? QStringLiteral("clmnStatus_All")
                                                                          : QStringLiteral("clmnStatus"))
                           ->Index();
    QAbstractItemModel* model = view->Model();
    int pictures = 0, rows = 0;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
      for (int i = 0; i < model->rowCount(parent); ++i) {
        const QModelIndex row = model->index(i, 0, parent);
        if (view->IsGroupRow(row)) {
          walk(row);
          continue;
        }
        ++rows;
        if (!model->index(i, status, parent).data(Qt::DecorationRole).value<QIcon>().isNull()) ++pictures;
      }
    };
    walk(QModelIndex());
    EXPECT_GT(rows, 0) << which->text().toStdString();
    EXPECT_EQ(pictures, rows) << which->text().toStdString();
  }
}

TEST_F(ResultsPane, WithoutATaskItShowsNothing) {
  EXPECT_EQ(frame->DescriptionLabel()->text(), QStringLiteral("No results available"));
  EXPECT_EQ(frame->ActiveView(), frame->LastResultsView());
  EXPECT_EQ(frame->ActiveView()->RecordCount(), 0);
  EXPECT_EQ(frame->ActiveView()->EmptyText(), QStringLiteral("There are no results to display"));
  EXPECT_FALSE(frame->DeleteResultAction()->isEnabled());
  EXPECT_TRUE(frame->ShowLastResultsAction()->isChecked());
  EXPECT_TRUE(frame->LinkWithSchedulerAction()->isChecked());
}

TEST_F(ResultsPane, TheLastRunIsOneCollapsedGroupWithEachMachinesDescription) {
  Show(7, QStringLiteral("Lock <i>all</i>"));
  // The caption is the server's text, shown as it is.
  EXPECT_EQ(frame->DescriptionLabel()->text(), QStringLiteral("Execution results for 'Lock <i>all</i>' task"));
  EXPECT_EQ(frame->DescriptionLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(TopRows(), QStringList{RunDate(kMonday + 1) +
                                   " - Processed: 3 items (Successful: 1, Warnings: 1, Errors: 1, Cancel: 0)"});
  TcxGridTableView* view = frame->ActiveView();
  const QModelIndex first = view->Model()->index(0, 0);
  EXPECT_FALSE(view->TreeView()->isExpanded(first));
  EXPECT_EQ(view->FocusedRow(), first);
  EXPECT_TRUE(view->TreeView()->selectionModel()->isRowSelected(0, QModelIndex()));
  // The status 2 without text reads "<Unknown>"; markup stays text.
  EXPECT_EQ(MachineRows(), (QStringList{"PC1: <Unknown>", "PC2: <b>Busy</b>",
                                        "PC3: The operation was completed successfully."}));
  // The run's group row selected: its run can be deleted.
  EXPECT_TRUE(frame->DeleteResultAction()->isEnabled());

  // The memo follows the focused machine row.
  view->FullExpand();
  const QModelIndex group = view->Model()->index(0, 0, first);
  view->SetFocusedRow(view->Model()->index(0, 0, group));
  EXPECT_EQ(frame->DetailsMemo()->toPlainText(), QStringLiteral("<Unknown>"));
}

TEST_F(ResultsPane, AllRunsAreGroupedNewestFirstAndDeletedAfterOneQuestion) {
  Show(7, QStringLiteral("Lock"));
  frame->ShowAllResultsAction()->trigger();
  EXPECT_TRUE(controller.GetShowAllResults());
  EXPECT_EQ(frame->ActiveView(), frame->AllResultsView());
  EXPECT_EQ(TopRows(), (QStringList{
                           RunDate(kMonday + 1) + " - Processed: 3 items (Successful: 1, Warnings: 1, Errors: 1, Cancel: 0)",
                           RunDate(kMonday) + " - Processed: 2 items (Successful: 2, Warnings: 0, Errors: 0, Cancel: 0)"}));

  // Only machine rows selected: nothing to delete.
  TcxGridTableView* view = frame->ActiveView();
  view->FullExpand();
  const QModelIndex group = view->Model()->index(0, 0, view->Model()->index(0, 0));
  QItemSelectionModel* selection = view->TreeView()->selectionModel();
  selection->select(view->Model()->index(0, 0, group), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  frame->UpdateActions();
  EXPECT_FALSE(frame->DeleteResultAction()->isEnabled());
  EXPECT_TRUE(frame->SelectedRunIDs().empty());
  // Nor with a machine group's row: only a run's group row is a run.
  selection->select(group, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  frame->UpdateActions();
  EXPECT_FALSE(frame->DeleteResultAction()->isEnabled());

  // Both runs: one question; No changes nothing, Yes deletes both.
  SelectTopRows({0, 1});
  EXPECT_TRUE(frame->DeleteResultAction()->isEnabled());
  EXPECT_EQ(frame->SelectedRunIDs(), (std::vector<int>{42, 41}));
  frame->DeleteResultAction()->trigger();
  EXPECT_EQ(frame->Asked, 1);
  EXPECT_TRUE(manager.Deleted.empty());
  EXPECT_EQ(TopRows().size(), 2);
  frame->Answer = true;
  frame->DeleteResultAction()->trigger();
  EXPECT_EQ(frame->Asked, 2);
  EXPECT_EQ(manager.Deleted, (std::vector<std::vector<int>>{{42, 41}}));
  EXPECT_EQ(Rows("SELECT ServerID FROM task_execution_results_cache"), (std::vector<std::string>{"43"}));
  EXPECT_TRUE(TopRows().isEmpty());
  EXPECT_FALSE(frame->DeleteResultAction()->isEnabled());

  // Back to the last run: the other view shows.
  frame->ShowLastResultsAction()->trigger();
  EXPECT_FALSE(controller.GetShowAllResults());
  EXPECT_EQ(frame->ActiveView(), frame->LastResultsView());
}

TEST_F(ResultsPane, ANewRunOfAnotherTaskLeavesTheViewAlone) {
  Show(7, QStringLiteral("Lock"));
  const QStringList before = TopRows();
  manager.NewResults(8, RunRecord(44, 1, 0, 0, 0, kMonday + 5), TMachines().Add(QStringLiteral("PC9"), 0).Value());
  EXPECT_EQ(TopRows(), before);
  manager.NewResults(7, RunRecord(45, 1, 0, 0, 1, kMonday + 5), TMachines().Add(QStringLiteral("PC4"), 3).Value());
  EXPECT_EQ(TopRows(), QStringList{RunDate(kMonday + 5) +
                                   " - Processed: 1 item (Successful: 0, Warnings: 0, Errors: 0, Cancel: 1)"});
}

TEST_F(ResultsPane, LinkingWithoutAScheduleShowsNoTask) {
  Show(7, QStringLiteral("Lock"));
  frame->LinkWithSchedulerAction()->trigger();  // off
  EXPECT_FALSE(controller.GetLinkWithScheduler());
  EXPECT_EQ(controller.GetDisplayedTaskID(), 7);
  frame->LinkWithSchedulerAction()->trigger();  // on, no schedule to follow
  EXPECT_EQ(controller.GetDisplayedTaskID(), -1);
  EXPECT_EQ(frame->DescriptionLabel()->text(), QStringLiteral("No results available"));
  // With a schedule that has exactly one selected event, that event shows.
  TDisplayedEventData selected;
  selected.ServerID = 8;
  selected.Caption = QStringLiteral("Sleep");
  frame->SetScheduleSelection([selected] { return std::vector<TDisplayedEventData>{selected}; });
  frame->LinkWithSchedulerAction()->trigger();
  frame->LinkWithSchedulerAction()->trigger();
  EXPECT_EQ(controller.GetDisplayedTaskID(), 8);
  frame->SetScheduleSelection([selected] { return std::vector<TDisplayedEventData>{selected, selected}; });
  frame->LinkWithSchedulerAction()->trigger();
  frame->LinkWithSchedulerAction()->trigger();
  EXPECT_EQ(controller.GetDisplayedTaskID(), -1);
}

// The pane as the console holds it, asking its real question.
class TAskingResultsFrame : public TTaskExecutionResultsFrame {
 public:
  using TTaskExecutionResultsFrame::TTaskExecutionResultsFrame;

 protected:
  bool IsCacheOpen() const override { return true; }
};

// The all-runs grid by keys alone: the focus comes by Tab, Down moves to the
// second run and selects it, and Del with Yes (reached by keys in the
// question) deletes that run, the one the highlight shows. (The cursor
// stood in the grid's hidden first column, Down moved only the focus frame
// and Del deleted the top run.)
TEST_F(ResultsPane, DownThenDelAndYesDeleteTheRunUnderTheCursor) {
  QWidget window;
  auto* pane = new TAskingResultsFrame(&window, &controller, &manager);
  QLineEdit* before = ShowInWindow(window, pane);
  ASSERT_NE(before, nullptr);
  Show(7, QStringLiteral("Lock"));
  pane->ShowAllResultsAction()->trigger();
  QTreeView* grid = pane->AllResultsView()->TreeView();
  before->setFocus();
  for (int i = 0; i < 20 && QApplication::focusWidget() != grid; ++i)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), grid);

  QTest::keyClick(grid, Qt::Key_Down);
  EXPECT_EQ(pane->SelectedRunIDs(), std::vector<int>{41});
  QString question;
  test::OnModal answer([&](QWidget* Box) {
    question = Box->property("messageText").toString();
    // Tab to Yes (No is the default), then Return on it: the keys go to the
    // box's focused control.
    auto focusedText = [Box] {
      auto* button = qobject_cast<QAbstractButton*>(Box->focusWidget());
      return button ? QString(button->text()).remove(QLatin1Char('&')) : QString();
    };
    for (int i = 0; i < 5 && Box->focusWidget() && focusedText() != QLatin1String("Yes"); ++i)
      QTest::keyClick(Box->focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focusedText().toStdString(), "Yes");
    if (Box->focusWidget()) QTest::keyClick(Box->focusWidget(), Qt::Key_Return);
    // A question that the keys did not answer (no focused button, or one
    // that did not take Return) fails the test once its bound has passed,
    // and is closed unanswered, so that Del comes back instead of waiting.
    if (!QTest::qWaitFor([Box] { return !Box->isVisible(); }, 5000)) {
      ADD_FAILURE() << "the keys left the question open";
      Box->close();
    }
  });
  QTest::keyClick(grid, Qt::Key_Delete);
  EXPECT_EQ(question, QStringLiteral("Are you sure you want to delete the selected results?"));
  EXPECT_EQ(manager.Deleted, (std::vector<std::vector<int>>{{41}}));
  EXPECT_EQ(Rows("SELECT ServerID FROM task_execution_results_cache ORDER BY ServerID"),
            (std::vector<std::string>{"42", "43"}));
  // The pane goes before its window, as the console frees it.
  delete pane;
}

// The name of a control the keys stop on: a bar button's by its command.
QString StopName(QWidget* Control) {
  if (auto* button = qobject_cast<QToolButton*>(Control); button && button->defaultAction())
    return button->defaultAction()->objectName();
  return Control ? Control->objectName() : QStringLiteral("(none)");
}

// Presses Key with Modifiers from From until the focus comes to Last (or
// stops moving); the names of the controls it stopped on before Last.
QStringList Walk(QWidget* From, QWidget* Last, Qt::KeyboardModifiers Modifiers = {}) {
  From->setFocus(Qt::OtherFocusReason);
  QStringList stops;
  for (int i = 0; i < 30; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Modifiers);
    QWidget* focus = QApplication::focusWidget();
    if (focus == Last || focus == From || !focus) break;
    stops << StopName(focus);
  }
  return stops;
}

// The header bar's buttons by keys alone: Tab stops on each shown one in
// the order they stand, from the control before the pane to its grid,
// Shift+Tab the other way; the disabled Delete (no run selected) is no
// stop. (Of the bar, only Configuration took the focus.)
TEST_F(ResultsPane, TabAndShiftTabStopOnEachButtonOfTheBar) {
  struct Case {
    const char* Name;
    int Task;  // shown, its last run selected; -1 for none
    QStringList Stops;
  };
  const Case cases[] = {
      {"a run selected", 7,
       {"aiLinkWithScheduler", "aiShowLastResults", "aiShowAllResults", "aiDeleteResult", "aiExpandAll",
        "aiCollapseAll", "tbConfigurationButton"}},
      {"nothing to delete", -1,
       {"aiLinkWithScheduler", "aiShowLastResults", "aiShowAllResults", "aiExpandAll", "aiCollapseAll",
        "tbConfigurationButton"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    QWidget window;
    auto* pane = new TAskingResultsFrame(&window, &controller, &manager);
    QLineEdit* before = ShowInWindow(window, pane);
    ASSERT_NE(before, nullptr);
    if (c.Task >= 0)
      Show(c.Task, QStringLiteral("Lock"));
    else
      controller.SetDisplayedEvent(nullptr);
    pane->UpdateActions();
    EXPECT_EQ(pane->DeleteResultAction()->isEnabled(), c.Task >= 0);
    QTreeView* grid = pane->LastResultsView()->TreeView();
    EXPECT_EQ(Walk(before, grid), c.Stops);
    EXPECT_EQ(QApplication::focusWidget(), grid);
    QStringList back = c.Stops;
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(Walk(grid, before, Qt::ShiftModifier), back);
    EXPECT_EQ(QApplication::focusWidget(), before);
    delete pane;
  }
}

// The focused button is pressed by Space, Return and Enter as by a click:
// "Show all results" shows every run, "Show last run results" the last,
// "Link with selection" turns off, Configuration drops its menu down.
TEST_F(ResultsPane, SpaceAndReturnPressTheFocusedButtonOfTheBar) {
  QWidget window;
  auto* pane = new TAskingResultsFrame(&window, &controller, &manager);
  QLineEdit* before = ShowInWindow(window, pane);
  ASSERT_NE(before, nullptr);
  Show(7, QStringLiteral("Lock"));
  // The menu Configuration drops down, closed by Esc once it shows (a
  // popup holds the key that opened it until it closes).
  QString dropped;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      dropped = popup->objectName();
      QTest::keyClick(popup, Qt::Key_Escape);
    }
  });
  closer.start(5);
  struct Case {
    const char* Button;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    std::function<bool()> Done;
  };
  const Case cases[] = {
      {"aiShowAllResults", Qt::Key_Space, {},
       [&] { return controller.GetShowAllResults() && pane->ActiveView() == pane->AllResultsView(); }},
      {"aiShowLastResults", Qt::Key_Return, {},
       [&] { return !controller.GetShowAllResults() && pane->ActiveView() == pane->LastResultsView(); }},
      {"aiShowAllResults", Qt::Key_Enter, Qt::KeypadModifier, [&] { return controller.GetShowAllResults(); }},
      {"aiLinkWithScheduler", Qt::Key_Return, {}, [&] { return !controller.GetLinkWithScheduler(); }},
      {"tbConfigurationButton", Qt::Key_Return, {}, [&] { return dropped == QLatin1String("tbConfiguration"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Button) + " by " + QKeySequence(c.Key).toString().toStdString());
    ASSERT_FALSE(c.Done());
    before->setFocus(Qt::OtherFocusReason);
    for (int i = 0; i < 10 && StopName(QApplication::focusWidget()) != QLatin1String(c.Button); ++i)
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* button = QApplication::focusWidget();
    ASSERT_EQ(StopName(button).toStdString(), c.Button);
    QTest::keyClick(button, c.Key, c.Modifiers);
    EXPECT_TRUE(QTest::qWaitFor(c.Done, 5000));
    // The focus stays on the button. (Where a menu dropped down, the
    // offscreen platform gives the window back no focus once it closes, by
    // Space as by Return.)
    if (dropped.isEmpty()) {
      EXPECT_EQ(QApplication::focusWidget(), button);
    }
  }
  delete pane;
}

// In a pane too narrow for the bar, the overflow button at the bar's end
// is the last stop before the grid, and the buttons gone into it are none;
// Space drops its menu of them down.
TEST_F(ResultsPane, InANarrowPaneTheOverflowButtonIsTheBarsLastStop) {
  QWidget window;
  auto* pane = new TAskingResultsFrame(&window, &controller, &manager);
  QLineEdit* before = ShowInWindow(window, pane);
  ASSERT_NE(before, nullptr);
  Show(7, QStringLiteral("Lock"));
  window.resize(150, 400);
  auto* overflow = pane->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
  ASSERT_NE(overflow, nullptr);
  // (Enabled once a button has gone into it: Qt disables it while it would
  // hold only Configuration, which its menu cannot show.)
  ASSERT_TRUE(QTest::qWaitFor([overflow] { return overflow->isVisible() && overflow->isEnabled(); }, 5000));
  const QStringList stops = Walk(before, pane->LastResultsView()->TreeView());
  ASSERT_FALSE(stops.isEmpty());
  EXPECT_EQ(stops.last(), QStringLiteral("qt_toolbar_ext_button")) << stops.join(QLatin1Char(',')).toStdString();
  int gone = 0;
  for (QToolButton* button : overflow->parentWidget()->findChildren<QToolButton*>())
    if (!button->isVisible()) {
      ++gone;
      EXPECT_FALSE(stops.contains(StopName(button))) << StopName(button).toStdString();
    }
  EXPECT_GT(gone, 0) << "the bar fits";

  // Shift+Tab from the grid comes back to it; Space drops its menu down.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_EQ(QApplication::focusWidget(), overflow);
  QStringList listed;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      for (QAction* item : menu->actions())
        if (!item->isSeparator()) listed << item->objectName();
      QTest::keyClick(menu, Qt::Key_Escape);
    }
  });
  closer.start(5);
  QTest::keyClick(overflow, Qt::Key_Space);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !listed.isEmpty(); }, 5000));
  EXPECT_TRUE(listed.contains(QStringLiteral("aiCollapseAll"))) << listed.join(QLatin1Char(',')).toStdString();
  delete pane;
}

// The summary panel of a task's last run.
TEST(ResultsPanel, TheLastRunLineAndTheCountsFollowTheMachines) {
  StartProcess();
  TShutdownResultsPanel panel(nullptr, nullptr);
  panel.resize(500, TShutdownResultsPanel::PanelHeight);
  struct Case {
    int Machines, Errors, Warnings, Cancel;
    const char* Line;
    std::vector<std::string> Counts;
  };
  const Case cases[] = {
      {1, 0, 0, 0, "Last Results: processed 1 Machine ", {"Successful: 1", "Warnings: 0", "Errors: 0", "Cancel: 0"}},
      {7, 2, 1, 3, "Last Results: processed 7 Machines ", {"Successful: 1", "Warnings: 1", "Errors: 2", "Cancel: 3"}},
  };
  for (const Case& c : cases) {
    panel.ShowResults(-1, QStringLiteral("<b>Lock</b>"), c.Machines, c.Errors, c.Warnings, c.Cancel);
    EXPECT_EQ(panel.CaptionLabel()->text(), QStringLiteral("<b>Lock</b>"));
    EXPECT_EQ(panel.CaptionLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(panel.LastResultsLabel()->text().toStdString(), c.Line);
    EXPECT_FALSE(panel.LastResultsLabel()->isHidden());
    std::vector<std::string> counts;
    int previousEnd = -1;
    for (const auto& column : panel.Columns()) {
      ASSERT_EQ(column->Infos.size(), 1u);
      const TStatusPanelInfo& info = *column->Infos.front();
      counts.push_back((info.CaptionLabel()->text() + " " + info.ValueLabel()->text()).toStdString());
      // Columns side by side below the last-run line, left to right.
      EXPECT_GT(info.CaptionLabel()->x(), previousEnd);
      EXPECT_GT(info.CaptionLabel()->y(), panel.LastResultsLabel()->y());
      previousEnd = info.ValueLabel()->geometry().right();
    }
    EXPECT_EQ(counts, c.Counts);
    EXPECT_GE(panel.width(), TShutdownResultsPanel::MinimumWidth);
    EXPECT_EQ(panel.CaptionLabel()->x(), 8);
  }
  // No machines: no line, no counts, the width kept.
  const int width = panel.width();
  panel.ShowResults(-1, QStringLiteral("Never"), 0, 0, 0, 0);
  EXPECT_TRUE(panel.LastResultsLabel()->isHidden());
  EXPECT_TRUE(panel.Columns().empty());
  EXPECT_EQ(panel.width(), width);

  // With a picture the texts start right of it.
  TImageList images(24, 24);
  QImage picture(24, 24, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  images.Add(picture);
  TShutdownResultsPanel pictured(nullptr, &images);
  pictured.ShowResults(0, QStringLiteral("Lock"), 2, 0, 0, 0);
  EXPECT_FALSE(pictured.Image()->isHidden());
  EXPECT_EQ(pictured.CaptionLabel()->x(), 40);
  pictured.ShowResults(-1, QStringLiteral("Lock"), 2, 0, 0, 0);
  EXPECT_TRUE(pictured.Image()->isHidden());
  EXPECT_EQ(pictured.CaptionLabel()->x(), 8);
}

}  // namespace
