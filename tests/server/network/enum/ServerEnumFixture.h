// Enumeration started by a client through the operations object of a
// running server: inventory-probe on the bus of the machine that
// DUSKLANE_MACHINE_ROOT names, on new databases, and one connected fake
// client that listens to the network and operations managers (the
// credential questions and the server's busy state).
#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <QVariant>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BusTestSupport.h"
#include "TOleSerializationStream_Unit.h"
#include "TestFolders.h"

namespace enum_test {

inline const char kAsk[] = "ISrvNetworkManagerEvents.AskCredentialsForNetEntry";
inline const char kState[] = "ISrvOperationsManagerEvents.OnOperationsStateChanged";

// A names payload as the client sends it: one string list.
inline std::string NamesArg(const QStringList& Names) {
  TOleSerializationStream Stream;
  Stream.WriteStrings(Names);
  QVariant Data;
  Stream.SaveToVariant(Data);
  return "ay:" + Data.toByteArray().toHex().toStdString();
}

class TServerWithClient {
 public:
  // The server on new databases and the connected client; the directory
  // alone, and no address look-ups after the scan.
  void Start() {
    Data.emplace("dusklane-enum-server");
    Probe = std::make_unique<probe_test::TProbe>(
        std::vector<std::string>{INVENTORY_PROBE, "--data", Data->path().string()});
    ASSERT_EQ(Probe->Started.back(), "ready");
    Probe->Ok("open");
    Client = std::make_unique<bus_test::TClient>();
    ASSERT_GT(Client->Connect(), 0);
    EXPECT_EQ(Client->Reply("prefs-set \"Enumeration Type\" EnumType 0", "SetValues"), "0x00000000");
    EXPECT_EQ(Client->Reply("prefs-set \"MAC Retrieving Methods\" ScanViaARP 0 ScanViaNetBIOS 0 ScanViaWinAPI 0 "
                            "ScanViaWMI 0",
                            "SetValues"),
              "0x00000000");
    Client->Reply("sink GetNetworkManager ISrvNetworkManagerEvents", "Connect");
    Client->Reply("sink GetOperationsManager ISrvOperationsManagerEvents", "Connect");
  }
  void Stop() {
    Client.reset();
    if (Probe) {
      Probe->Run("quit");
      EXPECT_EQ(Probe->Wait(), 0);
    }
    Probe.reset();
  }

  // Enumerates the group by name through the operations object and waits
  // until the client has been told that the server is busy and then idle
  // again.
  void Enumerate(const std::string& Group) {
    Client->Take(kState);
    EXPECT_EQ(Client->Reply("call GetOperationsManager CMD_EnumerateNetwork " +
                                NamesArg({QString::fromStdString(Group)}),
                            "CMD_EnumerateNetwork"),
              "0x00000000");
    bus_test::Lines States;
    const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while ((States.empty() || States.back() != "0") && std::chrono::steady_clock::now() < End) {
      for (const std::string& State : Client->Take(kState)) States.push_back(State);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(States, (bus_test::Lines{"1", "0"}));
    Probe->Ok("wait-operations");
  }

  std::optional<test::TempFolder> Data;
  std::unique_ptr<probe_test::TProbe> Probe;
  std::unique_ptr<bus_test::TClient> Client;
};

}  // namespace enum_test
