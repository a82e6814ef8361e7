// The steps that open and close the server's databases, as the clients see
// them through the notificator, run on executer threads as the server runs
// them.
#include "TServerDatabaseManager_Unit.h"
#include "TSrvDBCommands_Unit.h"

#include "../../framework/TTestRunnableExecuter.h"
#include "SqliteFile.h"
#include "TThreadsManager_Unit.h"
#include "TestFolders.h"
#include "win/Handles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace {

class Recorder final : public IServerDatabaseNotificator {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  void BeforeDataDBOpen(const QString& Name, const QString& Path) override { Add("BeforeDBOpen " + Name + " " + Path); }
  void AfterDataDBOpen(const QString& Name, const QString& Path, bool Opened, const QString& Guid) override {
    Add(QStringLiteral("AfterDBOpen %1 %2 %3").arg(Name, Path).arg(Opened ? 1 : 0));
    LastGuid = Guid;
  }
  void BeforeDataDBClose() override { Add("BeforeDBClose"); }
  void AfterDataDBClose() override { Add("AfterDBClose"); }
  void BeforeSystemDBOpen(const QString& Path) override { Add("BeforeSystemDBOpen " + Path); }
  void AfterSystemDBOpen(const QString& Path, const QString& Guid, bool Opened) override {
    Add(QStringLiteral("AfterSystemDBOpen %1 %2").arg(Path).arg(Opened ? 1 : 0));
    LastGuid = Guid;
  }
  void BeforeSystemDBClose() override { Add("BeforeSystemDBClose"); }
  void AfterSystemDBClose() override { Add("AfterSystemDBClose"); }

  void Add(const QString& Line) {
    std::lock_guard Guard(Lock);
    Lines << Line;
  }
  QStringList Take() {
    std::lock_guard Guard(Lock);
    return std::exchange(Lines, {});
  }
  std::mutex Lock;
  QStringList Lines;
  QString LastGuid;
};

// Runs a command on an executer thread of its own and keeps its result.
class TCommandRun : public TAbstractRunnable {
 public:
  using TOutcome = std::pair<TCmdResultCode, QString>;
  TCommandRun(TAbstractCommand* Command, TOutcome& Outcome) : Command(Command), Outcome(Outcome) {}
  void BeforeExecute() override {}
  void Execute() override {
    Command->Execute();
    Outcome = {Command->GetResult()->GetCode(), Command->GetResult()->Message};
    delete Command;
  }
  // Freeing the runnable tells the waiting thread that it is done.
  void AfterExecute() override { delete this; }
  TAbstractCommand* Command;
  TOutcome& Outcome;
};

class ServerDBCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int Argc = 1;
    static char Name[] = "server_db_commands_test";
    static char* Argv[] = {Name, nullptr};
    static QCoreApplication App(Argc, Argv);
    RegisterRunnableExecuterClass<TTestRunnableExecuter>();
  }
  void SetUp() override {
    RegisterServerDatabaseManager();
    CreateDatabaseManager();
    TThreadsManager::CreateThreadsManager();
    SetDatabaseNotificatorSource([this](const TDatabaseNotificatorCall& Call) { Call(Clients); });
  }
  void TearDown() override {
    SetDatabaseNotificatorSource(nullptr);
    SetServerDatabaseHooks({});
    TThreadsManager::FreeThreadsManager();
    FreeDatabaseManager();
  }

  QString Folder(const char* Name) const { return QString::fromStdString((Root.path() / Name).string()); }

  std::pair<TCmdResultCode, QString> Run(TAbstractCommand* Command) {
    TCommandRun::TOutcome Outcome{crcError, QString()};
    RunRunnable(new TCommandRun(Command, Outcome));
    return Outcome;
  }
  // Waits for the runnable's thread while the main thread serves its
  // synchronised calls.
  void RunRunnable(TAbstractRunnable* Runnable) {
    std::atomic<bool> Done{false};
    std::thread Waiter([&] {
      TThreadsManager::Instance()->Execute(Runnable, true);
      Done = true;
    });
    while (!Done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    Waiter.join();
  }

  TServerDatabaseManager& Databases() { return *GetServerDatabaseManager(); }

  test::ScopedMachineRoot Machine;
  test::TempFolder Root{"dusklane-db-commands"};
  Recorder Clients;
};

TEST_F(ServerDBCommands, ReopenClosesTheOldDatabaseFirst) {
  auto [Code, Message] = Run(new TSrvReopenDBCommand("Default", false, Folder("Default")));
  EXPECT_EQ(Code, crcSuccess) << Message.toStdString();
  EXPECT_EQ(Clients.Take(), (QStringList{"BeforeDBOpen Default " + Folder("Default"),
                                         "AfterDBOpen Default " + Folder("Default") + " 1"}));
  EXPECT_EQ(Clients.LastGuid, Databases().GetDataDatabase()->GUID);
  EXPECT_TRUE(Databases().GetDataDatabase()->IsOpen());

  std::tie(Code, Message) = Run(new TSrvReopenDBCommand("Archive", false, Folder("Archive")));
  EXPECT_EQ(Code, crcSuccess) << Message.toStdString();
  EXPECT_EQ(Clients.Take(), (QStringList{"BeforeDBClose", "AfterDBClose", "BeforeDBOpen Archive " + Folder("Archive"),
                                         "AfterDBOpen Archive " + Folder("Archive") + " 1"}));
  EXPECT_EQ(Databases().GetDataDatabase()->GetDirectory(), Folder("Archive"));
  EXPECT_TRUE(std::filesystem::exists(Root.path() / "Archive" / "DBInfo.db"));

  std::tie(Code, Message) = Run(new TSrvCloseDBCommand);
  EXPECT_EQ(Code, crcSuccess);
  EXPECT_EQ(Clients.Take(), (QStringList{"BeforeDBClose", "AfterDBClose"}));
  EXPECT_FALSE(Databases().GetDataDatabase()->IsOpen());
}

// The steps on the data database run in the order they were asked for,
// whichever thread gets going first: a close asked for before a reopen
// ends before the reopen begins, and the reopen then has nothing to close.
// A step freed without running holds up none of the later ones.
TEST_F(ServerDBCommands, StepsRunInTheOrderTheyWereAskedFor) {
  ASSERT_EQ(Run(new TSrvOpenDBCommand("Default", false, Folder("Default"))).first, crcSuccess);
  Clients.Take();
  struct Case {
    const char* Name;
    bool RunFirst;  // the earlier step runs; else it is freed unrun
    QStringList Seen;
  };
  const std::vector<Case> Cases = {
      {"Default", true, {"BeforeDBClose", "AfterDBClose", "BeforeDBOpen Default " + Folder("Default"),
                         "AfterDBOpen Default " + Folder("Default") + " 1"}},
      {"Archive", false, {"BeforeDBClose", "AfterDBClose", "BeforeDBOpen Archive " + Folder("Archive"),
                          "AfterDBOpen Archive " + Folder("Archive") + " 1"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto* Earlier = new TSrvCloseDBCommand;
    auto* Reopen = new TSrvReopenDBCommand(C.Name, false, Folder(C.Name));
    TCommandRun::TOutcome Later{crcError, QString()};
    std::atomic<bool> LaterDone{false};
    // The later step's thread starts first.
    std::thread Waiter([&] {
      TThreadsManager::Instance()->Execute(new TCommandRun(Reopen, Later), true);
      LaterDone = true;
    });
    if (C.RunFirst) {
      EXPECT_EQ(Run(Earlier).first, crcSuccess);
    } else {
      delete Earlier;
    }
    while (!LaterDone) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    Waiter.join();
    EXPECT_EQ(Later.first, crcSuccess) << Later.second.toStdString();
    EXPECT_EQ(Clients.Take(), C.Seen);
    EXPECT_TRUE(Databases().GetDataDatabase()->IsOpen());
    EXPECT_EQ(Databases().GetDataDatabase()->GetDatabaseName(), C.Name);
  }
}

TEST_F(ServerDBCommands, FailedOpensAreReportedAndLeaveTheDatabaseClosed) {
  {
    std::filesystem::create_directories(Root.path() / "X");
    test::SqliteFile F(Root.path() / "X" / "DBInfo.db");
    F.Exec("CREATE TABLE DBInfo (ID INTEGER PRIMARY KEY AUTOINCREMENT, GUID VARCHAR(80) NOT NULL DEFAULT "
           "'{0A1B2C3D-0000-1111-2222-333344445555}', BaseAppDBVersion INTEGER, DusklaneDBVersion INTEGER);"
           "INSERT INTO DBInfo (BaseAppDBVersion, DusklaneDBVersion) VALUES (3, 5);");
  }
  const QString Newer = QStringLiteral(
      "The current application database was created by a newer version of the application and is not supported. "
      "Please choose another database to work with");
  struct Case {
    QString Name, Path, Message;
  };
  const std::vector<Case> Cases = {
      {"X", Folder("X"), Newer},
      {"Data2", "Data2", "The database directory 'Data2' could not be accessed"},
      {"Y", Folder("Y") + QChar(1), "The database directory '" + Folder("Y") + QChar(1) + "' could not be accessed"},
  };
  for (const Case& C : Cases) {
    auto [Code, Message] = Run(new TSrvOpenDBCommand(C.Name, false, C.Path));
    EXPECT_EQ(Code, crcError);
    EXPECT_EQ(Message, QStringLiteral("Cannot open '%1' database. %2.").arg(C.Name, C.Message));
    EXPECT_EQ(Clients.Take(), (QStringList{"BeforeDBOpen " + C.Name + " " + C.Path,
                                           "AfterDBOpen " + C.Name + " " + C.Path + " 0"}));
    EXPECT_FALSE(Databases().GetDataDatabase()->IsOpen());
    EXPECT_EQ(Databases().GetDataDatabase()->LastError, C.Message);
    EXPECT_EQ(Databases().GetDataDatabase()->GetDatabaseName(), C.Name);
  }
  EXPECT_FALSE(std::filesystem::exists(Root.path() / "Y"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "Data2"));
}

TEST_F(ServerDBCommands, AFailedOpenUnloadsWhatWasLoadedBeforeClosing) {
  QStringList Steps;
  TServerDatabaseHooks Hooks;
  Hooks.DataDatabaseOpened = [&] {
    Steps << "opened";
    throw std::runtime_error("The schedule could not be loaded");
  };
  Hooks.DataDatabaseClosing = [&] {
    Steps << QStringLiteral("closing, database open %1").arg(Databases().GetDataDatabase()->IsOpen() ? 1 : 0);
  };
  SetServerDatabaseHooks(Hooks);
  auto [Code, Message] = Run(new TSrvOpenDBCommand("Default", false, Folder("Default")));
  EXPECT_EQ(Code, crcError);
  EXPECT_EQ(Message, "Cannot open 'Default' database. The schedule could not be loaded.");
  EXPECT_EQ(Steps, (QStringList{"opened", "closing, database open 1"}));
  EXPECT_FALSE(Databases().GetDataDatabase()->IsOpen());
  EXPECT_EQ(Clients.Take().last(), "AfterDBOpen Default " + Folder("Default") + " 0");
}

// A close that fails still closes: the steps after the failing one run and
// the database ends closed, so that it is never named open while its
// schedule and inventory are unloaded. The failure stays an error, which
// ends the reopen with no database open; the database opens again later.
TEST_F(ServerDBCommands, AFailedCloseLeavesNoDatabaseNamedOpen) {
  ASSERT_EQ(Run(new TSrvOpenDBCommand("Default", false, Folder("Default"))).first, crcSuccess);
  Clients.Take();
  TServerDatabaseHooks Hooks;
  Hooks.DataDatabaseClosing = [] { throw std::runtime_error("The schedule could not be unloaded"); };
  SetServerDatabaseHooks(Hooks);
  auto [Code, Message] = Run(new TSrvReopenDBCommand("Archive", false, Folder("Archive")));
  EXPECT_EQ(Code, crcError);
  EXPECT_EQ(Clients.Take(), (QStringList{"BeforeDBClose", "AfterDBClose"}));
  EXPECT_FALSE(Databases().GetDataDatabase()->IsOpen());
  EXPECT_EQ(Databases().GetDataDatabase()->GetDatabaseName(), "Default");

  SetServerDatabaseHooks({});
  std::tie(Code, Message) = Run(new TSrvReopenDBCommand("Default", false, Folder("Default")));
  EXPECT_EQ(Code, crcSuccess) << Message.toStdString();
  EXPECT_EQ(Clients.Take(), (QStringList{"BeforeDBOpen Default " + Folder("Default"),
                                         "AfterDBOpen Default " + Folder("Default") + " 1"}));
}

// A worker ended by force while a failed open cleans up ends alone: the
// next open runs on another worker as usual.
TEST_F(ServerDBCommands, AWorkerEndedByForceWhileAFailedOpenCleansUpEndsAlone) {
  struct TEnd {
    std::atomic<bool>* Flag = nullptr;
    ~TEnd() {
      if (Flag) *Flag = true;
    }
  };
  std::atomic<DWORD> ThreadID{0};
  std::atomic<bool> InHook{false}, ThreadEnded{false};
  TServerDatabaseHooks Hooks;
  Hooks.DataDatabaseClosing = [&] {
    thread_local TEnd End;  // set once the thread has unwound and ended
    End.Flag = &ThreadEnded;
    ThreadID = GetCurrentThreadId();
    InHook = true;
    Sleep(INFINITE);
  };
  SetServerDatabaseHooks(Hooks);
  TCommandRun::TOutcome Outcome{crcError, QString()};
  auto* Open = new TSrvOpenDBCommand("Data2", false, "Data2");
  auto* Runnable = new TCommandRun(Open, Outcome);
  TThreadsManager* Threads = TThreadsManager::Instance();
  Threads->Execute(Runnable, false);
  const auto WaitFor = [](const std::atomic<bool>& Flag) {
    for (int i = 0; i < 3000 && !Flag; ++i) {
      QCoreApplication::processEvents();
      Sleep(10);
    }
    return Flag.load();
  };
  ASSERT_TRUE(WaitFor(InHook));
  Threads->AbandonExecuter(Threads->FindExecuter(ThreadID), 170);
  ASSERT_TRUE(WaitFor(ThreadEnded));
  EXPECT_EQ(Threads->GetExecuterCount(), 0);
  // An abandoned runnable and its command are left to their starter.
  delete Open;
  delete Runnable;

  SetServerDatabaseHooks({});
  Clients.Take();
  auto [Code, Message] = Run(new TSrvOpenDBCommand("Default", false, Folder("Default")));
  EXPECT_EQ(Code, crcSuccess) << Message.toStdString();
  EXPECT_TRUE(Databases().GetDataDatabase()->IsOpen());
}

TEST_F(ServerDBCommands, SystemDatabaseReopensWithTheLogAttached) {
  QStringList Steps;
  TServerDatabaseHooks Hooks;
  Hooks.AttachLog = [&](const QString& Name, const QString& Session) {
    Steps << "attach " + Name + (Session.isEmpty() ? " without session" : " with session");
  };
  Hooks.DetachLog = [&] { Steps << "detach"; };
  SetServerDatabaseHooks(Hooks);
  RunRunnable(new TSrvOpenSystemDBRunnable(Folder("Data") + "/", false));
  EXPECT_EQ(Clients.Take(), (QStringList{"BeforeSystemDBOpen " + Folder("Data"), "AfterSystemDBOpen " + Folder("Data") + " 1"}));
  const QString FirstGuid = Clients.LastGuid;
  EXPECT_EQ(FirstGuid, Databases().GetSystemDatabase()->GUID);

  // Opening again closes first, with its own events; a damaged file is
  // repaired or recreated as the answers allow.
  RunRunnable(new TSrvOpenSystemDBRunnable(Folder("Data"), false));
  EXPECT_EQ(Clients.Take(), (QStringList{"BeforeSystemDBClose", "AfterSystemDBClose", "BeforeSystemDBOpen " + Folder("Data"),
                                         "AfterSystemDBOpen " + Folder("Data") + " 1"}));
  EXPECT_EQ(Steps, (QStringList{"attach System Database with session", "detach", "attach System Database with session"}));

  RunRunnable(new TSrvCloseSystemDBRunnable);
  EXPECT_EQ(Clients.Take(), (QStringList{"BeforeSystemDBClose", "AfterSystemDBClose"}));
  EXPECT_FALSE(Databases().GetSystemDatabase()->IsOpen());
  // Closing a closed database tells nobody.
  RunRunnable(new TSrvCloseSystemDBRunnable);
  EXPECT_TRUE(Clients.Take().isEmpty());
}

// The step the diagnostic window's Open runs refuses the data database's
// folder at its turn, before anything closes: nobody is told, the system
// database stays open where it was with the reason as its last error, and
// the data file keeps its tables. Before, the system database closed and
// opened in the data folder, its log table added to the data file.
TEST_F(ServerDBCommands, TheSystemDatabaseStepRefusesTheDataFolder) {
  ASSERT_EQ(Run(new TSrvOpenDBCommand("Default", false, Folder("Default"))).first, crcSuccess);
  RunRunnable(new TSrvOpenSystemDBRunnable(Folder("Sys"), false));
  ASSERT_TRUE(Databases().GetSystemDatabase()->IsOpen());
  Clients.Take();
  const auto Tables = [&] {
    return test::SqliteFile(Root.path() / "Default" / "DBInfo.db").Rows("SELECT name FROM sqlite_master ORDER BY name");
  };
  const auto Before = Tables();
  for (const QString& Path : {Folder("Default"), Folder("Default") + "/"}) {
    SCOPED_TRACE(Path.toStdString());
    RunRunnable(new TSrvOpenSystemDBRunnable(Path, false));
    EXPECT_TRUE(Clients.Take().isEmpty());
    EXPECT_TRUE(Databases().GetSystemDatabase()->IsOpen());
    EXPECT_EQ(Databases().GetSystemDatabase()->GetDirectory(), Folder("Sys"));
    EXPECT_EQ(Databases().GetSystemDatabase()->LastError,
              "The database folder '" + Folder("Default") +
                  "' holds the data database and cannot hold the system database.");
    EXPECT_EQ(Tables(), Before);
  }
}

// Runs another runnable in its own executer thread and says when it has
// begun.
class TEnteringRun : public TAbstractRunnable {
 public:
  TEnteringRun(TAbstractRunnable* Step, std::atomic<bool>& Entered) : Step(Step), Entered(Entered) {}
  void BeforeExecute() override {}
  void Execute() override {
    Entered = true;
    TThreadsManager::Instance()->ExecuteInCurrentThread(Step);
  }
  void AfterExecute() override { delete this; }
  TAbstractRunnable* Step;
  std::atomic<bool>& Entered;
};

// The steps on the system database run in the order they were asked for,
// however late the earlier one's thread comes: an open asked for after a
// close opens the database again (it used to close it, open it and then
// see it closed by the earlier close), a close asked for after an open
// closes what the open opened. A step freed without running holds up none
// of the later ones.
TEST_F(ServerDBCommands, SystemDatabaseStepsRunInTheOrderTheyWereAskedFor) {
  const QString Sys = Folder("Sys"), Other = Folder("Other");
  const QStringList Closed{"BeforeSystemDBClose", "AfterSystemDBClose"};
  const auto Opened = [](const QString& Path) {
    return QStringList{"BeforeSystemDBOpen " + Path, "AfterSystemDBOpen " + Path + " 1"};
  };
  using TMake = std::function<TAbstractRunnable*()>;
  const TMake Close = [] { return new TSrvCloseSystemDBRunnable; };
  const auto Open = [](const QString& Path, bool Repair) -> TMake {
    return [=] { return new TSrvOpenSystemDBRunnable(Path, Repair); };
  };
  struct Case {
    const char* Name;
    TMake Earlier;
    bool RunEarlier;  // else it is freed unrun
    TMake Later;
    QStringList Seen;
    bool OpenAtEnd;
  };
  const std::vector<Case> Cases = {
      {"close, open", Close, true, Open(Sys, false), Closed + Opened(Sys), true},
      {"close, repair", Close, true, Open(Sys, true), Closed + Opened(Sys), true},
      {"open another, close", Open(Other, false), true, Close, Closed + Opened(Other) + Closed, false},
      {"close freed unrun, open", Close, false, Open(Sys, false), Closed + Opened(Sys), true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    RunRunnable(new TSrvOpenSystemDBRunnable(Sys, false));
    ASSERT_TRUE(Databases().GetSystemDatabase()->IsOpen());
    Clients.Take();
    TAbstractRunnable* Earlier = C.Earlier();
    TAbstractRunnable* Later = C.Later();
    std::atomic<bool> Entered{false}, LaterDone{false};
    // The later step's thread is under way first.
    std::thread Waiter([&] {
      TThreadsManager::Instance()->Execute(new TEnteringRun(Later, Entered), true);
      LaterDone = true;
    });
    while (!Entered) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (C.RunEarlier) {
      RunRunnable(Earlier);
    } else {
      delete Earlier;
    }
    while (!LaterDone) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    Waiter.join();
    EXPECT_EQ(Clients.Take().join('\n').toStdString(), C.Seen.join('\n').toStdString());
    EXPECT_EQ(Databases().GetSystemDatabase()->IsOpen(), C.OpenAtEnd);
  }
}

TEST_F(ServerDBCommands, NewerSystemDatabaseIsNotOpened) {
  {
    std::filesystem::create_directories(Root.path() / "Sys");
    test::SqliteFile F(Root.path() / "Sys" / "DBInfo.db");
    F.Exec("CREATE TABLE DBInfo (ID INTEGER PRIMARY KEY AUTOINCREMENT, GUID VARCHAR(80) NOT NULL DEFAULT "
           "'{0A1B2C3D-0000-1111-2222-333344445555}', ConfigDBVersion INTEGER);"
           "INSERT INTO DBInfo (ConfigDBVersion) VALUES (4);");
  }
  QStringList Steps;
  TServerDatabaseHooks Hooks;
  Hooks.AttachLog = [&](const QString&, const QString&) { Steps << "attach"; };
  Hooks.DetachLog = [&] { Steps << "detach"; };
  SetServerDatabaseHooks(Hooks);
  RunRunnable(new TSrvOpenSystemDBRunnable(Folder("Sys"), false));
  EXPECT_EQ(Clients.Take().last(), "AfterSystemDBOpen " + Folder("Sys") + " 0");
  EXPECT_FALSE(Databases().GetSystemDatabase()->IsOpen());
  EXPECT_EQ(Steps, QStringList{"detach"});
  const QStringList Log = Databases().GetSystemDatabase()->OpenLog;
  ASSERT_GE(Log.size(), 3);
  EXPECT_EQ(Log[0], "== Open Database. Name: 'System Database'. Location: '" + Folder("Sys") + "'. ==");
  EXPECT_EQ(Log[1], "Initializing database");
  EXPECT_TRUE(Log.last().startsWith("The current application database was created by a newer version"));
}

}  // namespace
