// Runnables, progress monitors and the operations manager in this process.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QRegularExpression>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Exception_Unit.h"
#include "TAbstractCommand_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TLockGuard_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TProgressManager_Unit.h"
#include "TTestRunnableExecuter.h"
#include "TThreadsManager_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"
#include "TestFolders.h"
#include "win/WinError.h"

namespace {

// One logged line. parent is the ParentID passed to Log, which the master test treats as top-level
// when it is -1, and kind is the result code as an int.
struct Entry {
  int parent;
  int kind;
  QString operation;
  QString message;
};

// Keeps every log call in memory so tests can inspect them after commands ran on worker threads.
// The mutex serialises concurrent Log calls, and the ID returned is the entry's 1-based index.
class TListLogManager : public TBaseLogManager {
 public:
  int Log(const QString& Operation, const QString& Message, TCmdResultCode Kind, int ParentID) override {
    std::lock_guard lock(Mutex);
    Entries.push_back({ParentID, static_cast<int>(Kind), Operation, Message});
    return static_cast<int>(Entries.size());
  }
  std::mutex Mutex;
  std::vector<Entry> Entries;
};

// An application whose registry manager keeps settings in Test.xml under the common data folder;
// SetUp creates it.
class TTestApplication : public TBaseApplication {
 protected:
  std::unique_ptr<TAbstractAppRegistryManager> CreateRegistryManager() override {
    return std::make_unique<TXMLAppRegistryManager>(Settings.get(), CommonDataFolder + QStringLiteral("\\Test.xml"));
  }
};

// Counts DoExecute calls from every executer thread. It is atomic for that reason, and SetUp
// resets it to 0 for each test.
std::atomic<int> g_ran{0};

// A command that only counts its run. Limited is returned from UsesLimitedExecuter, which picks
// the dispatcher the command goes through.
class TCountingCommand : public TAbstractCommand {
 public:
  explicit TCountingCommand(bool Limited = true) : TAbstractCommand(QStringLiteral("Count")), Limited(Limited) {}
  bool UsesLimitedExecuter() override { return Limited; }
  TCMDResult* DoExecute() override {
    ++g_ran;
    return CmdResultSuccess;
  }
  bool Limited;
};

// A master that adds Children counting sub-commands in PrepareChildren. SetLogSuccess(true) is set
// so a successful master still logs the summary line the stop-accepting test parses.
class TCountingMaster : public TAbstractMasterCommand {
 public:
  explicit TCountingMaster(int Children) : TAbstractMasterCommand(QStringLiteral("Master")), Children(Children) {
    SetLogSuccess(true);
  }
  TCMDResult* PrepareChildren() override {
    for (int i = 0; i < Children; ++i) AddSubCommand(new TCountingCommand);
    return CmdResultSuccess;
  }
  int Children;
};

// Each test gets a fresh machine root, log manager, runnable executer, application and threads
// manager. TearDown frees them in reverse order.
class OperationsTest : public ::testing::Test {
 protected:
  // A Qt application object is created once per process and never deleted. argc and argv are
  // static because QCoreApplication requires them to stay valid for its lifetime.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "operations_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }

  // The log manager and executer classes are registered before CreateApplication, and the threads
  // manager is created after it.
  void SetUp() override {
    machine.emplace();
    RegisterLogManagerClass<TListLogManager>();
    RegisterRunnableExecuterClass<TTestRunnableExecuter>();
    CreateApplication<TTestApplication>();
    TThreadsManager::CreateThreadsManager();
    g_ran = 0;
  }
  // The operations manager goes first and the machine root last, the reverse of SetUp.
  void TearDown() override {
    TOperationsManager::DestroyInstance();
    TProgressManager::FreeProgressManager();
    TThreadsManager::FreeThreadsManager();
    FreeApplication();
    machine.reset();
  }
  // Returns a copy of the entries recorded by the TListLogManager that SetUp registered.
  std::vector<Entry> Log() { return static_cast<TListLogManager*>(LogManager())->Entries; }

  // Held in an optional so each test gets a fresh root, and TearDown can drop it after the
  // application is freed.
  std::optional<test::ScopedMachineRoot> machine;
};

// Every command is handed in while its dispatcher has just found nothing to
// do: a wake-up lost there leaves the producer waiting for ever.
TEST_F(OperationsTest, ProducerHandingInOneCommandAtATimeNeverStalls) {
  TOperationsManager* operations = TOperationsManager::CreateInstance();
  operations->SetLimitedMaxThreads(1);
  constexpr int count = 10000;
  // Even-numbered commands take the limited dispatcher and odd ones the other. g_ran is read right
  // after the loop with no wait, so ExecuteOperation with true must have run each command before
  // it returns.
  for (int i = 0; i < count; ++i) operations->ExecuteOperation(new TCountingCommand(i % 2 == 0), true);
  EXPECT_EQ(g_ran, count);
}

// Masters whose children are handed in while the manager stops accepting:
// every master ends, counts each child once (run or canceled) and frees it once.
TEST_F(OperationsTest, MastersRacingStopAcceptingAllEnd) {
  // Ten rounds of four masters with 25 children each. A stop delay of 0, 1 or 2 ms (round % 3)
  // moves where StopAccepting lands among the children.
  constexpr int rounds = 10;
  constexpr int masters = 4;
  constexpr int children = 25;
  for (int round = 0; round < rounds; ++round) {
    TOperationsManager* operations = TOperationsManager::CreateInstance();
    operations->SetLimitedMaxThreads(3);
    std::vector<HANDLE> done;
    for (int i = 0; i < masters; ++i) {
      auto* master = new TCountingMaster(children);
      // Each master gets its own manual-reset event, so the test can wait until that master has
      // ended, whether it ran or was refused.
      done.push_back(CreateManualEvent(false));
      master->SetDoneEvent(done.back());
      operations->ExecuteOperation(master, false);
    }
    // StopAccepting runs on another thread, racing the masters as they hand in their children.
    std::thread stopper([operations, round] {
      Sleep(static_cast<DWORD>(round % 3));
      operations->StopAccepting();
    });
    for (HANDLE event : done) {
      EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
      CloseHandle(event);
    }
    stopper.join();
    // Destroyed each round so the next CreateInstance accepts commands again.
    TOperationsManager::DestroyInstance();
  }
  int summaries = 0;
  for (const Entry& entry : Log()) {
    if (entry.parent != -1) {  // a child refused while its master ran
      EXPECT_EQ(entry.kind, crcCanceled);
      continue;
    }
    // Every top-level entry must be a master summary counting all 25 children as either successful
    // or canceled, so none is lost or counted twice.
    ++summaries;
    ASSERT_EQ(entry.operation, QStringLiteral("Master"));
    // The two captures are the successful and canceled counts; warnings and errors must be 0.
    const QRegularExpression summary(
        QStringLiteral("^Processed: 25 items \\(Successful: (\\d+), Warnings: 0, Errors: 0, Cancel: (\\d+)\\)$"));
    const auto match = summary.match(entry.message);
    ASSERT_TRUE(match.hasMatch()) << entry.message.toStdString();
    EXPECT_EQ(match.captured(1).toInt() + match.captured(2).toInt(), children);
  }
  // Masters handed in after the stop are freed unrun and log nothing.
  EXPECT_LE(summaries, rounds * masters);
}

// Sets Started once it is running and never returns, so only a forced end stops it. Started is a
// manual-reset event created unsignalled.
class TEndlessCommand : public TAbstractCommand {
 public:
  TEndlessCommand() : TAbstractCommand(QStringLiteral("Endless")), Started(CreateManualEvent(false)) {}
  bool UsesLimitedExecuter() override { return true; }
  TCMDResult* DoExecute() override {
    SetEvent(Started);
    for (;;) Sleep(20);
  }
  HANDLE Started;
};

TEST_F(OperationsTest, TerminateAllEndsRunningCommandsByForceAndFreesTheLimit) {
  TOperationsManager* operations = TOperationsManager::CreateInstance();
  operations->SetLimitedMaxThreads(1);
  // Ended by force, the command is never freed; it stays reachable here.
  static TEndlessCommand* endless = new TEndlessCommand;
  operations->ExecuteOperation(endless, false);
  WaitForSingleObject(endless->Started, INFINITE);
  // The test duplicates the handle so it has its own to wait on and read the exit code from after
  // the forced end.
  const HANDLE thread = DuplicateObjectHandle(endless->GetExecuter()->GetHandle());
  EXPECT_TRUE(operations->IsBusy());

  operations->TerminateAll();
  // TerminateAll must leave the manager idle by the time it returns, before the thread is waited
  // on.
  EXPECT_FALSE(operations->IsBusy());
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  EXPECT_EQ(code, 170u);
  EXPECT_EQ(TThreadsManager::Instance()->GetExecuterCount(), 2);  // the two dispatchers

  operations->ExecuteOperation(new TCountingCommand, true);  // the limit is free again
  EXPECT_EQ(g_ran, 1);
}

// Runs on a worker thread and synchronizes twice. The first call, through the threads manager,
// records that the procedure ran on the main thread and returned 7. The second, through its own
// Synchronize, uses a procedure that throws, to show the exception comes back to the worker.
class TSyncRunnable : public TAbstractRunnable {
 public:
  void BeforeExecute() override {}
  void Execute() override {
    Result = TThreadsManager::Instance()->Synchronize(
        [this](void*) -> DWORD {
          OnMainThread = IsMainThread();
          return 7;
        },
        nullptr);
    try {
      Synchronize([](void*) -> DWORD { throw Exception(QStringLiteral("raised on the main thread")); }, nullptr);
    } catch (const Exception& e) {
      Reraised = e.GetMessage();
    }
  }
  void AfterExecute() override {}
  DWORD Result = 0;
  bool OnMainThread = false;
  QString Reraised;
};

TEST_F(OperationsTest, SynchronizeRunsOnTheMainThreadAndRaisesThereWhatTheProcedureRaised) {
  TSyncRunnable runnable;
  TThreadsManager* threads = TThreadsManager::Instance();
  // While the runnable is executing, the main thread must pump Qt events. TTestRunnableExecuter
  // delivers Synchronize as a blocking queued call into this thread's event loop, so a plain wait
  // would never return.
  threads->Execute(&runnable, false);
  while (threads->GetExecuterCount() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(runnable.Result, 7u);
  EXPECT_TRUE(runnable.OnMainThread);
  EXPECT_EQ(runnable.Reraised, QStringLiteral("raised on the main thread"));
}

TEST_F(OperationsTest, NestedRegistrationsNeedAsManyUnregistrations) {
  TThreadsManager* threads = TThreadsManager::Instance();
  // Registrations nest: after two RegisterThread calls, one UnregisterThread still leaves a
  // context, and only the second clears it.
  std::thread worker([threads] {
    threads->RegisterThread();
    threads->RegisterThread();
    threads->UnregisterThread();
    EXPECT_NE(threads->GetCurrentContext(), nullptr);
    threads->UnregisterThread();
    EXPECT_EQ(threads->GetCurrentContext(), nullptr);
  });
  worker.join();
  EXPECT_EQ(threads->WaitForExecuters(15000), 0);  // nothing runs: no sleep
}

// Counts calls and keeps the last added, modified and removed lists given to Changed, so a test
// can see what a single tick reported.
class TRecordingVisualizer : public IProgressVisualizer {
 public:
  void Initialize(const TProgressMonitorList&) override { ++Initialized; }
  void Changed(const TProgressMonitorList& A, const TProgressMonitorList& M, const TProgressMonitorList& R) override {
    ++Calls;
    Added = A;
    Modified = M;
    Removed = R;
  }
  void RootChanged(TAbstractProgressMonitor*) override { ++Roots; }
  int Initialized = 0;
  int Calls = 0;
  int Roots = 0;
  TProgressMonitorList Added, Modified, Removed;
};

TEST_F(OperationsTest, TicksReportChangesAndReleaseMonitorsOnlyAfterTheirRemoval) {
  TProgressManager* manager = TProgressManager::CreateProgressManager();
  TRecordingVisualizer visualizer;
  manager->AddVisualizer(&visualizer);
  TAbstractProgressMonitor first, second;
  manager->RegisterMonitor(&first);
  manager->RegisterMonitor(&second);

  // The first tick reports both monitors as added and the root once, and from then on a monitor is
  // in use.
  manager->OnTimer();
  EXPECT_EQ(visualizer.Calls, 1);
  EXPECT_EQ(visualizer.Roots, 1);
  EXPECT_EQ(visualizer.Added, (TProgressMonitorList{&first, &second}));
  EXPECT_TRUE(first.IsInUse());

  manager->OnTimer();  // nothing changed
  EXPECT_EQ(visualizer.Calls, 1);

  // Unregistering does not release the monitor. It stays in use until a tick has reported its
  // removal, and that same tick reports the remaining monitor as modified.
  manager->UnregisterMonitor(&first);
  EXPECT_TRUE(first.IsInUse());
  manager->OnTimer();
  EXPECT_EQ(visualizer.Removed, (TProgressMonitorList{&first}));
  EXPECT_EQ(visualizer.Modified, (TProgressMonitorList{&second}));
  EXPECT_FALSE(first.IsInUse());
  EXPECT_TRUE(second.IsInUse());

  // No tick reports second's removal, because the visualizer is removed before the manager is
  // freed.
  manager->UnregisterMonitor(&second);
  manager->RemoveVisualizer(&visualizer);
  TProgressManager::FreeProgressManager();
  EXPECT_FALSE(second.IsInUse());  // released with the manager
}

// A limited command with any caption that succeeds at once; these tests use it for its progress
// monitor, not for running.
class TNamedCommand : public TAbstractCommand {
 public:
  using TAbstractCommand::TAbstractCommand;
  bool UsesLimitedExecuter() override { return true; }
  TCMDResult* DoExecute() override { return CmdResultSuccess; }
};

TEST_F(OperationsTest, ParentTextFollowsTheReportingChild) {
  TAbstractProgressMonitor parent;
  auto* a = new TAbstractProgressMonitor;
  auto* b = new TAbstractProgressMonitor;
  parent.AddChild(a);
  parent.AddChild(b);
  // Only b has reported, so the parent shows b's text. When a finishes the text stays the same,
  // and once both have finished the parent reads "Done" at 100 percent.
  b->SetProgress(QStringLiteral("b works"), 10);
  EXPECT_EQ(parent.GetText(), QStringLiteral("b works"));
  a->Finish();  // the first unfinished child speaks for a finished one
  EXPECT_EQ(parent.GetText(), QStringLiteral("b works"));
  b->Finish();
  EXPECT_EQ(parent.GetText(), QStringLiteral("Done"));
  EXPECT_DOUBLE_EQ(parent.GetPercent(), 100);

  // A reporting child with children of its own shows its caption.
  TNamedCommand command(QStringLiteral("Copy"));
  // The sub-command gives Copy children of its own, so its text is prefixed with its caption.
  command.AddSubCommand(new TNamedCommand(QStringLiteral("Part")));
  TAbstractProgressMonitor top;
  top.AddChild(command.GetProgressMonitor());
  command.SetProgress(QStringLiteral("copying"), 50);
  EXPECT_EQ(top.GetText(), QStringLiteral("Copy: copying"));
  // Detaches the command's monitor before both go out of scope.
  top.RemoveChild(command.GetProgressMonitor());
}

TEST_F(OperationsTest, CancellingTheTotalCancelsEveryCommandMonitorButNotItself) {
  TProgressManager* manager = TProgressManager::CreateProgressManager();
  TNamedCommand command(QStringLiteral("Top"));
  auto* child = new TNamedCommand(QStringLiteral("Child"));
  command.AddSubCommand(child);
  manager->RegisterMonitor(command.GetProgressMonitor());
  // CancelAll reaches each registered command monitor and its sub-commands, which show
  // "Cancelling...", while the root monitor itself stays uncanceled.
  manager->CancelAll();
  EXPECT_TRUE(command.IsCanceled());
  EXPECT_TRUE(child->IsCanceled());
  EXPECT_EQ(child->GetProgressMonitor()->GetText(), QStringLiteral("Cancelling..."));
  EXPECT_FALSE(manager->GetRootMonitor()->IsCanceled());
  // A sub-command added to a canceled command starts canceled.
  auto* late = new TNamedCommand(QStringLiteral("Late"));
  command.AddSubCommand(late);
  EXPECT_TRUE(late->IsCanceled());
  // Unregistered before the command goes out of scope at the end of the test.
  manager->UnregisterMonitor(command.GetProgressMonitor());
}

}  // namespace

namespace {

// Hands a command to the other dispatcher as it ends, until the chain is
// done; the last one signals Done.
class TChainCommand : public TAbstractCommand {
 public:
  TChainCommand(int Remaining, bool Limited, HANDLE Done)
      : TAbstractCommand(QStringLiteral("Chain")), Remaining(Remaining), Limited(Limited), Done(Done) {}
  bool UsesLimitedExecuter() override { return Limited; }
  // Remaining counts the links still to come, so 300 gives 301 commands, each one flipping
  // Limited. The next link is queued inside DoExecute, before this command ends, so the manager
  // never goes idle during the hand-over.
  TCMDResult* DoExecute() override {
    if (Remaining > 0)
      TOperationsManager::Instance()->ExecuteOperation(new TChainCommand(Remaining - 1, !Limited, Done), false);
    else
      SetEvent(Done);
    return CmdResultSuccess;
  }

 private:
  int Remaining;
  bool Limited;
  HANDLE Done;
};

// Records each busy or idle notice under a mutex, since notices arrive from command threads. Taken
// returns a copy of the list.
class TStateRecorder : public IOperationsStateListener {
 public:
  void OperationsStateChanged(bool Busy) override {
    std::lock_guard lock(Mutex);
    States.push_back(Busy);
  }
  std::vector<bool> Taken() {
    std::lock_guard lock(Mutex);
    return States;
  }

 private:
  std::mutex Mutex;
  std::vector<bool> States;
};

}  // namespace

// Commands that each queue the next on the other dispatcher as they end keep
// the manager busy from the first to the last: clients hear one busy and
// one idle, and IsBusy never reads idle in between.
TEST_F(OperationsTest, AHandOverBetweenTheDispatchersKeepsTheManagerBusy) {
  TOperationsManager* operations = TOperationsManager::CreateInstance();
  TStateRecorder recorder;
  operations->AddOperationsStateListener(&recorder);
  HANDLE done = CreateManualEvent(false);
  std::atomic<bool> finished{false};
  std::atomic<int> idleReads{0};
  operations->ExecuteOperation(new TChainCommand(300, false, done), false);
  // Busy must already read true when ExecuteOperation returns, before the first command has run.
  EXPECT_TRUE(operations->IsBusy());
  // Counts every idle reading taken while the chain has not yet signalled done; any such reading
  // fails the test.
  std::thread watcher([&] {
    while (!finished)
      if (!operations->IsBusy() && WaitForSingleObject(done, 0) != WAIT_OBJECT_0) ++idleReads;
  });
  EXPECT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
  finished = true;
  watcher.join();
  // After Done is signalled the last command still has to return, so idle is polled for up to
  // about 5 seconds.
  for (int i = 0; i < 1000 && operations->IsBusy(); ++i) Sleep(5);
  EXPECT_FALSE(operations->IsBusy());
  EXPECT_EQ(idleReads, 0);
  // The idle notice comes from the last command's thread as it ends.
  for (int i = 0; i < 1000 && recorder.Taken().size() < 2; ++i) Sleep(5);
  // Exactly one busy notice and one idle notice for all 301 commands.
  EXPECT_EQ(recorder.Taken(), (std::vector<bool>{true, false}));
  operations->RemoveOperationsStateListener(&recorder);
  CloseHandle(done);
}

namespace {

// Sets the shared flag if DoExecute ever runs. The flag is held by reference, so it must outlive
// the command.
class TFlagCommand : public TAbstractCommand {
 public:
  explicit TFlagCommand(std::atomic<bool>& Ran) : TAbstractCommand(QStringLiteral("Flag")), Ran(Ran) {}
  bool UsesLimitedExecuter() override { return true; }
  TCMDResult* DoExecute() override {
    Ran = true;
    return CmdResultSuccess;
  }

 private:
  std::atomic<bool>& Ran;
};

}  // namespace

// At a stop the manager stays busy while a command waits in a queue, and
// the forced end leaves nothing queued that could run once the program's
// managers are gone: a queued command ends as canceled, unrun.
TEST_F(OperationsTest, AForcedEndCancelsTheQueuedCommandsUnrun) {
  TOperationsManager* operations = TOperationsManager::CreateInstance();
  operations->SetLimitedMaxThreads(1);
  static TEndlessCommand* holder = new TEndlessCommand;  // never freed: ended by force
  operations->ExecuteOperation(holder, false);
  WaitForSingleObject(holder->Started, INFINITE);
  std::atomic<bool> ran{false};
  auto* queued = new TFlagCommand(ran);
  HANDLE done = CreateManualEvent(false);
  queued->SetDoneEvent(done);
  // With the limit at 1 and the holder running, this command can only wait in the queue.
  operations->ExecuteOperation(queued, false);
  // After StopAccepting, the queued command still counts as work, so IsBusy stays true.
  operations->StopAccepting();
  EXPECT_TRUE(operations->IsBusy());

  operations->TerminateAll();
  EXPECT_FALSE(operations->IsBusy());
  // The queued command's done event is already set when TerminateAll returns; the command never
  // ran and is the last entry logged, as canceled.
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_OBJECT_0);
  EXPECT_FALSE(ran);
  CloseHandle(done);
  const auto log = Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().operation, QStringLiteral("Flag"));
  EXPECT_EQ(log.back().kind, static_cast<int>(crcCanceled));
}

namespace {

// A limited command that counts itself running and waits for its gate.
class TGatedCommand : public TAbstractCommand {
 public:
  TGatedCommand(HANDLE Gate, std::atomic<int>& Running) : TAbstractCommand(QStringLiteral("Gated")), Gate(Gate), Running(Running) {}
  bool UsesLimitedExecuter() override { return true; }
  TCMDResult* DoExecute() override {
    // Running rises before the wait and falls after it, so the test can see how many gated
    // commands are inside DoExecute at once.
    ++Running;
    WaitForSingleObject(Gate, INFINITE);
    --Running;
    return CmdResultSuccess;
  }

 private:
  HANDLE Gate;
  std::atomic<int>& Running;
};

}  // namespace

// A command that ends hands its place to the next queued one; a limit
// raised meanwhile still lets every command it allows start at that end,
// and a canceled command queued behind them ends unrun when a place frees.
TEST_F(OperationsTest, AnEndingCommandStartsAsManyWaitingCommandsAsARaisedLimitAllows) {
  TOperationsManager* operations = TOperationsManager::CreateInstance();
  operations->SetLimitedMaxThreads(1);
  HANDLE first = CreateManualEvent(false);
  HANDLE rest = CreateManualEvent(false);
  std::atomic<int> running{0};
  operations->ExecuteOperation(new TGatedCommand(first, running), false);
  // Polls for up to about 5 seconds until the first command is running.
  for (int i = 0; i < 1000 && running < 1; ++i) Sleep(5);
  ASSERT_EQ(running, 1);
  std::vector<HANDLE> done;
  for (int i = 0; i < 3; ++i) {
    auto* command = new TGatedCommand(rest, running);
    done.push_back(CreateManualEvent(false));
    command->SetDoneEvent(done.back());
    operations->ExecuteOperation(command, false);
  }
  std::atomic<bool> ran{false};
  auto* canceled = new TFlagCommand(ran);
  HANDLE canceledDone = CreateManualEvent(false);
  canceled->SetDoneEvent(canceledDone);
  operations->ExecuteOperation(canceled, false);
  // Canceled only after it was queued, so it still occupies a queue position.
  canceled->GetProgressMonitor()->Cancel();
  // Gives the queued commands time to start if they could; with the limit at 1, none does.
  Sleep(50);
  EXPECT_EQ(running, 1);

  // The limit is raised while three commands wait, and one end must then start all three, reaching
  // running 3.
  operations->SetLimitedMaxThreads(3);
  SetEvent(first);
  for (int i = 0; i < 1000 && running < 3; ++i) Sleep(5);
  EXPECT_EQ(running, 3);
  // The canceled command waits for a place like any other.
  EXPECT_EQ(WaitForSingleObject(canceledDone, 0), WAIT_TIMEOUT);
  SetEvent(rest);
  // Waits are bounded at 10 seconds, so a stalled command fails the test instead of hanging it.
  for (HANDLE event : done) EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(canceledDone, 10000), WAIT_OBJECT_0);
  EXPECT_FALSE(ran);
  for (HANDLE event : done) CloseHandle(event);
  for (HANDLE event : {first, rest, canceledDone}) CloseHandle(event);
}
