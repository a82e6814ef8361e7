// Remote actions on simulated machines with the agent installed by the
// chain: the module (a scripted stand-in under the shutdown module's id)
// receives exactly the parameter strings of each request, and a run over
// several machines logs one row per machine under its summary.
#include <gtest/gtest.h>

#include <QUuid>

#include <chrono>
#include <fstream>
#include <thread>
#include <sstream>

#include "ActionsTestSupport.h"
#include "TLockGuard_Unit.h"
#include "TShutdownCommandFactory_Unit.h"
#include "TShutdownCommands_Unit.h"

namespace {

namespace fs = std::filesystem;

// Only PC11 and PC13 list ADMIN as trusted; PC12 lists an account instead.
const char kNetwork[] = R"(
[machine ADMIN]
address = {net}.10
adapters = 00-11-22-33-44-0A

[machine PC11]
address = {net}.11
trusted = ADMIN

[machine PC12]
address = {net}.12
accounts = admin:Pc12Pw:admin

[machine PC13]
address = {net}.13
trusted = ADMIN
)";

// The module's ExecuteCommand lines on the machine at root, as "code|type|argv".
std::vector<std::string> ModuleCalls(const fs::path& root) {
  // A missing log yields no calls.
  std::ifstream in(root / "test-modules" / "CorvaneModule.log");
  std::vector<std::string> calls;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ExecuteCommand code=", 0) != 0) continue;
    // Skipping the 15 characters of "ExecuteCommand " leaves "code=128 type=1 argc=…"; substr(5)
    // then strips "code=" and "type=". For example, code=128, type=1 and argv "|S|30…" become
    // "128|1||S|30…".
    std::istringstream words(line.substr(15));
    std::string code, type, argc;
    words >> code >> type >> argc;
    // The argv text runs from just past " argv=" (6 characters) to the last " context=".
    std::size_t at = line.find(" argv=");
    std::size_t end = line.rfind(" context=");
    calls.push_back(code.substr(5) + "|" + type.substr(5) + "|" + line.substr(at + 6, end - at - 6));
  }
  return calls;
}

class RemoteActions : public test::RemoteActionsTest {
 protected:
  static void SetUpTestSuite() { StartNetwork(kNetwork); }

  // One machine's command of a run, executed here; its result.
  TCMDResult RunOn(const char* machine, std::int32_t type, const TActionParamsSource& source, const QString& session) {
    test::TTestMachine target(QString::fromLatin1(machine), QString());
    std::unique_ptr<TBaseActionMasterCommand> master(
        ShutdownCommandProvider()->CreateMasterCommand(QStringLiteral("Run"), type, source, session));
    std::unique_ptr<TAbstractCommand> chain(
        ShutdownCommandProvider()->CreateMachineCommand(type, session, &target, master->GetParams()));
    chain->Execute();
    chain->BeforeFinish();
    // The result is copied out before the chain is freed.
    return *chain->GetResult();
  }
};

TEST_F(RemoteActions, TheModuleReceivesTheRequestsStrings) {
  const QString s = QUuid::createUuid().toString();
  TShutdownParams shutdown;
  shutdown.EnableTimeout = true;
  shutdown.TimeOut = 30;
  shutdown.ShowDialog = true;
  shutdown.ShowMessage = true;
  shutdown.Message = QStringLiteral("Save work");
  shutdown.ForceOperation = true;
  // The first request carries 30 as its timeout field; with EnableTimeout cleared, the second
  // carries 0.
  EXPECT_EQ(RunOn("PC11", atShutdown, &shutdown, s).Code, crcSuccess);
  shutdown.EnableTimeout = false;
  EXPECT_EQ(RunOn("PC11", atShutdown, &shutdown, s).Code, crcSuccess);
  TShutdownParams lock;
  lock.EnableTimeout = true;
  lock.TimeOut = 10;
  EXPECT_EQ(RunOn("PC11", atLockDevices, &lock, s).Code, crcSuccess);
  TSendMessageParams message;
  message.Sender = QStringLiteral("adm");
  message.Message = QStringLiteral("hi");
  message.AutoClose = false;
  EXPECT_EQ(RunOn("PC11", atSendMessage, &message, s).Code, crcSuccess);
  message.AutoClose = true;
  message.AutoCloseTimeout = 10;
  EXPECT_EQ(RunOn("PC11", atSendMessage, &message, s).Code, crcSuccess);
  EXPECT_EQ(RunOn("PC11", atUnlockDevices, TActionParamsSource(), s).Code, crcSuccess);
  // The expected calls show the unlock sent as code 251 carrying 131, the lock's code, and the
  // Abort as 251 carrying 0; neither carries the session.
  EXPECT_EQ(RunOn("PC11", atAbort, TActionParamsSource(), QString()).Code, crcSuccess);

  const std::string S = s.toStdString();
  // Equality of the vectors also checks the order of the calls.
  EXPECT_EQ(ModuleCalls(Net->Root("PC11")), (std::vector<std::string>{
                                     "128|1||" + S + "|30|-1|0|-1|Save work|-1",
                                     "128|1||" + S + "|0|-1|0|-1|Save work|-1",
                                     "131|1||" + S + "|10|0|0|0|",
                                     "135|1||" + S + "|-1|adm|hi",
                                     "135|1||" + S + "|10|adm|hi",
                                     "251|1|||131",
                                     "251|1|||0",
                                 }));
}

// Polls every 20 ms; the condition is checked before the deadline, so one that holds at the last
// look still returns true.
template <typename F>
bool WaitUntil(F&& Condition, int Milliseconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
  while (!Condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class TWaitedMaster {
 public:
  // Waits up to 120 s for a logged row while the manager is idle, reading Entries under the log's
  // lock. The wait's result is ignored, so a timeout returns whatever was logged, possibly
  // nothing; Take also empties the log.
  static QStringList Run(TBaseActionMasterCommand* master, TOperationsManager* operations) {
    operations->ExecuteOperation(master, false);
    WaitUntil([&] { std::lock_guard guard(test::TRecordingLog::Lock); return !test::TRecordingLog::Entries.isEmpty() && !operations->IsBusy(); }, 120000);
    return test::TRecordingLog::Take();
  }
};

TEST_F(RemoteActions, RunNowOverThreeMachinesLogsEachUnderItsSummary) {
  TShutdownParams shutdown;
  test::TTestMachine pc11(QStringLiteral("PC11"), QString()), pc12(QStringLiteral("PC12"), QString()),
      pc13(QStringLiteral("PC13"), QString());
  TBaseActionMasterCommand* master = ShutdownCommandProvider()->CreateMasterCommand(
      QStringLiteral("Shutdown"), atShutdown, &shutdown, QUuid::createUuid().toString());
  // The stack machines must outlive the run, which Run's wait provides for.
  master->SetMachines({&pc11, &pc12, &pc13}, true);
  QStringList log = TWaitedMaster::Run(master, server->operations);
  ASSERT_FALSE(log.isEmpty());
  // Rows are "id|parent|code|operation|message"; the summary row has id 1 and parent -1.
  EXPECT_EQ(log[0], QStringLiteral("1|-1|1|Shutdown|Processed: 3 items (Successful: 2, Warnings: 0, Errors: 1, Cancel: 0)"));
  QStringList machines;
  // Machine rows are those whose parent column is the summary's id, 1.
  for (const QString& row : log)
    if (row.section(QLatin1Char('|'), 1, 1) == QStringLiteral("1")) machines << row.section(QLatin1Char('|'), 3, 3);
  EXPECT_EQ(machines, QStringList({"PC11", "PC12", "PC13"}));
  bool connectionRow = false;
  // Somewhere under a machine there must be a "Remote Connection" row with code 2.
  for (const QString& row : log)
    connectionRow = connectionRow || (row.section(QLatin1Char('|'), 3, 3) == QStringLiteral("Remote Connection") &&
                                      row.section(QLatin1Char('|'), 2, 2) == QStringLiteral("2"));
  EXPECT_TRUE(connectionRow) << log.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
