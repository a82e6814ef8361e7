// The control server's frame in one process: the server synchroniser, the
// service controller's status reports, the log's event-log branch, the
// server object's registration and the stop sequence.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>

#include <sqlite3.h>

#include <atomic>
#include <thread>

#include "Exception_Unit.h"
#include "ServerTestSupport.h"
#include "TAbstractCommand_Unit.h"
#include "TDusklaneServerApplication_Unit.h"
#include "TLockGuard_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TServerLogManager_Unit.h"
#include "TServerSynchronizer_Unit.h"
#include "TServiceApplication_Unit.h"
#include "TThreadsManager_Unit.h"
#include "ServerConsts_Unit.h"
#include "TarnhubRegistrations_Unit.h"
#include "com/ComBus.h"
#include "com/ComRuntime.h"

using servertest::WaitFor;

namespace {

// Creates the process's one QCoreApplication on first call and hands back the same object
// afterwards; argc and argv are static because Qt requires them to stay valid for the
// application's whole life, and the object is never deleted.
QCoreApplication* App() {
  static int argc = 1;
  static char name[] = "server_test";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return app;
}

// Runs the main thread's events until Done.
template <typename F>
bool PumpUntil(F&& Done, int milliseconds = 20000) {
  // Each poll runs pending main-thread events for up to 5 ms before testing Done, so work queued
  // for the main thread can finish between checks; the result is whatever WaitFor returns.
  return WaitFor([&] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return Done();
  }, milliseconds);
}

// ---------------------------------------------------------------------------
// TServerSynchronizer

TEST(ServerSynchronizer, MustBeCreatedOnTheMainThread) {
  App();
  std::string message;
  // The synchroniser is built on a worker thread, so its constructor should throw; the message
  // stays empty if it does not, and the join makes sure it is written before the check.
  std::thread([&] {
    try {
      TServerSynchronizer synchronizer;
    } catch (const Exception& e) {
      message = e.GetMessage().toStdString();
    }
  }).join();
  EXPECT_EQ(message, "Server Synchronizer must be created in main thread");
}

TEST(ServerSynchronizer, ServesOneRequestPerTickInArrivalOrder) {
  App();
  TServerSynchronizer synchronizer;
  std::vector<int> order;
  std::vector<int> stillWaiting;
  std::atomic<int> submitted{0};
  std::vector<DWORD> results(3);
  std::vector<std::thread> threads;
  // Each thread blocks inside Synchronize until the main thread pumps events, so nothing runs
  // during this loop.
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      ++submitted;
      results[i] = synchronizer.Synchronize(
          [&, i](void*) -> DWORD {
            order.push_back(i);
            stillWaiting.push_back(synchronizer.PendingCount());
            return static_cast<DWORD>(100 + i);
          },
          nullptr);
    });
    // The next thread submits once this one's request is queued.
    ASSERT_TRUE(WaitFor([&] { return synchronizer.PendingCount() == i + 1; }));
  }
  // The procedures run only while the main thread pumps here, which is why order and stillWaiting
  // need no lock.
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 3; }));
  for (auto& t : threads) t.join();
  // Request 0 saw 2 still queued, request 1 saw 1 and request 2 saw 0, so PendingCount does not
  // count the request being served.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  // Each tick served one: the later requests were still queued.
  EXPECT_EQ(stillWaiting, (std::vector<int>{2, 1, 0}));
  // Each caller gets back its own procedure's value, 100 + i.
  EXPECT_EQ(results, (std::vector<DWORD>{100, 101, 102}));
}

TEST(ServerSynchronizer, RaisesTheProceduresFailureInTheCaller) {
  App();
  TServerSynchronizer synchronizer;
  std::string message;
  std::atomic<bool> done{false};
  std::thread caller([&] {
    try {
      // The exception is thrown while the main thread runs the procedure, yet it must reach this
      // catch in the calling thread.
      synchronizer.Synchronize([](void*) -> DWORD { throw Exception(QStringLiteral("no main thread today")); },
                               nullptr);
    } catch (const Exception& e) {
      message = e.GetMessage().toStdString();
    }
    // Set after the catch, so the pump stops only once the caller has finished with the exception.
    done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  caller.join();
  EXPECT_EQ(message, "no main thread today");
}

// ---------------------------------------------------------------------------
// Service status reports

struct TStatusCase {
  const char* name;
  // Each step sends one status, so the checkpoints and states vectors below hold one entry per
  // step.
  std::vector<int> steps;  // a status to set, or -1 for a plain report
  std::vector<DWORD> checkpoints;
  // Windows state values: 1 stopped, 2 start pending, 3 stop pending, 4 running; as the cases
  // show, SetStatus(n) reports state n + 1.
  std::vector<DWORD> states;
};

// In "start", SetStatus(1) twice and two plain reports give checkpoints 1, 2, 3, 4 while start
// pending, and SetStatus(3) to running resets the checkpoint to 0; "pending after pending" shows
// that a switch between pending states also restarts the count.
TEST(ServiceController, ReportsCheckpointsOfPendingStates) {
  const TStatusCase cases[] = {
      {"start", {1, 1, -1, -1, 3}, {1, 2, 3, 4, 0}, {2, 2, 2, 2, 4}},
      {"stop", {3, 2, -1, -1, 0}, {0, 0, 1, 2, 0}, {4, 3, 3, 3, 1}},
      {"running reports", {3, -1, -1}, {0, 0, 0}, {4, 4, 4}},
      {"pending after pending", {1, 2, 2, 1}, {1, 0, 1, 0}, {2, 3, 3, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TServiceController controller;
    std::vector<SERVICE_STATUS> sent;
    controller.StatusSink = [&](SERVICE_STATUS& s) {
      sent.push_back(s);
      return TRUE;
    };
    for (int step : c.steps) {
      if (step < 0) controller.ReportStatus();
      else controller.SetStatus(static_cast<BYTE>(step));
    }
    std::vector<DWORD> checkpoints, states;
    for (const auto& s : sent) {
      checkpoints.push_back(s.dwCheckPoint);
      states.push_back(s.dwCurrentState);
      EXPECT_EQ(s.dwServiceType, SERVICE_WIN32_OWN_PROCESS);
      EXPECT_EQ(s.dwWaitHint, 5000u);
      // 5 is SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN (1 | 4); no control is accepted while
      // the service is starting.
      EXPECT_EQ(s.dwControlsAccepted, s.dwCurrentState == SERVICE_START_PENDING ? 0u : 5u);
    }
    EXPECT_EQ(checkpoints, c.checkpoints);
    EXPECT_EQ(states, c.states);
  }
}

TEST(ServiceController, ServiceSpecificCodeReportsServiceSpecificError) {
  TServiceController controller;
  SERVICE_STATUS sent{};
  controller.StatusSink = [&](SERVICE_STATUS& s) {
    sent = s;
    return TRUE;
  };
  controller.ServiceSpecificErrorCode = 0x80029C4A;
  controller.SetStatus(csStopped);
  // 1066 is ERROR_SERVICE_SPECIFIC_ERROR, which tells the service manager to read
  // dwServiceSpecificExitCode, and the code set above must pass into it unchanged.
  EXPECT_EQ(sent.dwWin32ExitCode, 1066u);
  EXPECT_EQ(sent.dwServiceSpecificExitCode, 0x80029C4Au);
}

TEST(ServiceApplication, OneControllerPerProcess) {
  ServiceApplication()->CreateServiceController<TServiceController>();
  try {
    ServiceApplication()->CreateServiceController<TServiceController>();
    FAIL() << "a second controller was made";
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetMessage(), QStringLiteral("Service controller already created."));
  }
  // The test deletes the one controller it made.
  delete ServiceController();
}

// ---------------------------------------------------------------------------
// The log's event-log branch

std::vector<std::string> EventRows(const std::filesystem::path& file) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  // If the file cannot be opened the result is empty; sqlite3_close still runs, because
  // sqlite3_open_v2 may return a handle even when it fails.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    sqlite3_exec(
        db, "select source, type, category, event_id, strings from events order by record",
        [](void* out, int columns, char** values, char**) {
          std::string row;
          // Columns are joined with '|' and a NULL column becomes an empty field.
          for (int i = 0; i < columns; ++i) row += (i ? "|" : "") + std::string(values[i] ? values[i] : "");
          static_cast<std::vector<std::string>*>(out)->push_back(row);
          return 0;
        },
        &rows, nullptr);
  sqlite3_close(db);
  return rows;
}

TEST(ServerLogManager, WritesToTheEventLogWhileTheModelIsNotLoaded) {
  // The log writes into this machine root, so its eventlog.db is the file read at the end.
  test::ScopedMachineRoot root;
  TServerLogManager log;
  const struct {
    TCmdResultCode kind;
    const char* row;
  } cases[] = {
      {crcWarning, "Quorlin Dusklane|2|0|4096|[\"Operation 'x' finished with warning. y\"]"},
      {crcError, "Quorlin Dusklane|1|0|4096|[\"Operation 'x' finished with error. y\"]"},
      {crcCanceled, "Quorlin Dusklane|2|0|4096|[\"Operation 'x' was canceled.\"]"},
      {crcSuccess, "Quorlin Dusklane|0|0|4096|[\"Operation 'x' finished with successfully. y\"]"},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    EXPECT_EQ(log.Log(QStringLiteral("x"), QStringLiteral("y"), c.kind, -1), -1);
    expected.push_back(c.row);
  }
  EXPECT_EQ(EventRows(root / "eventlog.db"), expected);
}

// ---------------------------------------------------------------------------
// The application object on a private bus

// A command that goes on until it is ended by force, noting whether the
// server's name was still owned when it saw its cancel.
struct TStopProbe {
  // Set once the stubborn command's run has begun, so the stop sequence starts only with an
  // operation in progress.
  std::atomic<bool> started{false};
  // -1 until the first cancel is seen, then 1 if the server object could still be found through
  // GetActiveObject and 0 if not.
  std::atomic<int> nameOwnedAtCancel{-1};
  // A duplicate of the stubborn command's thread handle, which the test itself closes after
  // waiting on it.
  HANDLE thread = nullptr;
  // Set as the stubborn command's run unwinds, the last it touches of it.
  std::atomic<bool> unwound{false};
  std::atomic<bool> lateRan{false};
  std::atomic<bool> lateFreed{false};
  // Counts calls to the report callback passed to RunStopSequence.
  std::atomic<int> reports{0};
  std::atomic<int> reportsAtFinalization{-1};
  std::atomic<DWORD> exitCodeAtFinalization{0};
};
// Global because the commands and the finalization runnable are created without arguments; it
// points at a probe on the test's stack only while that test runs.
TStopProbe* g_probe = nullptr;

class TStubbornCommand : public TAbstractCommand {
 public:
  TStubbornCommand() : TAbstractCommand(QStringLiteral("Stubborn")) { VisibleProgress = true; }

  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoExecute() override {
    // The thread handle is taken before anything else so the finalization probe can read the
    // thread's exit code.
    g_probe->thread = DuplicateObjectHandle(GetExecuter()->GetHandle());
    struct TUnwound {
      std::atomic<bool>& Flag;
      ~TUnwound() { Flag = true; }
    } unwound{g_probe->unwound};
    g_probe->started = true;
    for (;;) {
      // Only the first cancel seen is recorded; later passes just sleep.
      if (IsCanceled() && g_probe->nameOwnedAtCancel < 0) {
        ComUnknownPtr server;
        g_probe->nameOwnedAtCancel = SUCCEEDED(GetActiveObject(CLSID_DusklaneServer, nullptr, &server)) ? 1 : 0;
      }
      Sleep(5);
    }
  }
};

class TLateCommand : public TAbstractCommand {
 public:
  TLateCommand() : TAbstractCommand(QStringLiteral("Late")) {}
  // The destructor marks that the server freed the command, whether or not it ran.
  ~TLateCommand() override { g_probe->lateFreed = true; }
  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoExecute() override {
    g_probe->lateRan = true;
    return CmdResultSuccess;
  }
};

class TFinalizationProbe : public TAbstractRunnable {
 public:
  void BeforeExecute() override {}
  void Execute() override {
    g_probe->reportsAtFinalization = g_probe->reports.load();
    DWORD code = 0;
    GetExitCodeThread(g_probe->thread, &code);
    g_probe->exitCodeAtFinalization = code;
  }
  // It was made with new in CreateFinalizationRunnable and has no other owner, so it deletes
  // itself once it has run.
  void AfterExecute() override { delete this; }
};

class TProbeServerApplication : public TDusklaneServerApplication {
 public:
  TAbstractRunnable* CreateFinalizationRunnable() override { return new TFinalizationProbe; }
};

class ServerOnBus : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    // The bus runs under the test's machine root, and the server classes are registered before the
    // application is created and initialised.
    ASSERT_TRUE(bus.Start(root.path()));
    RegisterServerClasses();
    app = CreateApplication<TProbeServerApplication>();
    ASSERT_TRUE(app->Initialize());
    TThreadsManager::Instance()->DestroyTimeout = 2000;
  }
  void TearDown() override {
    FreeApplication();
    // The server leaves a command it abandoned with its thread to the
    // process's end; this process goes on, and frees it once its run has
    // unwound and no manager lists its progress any more.
    delete abandoned;
  }

  // Declared first, so the machine root outlives the bus and the application.
  test::ScopedMachineRoot root;
  ComBus bus;
  TProbeServerApplication* app = nullptr;
  TAbstractCommand* abandoned = nullptr;
};

TEST_F(ServerOnBus, SecondRegistrationChangesNothing) {
  ASSERT_TRUE(app->StartCOMServer());
  TDusklaneServer* first = app->LockServerObject();
  app->UnlockServerObject();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(app->RegisterServerObject());
  // Registering a second time must report success and keep the same server object.
  EXPECT_EQ(app->LockServerObject(), first);
  app->UnlockServerObject();
  ComUnknownPtr server;
  EXPECT_EQ(GetActiveObject(CLSID_DusklaneServer, nullptr, &server), S_OK);
  app->StopCOMServer();
  // After StopCOMServer the lock returns null, and the unlock still follows to keep the calls
  // paired.
  EXPECT_EQ(app->LockServerObject(), nullptr);
  app->UnlockServerObject();
}

TEST_F(ServerOnBus, StopSequenceReleasesTheNameFirstAndEndsWhatIsLeft) {
  TStopProbe probe;
  g_probe = &probe;
  app->StopWaitStep = 10;
  ASSERT_TRUE(app->StartCOMServer());
  auto* stubborn = new TStubbornCommand;
  // The stubborn command must be running before the stop sequence begins, so that there is
  // something to cancel.
  TOperationsManager::Instance()->ExecuteOperation(stubborn, false);
  ASSERT_TRUE(WaitFor([&] { return probe.started.load(); }));

  app->RunStopSequence(
      [&] {
        // Only the first report queues a late command, which must be freed without ever running.
        if (probe.reports++ == 0) TOperationsManager::Instance()->ExecuteOperation(new TLateCommand, false);
      },
      [](TAbstractRunnable* Runnable) { TThreadsManager::Instance()->Execute(Runnable, true); });

  EXPECT_TRUE(probe.lateFreed);
  EXPECT_FALSE(probe.lateRan);
  // 0 means the server's name was gone before the stubborn command saw its cancel.
  EXPECT_EQ(probe.nameOwnedAtCancel, 0);
  EXPECT_EQ(probe.reportsAtFinalization, 21);
  EXPECT_EQ(probe.exitCodeAtFinalization, 170u);
  // The abandoned thread unwinds at its next wait.
  EXPECT_EQ(WaitForSingleObject(probe.thread, 5000), WAIT_OBJECT_0);
  CloseHandle(probe.thread);
  ASSERT_TRUE(WaitFor([&] { return probe.unwound.load(); }));
  // Handed to the fixture only now, after its run has unwound, so that TearDown frees it after
  // FreeApplication.
  abandoned = stubborn;
  // The probe lives on this test's stack, so the global must not outlive it.
  g_probe = nullptr;
}

}  // namespace
