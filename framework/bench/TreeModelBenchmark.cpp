// The tree model under load: 100,000 application_log rows (10,000 operations
// with 9 entries each, ids shuffled so that many entries come before their
// operation) loaded into the log model and published; then 10,000 changes
// from one worker thread, each its own call (5,000 new entries, 3,000
// renames, 2,000 deletions of entries without children), and one more
// publish. The load is also timed for 50,000 rows, to show its growth.
//
// Prints the load, change and publish times, the peak resident memory, how
// often the change statements were prepared and how many batches each tick
// published. Exits non-zero unless the change statements were prepared
// 3 times (once per kind on the worker's connection) and every tick published
// exactly one batch.
//
// Usage: bench_treemodel
#include <stdlib.h>

#include <QCoreApplication>
#include <QSqlDatabase>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TApplicationSystemDBProvider_Unit.h"
#include "TBaseDatabaseManager_Unit.h"
#include "TLogTreeModel_Unit.h"
#include "TThreadsManager_Unit.h"
#include "db/DBEngine.h"

namespace {

class TBenchSystemDataBase : public TAbstractAppDataBase {
 public:
  TBenchSystemDataBase() { Initialize(); }

 protected:
  void RegisterProviders(std::vector<std::unique_ptr<TAbstractDBProvider>>& List) override {
    List.push_back(std::make_unique<TApplicationSystemDBProvider>());
  }
  bool CanRecreate() const override { return false; }
};

class TBenchDatabaseManager : public TBaseDatabaseManager {
 protected:
  void CreateDatabases() override {
    FDataDatabase = std::make_unique<TBenchSystemDataBase>();
    FSystemDatabase = std::make_unique<TBenchSystemDataBase>();
  }
};

class TBatchCounter : public IModelChangeListener {
 public:
  int Batches = 0;
  qsizetype Added = 0, Updated = 0, Deleted = 0;
  void DataChanged(const TModelNodes& A, const TModelNodes& U, const TModelNodes& D) override {
    ++Batches;
    Added = A.size();
    Updated = U.size();
    Deleted = D.size();
  }
  void Detach() override {}
  void BeforeLoad(const QString&, const QString&) override {}
  void AfterLoad(const QString&, const QString&) override {}
  void BeforeUnload() override {}
  void AfterUnload() override {}
};

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point Start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
}

double PeakResidentMB() {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind("VmHWM:", 0) == 0) return std::stod(Line.substr(6)) / 1024.0;
  return 0;
}

// Opens the system database in Folder with Operations operations of 9
// entries each; ids are a shuffled permutation.
void Fill(const std::string& Folder, int Operations, std::mt19937& Random) {
  TAbstractAppDataBase& System = *DatabaseManager()->GetSystemDatabase();
  std::filesystem::create_directories(Folder);
  System.Open("System Database", QString::fromStdString(Folder), false);
  DatabaseManager()->NotifySystemDBOpened();
  const int Rows = Operations * 10;
  std::vector<int> Ids(Rows);
  for (int i = 0; i < Rows; ++i) Ids[i] = i + 1;
  std::shuffle(Ids.begin(), Ids.end(), Random);
  db::TDBDatabase& Database = System.Database();
  db::TDBStatement Insert(Database,
                          "INSERT INTO application_log (id, parent_id, message_type, operation, message, date) "
                          "VALUES (:id, :parent_id, :message_type, :operation, :message, :date)");
  const QString Date = db::OleDateToTimestamp(45000.25);
  db::TDBTransaction Transaction(Database);
  for (int Op = 0; Op < Operations; ++Op) {
    const int OpId = Ids[Op * 10];
    Insert.Exec({{"id", OpId}, {"parent_id", -1}, {"message_type", 0}, {"operation", QString("Operation %1").arg(Op)},
                 {"message", "started"}, {"date", Date}});
    for (int Child = 1; Child < 10; ++Child)
      Insert.Exec({{"id", Ids[Op * 10 + Child]}, {"parent_id", OpId}, {"message_type", Child % 4},
                   {"operation", QString("Operation %1").arg(Op)}, {"message", QString("step %1").arg(Child)},
                   {"date", Date}});
  }
  Transaction.Commit();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  std::string Root = (std::filesystem::temp_directory_path() / "bench_treemodel-XXXXXX").string();
  if (!::mkdtemp(Root.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  std::mt19937 Random(20261213);
  int Status = 0;
  {
    TThreadsManager::CreateThreadsManager();
    SetDatabaseManagerClass([] { return std::make_unique<TBenchDatabaseManager>(); });
    CreateDatabaseManager();

    // The load of 50,000 rows.
    Fill(Root + "/half", 5000, Random);
    double HalfLoadMs = 0;
    {
      auto Model = CreateModel<TLogTreeModel>();
      const auto Start = Clock::now();
      Model->LoadFromDatabase("System Database", "Default");
      HalfLoadMs = MsSince(Start);
    }

    // The load of 100,000 rows and its publish.
    Fill(Root + "/full", 10000, Random);
    auto Model = CreateModel<TLogTreeModel>();
    TBatchCounter Counter;
    Model->AddListener(&Counter);
    auto Start = Clock::now();
    Model->LoadFromDatabase("System Database", "Default");
    const double LoadMs = MsSince(Start);
    Start = Clock::now();
    Model->OnTimer();
    const double FirstPublishMs = MsSince(Start);
    const int FirstTickBatches = Counter.Batches;
    const qsizetype LoadedAdded = Counter.Added;

    // What the worker changes, chosen beforehand: operations to write
    // under, entries to rename, and distinct entries without children to delete.
    std::vector<int> Operations, Renamed, Deleted;
    {
      TTreeModelLock Guard(*Model);
      std::vector<TBaseModelTreeNode*> Leaves;
      for (TBaseTreeNode* Top : Model->GetRoot()->GetChildren()) {
        Operations.push_back(static_cast<TBaseModelTreeNode*>(Top)->GetID());
        for (TBaseTreeNode* Child : Top->GetChildren()) Leaves.push_back(static_cast<TBaseModelTreeNode*>(Child));
      }
      std::shuffle(Leaves.begin(), Leaves.end(), Random);
      for (int i = 0; i < 3000; ++i) Renamed.push_back(Leaves[i]->GetID());
      for (int i = 3000; i < 5000; ++i) Deleted.push_back(Leaves[i]->GetID());
    }
    std::vector<int> Parents(5000);
    for (int& Parent : Parents) Parent = Operations[Random() % Operations.size()];

    std::string Failure;
    Start = Clock::now();
    std::thread Worker([&] {
      TThreadsManager::Instance()->RegisterThread();
      try {
        for (int Parent : Parents) Model->AddEntry(Parent, "Bench", 45001.5, "a new entry", 0);
        for (int Id : Renamed) Model->FindNodeByID(Id)->SetName("Renamed");
        for (int Id : Deleted) Model->DeleteNodes({Model->FindNodeByID(Id)});
      } catch (const std::exception& E) {
        Failure = E.what();
      }
      TThreadsManager::Instance()->UnregisterThread();
    });
    Worker.join();
    const double ChangeMs = MsSince(Start);
    Start = Clock::now();
    Model->OnTimer();
    const double SecondPublishMs = MsSince(Start);
    const int SecondTickBatches = Counter.Batches - FirstTickBatches;
    const std::uint64_t Preparations = Model->ChangePreparations();

    std::printf("load ms (50,000 rows):   %.1f\n", HalfLoadMs);
    std::printf("load ms (100,000 rows):  %.1f\n", LoadMs);
    std::printf("publish ms after load:   %.1f (%lld added)\n", FirstPublishMs, static_cast<long long>(LoadedAdded));
    std::printf("change ms (10,000 calls): %.1f\n", ChangeMs);
    std::printf("publish ms after changes: %.1f (%lld added, %lld updated, %lld deleted)\n", SecondPublishMs,
                static_cast<long long>(Counter.Added), static_cast<long long>(Counter.Updated),
                static_cast<long long>(Counter.Deleted));
    std::printf("peak resident MB:        %.1f\n", PeakResidentMB());
    std::printf("change-statement preparations: %llu\n", static_cast<unsigned long long>(Preparations));
    std::printf("batches per tick:        %d, %d\n", FirstTickBatches, SecondTickBatches);
    if (!Failure.empty()) {
      std::printf("a change failed: %s\n", Failure.c_str());
      Status = 1;
    }
    if (Preparations != 3 || FirstTickBatches != 1 || SecondTickBatches != 1) Status = 1;

    Model->RemoveListener(&Counter);
    Model.reset();
    TThreadsManager::FreeThreadsManager();
    FreeDatabaseManager();
  }
  std::error_code Ec;
  std::filesystem::remove_all(Root, Ec);
  return Status;
}
