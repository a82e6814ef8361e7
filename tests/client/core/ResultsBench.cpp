// bench_results: the client's heavy steps with server results and server
// progress, each figure printed with its goal. Exits 1 when a row or
// monitor count is wrong or a goal is missed.
//   1. ms to cache one announced run of 10,000 machines into a fresh cache;
//   2. mean ms per progress update, after 1,000 added monitors, over 100
//      updates that each modify all of them.
#include <QElapsedTimer>

#include <cstdio>

#include "SinkTestProcess.h"
#include "TClientExecutionResultsManager_Unit.h"
#include "TClientProgressManager_Unit.h"
#include "TExecutionResultCachedDBProvider_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TProgressVisualizerSink_Unit.h"
#include "TServerProgressMonitor_Unit.h"
#include "TestFolders.h"
#include "db/DBEngine.h"

namespace {

QVariant ValueOf(const TOleSerializationStream& Stream) {
  QVariant value;
  Stream.SaveToVariant(value);
  return value;
}

bool Report(const char* Figure, double Value, double Goal) {
  const bool met = Value <= Goal;
  std::printf("%-70s %10.2f ms  (goal <= %.0f ms) %s\n", Figure, Value, Goal, met ? "ok" : "MISSED");
  return met;
}

bool CacheRun(int Machines) {
  test::TempFolder folder("bench-results");
  db::TDBDatabase cache(QStringLiteral("BenchResults"));
  cache.SetDirectory(QString::fromStdString(folder.path().string()));
  TExecutionResultCachedDBProvider().CreateTables(cache);
  TOleSerializationStream run;
  run.WriteInteger(1);
  run.WriteDouble(46000.5);
  run.WriteInteger(9);
  run.WriteInteger(1);
  run.WriteInteger(Machines);
  run.WriteInteger(0);
  run.WriteInteger(0);
  run.WriteInteger(0);
  TOleSerializationStream details;
  for (int i = 0; i < Machines; ++i) {
    details.WriteDouble(46000.51);
    details.WriteWideString(QStringLiteral("WORKGROUP"));
    details.WriteWideString(QStringLiteral("PC%1").arg(i));
    details.WriteInteger(i % 7 ? 0 : 2);
    details.WriteWideString(i % 7 ? QString() : QStringLiteral("The machine is off."));
  }
  const QVariant results = ValueOf(run), machines = ValueOf(details);
  TExecutionResultInfo info;
  QElapsedTimer timer;
  timer.start();
  TClientExecutionResultsManager::CacheResult(cache, 3, results, machines, info);
  const double ms = timer.nsecsElapsed() / 1e6;
  const int rows =
      cache.SelectValue(QStringLiteral("SELECT COUNT(*) FROM task_execution_result_details_cache")).toInt();
  if (rows != Machines) {
    std::printf("the cache holds %d machine rows, not %d\n", rows, Machines);
    return false;
  }
  return Report("cache one announced run of 10,000 machines into a fresh cache", ms, 500);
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
  for (const QVariant& update : updates) ok = ok && SUCCEEDED(sink->UpdatePrMonitors(QVariant(), update, QVariant()));
  const double mean = timer.nsecsElapsed() / 1e6 / Calls;
  if (ok && sink->FindMonitor(Monitors)->GetPercent() != Calls - 1) {
    std::printf("the last update did not arrive\n");
    ok = false;
  }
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
  sinktest::StartProcess();
  bool ok = CacheRun(10000);
  ok = UpdateMonitors(1000, 100) && ok;
  std::printf("not measured here: Refresh to a grouped all-runs grid (the results view is not built yet)\n");
  return ok ? 0 : 1;
}
