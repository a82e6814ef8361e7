// The master command of a run: reporters told before any machine command
// exists and after the last has finished, the counts they read, and what
// the run logs of itself.
#include <gtest/gtest.h>

#include "ActionsTestSupport.h"
#include "Exception_Unit.h"
#include "TBaseActionMasterCommand_Unit.h"
#include "TLockGuard_Unit.h"
#include "TestFolders.h"

namespace {

// A snapshot of one reporter call. Children is the size of the master's sub-command list at that
// moment, and Results is filled only on finish.
struct Call {
  std::string What;
  int Machines, Children, Success, Warnings, Errors, Cancel, Status, Type;
  std::string Caption;
  std::vector<int> Results;
};

// Guards g_calls and g_created, which are written from whatever thread runs the operation.
std::mutex g_lock;
std::vector<Call> g_calls;
int g_created = 0;

class TRecordingReporter : public TBaseActionStatusReporter {
 public:
  explicit TRecordingReporter(TBaseActionMasterCommand* Master) : Master(Master) {}
  // Start and finish record the same fields, so the two snapshots can be compared.
  void OnStart(IActionStatusDataProvider* P) override { Record("start", P); }
  void OnFinish(IActionStatusDataProvider* P) override { Record("finish", P); }
  void Record(const std::string& what, IActionStatusDataProvider* P) {
    std::lock_guard guard(g_lock);
    // Children reads the master's list at call time; the first test expects 0 at start, before any
    // machine command exists.
    Call call{what, P->GetMachinesCount(), static_cast<int>(Master->SubCommands.size()), P->GetSuccessCount(),
              P->GetWarningsCount(), P->GetErrorsCount(), P->GetCancelCount(), P->GetStatus(), P->GetActionType(),
              P->GetCaption().toStdString(), {}};
    if (what == "finish")
      for (int i = 0; i < P->GetMachinesCount(); ++i) call.Results.push_back(P->GetMachineCommand(i)->Result.Code);
    g_calls.push_back(call);
  }
  TBaseActionMasterCommand* Master;
};

// A machine's command whose result is the machine's name: "Success",
// "Warning", "Error" or "Cancel".
class TScriptedCommand : public TAbstractCommand {
 public:
  explicit TScriptedCommand(const QString& Name) : TAbstractCommand(Name) {}
  bool UsesLimitedExecuter() override { return true; }
  // Any name other than Warning, Error or Cancel, such as "Success", gives a successful result.
  TCMDResult* DoExecute() override {
    if (Name == QStringLiteral("Warning")) return CreateCmdResult(crcWarning, QStringLiteral("w"));
    if (Name == QStringLiteral("Error")) return CreateCmdResult(crcError, QStringLiteral("e"));
    if (Name == QStringLiteral("Cancel")) return CmdResultCanceled;
    return CmdResultSuccess;
  }
};

class TScriptedFactory : public IShutdownCommandProvider {
 public:
  TBaseActionMasterCommand* CreateMasterCommand(const QString&, std::int32_t, const TActionParamsSource&,
                                                const QString&) override {
    // Never used here; the tests build the master themselves.
    return nullptr;
  }
  TAbstractCommand* CreateMachineCommand(std::int32_t, const QString&, IRemoteMachine* Machine,
                                         TBaseActionParams*) override {
    // Throws for the machine named "Refused"; the last test expects the run to log this as a
    // critical error and stop without a finish call.
    if (Machine->GetName() == QStringLiteral("Refused")) throw Exception(QStringLiteral("no command for it"));
    std::lock_guard guard(g_lock);
    ++g_created;
    return new TScriptedCommand(Machine->GetName());
  }
};

class TWaitedMaster : public TBaseActionMasterCommand {
 public:
  using TBaseActionMasterCommand::TBaseActionMasterCommand;
  // Done is read into a local before the base call, so that SetEvent uses no member after the base
  // AfterExecute has run. The test thread only wakes once that base step has returned.
  void AfterExecute() override {
    HANDLE done = Done;
    TBaseActionMasterCommand::AfterExecute();
    SetEvent(done);
  }
  HANDLE Done = nullptr;
};

class ActionMasterCommand : public ::testing::Test {
 protected:
  // Resets the shared records and installs the scripted factory before each test; TearDown removes
  // it again.
  void SetUp() override {
    g_calls.clear();
    g_created = 0;
    SetShutdownCommandProvider(&factory);
  }
  void TearDown() override { SetShutdownCommandProvider(nullptr); }

  // The machines are owned by this function and live until after the wait. The call waits up to 60
  // seconds for the master's Done event, then returns the log lines recorded during the run.
  QStringList Run(const std::vector<const char*>& names, bool logOwn, bool reporter = true) {
    std::vector<std::unique_ptr<test::TTestMachine>> machines;
    std::vector<IRemoteMachine*> list;
    for (const char* name : names) {
      machines.push_back(std::make_unique<test::TTestMachine>(QString::fromLatin1(name), QString()));
      list.push_back(machines.back().get());
    }
    auto* master = new TWaitedMaster(QStringLiteral("Shutdown"), atShutdown, QStringLiteral("S"), nullptr);
    master->SetMachines(list, logOwn);
    if (reporter) master->AddStatusReporter(new TRecordingReporter(master));
    master->Done = CreateManualEvent(false);
    HANDLE done = master->Done;
    server.operations->ExecuteOperation(master, false);
    EXPECT_EQ(WaitForSingleObject(done, 60000), WAIT_OBJECT_0);
    CloseHandle(done);
    return test::TRecordingLog::Take();
  }

  test::ScopedMachineRoot machine;
  test::ServerScope server;
  TScriptedFactory factory;
};

TEST_F(ActionMasterCommand, ReportersSeeTheStartBeforeAnyCommandAndTheCountsAtTheEnd) {
  // The five names give 2 successes, 1 warning, 1 error and 1 cancel. The expected overall status
  // is crcWarning, and the log summary reads "Processed: 5 items".
  QStringList log = Run({"Success", "Error", "Success", "Warning", "Cancel"}, true);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].What, "start");
  EXPECT_EQ(g_calls[0].Children, 0);
  EXPECT_EQ(g_calls[0].Machines, 5);
  const Call& end = g_calls[1];
  EXPECT_EQ(end.What, "finish");
  EXPECT_EQ(std::make_tuple(end.Machines, end.Success, end.Warnings, end.Errors, end.Cancel),
            std::make_tuple(5, 2, 1, 1, 1));
  EXPECT_EQ(end.Status, crcWarning);
  EXPECT_EQ(end.Type, atShutdown);
  EXPECT_EQ(end.Caption, "Shutdown");
  EXPECT_EQ(end.Results, (std::vector<int>{crcSuccess, crcError, crcSuccess, crcWarning, crcCanceled}));
  ASSERT_FALSE(log.isEmpty());
  EXPECT_EQ(log.first(),
            QStringLiteral("1|-1|1|Shutdown|Processed: 5 items (Successful: 2, Warnings: 1, Errors: 1, Cancel: 1)"));
}

TEST_F(ActionMasterCommand, ScheduledRunsLogNothingOfTheirOwn) {
  // With logOwn false, nothing is logged, yet both the start and finish calls still happen.
  EXPECT_TRUE(Run({"Success", "Error"}, false).isEmpty());
  EXPECT_EQ(g_calls.size(), 2u);
}

TEST_F(ActionMasterCommand, EmptyQueueLogsItsWarningAndCallsNoReporter) {
  // An empty queue logs a single warning and reaches no reporter.
  EXPECT_EQ(Run({}, false),
            QStringList{QStringLiteral("1|-1|1|Shutdown|The task cannot be executed because its machine queue is empty.")});
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(ActionMasterCommand, MachineCommandThatCannotBeMadeEndsTheRunWithoutFinish) {
  // The second machine throws, so start is recorded but finish is not. The first log line has
  // level 2 and carries the exception's message.
  QStringList log = Run({"Success", "Refused", "Success"}, false);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].What, "start");
  ASSERT_FALSE(log.isEmpty());
  EXPECT_EQ(log.first(), QStringLiteral("1|-1|2|Shutdown|Critical Error: no command for it"));
}

}  // namespace
