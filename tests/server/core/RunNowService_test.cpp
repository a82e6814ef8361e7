// A run now from a console's wizard (Lock Workstation) against the running
// service while the data database's folder is away: the service refuses it
// as it refuses a task's Run Now, before any machine is reached, and runs
// the same request once the folder is back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
  RunNowService() : ServerServiceTest(kLabNetwork) {}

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
  client.Send("connect\n"
              "sink GetTrayNotificator ISrvTrayNotificatorEvents\n"
              "call GetOperationsManager CMD_AddMachines s:WORKGROUP ay:" +
              fakeclient::HexInt(1) + fakeclient::HexWide("PC11") +
              "\n"
              "action lock 9\n");
  ASSERT_TRUE(WaitFor([&] { return DataValue("SELECT COUNT(*) FROM network_entries WHERE name = 'PC11'") == "1"; }))
      << client.Output();
  // Adding PC11 looked for its MAC address, which it logged under PC11.
  ASSERT_TRUE(WaitFor([&] {
    return LogValue("SELECT COUNT(*) FROM application_log WHERE operation LIKE 'Retrieve MAC Addresses in %'") == "1";
  }))
      << ServerLog();
  const std::string before = MachineEntries();
  const std::string run = "call GetOperationsManager CMD_ExecuteRemoteAction $lock ay:" +
                          fakeclient::HexInt(std::stoi(DataValue("SELECT id FROM network_entries WHERE name = 'PC11'"))) +
                          "\n";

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

}  // namespace
