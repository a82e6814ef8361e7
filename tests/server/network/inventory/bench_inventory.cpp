// The inventory's figures: loading 100,000 machines, the initial data of the
// entries and machine-tree controllers, 10,000 renames from a worker thread
// reaching a mirror in one batch, and how long a writer stalls while a
// client keeps pulling the initial data. Not run by CTest. Exits 0 only when
// the mirror matches after one batch and LoadModels took under 1 s.
//
// bench_inventory [groups] [machines per group]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlRecord>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <thread>

#include "TAbstractProgressMonitor_Unit.h"
#include "TNetworkManager_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TServerDatabaseManager_Unit.h"
#include "TSrvTreeModelControllers_Unit.h"
#include "TThreadsManager_Unit.h"
#include "TestFolders.h"
#include "db/DBEngine.h"

namespace {

// A client's mirror of the entries tree: id -> name.
struct Mirror {
  std::map<int, QString> Names;
  int Calls = 0;
  void Apply(const QVariant& New, const QVariant& Updated, const QVariant& Deleted) {
    ++Calls;
    TOleSerializationStream D;
    D.LoadFromVariant(Deleted);
    while (D.GetPosition() < D.GetSize()) Names.erase(D.ReadInteger());
    for (const QVariant* List : {&New, &Updated}) {
      TOleSerializationStream S;
      S.LoadFromVariant(*List);
      while (S.GetPosition() < S.GetSize()) {
        const int ID = S.ReadInteger();
        S.ReadInteger();
        const int Kind = S.ReadInteger();
        Names[ID] = S.ReadWideString();
        S.ReadWideString();
        S.ReadInteger();
        if (Kind == 3) {
          S.ReadInteger();
          S.ReadWideString();
        }
      }
    }
  }
};

double Ms(const QElapsedTimer& Timer) { return Timer.nsecsElapsed() / 1e6; }

// The calling thread's processor time, in ms (other load on the computer
// leaves it alone).
double ThreadCpuMs() {
  timespec Now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
  return Now.tv_sec * 1e3 + Now.tv_nsec / 1e6;
}

// Keeps the time of every progress text: the steps of a load.
class TStepTimer : public TAbstractProgressMonitor {
 public:
  TStepTimer() { Timer.start(); }
  void UpdateProgress(const QString& Text, TAbstractProgressMonitor* Source, double Value) override {
    Steps.emplace_back(Text, ThreadCpuMs());
    TAbstractProgressMonitor::UpdateProgress(Text, Source, Value);
  }
  // Each step's processor time.
  void Print(double End) const {
    for (std::size_t i = 0; i < Steps.size(); ++i)
      std::printf("  %-40s %.1f ms of processor time\n", Steps[i].first.toUtf8().constData(),
                  (i + 1 < Steps.size() ? Steps[i + 1].second : End) - Steps[i].second);
  }
  QElapsedTimer Timer;
  std::vector<std::pair<QString, double>> Steps;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  const int Groups = argc > 1 ? std::atoi(argv[1]) : 100;
  const int PerGroup = argc > 2 ? std::atoi(argv[2]) : 1000;
  test::ScopedMachineRoot Machine;
  test::TempFolder Data("dusklane-bench-inventory");
  RegisterServerDatabaseManager();
  auto* Databases = static_cast<TServerDatabaseManager*>(CreateDatabaseManager());
  TThreadsManager::CreateThreadsManager();
  Databases->OpenDataDatabase("Default", QString::fromStdString(Data.path().string()), false);
  db::TDBDatabase& Db = Databases->GetDataDatabase()->Database();

  // The rows, written by SQL: the network root, the groups and their machines,
  // each with its machine-tree link.
  {
    db::TDBTransaction Transaction(Db);
    const QString Now = QStringLiteral("2025-01-01T00:00:00.000");
    auto Entry = [&](int ID, int Parent, const QString& Name, int Kind) {
      Db.ExecSQL("INSERT INTO network_entries (id, parent_id, name, type, links_count, created) VALUES (:id, "
                 ":parent_id, :name, :type, 1, :created)",
                 {{"id", ID}, {"parent_id", Parent}, {"name", Name}, {"type", Kind}, {"created", Now}});
      Db.ExecSQL("INSERT INTO network_entry_links (id, parent_id, network_entry_id, link_view, created) VALUES "
                 "(:id, :parent_id, :entry, 0, :created)",
                 {{"id", ID}, {"parent_id", Parent}, {"entry", ID}, {"created", Now}});
    };
    Entry(1, -1, "Network", 0);
    int Next = 2;
    for (int g = 0; g < Groups; ++g) {
      const int Group = Next++;
      Entry(Group, 1, QStringLiteral("GROUP%1").arg(g), 1);
      for (int m = 0; m < PerGroup; ++m) Entry(Next++, Group, QStringLiteral("PC%1-%2").arg(g).arg(m), 3);
    }
    Transaction.Commit();
  }

  TNetworkManager* Manager = CreateNetworkManager();
  QElapsedTimer Timer;
  TStepTimer Steps;
  Steps.SetProgress(QStringLiteral("Reading the largest ids"), 0);
  Timer.start();
  Manager->LoadModels(Db.DatabaseName(), Db.SessionName(), &Steps);
  const double LoadTime = Ms(Timer);
  // The goal holds for the 100,100 entries of the default size, and for
  // fewer.
  constexpr double kLoadGoalMs = 1000;
  const bool LoadMet = LoadTime < kLoadGoalMs;
  std::printf("LoadModels: %.1f ms for %d entries (goal < %.0f ms: %s)\n", LoadTime, 1 + Groups * (PerGroup + 1),
              kLoadGoalMs, LoadMet ? "met" : "NOT MET");
  Steps.Print(ThreadCpuMs());
  std::fflush(stdout);

  TSrvNetEntriesNetworkModelController Entries(Manager->GetEntriesModel());
  TSrvLinksNetworkModelController Tree(Manager->GetMachineTreeModel());
  Mirror EntriesMirror;
  int TreeCalls = 0;
  Entries.OnFireDataChanged = [&](const QVariant& N, const QVariant& U, const QVariant& D) { EntriesMirror.Apply(N, U, D); };
  Tree.OnFireDataChanged = [&](const QVariant&, const QVariant&, const QVariant&) { ++TreeCalls; };
  auto TickAll = [&] {
    Manager->GetMachineTreeModel()->TimerTick();
    Manager->GetCustomGroupingModel()->TimerTick();
    Manager->GetEntriesModel()->TimerTick();
    Manager->GetMachineQueues()->TimerTick();
  };
  TickAll();
  EntriesMirror = Mirror();
  TreeCalls = 0;

  for (auto [Name, Controller] : {std::pair<const char*, TSrvBaseTreeModelController*>{"entries", &Entries},
                                  {"machine tree", &Tree}}) {
    QVariant Init;
    Timer.restart();
    Controller->GetInitModelData(QVariant(), Init);
    std::printf("GetInitModelData (%s): %.1f ms, %lld bytes\n", Name, Ms(Timer),
                static_cast<long long>(Init.toByteArray().size()));
  }
  {
    QVariant Init;
    Entries.GetInitModelData(QVariant(), Init);
    EntriesMirror.Apply(Init, QVariant(), QVariant());
    EntriesMirror.Calls = 0;
  }
  std::fflush(stdout);

  // 10,000 renames from a worker thread, published at one tick.
  std::vector<TAbstractNetEntry*> Targets;
  for (int i = 0; i < 10000 && i < Groups * PerGroup; ++i)
    Targets.push_back(Manager->FindEntryByID(3 + (i / PerGroup) * (PerGroup + 1) + i % PerGroup));
  std::thread Writer([&] {
    TThreadsManager::Instance()->RegisterThread();
    for (std::size_t i = 0; i < Targets.size(); ++i) Targets[i]->SetName(QStringLiteral("R%1").arg(i));
    TThreadsManager::Instance()->UnregisterThread();
  });
  Writer.join();
  Timer.restart();
  TickAll();
  std::printf("Renames of %zu entries in the mirror: %.1f ms after the tick\n", Targets.size(), Ms(Timer));
  std::printf("OnDataChanged calls in that tick: entries %d, machine tree %d\n", EntriesMirror.Calls, TreeCalls);

  // The mirror against the server's snapshot.
  QVariant Snapshot;
  Entries.GetInitModelData(QVariant(), Snapshot);
  Mirror Fresh;
  Fresh.Apply(Snapshot, QVariant(), QVariant());
  const bool Same = Fresh.Names == EntriesMirror.Names;
  std::printf("Mirror equals the snapshot: %s\n", Same ? "yes" : "no");

  // A writer's longest stall while a client keeps pulling the initial data.
  std::atomic<bool> Stop{false};
  std::thread Reader([&] {
    while (!Stop) {
      QVariant Init;
      Entries.GetInitModelData(QVariant(), Init);
    }
  });
  double Longest = 0;
  std::thread Stalled([&] {
    TThreadsManager::Instance()->RegisterThread();
    for (int i = 0; i < 200; ++i) {
      QElapsedTimer One;
      One.start();
      Targets[static_cast<std::size_t>(i)]->SetName(QStringLiteral("S%1").arg(i));
      Longest = std::max(Longest, Ms(One));
    }
    TThreadsManager::Instance()->UnregisterThread();
  });
  Stalled.join();
  Stop = true;
  Reader.join();
  std::printf("Longest writer stall while initial data is pulled: %.2f ms\n", Longest);

  Entries.Release();
  Tree.Release();
  Manager->UnloadModels(nullptr);
  TickAll();
  FreeNetworkManager();
  Databases->CloseDataDatabase();
  TThreadsManager::FreeThreadsManager();
  FreeDatabaseManager();
  const bool OneCall = EntriesMirror.Calls == 1 && TreeCalls == 1;
  return OneCall && Same && LoadMet ? 0 : 1;
}
