// A run over three simulated machines whose third machine's host is frozen
// (SIGSTOP): it takes connections and never answers. The run ends by itself
// once that machine has been silent for the remote calls' idle limit (the
// real one, 60 s), with the other machines' results kept; a cancel of the run,
// or an Abort of the machine, ends the waiting step within seconds. A machine
// whose agent has answered keeps that answer when a cancel or an Abort cuts
// the clean-up that follows it, or when that clean-up falls silent.
#include <gtest/gtest.h>

#include <QUuid>

#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "ActionsTestSupport.h"
#include "Eventually.h"
#include "ShutdownConstants_Unit.h"
#include "SimNetwork.h"
#include "TShutdownCommandFactory_Unit.h"
#include "TWendralController_Unit.h"
#include "win/HostWire.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char kNetwork[] = R"(
[machine ADMIN]
address = {net}.10

[machine PC11]
address = {net}.11
trusted = ADMIN

[machine PC12]
address = {net}.12
trusted = ADMIN

[machine PC13]
address = {net}.13
trusted = ADMIN
)";

double SecondsSince(Clock::time_point Start) {
  return std::chrono::duration<double>(Clock::now() - Start).count();
}

// The log rows of a machine's chain ("id|parent|code|operation|message").
QString RowOf(const QStringList& Log, const QString& Operation) {
  for (const QString& row : Log)
    if (row.section(u'|', 3, 3) == Operation) return row;
  return QString();
}

class SilentMachine : public test::RemoteActionsTest {
 protected:
  static void SetUpTestSuite() { StartNetwork(kNetwork); }
  void SetUp() override {
    RemoteActionsTest::SetUp();
    host = static_cast<pid_t>(std::atol(test::ReadFile(Net->Root("PC13") / "run" / "host.pid").c_str()));
    ASSERT_GT(host, 0);
    ASSERT_EQ(::kill(host, SIGSTOP), 0);
  }
  void TearDown() override {
    if (host > 0) ::kill(host, SIGCONT);
    // A run that never ended must not outlive the managers it uses.
    if (!test::Eventually([&] { return !server->operations->IsBusy(); }, std::chrono::seconds(120))) std::abort();
    RemoteActionsTest::TearDown();
  }

  // A Lock Workstation of the three machines, handed to the operations
  // manager (with Reporter, which it then owns); the master command, which
  // frees itself when it ends.
  TBaseActionMasterCommand* Start(TBaseActionStatusReporter* Reporter = nullptr) {
    TBaseActionMasterCommand* master = ShutdownCommandProvider()->CreateMasterCommand(
        QStringLiteral("Lock"), atLockWorkstation, TActionParamsSource(), QUuid::createUuid().toString());
    master->SetMachines({&pc11, &pc12, &pc13}, true);
    if (Reporter) master->AddStatusReporter(Reporter);
    started = Clock::now();
    server->operations->ExecuteOperation(master, false);
    return master;
  }
  // The run's log once it has ended, or empty after Limit.
  QStringList Ended(std::chrono::milliseconds Limit) {
    test::Eventually(
        [&] {
          std::lock_guard guard(test::TRecordingLog::Lock);
          return !test::TRecordingLog::Entries.isEmpty() && !server->operations->IsBusy();
        },
        Limit);
    return test::TRecordingLog::Take();
  }
  // Whether a machine's module has been asked to lock.
  static bool Locked(const char* Machine) {
    return test::ReadFile(Net->Root(Machine) / "test-modules" / "CorvaneModule.log").find("ExecuteCommand code=134") !=
           std::string::npos;
  }

  test::TTestMachine pc11{QStringLiteral("PC11"), QString()}, pc12{QStringLiteral("PC12"), QString()},
      pc13{QStringLiteral("PC13"), QString()};
  // An Abort's own machines, as a console's abort has them: they live until
  // every run has ended.
  test::TTestMachine abortPc12{QStringLiteral("PC12"), QString()}, abortPc13{QStringLiteral("PC13"), QString()};
  pid_t host = -1;
  Clock::time_point started;
};

TEST_F(SilentMachine, ARunWithAFrozenMachineEndsByItselfAndKeepsTheOthersResults) {
  Start();
  const QStringList log = Ended(std::chrono::seconds(150));
  const double seconds = SecondsSince(started);
  std::printf("the run with PC13 frozen ended by itself after %.1f s\n", seconds);
  ASSERT_FALSE(log.isEmpty()) << "no end in 150 s";
  EXPECT_LT(seconds, 120);
  EXPECT_EQ(log[0].section(u'|', 4), QStringLiteral("Processed: 3 items (Successful: 2, Warnings: 0, Errors: 1, Cancel: 0)"))
      << log.join(u'\n').toStdString();
  EXPECT_TRUE(Locked("PC11"));
  EXPECT_TRUE(Locked("PC12"));
  const QString pc13Row = RowOf(log, QStringLiteral("PC13"));
  EXPECT_EQ(pc13Row.section(u'|', 2, 2), QStringLiteral("2")) << pc13Row.toStdString();
  EXPECT_TRUE(pc13Row.section(u'|', 4).startsWith(QStringLiteral("The 'PC13' Machine did not answer for 60 seconds.")))
      << pc13Row.toStdString();
  for (const char* machine : {"PC11", "PC12"})
    EXPECT_EQ(RowOf(log, QString::fromLatin1(machine)).section(u'|', 2, 2), QStringLiteral("0")) << machine;
}

TEST_F(SilentMachine, ACancelEndsTheStepWaitingForAFrozenMachineWithinSeconds) {
  TBaseActionMasterCommand* master = Start();
  // The others are done; PC13's step waits.
  ASSERT_TRUE(test::Eventually([] { return Locked("PC11") && Locked("PC12"); }, std::chrono::seconds(60)));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_TRUE(server->operations->IsBusy());
  const auto cancelled = Clock::now();
  // The run cannot end before PC13's step does, so the master command lives.
  master->GetProgressMonitor()->Cancel();
  const QStringList log = Ended(std::chrono::seconds(60));
  const double seconds = SecondsSince(cancelled);
  std::printf("the run ended %.1f s after its cancel (%.1f s after its start)\n", seconds, SecondsSince(started));
  ASSERT_FALSE(log.isEmpty()) << "no end in 60 s after the cancel";
  EXPECT_LT(seconds, 30);
  EXPECT_EQ(log[0].section(u'|', 4), QStringLiteral("Processed: 3 items (Successful: 2, Warnings: 0, Errors: 0, Cancel: 1)"))
      << log.join(u'\n').toStdString();
  EXPECT_EQ(RowOf(log, QStringLiteral("PC13")).section(u'|', 2, 2), QStringLiteral("3"))
      << log.join(u'\n').toStdString();
}

// The machines of a run as they end: index and result code. Outlives the
// run, which frees its reporter.
struct TEndedMachines {
  // The code the machine at Index ended with, or -1 while it runs.
  int CodeOf(std::int32_t Index) {
    std::lock_guard guard(Lock);
    const auto it = Codes.find(Index);
    return it == Codes.end() ? -1 : static_cast<int>(it->second);
  }

  std::mutex Lock;
  std::map<std::int32_t, TCmdResultCode> Codes;
};

class TEndedMachinesReporter : public TBaseActionStatusReporter {
 public:
  explicit TEndedMachinesReporter(std::shared_ptr<TEndedMachines> Ended) : Ended(std::move(Ended)) {}
  void OnStart(IActionStatusDataProvider*) override {}
  void OnFinish(IActionStatusDataProvider*) override {}
  void OnMachineFinished(IActionStatusDataProvider* Provider, std::int32_t Index) override {
    std::lock_guard guard(Ended->Lock);
    Ended->Codes[Index] = Provider->GetMachineCommand(Index)->Result.Code;
  }

 private:
  std::shared_ptr<TEndedMachines> Ended;
};

// The rows of the run named Operation: its own, then its machines'.
QStringList TreeOf(const QStringList& Log, const QString& Operation) {
  QStringList tree;
  QString id;
  for (const QString& row : Log) {
    if (id.isEmpty() && row.section(u'|', 1, 1) == QLatin1String("-1") && row.section(u'|', 3, 3) == Operation) {
      id = row.section(u'|', 0, 0);
      tree.append(row);
    } else if (!id.isEmpty() && row.section(u'|', 1, 1) == id) {
      tree.append(row);
    }
  }
  return tree;
}

// The rows of the run named Operation once it has logged its own row and
// those of all its Machines, which it logs right after its own; what it has
// logged of them (perhaps nothing) when it has not after 30 s.
QStringList LoggedRun(const QString& Operation, const QStringList& Machines) {
  QStringList run;
  test::Eventually(
      [&] {
        std::lock_guard guard(test::TRecordingLog::Lock);
        run = TreeOf(test::TRecordingLog::Entries, Operation);
        return !run.isEmpty() && std::all_of(Machines.begin(), Machines.end(),
                                             [&](const QString& Machine) { return !RowOf(run, Machine).isEmpty(); });
      },
      std::chrono::seconds(30));
  return run;
}

// An Abort of Machines with no session, as a console's abort of machines,
// handed to the operations manager. The machines must outlive every run.
void StartAbort(TOperationsManager* Operations, const std::vector<IRemoteMachine*>& Machines) {
  TBaseActionMasterCommand* abort =
      ShutdownCommandProvider()->CreateMasterCommand(QStringLiteral("Abort"), atAbort, TActionParamsSource(), QString());
  abort->SetMachines(Machines, true);
  Operations->ExecuteOperation(abort, false);
}

// A host that answers slowly: it is stopped for 600 ms at a time, with a
// moment in between to answer, until the scope ends.
class TSlowHost {
 public:
  explicit TSlowHost(pid_t Pid)
      : Pid(Pid), Worker([this] {
          while (!Done) {
            ::kill(this->Pid, SIGSTOP);
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            ::kill(this->Pid, SIGCONT);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}
  TSlowHost(const TSlowHost&) = delete;
  TSlowHost& operator=(const TSlowHost&) = delete;
  ~TSlowHost() {
    Done = true;
    Worker.join();
  }

 private:
  pid_t Pid;
  std::atomic<bool> Done{false};
  std::thread Worker;
};

enum class TStopOfTheWait { Cancel, Abort };

class SilentMachineStopped : public SilentMachine, public ::testing::WithParamInterface<TStopOfTheWait> {};

// The run waits for PC12 and PC13: PC12's agent holds its command and
// answers every look, though its host answers slowly; PC13's host is frozen.
// A cancel of the run, or an Abort of PC12 and PC13 (no session, as a
// console's abort of machines), ends the run's wait for PC13 within seconds,
// PC13 reading Cancel; PC12 goes on to its agent's answer.
TEST_P(SilentMachineStopped, TheWaitForAFrozenMachineEndsAndOneThatAnswersIsSpared) {
  const fs::path modules = Net->Root("PC12") / "test-modules";
  const std::string script = test::ReadFile(modules / "CorvaneModule.script");
  struct Restore {
    fs::path modules;
    std::string script;
    ~Restore() {
      test::WriteFile(modules / "CorvaneModule.script", script);
      fs::remove(modules / "CorvaneModule.release");
    }
  } restore{modules, script};
  test::WriteFile(modules / "CorvaneModule.script", script + "\ncode 134 progress=600000 hold=1\n");
  for (const char* machine : {"PC11", "PC12", "PC13"}) fs::remove(Net->Root(machine) / "test-modules" / "CorvaneModule.log");
  test::TRecordingLog::Take();

  const auto ended = std::make_shared<TEndedMachines>();
  TBaseActionMasterCommand* master = Start(new TEndedMachinesReporter(ended));
  ASSERT_TRUE(test::Eventually([] { return Locked("PC11") && Locked("PC12"); }, std::chrono::seconds(60)));
  ASSERT_TRUE(test::Eventually([&] { return ended->CodeOf(0) != -1; }, std::chrono::seconds(30)));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_EQ(ended->CodeOf(1), -1);
  ASSERT_EQ(ended->CodeOf(2), -1);

  std::optional<TSlowHost> slow;
  slow.emplace(static_cast<pid_t>(std::atol(test::ReadFile(Net->Root("PC12") / "run" / "host.pid").c_str())));
  const auto stopped = Clock::now();
  if (GetParam() == TStopOfTheWait::Cancel) {
    // The run cannot end before PC12's step does, so the master command lives.
    master->GetProgressMonitor()->Cancel();
  } else {
    StartAbort(server->operations, {&abortPc12, &abortPc13});
  }
  const bool pc13Ended = test::Eventually([&] { return ended->CodeOf(2) != -1; }, std::chrono::seconds(90));
  const double seconds = SecondsSince(stopped);
  std::printf("PC13's wait ended %.1f s after the stop\n", seconds);
  ASSERT_TRUE(pc13Ended) << "PC13 did not end in 90 s after the stop";
  EXPECT_LT(seconds, 30);
  EXPECT_EQ(ended->CodeOf(2), static_cast<int>(crcCanceled));
  // PC12's looks are answered, if slowly: its wait goes on.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  EXPECT_EQ(ended->CodeOf(1), -1);
  slow.reset();

  test::WriteFile(modules / "CorvaneModule.release", "");
  ASSERT_TRUE(test::Eventually([&] { return ended->CodeOf(1) != -1; }, std::chrono::seconds(60)));
  const QStringList run =
      LoggedRun(QStringLiteral("Lock"), {QStringLiteral("PC11"), QStringLiteral("PC12"), QStringLiteral("PC13")});
  ASSERT_FALSE(run.isEmpty());
  EXPECT_EQ(run[0].section(u'|', 4).toStdString(), "Processed: 3 items (Successful: 2, Warnings: 0, Errors: 0, Cancel: 1)")
      << run.join(u'\n').toStdString();
  EXPECT_EQ(RowOf(run, QStringLiteral("PC12")).section(u'|', 2, 2).toStdString(), "0") << run.join(u'\n').toStdString();
  EXPECT_EQ(RowOf(run, QStringLiteral("PC13")).section(u'|', 2, 2).toStdString(), "3") << run.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(ByCancelOrAbort, SilentMachineStopped,
                         ::testing::Values(TStopOfTheWait::Cancel, TStopOfTheWait::Abort),
                         [](const ::testing::TestParamInfo<TStopOfTheWait>& Info) {
                           return std::string(Info.param == TStopOfTheWait::Cancel ? "ACancel" : "AnAbort");
                         });

// PC13 with a user session, taking the agent folder the build stages beside
// the control server: its module locks PC13 through the session helper, and
// the power stand-in records it.
const char kSessionNetwork[] = R"(
[machine ADMIN]
address = {net}.10

[machine PC13]
address = {net}.13
trusted = ADMIN
sessions = user1
)";

// The lock's command records on PC13 (as its registry holds them, read
// without its host).
int LockRecords(const test::SimNetwork& Net) {
  const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\%1\\Commands\\%2\\%3")
                          .arg(TWendralController(TWendralInfo{}).GetVersionKey(), AgentServiceID)
                          .arg(ActionTypeControlCodes[atLockWorkstation]);
  std::string output;
  if (Net.Simnet({"reg", "PC13", "query", key.toStdString()}, &output) != 0) return 0;
  int records = 0;
  for (std::size_t at = 0; (at = output.find(key.toStdString() + "\\", at)) != std::string::npos; ++at) ++records;
  return records;
}

// How many times PC13 has been locked.
int LockCalls(const test::SimNetwork& Net) {
  const std::string log = test::ReadFile(Net.Root("PC13") / "power.log");
  int calls = 0;
  for (std::size_t at = 0; (at = log.find("\tLockWorkStation\t", at)) != std::string::npos; ++at) ++calls;
  return calls;
}

// PC13's registry, held for writing by the test from the look that finds
// the agent's answer to the lock: PC13's host still reads the answer out,
// but the deletion of the command's record then waits in the host, which
// says nothing until the registry is let go.
class TRegistryHold {
 public:
  static void Arm(const test::SimNetwork& Network) {
    std::lock_guard guard(Lock);
    Net = &Network;
    Armed = true;
    TWendralController::SetRecordLookObserver(&Observe);
  }
  static bool Held() {
    std::lock_guard guard(Lock);
    return Db != nullptr;
  }
  static void Release() {
    TWendralController::SetRecordLookObserver(nullptr);
    std::lock_guard guard(Lock);
    Armed = false;
    if (!Db) return;
    sqlite3_exec(Db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(Db);
    Db = nullptr;
  }

 private:
  static void Observe(const QString& Machine, int, std::int64_t, bool Found) {
    std::lock_guard guard(Lock);
    // The answer found may be to the agent's version query, which comes first.
    if (!Armed || !Found || Machine != QLatin1String("PC13") || LockRecords(*Net) == 0) return;
    Armed = false;
    sqlite3* db = nullptr;
    const std::string file = (Net->Root("PC13") / "registry.db").string();
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_busy_timeout(db, 10000) == SQLITE_OK &&
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
      Db = db;
      return;
    }
    std::fprintf(stderr, "PC13's registry could not be held: %s\n", db ? sqlite3_errmsg(db) : "no connection");
    sqlite3_close(db);
  }

  static inline std::mutex Lock;
  static inline const test::SimNetwork* Net = nullptr;
  static inline bool Armed = false;
  static inline sqlite3* Db = nullptr;
};

// A Lock Workstation of PC13 alone, handed to Operations with PC13's
// registry armed to be held from the look that finds the agent's answer;
// Ended hears of PC13's end. The master command, or null (with a failure)
// when PC13 ended before its answer was found.
TBaseActionMasterCommand* LockPC13UntilItsAnswerIsFound(TOperationsManager* Operations, IRemoteMachine* PC13,
                                                        const std::shared_ptr<TEndedMachines>& Ended,
                                                        const test::SimNetwork& Network) {
  TRegistryHold::Arm(Network);
  TBaseActionMasterCommand* master = ShutdownCommandProvider()->CreateMasterCommand(
      QStringLiteral("Lock"), atLockWorkstation, TActionParamsSource(), QUuid::createUuid().toString());
  master->SetMachines({PC13}, true);
  master->AddStatusReporter(new TEndedMachinesReporter(Ended));
  Operations->ExecuteOperation(master, false);
  test::Eventually([&] { return TRegistryHold::Held() || Ended->CodeOf(0) != -1; }, std::chrono::seconds(120));
  if (TRegistryHold::Held()) return master;
  ADD_FAILURE() << "PC13 ended before its answer was found: "
                << LoggedRun(QStringLiteral("Lock"), {QStringLiteral("PC13")}).join(u'\n').toStdString();
  return nullptr;
}

class AnsweredMachine : public test::RemoteActionsTest, public ::testing::WithParamInterface<TStopOfTheWait> {
 protected:
  static void SetUpTestSuite() {
    // The session helper's windows.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    StartNetwork(kSessionNetwork, SERVER_FOLDER);
  }
  static void TearDownTestSuite() {
    // A stopped agent lets its machine go down at once.
    Net->Simnet({"sc", "PC13", "stop", TWendralController(TWendralInfo{}).GetServiceName().toStdString()});
    RemoteActionsTest::TearDownTestSuite();
  }
  void TearDown() override {
    TRegistryHold::Release();
    // A run that never ended must not outlive the managers it uses.
    if (!test::Eventually([&] { return !server->operations->IsBusy(); }, std::chrono::seconds(120))) std::abort();
    RemoteActionsTest::TearDown();
  }

  test::TTestMachine pc13{QStringLiteral("PC13"), QString()};
  // The Abort's own machine: it lives until every run has ended.
  test::TTestMachine abortPc13{QStringLiteral("PC13"), QString()};
};

// PC13's agent answers the lock with Success, then PC13's host falls silent
// before the record of the command is deleted; a cancel of the run, or an
// Abort of PC13, cuts that call. PC13 has locked, and its result is its
// agent's Success, not Cancel.
TEST_P(AnsweredMachine, ACutOfTheCleanUpAfterTheAgentsAnswerKeepsTheAnswer) {
  const int locks = LockCalls(*Net);
  const auto ended = std::make_shared<TEndedMachines>();
  TBaseActionMasterCommand* master = LockPC13UntilItsAnswerIsFound(server->operations, &pc13, ended, *Net);
  ASSERT_NE(master, nullptr);

  // The run cannot end before PC13's step does, which waits for the host.
  if (GetParam() == TStopOfTheWait::Cancel) {
    master->GetProgressMonitor()->Cancel();
  } else {
    StartAbort(server->operations, {&abortPc13});
  }
  ASSERT_TRUE(test::Eventually([&] { return ended->CodeOf(0) != -1; }, std::chrono::seconds(90)))
      << "PC13 did not end in 90 s";
  // The clean-up was cut, not answered: the record is still there, and the
  // host, which was still waiting for the registry, deletes it once it is let go.
  EXPECT_EQ(LockRecords(*Net), 1);
  TRegistryHold::Release();
  EXPECT_TRUE(test::Eventually([&] { return LockRecords(*Net) == 0; }, std::chrono::seconds(30)));

  EXPECT_EQ(ended->CodeOf(0), static_cast<int>(crcSuccess));
  const QStringList run = LoggedRun(QStringLiteral("Lock"), {QStringLiteral("PC13")});
  ASSERT_FALSE(run.isEmpty());
  EXPECT_EQ(run[0].section(u'|', 4).toStdString(), "Processed: 1 item (Successful: 1, Warnings: 0, Errors: 0, Cancel: 0)")
      << run.join(u'\n').toStdString();
  EXPECT_EQ(RowOf(run, QStringLiteral("PC13")).section(u'|', 2, 2).toStdString(), "0") << run.join(u'\n').toStdString();
  EXPECT_TRUE(test::Eventually([&] { return LockCalls(*Net) == locks + 1; }, std::chrono::seconds(30)))
      << test::ReadFile(Net->Root("PC13") / "power.log");
}

INSTANTIATE_TEST_SUITE_P(ByCancelOrAbort, AnsweredMachine, ::testing::Values(TStopOfTheWait::Cancel, TStopOfTheWait::Abort),
                         [](const ::testing::TestParamInfo<TStopOfTheWait>& Info) {
                           return std::string(Info.param == TStopOfTheWait::Cancel ? "ACancel" : "AnAbort");
                         });

// PC13's module answers the lock with an error; PC13's registry is held
// from the look that finds the answer, so its host, which still reads the
// answer out, says nothing on the deletion of the command's record for the
// 10 s its registry waits. Nobody cuts that call: it gives up after the idle
// limit, here 3 s. The machine did answer, so it ends as an Error in its
// agent's own words.
class AnsweredWithAnError : public test::RemoteActionsTest {
 protected:
  static void SetUpTestSuite() {
    StartNetwork(kNetwork);
    test::WriteFile(Net->Root("PC13") / "test-modules" / "CorvaneModule.script",
                    "id={109A6AC9-15BD-4669-91DF-6861EE47F8C3} version=1\ncode 134 severity=2 code=0xD3003005 system=5\n");
  }
  void TearDown() override {
    TRegistryHold::Release();
    // A run that never ended must not outlive the managers it uses.
    if (!test::Eventually([&] { return !server->operations->IsBusy(); }, std::chrono::seconds(120))) std::abort();
    hostwire::SetIdleTimeoutForTests(hostwire::kIdleTimeoutMs);
    RemoteActionsTest::TearDown();
  }

  test::TTestMachine pc13{QStringLiteral("PC13"), QString()};
};

TEST_F(AnsweredWithAnError, ACleanUpThatFallsSilentLeavesTheAgentsWords) {
  test::TRecordingLog::Take();
  const auto ended = std::make_shared<TEndedMachines>();
  ASSERT_NE(LockPC13UntilItsAnswerIsFound(server->operations, &pc13, ended, *Net), nullptr);
  hostwire::SetIdleTimeoutForTests(3000);

  ASSERT_TRUE(test::Eventually([&] { return ended->CodeOf(0) != -1; }, std::chrono::seconds(60)))
      << "PC13 did not end in 60 s";
  EXPECT_EQ(ended->CodeOf(0), static_cast<int>(crcError));
  const QStringList run = LoggedRun(QStringLiteral("Lock"), {QStringLiteral("PC13")});
  EXPECT_EQ(RowOf(run, QStringLiteral("PC13")).section(u'|', 4).toStdString(),
            "Test module failed: Access is denied (5).")
      << run.join(u'\n').toStdString();
}

}  // namespace
