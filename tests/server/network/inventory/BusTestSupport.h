// What the bus tests of the inventory share: a machine bus of the test's
// own, inventory-probe on it, and fake clients driven line by line.
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ProbeDriver.h"
#include "TestFolders.h"
#include "com/ComBus.h"

namespace bus_test {

using Lines = std::vector<std::string>;

// One fake client (one bus connection).
class TClient : public probe_test::TLineProgram {
 public:
  TClient() : TLineProgram({FAKE_CLIENT}) {}

  // connect; the connection id.
  int Connect() {
    Send("connect");
    const Lines Out = ReadUntilPrefix("connection ");
    return Out.back().rfind("connection ", 0) == 0 ? std::stoi(Out.back().substr(11)) : -1;
  }
  // Sends Line and answers the words of the reply of Method after the
  // method name: the result code first, then the out values.
  std::string Reply(const std::string& Line, const std::string& Method) {
    Send(Line);
    const std::string Last = ReadUntilPrefix("reply " + Method + " ").back();
    return Last.rfind("reply ", 0) == 0 ? Last.substr(7 + Method.size()) : Last;
  }
  // Reads everything the client printed so far (a round trip to the
  // server marks the end).
  void Sync() { Reply("get GetNetworkManager", "GetNetworkManager"); }
  // The argument texts of the callbacks of Name printed since the last
  // Take of Name, after a Sync.
  Lines Take(const std::string& Name) {
    Sync();
    Lines Found;
    const std::string Key = " " + Name;
    std::size_t& From = Taken[Name];
    for (; From < Transcript.size(); ++From) {
      const std::string L = Transcript[From] + " ";
      const std::size_t At = L.find(Key + " ");
      if (L.rfind("callback ", 0) == 0 && At != std::string::npos)
        Found.push_back(L.substr(At + Key.size() + 1, L.size() - At - Key.size() - 2));
    }
    return Found;
  }

 private:
  std::map<std::string, std::size_t> Taken;
};

class BusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QString Error;
    ASSERT_TRUE(Bus.Start(Root.path(), &Error)) << Error.toStdString();
    Probe = std::make_unique<probe_test::TProbe>(std::vector<std::string>{INVENTORY_PROBE});
    ASSERT_EQ(Probe->Started.back(), "ready");
  }
  void TearDown() override {
    Clients.clear();
    if (Probe) {
      Probe->Run("quit");
      EXPECT_EQ(Probe->Wait(), 0);
    }
  }

  // A connected client whose named objects are kept: mt, cg, entries (the
  // three controllers) and mq (its machine-queue controller).
  TClient& NewClient() {
    Clients.push_back(std::make_unique<TClient>());
    TClient& C = *Clients.back();
    const int Id = C.Connect();
    C.Reply("keep mt GetNetworkManager GetNetworkBrowserModel", "GetNetworkBrowserModel");
    C.Reply("keep cg GetNetworkManager GetCustomGroupingModel", "GetCustomGroupingModel");
    C.Reply("keep entries GetNetworkManager GetNetworkEntriesModel", "GetNetworkEntriesModel");
    C.Reply("keep mq GetNetworkManager GetMachineQueueContoller i:" + std::to_string(Id), "GetMachineQueueContoller");
    return C;
  }

  // Network > CORP (corp.test) > OU Sales > PC12 and Network > WORKGROUP >
  // PC11, ids 2 to 6, published by a tick.
  void BuildTree() {
    Probe->Ok("open");
    for (const char* Line : {"add group CORP Network dns=corp.test", "add ou Sales Network/CORP",
                             "add machine PC12 Network/CORP/Sales dns=pc12.corp.test", "add group WORKGROUP Network",
                             "add machine PC11 Network/WORKGROUP", "tick"})
      ASSERT_EQ(Probe->Run(Line).back().rfind("ok ", 0), 0u) << Line;
  }

  test::ScopedMachineRoot Root;
  ComBus Bus;
  std::unique_ptr<probe_test::TProbe> Probe;
  std::vector<std::unique_ptr<TClient>> Clients;
};

}  // namespace bus_test
