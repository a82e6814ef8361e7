// The tree model under load: 100,000 application_log rows (10,000 operations
// with 9 entries each, ids shuffled so that many entries come before their
// operation) loaded into the log model and published; then 10,000 changes
// from one worker thread, each its own call (5,000 new entries, 3,000
// renames, 2,000 deletions of entries without children), and one more
// publish. The load is also timed for 50,000 rows, to show its growth.
//
// Prints the load, change and publish times, the changes' baseline (the
// same inserts, updates and deletions, each its own transaction, without
// the model, on a copy of the table with the same layout and index in a
// database file of its own, in blocks that alternate with the changes; in
// all and by kind), the peak resident memory, how often the change
// statements were prepared and how many batches each tick published. Exits non-zero
// unless the change statements were prepared 3 times (once per kind on the
// worker's connection), every tick published exactly one batch, and the
// goals hold: the load of 100,000 rows under 1 s, the 10,000 changes under
// 200 ms.
//
// Usage: bench_treemodel
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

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

// The calling thread's processor time in ms.
double ThreadCpuMs() {
  timespec Now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
  return Now.tv_sec * 1e3 + Now.tv_nsec / 1e6;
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

// A copy of the log table for the baseline: its rows, its layout and its
// index, in a database file of its own beside the system database, so that
// each side's writes fill its own log and each side pays for bringing its
// own log back to its file.
void CopyForBaseline(const std::string& Folder) {
  TAbstractAppDataBase& Data = *DatabaseManager()->GetDataDatabase();
  std::filesystem::create_directories(Folder);
  Data.Open("Data Database", QString::fromStdString(Folder), false);
  DatabaseManager()->NotifyDataDBOpened();
  db::TDBDatabase& From = DatabaseManager()->GetSystemDatabase()->Database();
  db::TDBDatabase& To = Data.Database();
  {
    db::TDBStatement Insert(To,
                            "INSERT INTO application_log (id, parent_id, message_type, operation, message, date) "
                            "VALUES (:id, :parent_id, :message_type, :operation, :message, :date)");
    db::TDBTransaction Transaction(To);
    for (const QSqlRecord& Row : From.Select("SELECT * FROM application_log"))
      Insert.Exec({{"id", Row.value("id")}, {"parent_id", Row.value("parent_id")},
                   {"message_type", Row.value("message_type")}, {"operation", Row.value("operation")},
                   {"message", Row.value("message")}, {"date", Row.value("date")}});
    Transaction.Commit();
  }
  // The filled tables go from the logs to the files now, not in the middle
  // of the measured changes.
  From.ExecSQL("PRAGMA wal_checkpoint(TRUNCATE)");
  To.ExecSQL("PRAGMA wal_checkpoint(TRUNCATE)");
}

// What one renamed entry holds, for the baseline's update of its row.
struct TEntryValues {
  int ID = 0, ParentID = 0, MessageType = 0;
  QString Message;
  double Date = 0;
};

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
    CopyForBaseline(Root + "/baseline");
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
    std::vector<TEntryValues> RenamedValues;
    {
      TTreeModelLock Guard(*Model);
      std::vector<TLogModelNode*> Leaves;
      for (TBaseTreeNode* Top : Model->GetRoot()->GetChildren()) {
        Operations.push_back(static_cast<TBaseModelTreeNode*>(Top)->GetID());
        for (TBaseTreeNode* Child : Top->GetChildren()) Leaves.push_back(static_cast<TLogModelNode*>(Child));
      }
      std::shuffle(Leaves.begin(), Leaves.end(), Random);
      for (int i = 0; i < 3000; ++i) {
        Renamed.push_back(Leaves[i]->GetID());
        RenamedValues.push_back({Leaves[i]->GetID(), Leaves[i]->GetParentID(), Leaves[i]->GetMessageType(),
                                 Leaves[i]->GetMessage(), Leaves[i]->GetDate()});
      }
      for (int i = 3000; i < 5000; ++i) Deleted.push_back(Leaves[i]->GetID());
    }
    std::vector<int> Parents(5000);
    for (int& Parent : Parents) Parent = Operations[Random() % Operations.size()];

    // The changes run in blocks of 500 that alternate with blocks of the
    // baseline: the same row changes, each in its own transaction, on the
    // worker's connection to a copy of the table without the model (what
    // the table itself costs), so that other load on the computer weighs on
    // both alike.
    // The setup's 200,000 written rows (and whatever ran before) go to the
    // disk first: the changes are timed, not the write-back of the setup.
    if (const int Folder = open(Root.c_str(), O_RDONLY | O_DIRECTORY); Folder >= 0) {
      syncfs(Folder);
      close(Folder);
    }

    std::string Failure;
    double KindMs[3] = {0, 0, 0};
    double KindBaselineMs[3] = {0, 0, 0};
    double WorkerCpuMs = 0;
    std::thread Worker([&] {
      pthread_setname_np(pthread_self(), "changes");
      TThreadsManager::Instance()->RegisterThread();
      try {
        db::TDBDatabase& Database = TThreadsManager::Instance()->GetCurrentContext()->GetDatabase(true);
        db::TDBStatement BaselineInsert(Database,
                                        "INSERT INTO application_log (id, parent_id, message_type, operation, "
                                        "message, date) VALUES (:id, :parent_id, :message_type, :operation, "
                                        ":message, :date)");
        db::TDBStatement BaselineUpdate(Database,
                                        "UPDATE application_log SET parent_id=:parent_id, "
                                        "message_type=:message_type, operation=:operation, message=:message, "
                                        "date=:date WHERE id=:id");
        db::TDBStatement BaselineDelete(Database, "DELETE FROM application_log WHERE id=:id");
        int NextBaselineID = 1000000;
        const QString NewDate = db::OleDateToTimestamp(45001.5);
        // Runs Change for each of Items in blocks, timed into Ms, each block
        // followed by Baseline for the same items.
        auto Blocks = [&](const auto& Items, double& Ms, double& BaselineMs, auto&& Change, auto&& Baseline) {
          constexpr std::size_t kBlock = 500;
          for (std::size_t From = 0; From < Items.size(); From += kBlock) {
            const std::size_t To = std::min(Items.size(), From + kBlock);
            auto Block = Clock::now();
            for (std::size_t i = From; i < To; ++i) Change(i);
            Ms += MsSince(Block);
            Block = Clock::now();
            for (std::size_t i = From; i < To; ++i) {
              db::TDBTransaction Transaction(Database);
              Baseline(i);
              Transaction.Commit();
            }
            BaselineMs += MsSince(Block);
          }
        };
        Blocks(
            Parents, KindMs[0], KindBaselineMs[0],
            [&](std::size_t i) { Model->AddEntry(Parents[i], "Bench", 45001.5, "a new entry", 0); },
            [&](std::size_t i) {
              BaselineInsert.Exec({{"id", NextBaselineID++}, {"parent_id", Parents[i]}, {"message_type", 0},
                                   {"operation", "Bench"}, {"message", "a new entry"}, {"date", NewDate}});
            });
        Blocks(
            Renamed, KindMs[1], KindBaselineMs[1], [&](std::size_t i) { Model->FindNodeByID(Renamed[i])->SetName("Renamed"); },
            [&](std::size_t i) {
              const TEntryValues& V = RenamedValues[i];
              BaselineUpdate.Exec({{"id", V.ID}, {"parent_id", V.ParentID}, {"message_type", V.MessageType},
                                   {"operation", "Renamed"}, {"message", V.Message},
                                   {"date", db::OleDateToTimestamp(V.Date)}});
            });
        Blocks(
            Deleted, KindMs[2], KindBaselineMs[2], [&](std::size_t i) { Model->DeleteNodes({Model->FindNodeByID(Deleted[i])}); },
            [&](std::size_t i) { BaselineDelete.Exec({{"id", Deleted[i]}}); });
      } catch (const std::exception& E) {
        Failure = E.what();
      }
      WorkerCpuMs = ThreadCpuMs();
      TThreadsManager::Instance()->UnregisterThread();
    });
    Worker.join();
    const double ChangeMs = KindMs[0] + KindMs[1] + KindMs[2];
    const double BaselineMs = KindBaselineMs[0] + KindBaselineMs[1] + KindBaselineMs[2];
    Start = Clock::now();
    Model->OnTimer();
    const double SecondPublishMs = MsSince(Start);
    const int SecondTickBatches = Counter.Batches - FirstTickBatches;
    const std::uint64_t Preparations = Model->ChangePreparations();

    std::printf("load ms (50,000 rows):   %.1f\n", HalfLoadMs);
    std::printf("load ms (100,000 rows):  %.1f\n", LoadMs);
    std::printf("publish ms after load:   %.1f (%lld added)\n", FirstPublishMs, static_cast<long long>(LoadedAdded));
    std::printf("change ms (10,000 calls): %.1f (5,000 adds %.1f, 3,000 renames %.1f, 2,000 deletions %.1f)\n",
                ChangeMs, KindMs[0], KindMs[1], KindMs[2]);
    std::printf("baseline ms (the same 10,000 row changes, each its own transaction, without the model): %.1f "
                "(ratio %.2f; the model's own share %.1f us per change)\n",
                BaselineMs, ChangeMs / BaselineMs, (ChangeMs - BaselineMs) * 1000.0 / 10000.0);
    std::printf("  by kind: adds %.1f, renames %.1f, deletions %.1f\n", KindBaselineMs[0], KindBaselineMs[1],
                KindBaselineMs[2]);
    std::printf("worker processor ms (changes and baseline): %.1f\n", WorkerCpuMs);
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
    constexpr double kLoadGoalMs = 1000, kChangeGoalMs = 200;
    const bool LoadMet = LoadMs < kLoadGoalMs, ChangeMet = ChangeMs < kChangeGoalMs;
    std::printf("goal: load of 100,000 rows < %.0f ms: %s\n", kLoadGoalMs, LoadMet ? "met" : "NOT MET");
    std::printf("goal: 10,000 changes < %.0f ms: %s\n", kChangeGoalMs, ChangeMet ? "met" : "NOT MET");
    if (Preparations != 3 || FirstTickBatches != 1 || SecondTickBatches != 1 || !LoadMet || !ChangeMet) Status = 1;

    Model->RemoveListener(&Counter);
    Model.reset();
    TThreadsManager::FreeThreadsManager();
    FreeDatabaseManager();
  }
  std::error_code Ec;
  std::filesystem::remove_all(Root, Ec);
  return Status;
}
