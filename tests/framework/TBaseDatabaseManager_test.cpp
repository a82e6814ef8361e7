/*
 * Checks the database manager that opens the program's two databases and tells listeners when they
 * open or close. TTestManager supplies both databases, or only the system one, so that Initialize
 * can succeed or refuse. TRecorder logs each notification it hears. TWorker keeps one thread alive
 * across jobs, so a TSystemDBContext's connection on that thread survives between inserts. The
 * tests drive the manager by opening or closing a database and then calling the matching Notify
 * method, and they read listener logs and database files to see the effect.
 */
#include "SystemDatabaseSupport.h"
#include "TDBContext_Unit.h"

#include "../platform/db/SqliteFile.h"
#include "Exception_Unit.h"
#include "TestFolders.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSqlDatabase>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using test::TSystemDataBase;

// CreateDatabases always builds a system database but builds a data database only when FWithData
// is set. With false, Initialize throws "Application Databases instances are not assigned.".
class TTestManager : public TBaseDatabaseManager {
 public:
  explicit TTestManager(bool WithData = true) : FWithData(WithData) {}

 protected:
  void CreateDatabases() override {
    if (FWithData) FDataDatabase = std::make_unique<TSystemDataBase>();
    FSystemDatabase = std::make_unique<TSystemDataBase>();
  }

 private:
  bool FWithData;
};

// One recorder can listen to both kinds of database. Its Name is prefixed to every entry, so logs
// from several recorders stay apart.
struct TRecorder : ISystemDBListener, IDataDBListener {
  std::vector<std::string> Calls;
  std::string Name;
  explicit TRecorder(std::string N = "") : Name(std::move(N)) {}
  void DatabaseOpened(TAbstractAppDataBase* Database) override {
    Calls.push_back(Name + "opened " + Database->GetDatabaseName().toStdString());
  }
  void DatabaseClosed() override { Calls.push_back(Name + "closed"); }
};

// A thread that runs what it is given, one job at a time, and keeps its
// connections between jobs, as a worker of the program does.
class TWorker {
 public:
  TWorker() : FThread([this] { Loop(); }) {}
  // Run(nullptr) queues a job that sets FStop, so Loop leaves after that job and join returns.
  ~TWorker() {
    Run(nullptr);
    FThread.join();
  }
  // Blocks the caller until the worker has finished the job. An exception thrown by the job is
  // rethrown here on the caller's thread, so EXPECT_THROW works on Run.
  void Run(std::function<void()> Job) {
    std::unique_lock Lock(FLock);
    // An empty job becomes the stop job. Loop checks FStop only after a job completes, so stopping
    // still goes through one full hand-off.
    FJob = Job ? std::move(Job) : std::function<void()>([this] { FStop = true; });
    FHas = true;
    FChanged.notify_all();
    FChanged.wait(Lock, [this] { return !FHas; });
    // The error is cleared before the rethrow, so the next Run does not throw it again.
    if (FError) {
      auto E = FError;
      FError = nullptr;
      std::rethrow_exception(E);
    }
  }

 private:
  // FLock stays held while FJob runs. The caller of Run is meanwhile waiting with the lock
  // released, so the job, error and flags are never touched by two threads at once.
  void Loop() {
    std::unique_lock Lock(FLock);
    while (!FStop) {
      FChanged.wait(Lock, [this] { return FHas; });
      try {
        FJob();
      } catch (...) {
        FError = std::current_exception();
      }
      FHas = false;
      FChanged.notify_all();
    }
  }
  std::mutex FLock;
  std::condition_variable FChanged;
  std::function<void()> FJob;
  bool FHas = false, FStop = false;
  std::exception_ptr FError;
  // Declared last so that it is constructed after the mutex, condition and flags that Loop reads
  // as soon as the thread starts.
  std::thread FThread;
};

class DBManager : public ::testing::Test {
 protected:
  // Static locals build the application once, on the first suite setup, and keep it to program
  // exit. Argc and Argv are static too, because QCoreApplication requires them to stay valid for
  // its whole life.
  static void SetUpTestSuite() {
    static int Argc = 1;
    static char Name[] = "database_manager_test";
    static char* Argv[] = {Name, nullptr};
    static QCoreApplication App(Argc, Argv);
  }
  // The fixture is made afresh for each test, so each test gets its own empty folder.
  test::TempFolder Root{"dusklane-dbm"};
  QString Folder(const char* Name) const { return QString::fromStdString((Root / Name).string()); }
};

TEST_F(DBManager, MissingDatabaseIsRefused) {
  TTestManager Manager(false);
  try {
    Manager.Initialize();
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.GetMessage(), "Application Databases instances are not assigned.");
  }
}

// The global manager is built through the registered factory. A manager that fails Initialize
// leaves no global manager behind.
TEST_F(DBManager, ProcessManagerComesFromTheProgramsClass) {
  SetDatabaseManagerClass([] { return std::make_unique<TTestManager>(); });
  ASSERT_NE(CreateDatabaseManager(), nullptr);
  EXPECT_NE(DatabaseManager()->GetSystemDatabase(), nullptr);
  FreeDatabaseManager();
  EXPECT_EQ(DatabaseManager(), nullptr);
  SetDatabaseManagerClass([] { return std::make_unique<TTestManager>(false); });
  EXPECT_THROW(CreateDatabaseManager(), Exception);
  EXPECT_EQ(DatabaseManager(), nullptr);
}

// A listener hears the current state as soon as it is added. First, added before the open, logs
// "closed" at once. Second, added while the database is open, logs "opened" at once. Data listens
// to the data database, so it hears only its own initial "closed". After First is removed, only
// Second hears the last notification.
TEST_F(DBManager, ListenersHearThePresentStateAtOnceThenEveryChangeInOrder) {
  TTestManager Manager;
  Manager.Initialize();
  TRecorder First("1 "), Second("2 "), Data("d ");
  Manager.AddSystemDBListener(&First);
  Manager.AddDataDBListener(&Data);
  Manager.GetSystemDatabase()->Open("System Database", Folder("sys"), false);
  Manager.NotifySystemDBOpened();
  Manager.AddSystemDBListener(&Second);
  Manager.GetSystemDatabase()->Close();
  Manager.NotifySystemDBClosed();
  Manager.RemoveSystemDBListener(&First);
  Manager.NotifySystemDBOpened();
  EXPECT_EQ(First.Calls, (std::vector<std::string>{"1 closed", "1 opened System Database", "1 closed"}));
  EXPECT_EQ(Second.Calls, (std::vector<std::string>{"2 opened System Database", "2 closed", "2 opened System Database"}));
  EXPECT_EQ(Data.Calls, (std::vector<std::string>{"d closed"}));
}

TEST_F(DBManager, ContextsFollowTheDatabaseToItsNextFolderAndFile) {
  TTestManager Manager;
  Manager.Initialize();
  TAbstractAppDataBase& System = *Manager.GetSystemDatabase();
  System.Open("System Database", Folder("a"), false);
  TWorker Worker;
  std::unique_ptr<TSystemDBContext> Context;
  QString ConnectionName;
  auto Insert = [&](int Id) {
    // Run blocks until the job is done, so capturing locals by reference stays valid.
    Worker.Run([&, Id] {
      Context->GetDatabase().ExecSQL(
          "INSERT INTO application_log VALUES (:id, -1, 0, 'op', 'm', '2024-01-01T00:00:00.000')", {{"id", Id}});
      ConnectionName = Context->GetDatabase().Connection().connectionName();
    });
  };
  auto Ids = [&](const char* Name) {
    // Reads the file directly, independent of the context's connection, to show which file each
    // insert reached.
    test::SqliteFile F(Root / Name / "DBInfo.db");
    std::string Result;
    for (auto& Row : F.Rows("SELECT id FROM application_log ORDER BY id")) Result += Row[0] + " ";
    return Result;
  };
  Context = std::make_unique<TSystemDBContext>("System Database", System.GetDirectory());
  Manager.AddSystemDBListener(Context.get());
  Insert(1);
  const QString First = ConnectionName;

  // The same folder again, also spelled differently: nothing changes.
  System.Open("System Database", Folder("a") + "/./", false);
  Manager.NotifySystemDBOpened();
  Insert(2);
  EXPECT_EQ(ConnectionName, First);

  // Another folder.
  System.Open("System Database", Folder("b"), false);
  Manager.NotifySystemDBOpened();
  Insert(3);
  EXPECT_NE(ConnectionName, First);
  EXPECT_EQ(Ids("a"), "1 2 ");
  EXPECT_EQ(Ids("b"), "3 ");

  // A new file in the same folder.
  System.Close();
  Manager.NotifySystemDBClosed();
  // The WAL and shared-memory files are removed with the database, so the reopened folder starts
  // with a new empty file.
  for (const char* Name : {"DBInfo.db", "DBInfo.db-wal", "DBInfo.db-shm"}) std::filesystem::remove(Root / "b" / Name);
  System.Open("System Database", Folder("b"), false);
  Manager.NotifySystemDBOpened();
  Insert(4);
  EXPECT_EQ(Ids("b"), "4 ");

  // A folder that cannot be opened raises on the owning thread.
  Context->DatabaseOpened(&System);  // the same folder: still fine
  // Root/c is a regular file, so opening it as a database folder fails.
  test::WriteFile(Root / "c", "a file, not a folder");
  System.Close();
  Manager.NotifySystemDBClosed();
  // Open's failure is swallowed, and the notification is still sent so that the context tries to
  // follow.
  try {
    System.Open("System Database", Folder("c"), false);
  } catch (const TDBOpenException&) {
  }
  Manager.NotifySystemDBOpened();
  // The engine error happens on the worker thread and reaches this thread through Run.
  EXPECT_THROW(Insert(5), db::EDBEngineError);
  Manager.RemoveSystemDBListener(Context.get());
  // The context is freed on the worker, the thread that used its connection.
  Worker.Run([&] { Context.reset(); });
}

}  // namespace

namespace {

// A listener whose calls are given by the test.
struct THookListener : IDataDBListener {
  // Runs inside each "opened" notification, on the thread doing the notifying.
  std::function<void()> OnOpened;
  std::atomic<int> Opened{0};
  void DatabaseOpened(TAbstractAppDataBase*) override {
    ++Opened;
    if (OnOpened) OnOpened();
  }
  void DatabaseClosed() override {}
};

// The state letter of a thread of this process ('S' while it sleeps in a wait).
char ThreadState(pid_t Tid) {
  std::ifstream In("/proc/self/task/" + std::to_string(Tid) + "/stat");
  std::string Text((std::istreambuf_iterator<char>(In)), {});
  const std::size_t Paren = Text.rfind(')');
  return Paren != std::string::npos && Paren + 2 < Text.size() ? Text[Paren + 2] : '?';
}

}  // namespace

// A thread that ends while the database opens removes and frees its
// listener while the opening thread is still telling the listeners: the
// removal waits for the telling, and the freed listener is never called.
TEST_F(DBManager, AListenerRemovedDuringANotificationIsNeverCalledOnceFreed) {
  // Second is added while the data database is open, so it hears "opened" once right away. During
  // the next notification, First's hook starts a thread that removes and deletes Second. The hook
  // then waits until that thread has finished or is asleep, presumably blocked on the notification
  // still in progress, and returns so the notification can go on.
  TTestManager Manager;
  Manager.Initialize();
  Manager.GetDataDatabase()->Open("Data Database", Folder("data"), false);
  THookListener First;
  auto* Second = new THookListener;
  Manager.AddDataDBListener(&First);
  Manager.AddDataDBListener(Second);
  ASSERT_EQ(Second->Opened, 1);
  std::atomic<pid_t> Remover{0};
  std::atomic<bool> Removed{false};
  std::thread Ending;
  First.OnOpened = [&] {
    // The hook can run more than once, but it starts the ending thread only on its first call.
    if (Ending.joinable()) return;
    Ending = std::thread([&] {
      Remover = static_cast<pid_t>(syscall(SYS_gettid));
      Manager.RemoveDataDBListener(Second);
      delete Second;
      Removed = true;
    });
    // Until the ending thread is done, or waits for this notification.
    while (!Removed && (Remover == 0 || ThreadState(Remover) != 'S')) usleep(200);
  };
  Manager.NotifyDataDBOpened();
  // Joined only after the notification has returned, since the removal may wait for it.
  Ending.join();
  EXPECT_TRUE(Removed);
}
