// Benchmark of the console's schedule copy: loads a server schedule of
// 12,000 records (10,000 patterns, 1,000 of them with a deleted and a
// changed occurrence) and empties it again, then removes the cached runs of
// 1,000 tasks from a cache of 100,000 runs with 500,000 machine rows. Not
// run by ctest; exits non-zero unless the copy holds every record with each
// exception linked to its own pattern, the clean-up leaves the other tasks'
// rows, and every goal holds.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>

#include <cstdio>
#include <memory>

#include "BenchPatterns.h"
#include "ClientSchedulePayloads_Unit.h"
#include "TClientScheduleManager_Unit.h"
#include "TDeleteClientTaskRelatedDataCommand_Unit.h"
#include "TExecutionResultCachedDBProvider_Unit.h"
#include "ServerEventsStream.h"
#include "TestFolders.h"
#include "db/DBEngine.h"

namespace {

double PeakResidentMB() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  return double(Usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

const QString ServerID = QStringLiteral("ServerID");

// The server's schedule as GetServerEvents sends it. Exceptions get ids of
// their own after the patterns'; Owner maps each to its pattern's id.
QVariant ServerSchedule(QHash<int, int>& Owner) {
  TClientScheduleStorageController Server;
  TcxSchedulerStorage& Storage = *Server.GetStorage();
  benchdata::MakeBenchPatterns(Storage);
  int Next = 10001;
  Storage.BeginUpdate();
  for (int i = 0; i < Storage.GetEventCount(); ++i) {
    TcxSchedulerEvent* Event = Storage.GetEvent(i);
    if (Event->GetEventType() == EventTypePattern) continue;
    Owner.insert(Next, TaskServerID(Event->GetPattern()));
    Event->SetCustomFieldValue(ServerID, Next++);
  }
  Storage.EndUpdate();
  QList<TcxSchedulerEvent*> Events;
  for (int i = 0; i < Storage.GetEventCount(); ++i) Events.append(Storage.GetEvent(i));
  return scheduletest::ServerEventsStream(Events);
}

// Runs of tasks 1 to 10,000 (ten each) with five machines per run.
void FillCache(db::TDBDatabase& Cache) {
  TExecutionResultCachedDBProvider().CreateTables(Cache);
  db::TDBTransaction Transaction(Cache);
  db::TDBStatement Run(Cache, QStringLiteral("INSERT INTO task_execution_results_cache (ServerID, ServerTaskID, "
                                             "StartDate, OperationType, Status, MachinesCount) VALUES (:R, :T, "
                                             "'2025-01-01T00:00:00.000', 1, 1, 5)"));
  db::TDBStatement Machine(Cache, QStringLiteral("INSERT INTO task_execution_result_details_cache (ServerResultID, "
                                                 "TimeOfCompletion, GroupName, MachineName, Status) VALUES (:R, "
                                                 "'2025-01-01T00:00:05.000', 'WORKGROUP', :M, 1)"));
  int RunID = 0;
  for (int Task = 1; Task <= 10000; ++Task)
    for (int r = 0; r < 10; ++r) {
      ++RunID;
      Run.Exec({{QStringLiteral("R"), RunID}, {QStringLiteral("T"), Task}});
      for (int m = 0; m < 5; ++m)
        Machine.Exec({{QStringLiteral("R"), RunID}, {QStringLiteral("M"), QStringLiteral("T%1").arg(m)}});
    }
  Transaction.Commit();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  QHash<int, int> Owner;
  const QVariant Data = ServerSchedule(Owner);
  std::printf("payload: %lld bytes\n", static_cast<long long>(Data.toByteArray().size()));

  RegisterScheduleManagerClass<TClientScheduleManager>();
  TClientScheduleManager* Manager = static_cast<TClientScheduleManager*>(TBaseScheduleManager::CreateInstance());
  TBaseScheduleStorageController* Controller = Manager->GetStorageController();
  QElapsedTimer Timer;
  Timer.start();
  Manager->LoadTasks(Data);
  const qint64 LoadMs = Timer.elapsed();

  int Linked = 0;
  bool Sound = Controller->GetEventCount() == 12000;
  for (int i = 0; i < Controller->GetEventCount(); ++i) {
    TcxSchedulerEvent* Event = Controller->GetEvent(i);
    if (Event->GetEventType() == EventTypePattern) continue;
    TcxSchedulerEvent* Pattern = Event->GetPattern();
    if (Pattern && TaskServerID(Pattern) == Owner.value(TaskServerID(Event), -1))
      ++Linked;
    else
      Sound = false;
  }
  std::printf("LoadTasks: %lld ms, %d events, %d of %lld exceptions linked, peak resident %.1f MB\n",
              static_cast<long long>(LoadMs), Controller->GetEventCount(), Linked,
              static_cast<long long>(Owner.size()), PeakResidentMB());
  Sound = Sound && Linked == 2000;

  Timer.restart();
  Manager->ClearTasks();
  const qint64 ClearMs = Timer.elapsed();
  std::printf("ClearTasks: %lld ms, %d events left\n", static_cast<long long>(ClearMs), Controller->GetEventCount());
  TBaseScheduleManager::DestroyInstance();

  test::TempFolder Folder("bench-client-schedule");
  db::TDBDatabase Cache{QStringLiteral("BenchClientSchedule")};
  Cache.SetDirectory(QString::fromStdString(Folder.path().string()));
  FillCache(Cache);
  QList<int> TaskIDs;
  for (int Task = 1; Task <= 10000; Task += 10) TaskIDs.append(Task);
  Timer.restart();
  TDeleteClientTaskRelatedDataCommand::DeleteTaskResults(Cache, TaskIDs);
  const qint64 CleanUpMs = Timer.elapsed();
  const int RunsLeft = Cache.SelectValue(QStringLiteral("SELECT COUNT(*) FROM task_execution_results_cache")).toInt();
  const int MachinesLeft =
      Cache.SelectValue(QStringLiteral("SELECT COUNT(*) FROM task_execution_result_details_cache")).toInt();
  std::printf("clean-up of %lld tasks: %lld ms, %d runs and %d machine rows left\n",
              static_cast<long long>(TaskIDs.size()), static_cast<long long>(CleanUpMs), RunsLeft, MachinesLeft);
  Sound = Sound && RunsLeft == 90000 && MachinesLeft == 450000;

  const bool GoalsHeld = LoadMs <= 500 && ClearMs <= 200 && CleanUpMs <= 1000;
  std::printf("goals: LoadTasks <= 500 ms, ClearTasks <= 200 ms, clean-up <= 1000 ms: %s\n",
              GoalsHeld ? "held" : "missed");
  return Sound && GoalsHeld ? 0 : 1;
}
