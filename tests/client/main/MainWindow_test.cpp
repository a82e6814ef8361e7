// The main window of Dusklane.exe on ADMIN against Tarnhub.exe as ADMIN's
// service, driven through the automation channel: what its commands ask and
// start, how they enable while the server works, the tray menu and the
// window's leaving for the tray.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <chrono>
#include <string>

#include "DusklaneClient.h"
#include "DusklaneProgram.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Eventually;
using e2e::Json;
using e2e::kNetwork;
using e2e::TClient;

namespace {

const char kMainForm[] = "window:ShutdownMainForm5";

class MainWindow : public e2e::TDusklaneProgram<kNetwork> {};

// Minimized to the tray while its first connection is still under way, and
// brought back by a second start: the window comes back, the connection
// completes and its pop-up goes. (The second start's request used to be
// served while the connection waited on the server, and the window's
// process fell over when the second start hung up.)
TEST_F(MainWindow, MinimizedDuringTheFirstConnectionASecondStartBringsItBackConnected) {
  ASSERT_TRUE(Service("start"));
  auto client = Start();
  ASSERT_TRUE(client->Wait(kMainForm, {"active=true"}));
  ASSERT_EQ(client->Send("syscommand minimize"), "ok");
  ASSERT_TRUE(client->Wait(kMainForm, {}, nullptr, true)) << Json(client->State());
  test::TempFolder secondChannel{"dusklane-ui"};
  TClient second(folder / "Dusklane.exe", net->Root("ADMIN"), secondChannel.path(), {}, {}, "/");
  EXPECT_EQ(second.WaitExit(10s), 0);
  EXPECT_TRUE(client->Wait(kMainForm, {"state=normal"})) << Json(client->State());
  EXPECT_TRUE(client->WaitServerState(2)) << Json(client->State());
  EXPECT_TRUE(client->Wait("window:PopupProgressCommandForm", {}, nullptr, true)) << Json(client->State());
  // Still there: it answers.
  EXPECT_EQ(client->Send("state").rfind("ok", 0), 0u);
}

}  // namespace
