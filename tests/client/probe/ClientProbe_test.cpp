// client-probe on ADMIN with Tarnhub.exe as its service: its lines, its
// automation channel and the preferences dialog it shows.
#include <gtest/gtest.h>

#include <cstdlib>

#include "FakeClientProcess.h"
#include "ProgramFolder.h"
#include "SimNetwork.h"
#include "TestFolders.h"
#include "UiDriveClient.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char kNetwork[] = R"(
[machine ADMIN]
address = {net}.10
accounts = admin:Secret1:admin
)";

class ClientProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = test::LayOutProgramFolder(net, "ADMIN", {.Service = true, .Without = {}});
    net.Simnet({"sc", "ADMIN", "start", "QuorlinDusklaneControlServer5"});
    ::setenv("DUSKLANE_UI_AUTOMATION", automation.path().c_str(), 1);
    probe = std::make_unique<fakeclient::TFakeClientProcess>(CLIENT_PROBE, automation.path() / "probe.out",
                                                             std::vector<std::string>{folder.string()});
    ASSERT_TRUE(probe->WaitFor("ready", 1, 60000)) << probe->Output();
  }
  void TearDown() override {
    probe->Finish();
    ::unsetenv("DUSKLANE_UI_AUTOMATION");
    net.Simnet({"sc", "ADMIN", "stop", "QuorlinDusklaneControlServer5"});
  }
  std::string Folder() { return uidrive::FindFolder(automation.path().string(), probe->Pid(), ""); }
  bool Wait(const std::string& Selector, const std::vector<std::string>& Conditions, bool Gone = false) {
    uidrive::Query query;
    return uidrive::ParseQuery(Selector, Conditions, query) && uidrive::Wait(Folder(), query, 30s, Gone);
  }
  int ServerState() {
    const auto state = uidrive::ReadState(Folder());
    if (!state) return -1;
    return (*state)[QStringLiteral("client")]
        .toObject()[QStringLiteral("server")]
        .toObject()[QStringLiteral("state")]
        .toInt(-1);
  }
  bool WaitServerState(int State) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (ServerState() != State)
      if (std::chrono::steady_clock::now() > end)
        return false;
      else
        std::this_thread::sleep_for(20ms);
    return true;
  }

  test::SimNetwork net{kNetwork};
  test::OnMachine on{net.Root("ADMIN")};
  fs::path folder;
  test::TempFolder automation{"dusklane-probe"};
  std::unique_ptr<fakeclient::TFakeClientProcess> probe;
};

TEST_F(ClientProbe, ConnectsShowsTheDialogAndPrintsValues) {
  ASSERT_TRUE(WaitServerState(0));
  probe->Send("connect\n");
  ASSERT_TRUE(WaitServerState(2)) << probe->Output();
  probe->Send("pref \"WOL Configuration\" UDPPort\npref \"Mailbox Configuration\" AuthPassword\npref Nothing X\n");
  ASSERT_TRUE(probe->WaitFor("error pref")) << probe->Output();
  EXPECT_EQ(probe->Lines("value "), (std::vector<std::string>{"value 9", "value (hidden)"}));
  EXPECT_EQ(probe->Lines("error pref"),
            std::vector<std::string>{"error pref 'Nothing' preferences group was not found."});

  probe->Send("preferences\n");
  ASSERT_TRUE(Wait("window:PreferencesForm", {"title=Preferences"})) << probe->Output();
  EXPECT_EQ(uidrive::Send(Folder(), "key PreferencesForm:NavBar Esc"), "ok");
  ASSERT_TRUE(probe->WaitFor("result 2")) << probe->Output();

  probe->Send("disconnect\n");
  EXPECT_TRUE(WaitServerState(0));
}

}  // namespace
