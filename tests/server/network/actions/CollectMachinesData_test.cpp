// "Retrieve MAC Address": per machine the selected methods in order, each
// only when the ones before it failed, the first address found stored, and
// the tree of results in the log.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ActionsTestSupport.h"
#include "SimNetwork.h"
#include "TGetMacAddressCommands_Unit.h"

namespace {

const char kNetwork[] = R"(
[machine ADMIN]
address = {net}.10
adapters = 00-1A-2B-3C-4D-10

[machine ADMIN32]
address = {net}.9
adapters = 00-1A-2B-3C-4D-09
bits = 32

[machine PC11]
address = {net}.11
adapters = 00-1A-2B-3C-4D-11
trusted = ADMIN, ADMIN32

[machine PC21]
address = {net}.200
adapters = 00-1A-2B-3C-4D-21
trusted = ADMIN, ADMIN32
)";

// Fixture: one simulated network shared by the whole suite, and per test a server run on the
// machine that Start enters. Each test must call Start before Methods or Run, because both reach
// through server.
class CollectMachinesData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    net_ = new test::SimNetwork(kNetwork);
    // ADMIN's segment is the lower half of the block: PC21 is on another.
    for (const char* admin : {"ADMIN", "ADMIN32"})
      std::ofstream(net_->Root(admin) / "machine.ini", std::ios::app) << "\n[Adapter1]\nMask=255.255.255.128\n";
  }
  static void TearDownTestSuite() {
    delete net_;
    net_ = nullptr;
  }
  // The machine is entered before the managers are built, so the server runs as that machine; ping
  // is switched off in every test.
  void Start(const char* admin) {
    on.emplace(net_->Root(admin));
    server.emplace();
    server->prefs->SetBooleanPreference(QStringLiteral("Remote Connection"), QStringLiteral("EnablePing"), false);
  }
  // Undoes Start in reverse order: the managers go before the machine is left.
  void TearDown() override {
    server.reset();
    on.reset();
  }
  // Chooses which of the four retrieval methods the master command may use; tests that never call
  // it run with the preferences' defaults.
  void Methods(bool arp, bool netbios, bool winapi, bool wmi) {
    const QString group = QStringLiteral("MAC Retrieving Methods");
    server->prefs->SetBooleanPreference(group, QStringLiteral("ScanViaARP"), arp);
    server->prefs->SetBooleanPreference(group, QStringLiteral("ScanViaNetBIOS"), netbios);
    server->prefs->SetBooleanPreference(group, QStringLiteral("ScanViaWinAPI"), winapi);
    server->prefs->SetBooleanPreference(group, QStringLiteral("ScanViaWMI"), wmi);
  }
  // Starts the command without waiting, then polls every 20 ms until the log holds an entry and
  // the operations manager is idle, giving up after 60 s. Take then empties the log, so each call
  // returns only its own entries.
  QStringList Run(std::vector<IRemoteMachine*> machines) {
    auto* master = new TCollectMachinesDataMasterCommand(QStringLiteral("Retrieve MAC Address"));
    master->SetMachines(machines);
    server->operations->ExecuteOperation(master, false);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      {
        // The log's own mutex guards Entries, which the operation's threads append to while this
        // loop reads.
        std::lock_guard guard(test::TRecordingLog::Lock);
        if (!test::TRecordingLog::Entries.isEmpty() && !server->operations->IsBusy()) break;
      }
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return test::TRecordingLog::Take();
  }

  static test::SimNetwork* net_;
  std::optional<test::OnMachine> on;
  std::optional<test::ServerScope> server;
};
test::SimNetwork* CollectMachinesData::net_ = nullptr;

TEST_F(CollectMachinesData, NeighbourDiscoveryOnTheSubnetEndsTheList) {
  Start("ADMIN");
  test::TTestMachine pc11(QStringLiteral("PC11"), QString());
  QStringList log = Run({&pc11});
  EXPECT_EQ(pc11.GetMACAddress(), QStringLiteral("00-1A-2B-3C-4D-11"));
  // Entries read index|parent|kind|operation|message; entry 3 under the machine entry 2 with kind
  // 0 is the first method, which succeeded here.
  EXPECT_TRUE(log.contains(QStringLiteral("3|2|0|Get MAC Address via Neighbor Discovery|The operation was completed "
                                          "successfully.")))
      << log.join(QLatin1Char('\n')).toStdString();
}

TEST_F(CollectMachinesData, AnotherSubnetFallsBackToTheDirectConnection) {
  Start("ADMIN");
  test::TTestMachine pc21(QStringLiteral("PC21"), QString());
  QStringList log = Run({&pc21});
  EXPECT_EQ(pc21.GetMACAddress(), QStringLiteral("00-1A-2B-3C-4D-21"));
  // Trace: the master (1, parent -1) holds the machine (2). ARP (3) refuses another subnet, so the
  // direct connection (4) runs: its NetBIOS child (5) refuses on the 64-bit ADMIN, and its WinAPI
  // child (6) finds the address that is stored.
  EXPECT_EQ(log, QStringList({
                     "1|-1|0|Retrieve MAC Address|Processed: 1 item (Successful: 1, Warnings: 0, Errors: 0, Cancel: 0)",
                     "2|1|0|PC21|The operation was completed successfully.",
                     "3|2|1|Get MAC Address via Neighbor Discovery|Retrieving MAC addresses for the Machines from "
                     "different subnets is not supported by the ARP method.",
                     "4|2|0|Get MAC Address using Direct Connection|The operation was completed successfully.",
                     "5|4|1|Get MAC Address via NetBIOS|Retrieving MAC addresses by the NetBIOS method is not "
                     "supported when running on a 64-bit version of Windows.",
                     "6|4|0|Get MAC Address via WinAPI|The operation was completed successfully.",
                 }));
}

TEST_F(CollectMachinesData, FailedResolveEndsTheListAndNetbiosCodesStayCodes) {
  Start("ADMIN32");
  Methods(false, true, false, true);
  test::TTestMachine unknown(QStringLiteral("PC99"), QString());
  // Known to the hosts file of nobody: resolve fails, no method runs.
  QStringList log = Run({&unknown});
  // Entries 1 and 2 are the master and the machine; the third is the failed resolve with kind 2,
  // and no method entry follows it.
  ASSERT_GE(log.size(), 3);
  EXPECT_TRUE(log[2].startsWith(QStringLiteral("3|2|2|Resolve IP Address|The 'PC99' Machine could not be resolved.")))
      << log[2].toStdString();

  // On a 32-bit server NetBIOS finds it.
  test::TTestMachine pc11(QStringLiteral("PC11"), QString());
  log = Run({&pc11});
  EXPECT_EQ(pc11.GetMACAddress(), QStringLiteral("00-1A-2B-3C-4D-11"));

  // A machine that stays busy: the NetBIOS code as a code, not a system text.
  Methods(false, true, false, false);
  // PC11 now answers NetBIOS busy many times over; the appended section stays in the suite's
  // shared network.
  std::ofstream(net_->Root("PC11") / "machine.ini", std::ios::app) << "\n[NetBIOS]\nBusyAnswers = 1000\n";
  test::TTestMachine busy(QStringLiteral("PC11"), QString());
  log = Run({&busy});
  // Entry 4 sits under entry 3: the message carries the NetBIOS result as the number 34.
  EXPECT_TRUE(log.contains(QStringLiteral("4|3|2|Get MAC Address via NetBIOS|Unable to retrieve MAC address from "
                                          "remote machine. Error Code: 34.")))
      << log.join(QLatin1Char('\n')).toStdString();
  // A failed retrieval leaves the stored address unchanged, here still empty.
  EXPECT_TRUE(busy.GetMACAddress().isEmpty());
}

}  // namespace
