// bench_results: the client's heavy steps with server results and server
// progress, each figure printed with its goal. Exits 1 when a row or
// monitor count is wrong or a goal is missed.
//   1. ms to cache one announced run of 10,000 machines into a fresh cache;
//   2. ms from a refresh of the results pane's controller to its grouped
//      all-runs grid, for a task of 50 runs of 2,000 machines each;
//   3. mean ms per progress update, after 1,000 added monitors, over 100
//      updates that each modify all of them.
#include <QAbstractItemModel>
#include <QElapsedTimer>

#include <cstdio>

#include "SinkTestProcess.h"
#include "TClientExecutionResultsManager_Unit.h"
#include "TClientProgressManager_Unit.h"
#include "TExecutionResultCachedDBProvider_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TProgressVisualizerSink_Unit.h"
#include "TServerProgressMonitor_Unit.h"
#include "TTaskExecutionResults_Frame.h"
#include "TestFolders.h"
#include "db/DBEngine.h"
#include "widgets/Grid.h"

namespace {

// Packs a finished stream into the QVariant form that the sinks take.
QVariant ValueOf(const TOleSerializationStream& Stream) {
  QVariant value;
  Stream.SaveToVariant(value);
  return value;
}

// Prints one aligned row and returns true when the figure is within its goal.
bool Report(const char* Figure, double Value, double Goal) {
  const bool met = Value <= Goal;
  std::printf("%-70s %10.2f ms  (goal <= %.0f ms) %s\n", Figure, Value, Goal, met ? "ok" : "MISSED");
  return met;
}

// The run record and the machine records of one announced run.
void RunStreams(int ID, double Start, int Machines, QVariant& Results, QVariant& Details) {
  TOleSerializationStream run;
  run.WriteInteger(ID);
  run.WriteDouble(Start);
  run.WriteInteger(9);
  run.WriteInteger(1);
  run.WriteInteger(Machines);
  run.WriteInteger(0);
  run.WriteInteger(0);
  run.WriteInteger(0);
  TOleSerializationStream details;
  for (int i = 0; i < Machines; ++i) {
    details.WriteDouble(Start + 0.01);
    details.WriteWideString(i % 2 ? QStringLiteral("WORKGROUP") : QStringLiteral("OFFICE"));
    details.WriteWideString(QStringLiteral("PC%1").arg(i));
    details.WriteInteger(i % 7 ? 0 : 2);
    details.WriteWideString(i % 7 ? QString() : QStringLiteral("The machine is off."));
  }
  Results = ValueOf(run);
  Details = ValueOf(details);
}

bool CacheRun(int Machines) {
  // A fresh folder and cache per call, so the figure is for an empty cache; creating the tables
  // happens before the timer starts.
  test::TempFolder folder("bench-results");
  db::TDBDatabase cache(QStringLiteral("BenchResults"));
  cache.SetDirectory(QString::fromStdString(folder.path().string()));
  TExecutionResultCachedDBProvider().CreateTables(cache);
  QVariant results, machines;
  RunStreams(1, 46000.5, Machines, results, machines);
  TExecutionResultInfo info;
  QElapsedTimer timer;
  timer.start();
  TClientExecutionResultsManager::CacheResult(cache, 3, results, machines, info);
  const double ms = timer.nsecsElapsed() / 1e6;
  const int rows =
      cache.SelectValue(QStringLiteral("SELECT COUNT(*) FROM task_execution_result_details_cache")).toInt();
  // A fast cache that drops rows must fail, not report a good figure.
  if (rows != Machines) {
    std::printf("the cache holds %d machine rows, not %d\n", rows, Machines);
    return false;
  }
  return Report("cache one announced run of 10,000 machines into a fresh cache", ms, 500);
}

// The display controller on the bench's cache.
class TBenchDisplayController : public TExecutionResultsDisplayController {
 public:
  explicit TBenchDisplayController(db::TDBDatabase& Database) : FDatabase(Database) {}

 protected:
  db::TDBDatabase& Database() override { return FDatabase; }

 private:
  db::TDBDatabase& FDatabase;
};

bool RefreshAllRuns(int Runs, int Machines) {
  test::TempFolder folder("bench-results-grid");
  db::TDBDatabase cache(QStringLiteral("BenchResultsGrid"));
  cache.SetDirectory(QString::fromStdString(folder.path().string()));
  TExecutionResultCachedDBProvider().CreateTables(cache);
  constexpr int Task = 7;
  for (int run = 1; run <= Runs; ++run) {
    QVariant results, machines;
    RunStreams(run, 46000.5 + run, Machines, results, machines);
    TExecutionResultInfo info;
    if (!TClientExecutionResultsManager::CacheResult(cache, Task, results, machines, info)) {
      std::printf("run %d was not cached\n", run);
      return false;
    }
  }
  // Another task's run, which the grid must not show.
  {
    QVariant results, machines;
    RunStreams(Runs + 1, 46000.5, 10, results, machines);
    TExecutionResultInfo info;
    TClientExecutionResultsManager::CacheResult(cache, Task + 1, results, machines, info);
  }
  TBenchDisplayController controller(cache);
  TTaskExecutionResultsFrame frame(nullptr, &controller, nullptr);
  frame.resize(900, 600);
  frame.show();
  controller.SetShowAllResults(true);
  TDisplayedEventData event;
  event.ServerID = Task;
  event.Caption = QStringLiteral("Lock");
  controller.SetDisplayedEvent(&event);
  // Showing the frame and handling its first events before the timer starts keeps the first layout
  // out of the figure.
  QCoreApplication::processEvents();

  QElapsedTimer timer;
  timer.start();
  controller.Refresh();
  TcxGridTableView* view = frame.ActiveView();
  const int groups = view->Model()->rowCount();
  QCoreApplication::processEvents();
  // The figure covers Refresh, reading the groups and the events it queued.
  const double ms = timer.nsecsElapsed() / 1e6;

  if (view != frame.AllResultsView()) {
    std::printf("the pane does not show all runs\n");
    return false;
  }
  int rows = 0;
  // Sums the records under each group row, so records left outside a run group make the totals
  // differ.
  for (int i = 0; i < groups; ++i) {
    const QModelIndex group = view->Model()->index(i, 0);
    if (view->IsGroupRow(group)) rows += static_cast<int>(view->GroupRecords(group).size());
  }
  if (view->RecordCount() != Runs * Machines || groups != Runs || rows != Runs * Machines) {
    std::printf("the grid holds %d records in %d run groups (%d under them), not %d in %d\n", view->RecordCount(),
                groups, rows, Runs * Machines, Runs);
    return false;
  }
  return Report("refresh to a grouped all-runs grid of 50 runs x 2,000 machines", ms, 1500);
}

bool UpdateMonitors(int Monitors, int Calls) {
  TProgressManager::CreateProgressManager();
  ComPtr<sinktest::TFakeVisualizer> server(NewInterfacedObject<sinktest::TFakeVisualizer>());
  ComPtr<TProgressVisualizerSink> sink(NewInterfacedObject<TProgressVisualizerSink>());
  bool ok = SUCCEEDED(sink->Connect(1, static_cast<ISrvProgressVisualizer*>(server.Get())));
  if (ok) sink->Initialize();
  TOleSerializationStream added;
  for (int i = 1; i <= Monitors; ++i) {
    added.WriteInteger(i);
    // A hundred operations, each with nine steps below it.
    const int operation = i - (i - 1) % 10;
    added.WriteInteger(i == operation ? -1 : operation);
    added.WriteInteger(0);
    added.WriteWideString(QStringLiteral("Operation %1").arg(i));
    added.WriteWideString(QStringLiteral("Waiting..."));
  }
  ok = ok && SUCCEEDED(sink->UpdatePrMonitors(ValueOf(added), QVariant(), QVariant()));
  if (ok && static_cast<int>(sink->GetMonitors().size()) != Monitors) {
    std::printf("the sink holds %zu monitors, not %d\n", sink->GetMonitors().size(), Monitors);
    ok = false;
  }
  // All updates are built before the timer starts, so only UpdatePrMonitors is measured.
  std::vector<QVariant> updates;
  for (int call = 0; call < Calls; ++call) {
    TOleSerializationStream modified;
    for (int i = 1; i <= Monitors; ++i) {
      modified.WriteInteger(i);
      modified.WriteInteger(call);
      modified.WriteWideString(QStringLiteral("Step #%1").arg(call));
    }
    updates.push_back(ValueOf(modified));
  }
  QElapsedTimer timer;
  timer.start();
  // Once a call fails, the short circuit skips the rest, and the run ends as a failure below.
  for (const QVariant& update : updates) ok = ok && SUCCEEDED(sink->UpdatePrMonitors(QVariant(), update, QVariant()));
  const double mean = timer.nsecsElapsed() / 1e6 / Calls;
  // The last update wrote Calls - 1, which is 99 for 100 calls, so the last monitor must report
  // it.
  if (ok && sink->FindMonitor(Monitors)->GetPercent() != Calls - 1) {
    std::printf("the last update did not arrive\n");
    ok = false;
  }
  // The sink is finalized, disconnected and released before the progress manager it was used with
  // is freed.
  sink->Finalize();
  sink->Disconnect(true);
  sink.Reset();
  TProgressManager::FreeProgressManager();
  if (!ok) {
    std::printf("the progress updates failed\n");
    return false;
  }
  return Report("mean progress update modifying all of 1,000 monitors (100 updates)", mean, 10);
}

}  // namespace

int main() {
  // Defaults to the offscreen platform when none is set, so the bench runs without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  sinktest::StartProcess();
  bool ok = CacheRun(10000);
  // The call comes before "&& ok", so every bench runs and prints its row even after an earlier
  // failure.
  ok = RefreshAllRuns(50, 2000) && ok;
  ok = UpdateMonitors(1000, 100) && ok;
  return ok ? 0 : 1;
}
