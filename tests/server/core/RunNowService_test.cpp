// A run now from a console's wizard (Lock Workstation) against the running
// service while the data database's folder is away: the service refuses it
// as it refuses a task's Run Now, before any machine is reached, and runs
// the same request once the folder is back. An Abort in the same state
// still reaches its machine's agent.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "FakeClientProcess.h"
#include "ServerTestSupport.h"
#include "SqliteFile.h"

using namespace servertest;
using fakeclient::TFakeClientProcess;

namespace {

namespace fs = std::filesystem;

const char kLabNetwork[] = R"(
[machine ADMIN]
address = {net}.10
accounts = admin:Secret1:admin

[machine PC11]
address = {net}.11
)";

class RunNowService : public ServerServiceTest {
 protected:
  explicit RunNowService(const char* Network = kLabNetwork) : ServerServiceTest(Network) {}

  void SetUp() override {
    ServerServiceTest::SetUp();
    fs::create_directories(DataFolder());
    ASSERT_TRUE(SetStringValue(u"SOFTWARE\\Quorlin\\Dusklane\\v5", u"ForceOpenDB", u"C:\\Data\\Lab"));
  }

  fs::path DataFolder() const { return net.Root("ADMIN") / "drives/C/Data/Lab"; }
  std::string DataValue(const std::string& SQL) { return test::SqliteFile(DataFolder() / "DBInfo.db").Value(SQL); }
  std::string LogValue(const std::string& SQL) {
    return test::SqliteFile(net.Root("ADMIN") / "drives/C/ProgramData/Quorlin/Dusklane/v5/Data/DBInfo.db").Value(SQL);
  }
  // How many entries of the server log name PC11 or one of its steps.
  std::string MachineEntries() {
    return LogValue("SELECT COUNT(*) FROM application_log WHERE operation IN ('PC11', 'Resolve IP Address')");
  }
  std::string ServerLog() {
    return LogValue("SELECT group_concat(operation || ': ' || message, char(10)) FROM application_log");
  }
  // Whether the server runs no operation now, as Client asks it.
  static bool Idle(TFakeClientProcess& Client) {
    const int asked = Client.Count("reply IsOperationsRunning ") + 1;
    Client.Send("call GetOperationsManager IsOperationsRunning\n");
    return Client.WaitFor("reply IsOperationsRunning ", asked) &&
           Client.Lines("reply IsOperationsRunning ").back() == "reply IsOperationsRunning 0x00000000 0";
  }
  // Adds PC11 to the inventory through Client, after Lines, and waits until
  // its entry is stored and the look for its MAC address that the addition
  // starts has logged all it logs. PC11's entry ID.
  std::string AddPC11(TFakeClientProcess& Client, const std::string& Lines) {
    Client.Send("connect\n" + Lines + "call GetOperationsManager CMD_AddMachines s:WORKGROUP ay:" +
                fakeclient::HexInt(1) + fakeclient::HexWide("PC11") + "\n");
    EXPECT_TRUE(WaitFor([&] { return DataValue("SELECT COUNT(*) FROM network_entries WHERE name = 'PC11'") == "1"; }))
        << Client.Output();
    // Adding PC11 looked for its MAC address, which it logged under PC11:
    // the look's own entry comes first, then PC11's and its steps', all
    // before the look ends.
    EXPECT_TRUE(WaitFor([&] {
      return LogValue("SELECT COUNT(*) FROM application_log WHERE operation LIKE 'Retrieve MAC Addresses in %'") == "1";
    }))
        << ServerLog();
    EXPECT_TRUE(WaitFor([&] { return Idle(Client); })) << Client.Output();
    return DataValue("SELECT id FROM network_entries WHERE name = 'PC11'");
  }
  // The event log's records of runs that failed as Caption.
  int FailedRunRecords(const std::string& Caption) {
    int Count = 0;
    for (const EventRecord& Record : ReadEventLog(net))
      if (Record.strings.join(' ').contains(QString::fromStdString("Task '" + Caption + "' failed"))) ++Count;
    return Count;
  }
};

TEST_F(RunNowService, ALockWorkstationRunNowIsRefusedWhileTheDataFolderIsAway) {
  ASSERT_EQ(StartAndWait().dwCurrentState, SERVICE_RUNNING);
  TFakeClientProcess client(FAKE_CLIENT, net.folder() / "client.out");
  ASSERT_TRUE(client.Started());
  const std::string pc11 = AddPC11(client, "sink GetTrayNotificator ISrvTrayNotificatorEvents\naction lock 9\n");
  ASSERT_FALSE(HasFailure());
  const std::string before = MachineEntries();
  const std::string run = "call GetOperationsManager CMD_ExecuteRemoteAction $lock ay:" +
                          fakeclient::HexInt(std::stoi(pc11)) + "\n";

  const fs::path away = DataFolder().parent_path() / "Lab.away";
  fs::rename(DataFolder(), away);
  client.Send(run);
  ASSERT_TRUE(client.WaitFor("reply CMD_ExecuteRemoteAction 0x00000000")) << client.Output();
  ASSERT_TRUE(client.WaitFor("ISrvTrayNotificatorEvents.OnShowMessage", 1, 60000)) << client.Output();
  EXPECT_NE(client.Output().find("ISrvTrayNotificatorEvents.OnShowMessage 3 \"Lock Workstation\" \"The task was not "
                                 "started: its results cannot be written. The database folder 'C:\\Data\\Lab' cannot "
                                 "be found.\""),
            std::string::npos)
      << client.Output();
  // The server log's entry follows the balloon.
  EXPECT_TRUE(WaitFor([&] {
    return LogValue("SELECT COUNT(*) FROM application_log WHERE message_type = 2 AND operation = 'Lock Workstation' "
                    "AND message LIKE '%The task was not started: its results cannot be written. The database "
                    "folder ''C:\\Data\\Lab'' cannot be found.'") == "1";
  }))
      << ServerLog();
  EXPECT_EQ(FailedRunRecords("Lock Workstation"), 1);
  // No machine was reached.
  EXPECT_EQ(MachineEntries(), before) << ServerLog();
  EXPECT_FALSE(fs::exists(DataFolder()));

  fs::rename(away, DataFolder());
  client.Send(run);
  ASSERT_TRUE(client.WaitFor("ISrvTrayNotificatorEvents.OnShowMessage", 2, 120000)) << client.Output();
  EXPECT_EQ(client.Count("\"Lock Workstation\" \"Processed: 1 items"), 1) << client.Output();
  // PC11 was reached this time (it refuses the server's account); its
  // entry follows the balloon.
  EXPECT_TRUE(WaitFor([&] { return std::stoi(MachineEntries()) > std::stoi(before); })) << ServerLog();
  EXPECT_EQ(FailedRunRecords("Lock Workstation"), 1);
}

// PC11 trusts ADMIN and has a user session.
const char kCountdownNetwork[] = R"(
[machine ADMIN]
address = {net}.10
accounts = admin:Secret1:admin

[machine PC11]
address = {net}.11
trusted = ADMIN
sessions = user1
)";

// The built agent folder (agent, shutdown module, session helper) beside the
// service, whose first run on PC11 installs it there.
class AbortService : public RunNowService {
 protected:
  AbortService() : RunNowService(kCountdownNetwork) {}

  void SetUp() override {
    RunNowService::SetUp();
    fs::copy(AGENT_FOLDERS, InstallFolder(net) / "Wendral", fs::copy_options::recursive);
  }

  // How many shutdowns PC11's power stand-in has recorded.
  int Shutdowns() {
    const std::string log = test::ReadFile(net.Root("PC11") / "power.log");
    int count = 0;
    for (std::size_t at = log.find("\tExitWindowsEx\t"); at != std::string::npos;
         at = log.find("\tExitWindowsEx\t", at + 1))
      ++count;
    return count;
  }
  // Whether PC11's event log holds Text.
  bool PC11Logged(const std::string& Text) {
    std::string output;
    net.Simnet({"eventlog", "PC11"}, &output);
    return output.find(Text) != std::string::npos;
  }
};

// A Shutdown task with a 20 s countdown runs on PC11; once its run has ended
// (the countdown goes on on PC11), the data database's folder is moved away
// and a console aborts PC11. The Abort reaches PC11's agent, which stops the
// countdown: PC11 never shuts down. The address the Abort resolved could not
// be saved in the inventory, which its "Resolve IP Address" step says as a
// warning; the Abort is no error.
TEST_F(AbortService, AnAbortStopsACountdownWhileTheDataFolderIsAway) {
  constexpr int kCountdown = 20;
  // The module's grace after the countdown, in which an abort still stops it.
  constexpr int kGrace = 5;
  ASSERT_EQ(StartAndWait().dwCurrentState, SERVICE_RUNNING);
  TFakeClientProcess client(FAKE_CLIENT, net.folder() / "client.out");
  ASSERT_TRUE(client.Started());
  const std::string pc11 = AddPC11(client, "sink GetExecutionResultsManager ISrvExecutionResultsManagerEvents\n");
  ASSERT_FALSE(HasFailure());
  client.Send("task t caption=\"Road\" start=+3600 SessionID=new ActionType=0 ShutdownEnableTimeout=1 ShutdownTimeOut=" +
              std::to_string(kCountdown) +
              " ShutdownShowDialog=1\n"
              "call GetScheduleManager CreateEvent $t\n"
              "call GetOperationsManager CMD_AddToMachineQueue i:1 ay:" +
              fakeclient::HexInt(std::stoi(pc11)) +
              " i:1\n"
              "ids now 1\n"
              "call GetScheduleManager ExecuteEvents $now\n");
  ASSERT_TRUE(client.WaitFor("reply CMD_AddToMachineQueue 0x00000000")) << client.Output();
  // The run ends once PC11's agent has started the countdown.
  ASSERT_TRUE(client.WaitFor("ISrvExecutionResultsManagerEvents.OnNewResults", 1, 120000)) << client.Output();
  const auto counting = std::chrono::steady_clock::now();
  ASSERT_EQ(DataValue("SELECT group_concat(MachineName || '=' || Status) FROM task_execution_result_details"),
            "PC11=0");
  ASSERT_EQ(Shutdowns(), 0);

  fs::rename(DataFolder(), DataFolder().parent_path() / "Lab.away");
  client.Send("ids pc11 " + pc11 + "\ncall GetOperationsManager CMD_AbortRemoteAction $pc11\n");
  ASSERT_TRUE(client.WaitFor("reply CMD_AbortRemoteAction 0x00000000")) << client.Output();
  // The Abort's own entry comes first, then its machine's and those of the
  // machine's steps that did not succeed, among them "Resolve IP Address":
  // both are read.
  const std::string abortEntry = "operation = 'Abort' AND message LIKE 'Processed:%'";
  ASSERT_TRUE(WaitFor(
      [&] {
        return LogValue("SELECT COUNT(*) FROM application_log WHERE (" + abortEntry +
                        ") OR operation = 'Resolve IP Address'") == "2";
      },
      60000))
      << ServerLog();
  std::printf("the abort ended %.1f s after the run\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - counting).count());
  EXPECT_EQ(LogValue("SELECT message_type || ' ' || message FROM application_log WHERE " + abortEntry),
            "1 Processed: 1 item (Successful: 0, Warnings: 1, Errors: 0, Cancel: 0)")
      << ServerLog();
  EXPECT_EQ(LogValue("SELECT group_concat(message_type || ' ' || message, char(10)) FROM application_log WHERE "
                     "operation = 'Resolve IP Address'"),
            "1 The IP Address of the 'PC11' Machine could not be saved in the inventory. The database directory "
            "'C:\\Data\\Lab' does not exist")
      << ServerLog();
  EXPECT_TRUE(WaitFor([&] { return PC11Logged("Operation was terminated."); }, 20000));

  // Past the time at which PC11 would have shut down.
  std::this_thread::sleep_until(counting + std::chrono::seconds(kCountdown + kGrace + 5));
  EXPECT_EQ(Shutdowns(), 0) << test::ReadFile(net.Root("PC11") / "power.log");
  EXPECT_FALSE(fs::exists(DataFolder()));
}

}  // namespace
