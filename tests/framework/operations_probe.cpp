// framework-probe cases for runnables, commands, progress, the refresh timer
// and the operations manager. Each case runs inside a control server's
// application object (settings in "ServerAppRegistry.xml" of the common data
// folder) with the preferences loaded, whose log manager keeps its entries; after the case they are printed in id
// order as id|parent_id|message_type|operation|message, then the case's own
// lines.
#include "operations_probe.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "Exception_Unit.h"
#include "TAbstractCommand_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TLockGuard_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TProgressManager_Unit.h"
#include "TTestRunnableExecuter.h"
#include "TThreadsManager_Unit.h"
#include "TUITimer_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"
#include "TestFolders.h"

namespace {

// Lines a case records for itself. RunOperationsCase prints them after every log entry, so in the
// tests' expected lists a case's own lines always come after the log, whatever order things
// happened in.
QStringList g_lines;

void Line(const QString& text) { g_lines << text; }

// One recorded Log call. ID is its 1-based position in Entries, and ParentID is whatever the
// caller passed, so a child's entry points at its master's ID.
struct TLogEntry {
  int ID;
  int ParentID;
  int Kind;
  QString Operation;
  QString Message;
};

class TRecordingLogManager : public TBaseLogManager {
 public:
  // The ID is taken from the vector size under the mutex, so calls from several executer threads
  // still get distinct IDs 1, 2, 3… with no gaps, and printing Entries front to back prints them
  // in ID order.
  int Log(const QString& Operation, const QString& Message, TCmdResultCode Kind, int ParentID) override {
    std::lock_guard lock(Mutex);
    const int id = static_cast<int>(Entries.size()) + 1;
    Entries.push_back({id, ParentID, static_cast<int>(Kind), Operation, Message});
    return id;
  }
  std::mutex Mutex;
  std::vector<TLogEntry> Entries;
};

class TOperationsProbeApplication : public TBaseApplication {
 protected:
  // Settings go to ServerAppRegistry.xml under the common data folder, as for a control server;
  // the two parts are joined with a backslash.
  std::unique_ptr<TAbstractAppRegistryManager> CreateRegistryManager() override {
    return std::make_unique<TXMLAppRegistryManager>(Settings.get(),
                                                    CommonDataFolder + QStringLiteral("\\ServerAppRegistry.xml"));
  }
};

// A platform event that closes itself.
class TEvent {
 public:
  TEvent() : Handle(CreateManualEvent(false)) {}
  ~TEvent() { CloseHandle(Handle); }
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;
  void Set() { SetEvent(Handle); }
  // Waits with no timeout, so an event nobody sets holds the case until the test's own process
  // timeout ends it.
  void Wait() { WaitForSingleObject(Handle, INFINITE); }
  HANDLE Handle;
};

// Counts the commands that run at once and lets them wait for each other, so
// that the peak shows the limit.
struct TConcurrency {
  std::mutex Mutex;
  std::condition_variable Changed;
  int Running = 0;
  int Started = 0;
  int Peak = 0;
  // How many commands must be running together before Run stops waiting. Cap sets it to the limit
  // it expects the manager to keep.
  int Target = 1;
  // How many commands will call Run. Once all have started nobody waits, so the last ones are not
  // held for a partner that will never come.
  int Total = 1;

  void Run() {
    std::unique_lock lock(Mutex);
    ++Running;
    ++Started;
    Peak = std::max(Peak, Running);
    Changed.notify_all();
    // Waits until Target commands run together or all have started; the 2 s bound keeps a limit
    // below Target from hanging the case. For cap 2 with five commands, the first waits, the
    // second makes Running 2 and both go on.
    Changed.wait_for(lock, std::chrono::seconds(2), [this] { return Running >= Target || Started >= Total; });
    lock.unlock();
    // A moment more at the top, so that a broken limit shows in the peak.
    Sleep(20);
    lock.lock();
    --Running;
    // Wakes the waiters so that they check the predicate again against the lower count.
    Changed.notify_all();
  }
};

// Raised in each TProbeCommand destructor. StopAccepting compares it before and after to see
// whether a refused command was deleted.
std::atomic<int> g_freedCommands{0};
std::mutex g_threadsMutex;
// IDs of the threads that reached BeforeExecute. Canceled clears the set and then counts its
// distinct members.
std::set<DWORD> g_commandThreads;

// A command that succeeds, fails in its work ("fail") or before it
// ("prefail"), optionally after a hook.
class TProbeCommand : public TAbstractCommand {
 public:
  // Limited is returned by UsesLimitedExecuter. Queue goes to the base class; Fair and
  // BehindBlocker give commands their own queue names.
  TProbeCommand(const QString& Name, const QString& Kind, bool Limited = true, const QString& Queue = QString())
      : TAbstractCommand(Name, Queue), Kind(Kind), Limited(Limited) {}
  ~TProbeCommand() override { ++g_freedCommands; }

  void BeforeExecute() override {
    {
      std::lock_guard lock(g_threadsMutex);
      g_commandThreads.insert(GetCurrentThreadId());
    }
    // A "prefail" command throws before DoExecute, so its Work never runs.
    if (Kind == QLatin1String("prefail")) throw Exception(QStringLiteral("boom"));
  }
  bool UsesLimitedExecuter() override { return Limited; }
  TCMDResult* DoExecute() override {
    // Work runs before the "fail" check, so a failing command still does its work first.
    if (Work) Work();
    if (Kind == QLatin1String("fail")) throw Exception(QStringLiteral("boom"));
    return CmdResultSuccess;
  }
  void BeforeFinish() override {
    if (Finishing) Finishing();
  }

  QString Kind;
  bool Limited;
  std::function<void()> Work;
  std::function<void()> Finishing;
};

class TProbeMaster : public TAbstractMasterCommand {
 public:
  // The tests expect the master's summary entry even when every child succeeds, as in "master ok".
  explicit TProbeMaster(const QStringList& Kinds) : TAbstractMasterCommand(QStringLiteral("Probe Master")), Kinds(Kinds) {
    SetLogSuccess(true);
  }
  // Adds one child per kind, named "Item 1", "Item 2" and so on. With no kinds there are no
  // children, and the tests expect "Processed: 0 items".
  TCMDResult* PrepareChildren() override {
    for (int i = 0; i < Kinds.size(); ++i) {
      auto* child = new TProbeCommand(QStringLiteral("Item %1").arg(i + 1), Kinds[i]);
      // ChildWork is copied into each child here, so it has to be set before the master runs.
      child->Work = ChildWork;
      AddSubCommand(child);
    }
    return CmdResultSuccess;
  }
  // Receives each child before it starts; StopAcceptingMaster uses this to act just before the
  // second child.
  void BeforeStartChild(TAbstractCommand* Child) override {
    if (StartHook) StartHook(Child);
  }

  QStringList Kinds;
  std::function<void()> ChildWork;
  std::function<void(TAbstractCommand*)> StartHook;
};

class TProbeRunnable : public TAbstractRunnable {
 public:
  void BeforeExecute() override {}
  void Execute() override { throw Exception(QStringLiteral("boom")); }
  // The runnable deletes itself here, so it must be created with new and not used afterwards. The
  // flag is static so that Threads can still read it after the object is gone.
  void AfterExecute() override {
    AfterExecuteRan = true;
    delete this;
  }
  static inline std::atomic<bool> AfterExecuteRan{false};
};

// Sleeps until its thread is ended by force; lives as long as the program.
class TProbeSleeper : public TAbstractRunnable {
 public:
  void BeforeExecute() override {}
  void Execute() override {
    // Never returns by itself, so Abandon keeps the object static: it must outlive its thread.
    for (;;) Sleep(20);
  }
  void AfterExecute() override {}
};

class TStateListener : public IOperationsStateListener {
 public:
  void OperationsStateChanged(bool Busy) override {
    Line(Busy ? QStringLiteral("state: busy") : QStringLiteral("state: idle"));
    // Busy waits on Idle, so the "state: idle" line is recorded before the case returns and the
    // lines are printed.
    if (!Busy) Idle.Set();
  }
  TEvent Idle;
};

// Has no ITimerListener, so Timer can show the exception AddListener throws for it.
class TNotAListener : public TInterface {};

class TFailingListener : public TInterface, public ITimerListener {
 public:
  void OnTimer() override {
    // Every tick throws. On the third the nested loop is told to quit, so Timer's exec returns;
    // the test expects three logged "tick failed" entries.
    if (++Calls == 3) Loop.quit();
    throw Exception(QStringLiteral("tick failed"));
  }
  int Calls = 0;
  QEventLoop Loop;
};

class TCountingListener : public TInterface, public ITimerListener {
 public:
  void OnTimer() override { ++Calls; }
  int Calls = 0;
};

TOperationsManager* Operations() { return TOperationsManager::CreateInstance(); }

// Splits argv[index] on commas and drops empty parts; a missing argument gives an empty list. For
// example "ok,fail,ok" gives three kinds.
QStringList Kinds(int argc, char** argv, int index) {
  if (argc <= index) return {};
  return QString::fromLocal8Bit(argv[index]).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// Hands a top-level command in without waiting and returns its done event.
std::unique_ptr<TEvent> HandIn(TAbstractCommand* Command) {
  auto done = std::make_unique<TEvent>();
  // The done event is attached before the command is handed in, so it is in place even if the
  // command finishes at once. The caller must keep the returned TEvent until it is set, because
  // destroying it closes the handle.
  Command->SetDoneEvent(done->Handle);
  Operations()->ExecuteOperation(Command, false);
  return done;
}

// --- the cases ---

void Critical() { Operations()->ExecuteOperation(new TProbeCommand(QStringLiteral("Probe Command"), QStringLiteral("fail")), true); }

// The test expects this to log a critical error saying a master command cannot be executed
// directly.
void MasterOnMainThread() { Operations()->ExecuteSynchronously(new TProbeMaster({})); }

void Master(const QStringList& kinds) { Operations()->ExecuteOperation(new TProbeMaster(kinds), true); }

void Composite(const QStringList& steps) {
  auto* composite = new TCompositeCommand(QStringLiteral("Probe Composite"));
  for (int i = 0; i < steps.size(); ++i) {
    const QStringList parts = steps[i].split(QLatin1Char(':'));
    // A step is KIND or KIND:CONDITION. The number is passed as given, truncated to a byte, and
    // without it the step uses rcAfterSuccess. "fail,ok:1" and "fail,ok:2" give different results
    // in the tests.
    const std::uint8_t condition = parts.size() > 1 ? static_cast<std::uint8_t>(parts[1].toInt()) : rcAfterSuccess;
    composite->AddCommand(new TProbeCommand(QStringLiteral("Step %1").arg(i + 1), parts[0]), condition);
  }
  Operations()->ExecuteOperation(composite, true);
}

void Cap(std::optional<int> limit) {
  // Without a number the stored limit is left in place.
  if (limit) Operations()->SetLimitedMaxThreads(*limit);
  constexpr int count = 5;
  TConcurrency concurrency;
  concurrency.Total = count;
  // Without a number the limit is the stored "HyperThreadsCount".
  const int max = limit ? *limit
                        : TPreferencesManager::GetInstance()->GetIntegerPreference(QStringLiteral("Hyper Threading"),
                                                                                   QStringLiteral("HyperThreadsCount"));
  // Target is the limit clamped to the five commands, or all five when the limit is zero or less.
  // "cap 2" gives 2, and "cap 0" gives 5, for which the test expects a peak of 5.
  concurrency.Target = max > 0 ? std::min(max, count) : count;
  std::vector<std::unique_ptr<TEvent>> done;
  for (int i = 0; i < count; ++i) {
    auto* command = new TProbeCommand(QStringLiteral("Probe Command"), QStringLiteral("ok"));
    command->Work = [&concurrency] { concurrency.Run(); };
    // All five are handed in without waiting, so they can overlap; the waits come afterwards.
    done.push_back(HandIn(command));
  }
  for (auto& event : done) event->Wait();
  Line(QStringLiteral("started: %1").arg(concurrency.Started));
  Line(QStringLiteral("peak running: %1").arg(concurrency.Peak));
}

// Runs a limited blocker first, so that what is queued behind it waits
// while the case arranges it; Arrange returns the done events to wait for.
void BehindBlocker(const std::function<std::vector<std::unique_ptr<TEvent>>()>& Arrange) {
  // A limit of 1 lets the blocker hold the only limited slot.
  Operations()->SetLimitedMaxThreads(1);
  TEvent started;
  TEvent release;
  // The blocker has a queue of its own, so it takes no turn from the queues the case arranges.
  auto* blocker = new TProbeCommand(QStringLiteral("Blocker"), QStringLiteral("ok"), true, QStringLiteral("Blocker"));
  blocker->Work = [&] {
    started.Set();
    release.Wait();
  };
  std::unique_ptr<TEvent> blockerDone = HandIn(blocker);
  // Arrange runs only once the blocker holds the slot, so everything it hands in is queued, not
  // started.
  started.Wait();
  std::vector<std::unique_ptr<TEvent>> done = Arrange();
  // Everything is released at once, so the start order comes only from how the manager picks among
  // what is waiting.
  release.Set();
  blockerDone->Wait();
  for (auto& event : done) event->Wait();
}

void Fair() {
  std::mutex mutex;
  QStringList order;
  BehindBlocker([&] {
    std::vector<std::unique_ptr<TEvent>> done;
    for (const QString& queue : {QStringLiteral("A"), QStringLiteral("B")}) {
      for (int i = 1; i <= 3; ++i) {
        const QString name = queue + QString::number(i);
        auto* command = new TProbeCommand(name, QStringLiteral("ok"), true, queue);
        // The name is captured by value. The mutex and the list are captured by reference, which
        // is fine because BehindBlocker waits on every done event before returning.
        command->Work = [&mutex, &order, name] {
          std::lock_guard lock(mutex);
          order << name;
        };
        // A1, A2 and A3 are handed in before B1, B2 and B3, yet the test expects A1 B1 A2 B2 A3
        // B3, with turns alternating between the two queues.
        done.push_back(HandIn(command));
      }
    }
    return done;
  });
  Line(QStringLiteral("start order: ") + order.join(QLatin1Char(' ')));
}

void Busy() {
  TStateListener listener;
  // The listener is added before any work, so the test can expect exactly one busy line and one
  // idle line.
  Operations()->AddOperationsStateListener(&listener);
  Operations()->SetLimitedMaxThreads(2);
  Operations()->ExecuteOperation(new TProbeMaster(QStringList(5, QStringLiteral("ok"))), true);
  listener.Idle.Wait();
  Operations()->RemoveOperationsStateListener(&listener);
}

void Canceled() {
  {
    std::lock_guard lock(g_threadsMutex);
    g_commandThreads.clear();
  }
  BehindBlocker([] {
    std::vector<std::unique_ptr<TEvent>> done;
    auto* command = new TProbeCommand(QStringLiteral("Probe Command"), QStringLiteral("ok"));
    done.push_back(HandIn(command));
    // The command is canceled while it still waits behind the blocker. The test expects a canceled
    // log entry and only one distinct thread in g_commandThreads.
    command->GetProgressMonitor()->Cancel();
    return done;
  });
  std::lock_guard lock(g_threadsMutex);
  Line(QStringLiteral("command threads: %1").arg(g_commandThreads.size()));
}

void StopAccepting() {
  Operations()->StopAccepting();
  const int freedBefore = g_freedCommands;
  // Hands in a command after StopAccepting, with the wait flag set. The case checks that the call
  // returns and that the command is deleted exactly once; the test expects no log entries.
  Operations()->ExecuteOperation(new TProbeCommand(QStringLiteral("Probe Command"), QStringLiteral("ok")), true);
  Line(QStringLiteral("returned: yes"));
  Line(QStringLiteral("freed: %1").arg(g_freedCommands == freedBefore + 1 ? QStringLiteral("yes") : QStringLiteral("no")));
}

void StopAcceptingMaster() {
  auto* master = new TProbeMaster(QStringList(3, QStringLiteral("ok")));
  master->StartHook = [master](TAbstractCommand* child) {
    // SubCommands.at(1) is the second child. Stopping here lets Item 1 succeed, and the test
    // expects Items 2 and 3 to be logged as canceled.
    if (child == master->SubCommands.at(1)) Operations()->StopAccepting();
  };
  Operations()->ExecuteOperation(master, true);
}

void Progress() {
  TProgressManager* manager = TProgressManager::CreateProgressManager();
  {
    TAbstractProgressMonitor parent;
    auto* first = new TAbstractProgressMonitor;
    auto* second = new TAbstractProgressMonitor;
    QStringList percents;
    parent.AddChild(first);
    first->SetProgress(QStringLiteral("first"), 40);
    // The test expects 40, 20 and 70. That is the mean of the children's percents at each step: 40
    // alone, then 40 and 0, then 40 and 100.
    percents << QString::number(parent.GetPercent());
    parent.AddChild(second);
    percents << QString::number(parent.GetPercent());
    second->SetProgress(QStringLiteral("second"), 100);
    percents << QString::number(parent.GetPercent());
    Line(QStringLiteral("percent: ") + percents.join(QLatin1Char(' ')));
  }
  std::vector<std::unique_ptr<TAbstractProgressMonitor>> monitors;
  for (int i = 0; i < 3; ++i) {
    monitors.push_back(std::make_unique<TAbstractProgressMonitor>());
    manager->RegisterMonitor(monitors.back().get());
  }
  TAbstractProgressMonitor* root = manager->FindScope(QStringLiteral("Default"))->GetRootMonitor();
  TProgressData data;
  root->GetProgressData(data);
  // With three monitors registered, the test expects "Executing 3 Tasks..."; after two are
  // unregistered, "Executing 1 Task...".
  Line(data.Caption);
  manager->UnregisterMonitor(monitors[0].get());
  manager->UnregisterMonitor(monitors[1].get());
  root->GetProgressData(data);
  Line(data.Caption);
  // The last monitor is unregistered before the vector frees all three at return.
  manager->UnregisterMonitor(monitors[2].get());
}

void Timer() {
  TUITimer timer(10);
  TNotAListener notAListener;
  try {
    // The message of the exception is recorded; the test expects "Object must support
    // ITimerListener interface."
    timer.AddListener(&notAListener);
  } catch (const Exception& e) {
    Line(e.GetMessage());
  }
  TFailingListener failing;
  TCountingListener second;
  timer.AddListener(&failing);
  timer.AddListener(&second);
  // Runs a Qt event loop, which needs the QCoreApplication created in RunOperationsCase, until the
  // failing listener quits it. The test expects the second listener never to be called.
  failing.Loop.exec();
  Line(QStringLiteral("second listener calls: %1").arg(second.Calls));
}

void Threads() {
  // These calls come from a thread the threads manager never registered. The test expects each one
  // to throw, and "no failure" would show a call that did not.
  std::thread outsider([] {
    TThreadsManager* threads = TThreadsManager::Instance();
    const std::vector<std::function<void()>> calls = {
        [threads] { threads->Synchronize([](void*) -> DWORD { return 0; }, nullptr); },
        [threads] { threads->UnregisterThread(); },
        [threads] { threads->GetDatabaseContext(); },
    };
    for (const auto& call : calls) {
      try {
        call();
        Line(QStringLiteral("no failure"));
      } catch (const Exception& e) {
        Line(e.GetMessage());
      }
    }
  });
  outsider.join();
  // The runnable's exception is expected as a logged critical error, and AfterExecute is still
  // expected to run.
  TThreadsManager::Instance()->Execute(new TProbeRunnable, true);
  Line(QStringLiteral("after execute: %1").arg(TProbeRunnable::AfterExecuteRan ? QStringLiteral("yes") : QStringLiteral("no")));
}

void Abandon(int timeout) {
  static TProbeSleeper sleeper;
  TThreadsManager* threads = TThreadsManager::Instance();
  threads->Execute(&sleeper, false);
  // A duplicate handle stays valid after the manager gives up the executer, so the thread can
  // still be waited on and its exit code read.
  const HANDLE thread = DuplicateObjectHandle(sleeper.GetExecuter()->GetHandle());
  // The test with 900 expects "sleeps: 4", no executers left, and a fixed exit code from the ended
  // thread.
  const int sleeps = threads->WaitForExecuters(timeout);
  Line(QStringLiteral("sleeps: %1").arg(sleeps));
  Line(QStringLiteral("executers left: %1").arg(threads->GetExecuterCount()));
  WaitForSingleObject(thread, INFINITE);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  Line(QStringLiteral("exit code: %1").arg(code));
}

void Release() {
  TProgressManager* progress = TProgressManager::CreateProgressManager();
  TEvent started;
  TEvent go;
  TEvent finishing;
  auto* command = new TProbeCommand(QStringLiteral("Probe Command"), QStringLiteral("ok"));
  // Makes the command's monitor visible to the progress manager, so that OnTimer picks it up.
  command->VisibleProgress = true;
  command->Work = [&] {
    started.Set();
    go.Wait();
  };
  command->Finishing = [&] { finishing.Set(); };
  std::unique_ptr<TEvent> done = HandIn(command);
  started.Wait();
  progress->OnTimer();  // reports the command's monitor as added
  go.Set();
  // The progress manager is freed only once the command has reached BeforeFinish. The case checks
  // that the command still completes and its done event is set.
  finishing.Wait();
  TProgressManager::FreeProgressManager();
  done->Wait();
  Line(QStringLiteral("returned: yes"));
}

using TCase = std::function<bool(int argc, char** argv)>;

const std::map<QString, TCase>& Cases() {
  static const std::map<QString, TCase> cases = {
      {QStringLiteral("critical"), [](int, char**) { return Critical(), true; }},
      {QStringLiteral("master-main"), [](int, char**) { return MasterOnMainThread(), true; }},
      {QStringLiteral("master"), [](int argc, char** argv) { return Master(Kinds(argc, argv, 2)), true; }},
      {QStringLiteral("composite"), [](int argc, char** argv) { return Composite(Kinds(argc, argv, 2)), true; }},
      {QStringLiteral("cap"),
       [](int argc, char** argv) {
         // "cap" with a number parses it with atoi; with no number it passes nullopt, so "cap 0"
         // and plain "cap" take different paths.
         return Cap(argc > 2 ? std::optional<int>(std::atoi(argv[2])) : std::nullopt), true;
       }},
      {QStringLiteral("fair"), [](int, char**) { return Fair(), true; }},
      {QStringLiteral("busy"), [](int, char**) { return Busy(), true; }},
      {QStringLiteral("canceled"), [](int, char**) { return Canceled(), true; }},
      {QStringLiteral("stop-accepting"),
       [](int argc, char** argv) {
         // Only the exact word "master" selects the master variant; any other extra word runs the
         // plain case.
         if (argc > 2 && QLatin1String(argv[2]) == QLatin1String("master"))
           StopAcceptingMaster();
         else
           StopAccepting();
         return true;
       }},
      {QStringLiteral("progress"), [](int, char**) { return Progress(), true; }},
      {QStringLiteral("timer"), [](int, char**) { return Timer(), true; }},
      {QStringLiteral("threads"), [](int, char**) { return Threads(), true; }},
      {QStringLiteral("abandon"),
       [](int argc, char** argv) {
         // A false result means missing arguments; RunOperationsCase then exits with 2 and prints
         // nothing.
         if (argc < 3) return false;
         Abandon(std::atoi(argv[2]));
         return true;
       }},
      {QStringLiteral("release"), [](int, char**) { return Release(), true; }},
  };
  return cases;
}

}  // namespace

bool IsOperationsCase(const QString& Name) { return Cases().count(Name) > 0; }

int RunOperationsCase(int argc, char** argv) {
  std::optional<test::ScopedMachineRoot> machine;
  // When the test has set the variable, this run uses the test's folder, so settings stored by an
  // earlier run are seen. Otherwise a folder is made for this run alone.
  if (!std::getenv("DUSKLANE_MACHINE_ROOT")) machine.emplace();
  QCoreApplication qt(argc, argv);
  // The classes are registered before the application is created, so its log manager is the
  // recording one; the cast when the log is printed relies on this.
  RegisterLogManagerClass<TRecordingLogManager>();
  RegisterRunnableExecuterClass<TTestRunnableExecuter>();
  CreateApplication<TOperationsProbeApplication>()->Initialize();
  TThreadsManager::CreateThreadsManager();
  TPreferencesManager::CreateInstance();

  // at() cannot miss, because main calls this only after IsOperationsCase accepted argv[1].
  const bool ran = Cases().at(QString::fromLocal8Bit(argv[1]))(argc, argv);

  // Entries is read below without its mutex, so the managers are torn down first.
  TOperationsManager::DestroyInstance();
  TProgressManager::FreeProgressManager();
  TPreferencesManager::DestroyInstance();
  TThreadsManager::FreeThreadsManager();
  if (!ran) {
    FreeApplication();
    return 2;
  }
  // Entries are printed before the case's own lines, which is the order the tests' expected lists
  // follow.
  auto* log = static_cast<TRecordingLogManager*>(LogManager());
  for (const TLogEntry& entry : log->Entries)
    std::printf("%d|%d|%d|%s|%s\n", entry.ID, entry.ParentID, entry.Kind, entry.Operation.toUtf8().constData(),
                entry.Message.toUtf8().constData());
  for (const QString& line : g_lines) std::printf("%s\n", line.toUtf8().constData());
  // Output is flushed before the application is freed.
  std::fflush(stdout);
  FreeApplication();
  return 0;
}
