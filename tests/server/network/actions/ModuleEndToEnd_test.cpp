// Remote actions end to end: the control server's chain installs the built
// agent folder (agent, shutdown module, session helper) on a simulated
// machine with a user session and sends the run-now requests; the module
// and its helper act on the machine, whose power calls only reach its
// recording stand-in. Each case is a CTest test of its own.
#include <gtest/gtest.h>

#include <QUuid>

#include <chrono>
#include <fstream>
#include <thread>

#include "../../../agent/EventRows.h"
#include "ActionsTestSupport.h"
#include "SimNetwork.h"
#include "TShutdownCommandFactory_Unit.h"
#include "TShutdownCommands_Unit.h"
#include "TWendralController_Unit.h"
#include "win/Services.h"

namespace {

namespace fs = std::filesystem;

const char kNetwork[] = R"(
[machine ADMIN]
address = {net}.10
adapters = 00-11-22-33-44-0A

[machine PC11]
address = {net}.11
trusted = ADMIN
sessions = user1
)";

template <typename F>
bool WaitFor(F&& Condition, int Milliseconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
  while (!Condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The power calls recorded on a machine, one "call\targuments" each.
std::vector<std::string> PowerCalls(const fs::path& root) {
  std::vector<std::string> calls;
  std::ifstream in(root / "power.log");
  for (std::string line; std::getline(in, line);) {
    // time, session, user, call, arguments, result
    std::size_t at = 0;
    for (int field = 0; field < 3 && at != std::string::npos; ++field) at = line.find('\t', at + 1);
    if (at == std::string::npos) continue;
    std::size_t end = line.rfind('\t');
    calls.push_back(line.substr(at + 1, end - at - 1));
  }
  return calls;
}

std::size_t Count(const std::vector<std::string>& calls, const std::string& prefix) {
  std::size_t n = 0;
  for (const std::string& call : calls) n += call.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

class ModuleEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    net.emplace(kNetwork);
    pc11 = net->Root("PC11");
    on.emplace(net->Root("ADMIN"));
    server.emplace();
    server->prefs->SetBooleanPreference(QStringLiteral("Remote Connection"), QStringLiteral("EnablePing"), false);
    // The agent folder the build stages beside the control server.
    TWendralController::SetLocalProgramFolder(QStringLiteral(SERVER_FOLDER));
    CreateShutdownCommandFactory();
  }
  void TearDown() override {
    FreeShutdownCommandFactory();
    server.reset();
    on.reset();
    // A stopped agent lets its machine go down at once.
    {
      test::OnMachine target(pc11);
      SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
      SC_HANDLE service = manager ? OpenServiceW(manager, u"QuorlinDusklane5", SERVICE_ALL_ACCESS) : nullptr;
      SERVICE_STATUS status{};
      if (service && ControlService(service, SERVICE_CONTROL_STOP, &status))
        WaitFor([&] { return QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_STOPPED; }, 20000);
      if (service) CloseServiceHandle(service);
      if (manager) CloseServiceHandle(manager);
    }
    net.reset();
  }

  // A run-now request on PC11, its machine command executed here; its result.
  TCMDResult Run(std::int32_t Type, const TActionParamsSource& Source, const QString& Session) {
    test::TTestMachine target(QStringLiteral("PC11"), QString());
    std::unique_ptr<TBaseActionMasterCommand> master(
        ShutdownCommandProvider()->CreateMasterCommand(QStringLiteral("Run"), Type, Source, Session));
    std::unique_ptr<TAbstractCommand> chain(
        ShutdownCommandProvider()->CreateMachineCommand(Type, Session, &target, master->GetParams()));
    chain->Execute();
    chain->BeforeFinish();
    return *chain->GetResult();
  }

  // What the machine did, for a failure's message: its event log and its
  // power calls (hooks included), one line each.
  std::string Trace() {
    std::string text = "event log:\n";
    for (const std::string& row : test::EventRows(pc11 / "eventlog.db")) text += "  " + row + "\n";
    text += "power calls:\n";
    for (const std::string& call : PowerCalls(pc11)) text += "  " + call + "\n";
    return text;
  }

  bool HasEvent(const std::string& Text) {
    for (const std::string& row : test::EventRows(pc11 / "eventlog.db"))
      if (row.find(Text) != std::string::npos) return true;
    return false;
  }

  std::optional<test::SimNetwork> net;
  fs::path pc11;
  std::optional<test::OnMachine> on;
  std::optional<test::ServerScope> server;
};

TShutdownParams Countdown(int Seconds) {
  TShutdownParams params;
  params.EnableTimeout = true;
  params.TimeOut = Seconds;
  params.ShowDialog = true;
  return params;
}

// Success means the countdown started; a second request meanwhile is
// refused; the power call comes after the countdown and the module's grace.
TEST_F(ModuleEndToEnd, AShutdownRunsItsCountdownThenCallsThePowerStandIn) {
  TShutdownParams shutdown = Countdown(3);
  TCMDResult first = Run(atShutdown, &shutdown, QUuid::createUuid().toString());
  auto start = std::chrono::steady_clock::now();  // the countdown runs
  EXPECT_EQ(first.Code, crcSuccess) << first.Message.toStdString();
  EXPECT_EQ(Count(PowerCalls(pc11), "ExitWindowsEx"), 0u);

  TCMDResult second = Run(atShutdown, &shutdown, QUuid::createUuid().toString());
  EXPECT_EQ(second.Code, crcError);
  EXPECT_EQ(second.Message, QStringLiteral("The operation is already initiated on the 'PC11' Machine."));

  ASSERT_TRUE(WaitFor([&] { return Count(PowerCalls(pc11), "ExitWindowsEx") > 0; }, 30000)) << Trace();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // 3 s of countdown, then 5 s in which an abort still stops it; the answer
  // reached us some time after the countdown started, so the bound is loose.
  EXPECT_GE(seconds, 5.0);
  std::vector<std::string> calls = PowerCalls(pc11);
  EXPECT_EQ(Count(calls, "ExitWindowsEx"), 1u);
  EXPECT_EQ(Count(calls, "ExitWindowsEx\tflags=1 "), 1u) << calls.back();
}

TEST_F(ModuleEndToEnd, AnAbortStopsTheCountdown) {
  TShutdownParams shutdown = Countdown(3);
  EXPECT_EQ(Run(atShutdown, &shutdown, QUuid::createUuid().toString()).Code, crcSuccess);
  auto start = std::chrono::steady_clock::now();  // the countdown runs
  // An abort now names no session: it ends whatever runs.
  TCMDResult abort = Run(atAbort, TActionParamsSource(), QString());
  EXPECT_EQ(abort.Code, crcSuccess) << abort.Message.toStdString();
  ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << "the abort came too late";
  EXPECT_TRUE(WaitFor([&] { return HasEvent("Operation was terminated."); }, 20000));
  // Past the time at which the power call would have come.
  std::this_thread::sleep_until(start + std::chrono::seconds(9));
  EXPECT_EQ(Count(PowerCalls(pc11), "ExitWindowsEx"), 0u);
}

TEST_F(ModuleEndToEnd, LockAndUnlockDevices) {
  TShutdownParams lock;
  EXPECT_EQ(Run(atLockDevices, &lock, QUuid::createUuid().toString()).Code, crcSuccess);
  ASSERT_TRUE(WaitFor([&] { return Count(PowerCalls(pc11), "SetWindowsHookExW") >= 2; }, 20000)) << Trace();
  EXPECT_EQ(Count(PowerCalls(pc11), "SetWindowsHookExW"), 2u) << Trace();
  TCMDResult unlock = Run(atUnlockDevices, TActionParamsSource(), QString());
  EXPECT_EQ(unlock.Code, crcSuccess) << unlock.Message.toStdString();
  ASSERT_TRUE(WaitFor([&] { return Count(PowerCalls(pc11), "UnhookWindowsHookEx") >= 2; }, 20000)) << Trace();
  std::vector<std::string> calls = PowerCalls(pc11);
  EXPECT_EQ(calls.back().rfind("UnhookWindowsHookEx", 0), 0u) << calls.back();
}

}  // namespace
