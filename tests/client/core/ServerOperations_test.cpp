// The server's running operations in the client, end to end: Tarnhub.exe
// as ADMIN's service, the client's application object connected to it in
// this process, a fake client beside it that starts the server's test
// operation, and the progress panel on the client's progress manager.
#include <gtest/gtest.h>

#include <optional>

#include "ClientCoreTestSupport.h"
#include "ClientConnection.h"
#include "FakeClientProcess.h"
#include "MessageBoxAnswers.h"
#include "TClientLogManager_Unit.h"
#include "TClientOperationsManager_Unit.h"
#include "TClientProgressManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TProgressDetailsVisualizer_Frame.h"
#include "TProgressVisualizerSink_Unit.h"
#include "TServerMonitorsGarbageCollector_Unit.h"
#include "TServerProgressMonitor_Unit.h"
#include "WindowUtils_Unit.h"

using namespace clienttest;

namespace {

// Records each running flag it is told, in order.
class TStateLog : public TInterface, public IServerOperationsStateListener {
 public:
  TINTERFACE_IMPLEMENTS(IServerOperationsStateListener)
  void OperationsStateChanged(bool Running) override { States.push_back(Running); }
  std::vector<bool> States;
};

class ServerOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    // SleepInterval is a static, so it is lowered here and set back to 3000 in TearDown; otherwise
    // the short value would outlive the fixture.
    TServerMonitorsGarbageCollector::SleepInterval = 100;
    ASSERT_TRUE(admin.Control("start"));
    app = CreateApplication<TDusklaneApplication>();
    ASSERT_TRUE(app->Initialize());
    // Both managers must exist before the listener is added.
    ASSERT_NE(ClientOperationsManager(), nullptr);
    ASSERT_NE(ClientProgressManager(), nullptr);
    ClientOperationsManager()->AddOperationsStateListener(&states);
  }
  void TearDown() override {
    // The panel lets go of the progress manager before the application is freed. The listener is
    // removed while the operations manager still exists.
    if (frame) {
      frame->DetachProgressProvider();
      frame.reset();
    }
    // app stays null if SetUp stopped before CreateApplication.
    if (app) {
      ClientOperationsManager()->RemoveOperationsStateListener(&states);
      FreeApplication();
    }
    TServerMonitorsGarbageCollector::SleepInterval = 3000;
  }
  void ConnectClient() {
    ConnectClientToServer();
    ASSERT_EQ(app->Controller->GetState(), SERVER_STATE_CONNECTED);
  }
  // The script connects and then calls RunTest Count times, so Count 2 starts two commands. It is
  // sent without waiting for any reply.
  std::unique_ptr<fakeclient::TFakeClientProcess> RunTest(const std::string& Name, int Count = 1) {
    auto client = std::make_unique<fakeclient::TFakeClientProcess>(FAKE_CLIENT, admin.net.folder() / Name);
    EXPECT_TRUE(client->Started());
    std::string script = "connect\n";
    for (int i = 0; i < Count; ++i) script += "call GetOperationsManager RunTest\n";
    client->Send(script);
    return client;
  }
  void ShowPanel() {
    frame = std::make_unique<TOperationsProgressFrame>();
    frame->AttachProgressProvider(ClientProgressManager());
    frame->show();
  }
  TProgressVisualizerSink* Sink() { return ClientOperationsManager()->GetProgressVisualizerSink(); }
  // The top monitors of the "Server" scope with Caption.
  std::vector<TServerProgressMonitor*> Operations(const QString& Caption) {
    std::vector<TServerProgressMonitor*> found;
    for (TServerProgressMonitor* monitor : Sink()->GetMonitors())
      if (monitor->Caption == Caption && monitor->ServerParentID == -1) found.push_back(monitor);
    return found;
  }
  TProgressRecord* PanelLine(const QString& Title) {
    // Returns the first record with that title, or null.
    for (const auto& record : frame->Records())
      if (record->Title == Title) return record.get();
    return nullptr;
  }

  OnAdmin admin;
  TDusklaneApplication* app = nullptr;
  TStateLog states;
  std::unique_ptr<TOperationsProgressFrame> frame;
  TBoxAnswers boxes{QStringLiteral("No")};
};

TEST_F(ServerOperations, TheRunningCommandShowsWithItsStepsAndACancelEndsIt) {
  ConnectClient();
  ShowPanel();
  EXPECT_FALSE(ClientOperationsManager()->GetServerOperationsRunning());
  auto fake = RunTest("fake.out");
  ASSERT_TRUE(WaitUntil([&] { return PanelLine(QStringLiteral("Server Test Command")) != nullptr; })) << fake->Output();
  EXPECT_TRUE(WaitUntil([&] { return ClientOperationsManager()->GetServerOperationsRunning(); }));
  TServerProgressMonitor* master = Operations(QStringLiteral("Server Test Command")).at(0);
  // The step line must hang under the master command's line, describe a step and show progress.
  // Its progress must then rise again, which shows updates keep coming.
  ASSERT_TRUE(WaitUntil([&] {
    TProgressRecord* line = PanelLine(QStringLiteral("Test Command N1"));
    return line && line->Parent && line->Parent->Monitor == master &&
           line->Description.startsWith(QStringLiteral("Step #")) && line->Progress > 0;
  }));
  const int before = PanelLine(QStringLiteral("Test Command N1"))->Progress;
  ASSERT_TRUE(WaitUntil([&] { return PanelLine(QStringLiteral("Test Command N1"))->Progress > before; }));

  frame->CancelRecord(PanelLine(QStringLiteral("Server Test Command")));
  // The text changes at once, before the server has answered the cancel.
  EXPECT_EQ(master->GetText(), QStringLiteral("Cancelling..."));
  // The server ends the command and its lines go.
  ASSERT_TRUE(WaitUntil([&] { return frame->Records().empty() && Sink()->GetMonitors().empty(); }, 30000));
  ASSERT_TRUE(WaitUntil([&] { return !ClientOperationsManager()->GetServerOperationsRunning(); }));
  // Its log entries tell the cancel, as the client's mirror of the server log shows them.
  const auto logged = [](const QString& Operation, const QString& Message) {
    const TServerModelContainer* log = ClientLogManager()->GetServerLogSink()->GetContainer();
    for (int i = 0; i < log->GetCount(); ++i) {
      const auto* entry = dynamic_cast<const TServerLogModelNode*>(log->GetNode(i));
      if (entry && entry->MessageType == 3 && entry->Operation == Operation && entry->Message.startsWith(Message))
        return true;
    }
    return false;
  };
  EXPECT_TRUE(WaitUntil([&] {
    return logged(QStringLiteral("Server Test Command"), QStringLiteral("Processed: 2 items")) &&
           logged(QStringLiteral("Test Command N1"), QStringLiteral("The operation was canceled by the user."));
  }));
  // False when the connection asked, true while the command ran, false after.
  ASSERT_GE(states.States.size(), 3u);
  EXPECT_FALSE(states.States.front());
  EXPECT_TRUE(states.States[1]);
  EXPECT_FALSE(states.States.back());
  EXPECT_TRUE(boxes.Boxes.empty());
}

TEST_F(ServerOperations, CancelAllEndsBothCommands) {
  ConnectClient();
  ShowPanel();
  auto fake = RunTest("fake.out", 2);
  ASSERT_TRUE(WaitUntil([&] { return Operations(QStringLiteral("Server Test Command")).size() == 2; }))
      << fake->Output();
  ClientProgressManager()->CancelAll();
  // No cancel stays pending right after CancelAll returns.
  EXPECT_TRUE(ClientProgressManager()->GetPendingCancelIDs().empty());
  ASSERT_TRUE(WaitUntil([&] { return Sink()->GetMonitors().empty(); }, 30000));
  ASSERT_TRUE(WaitUntil([&] { return !ClientOperationsManager()->GetServerOperationsRunning(); }));
}

TEST_F(ServerOperations, AClientThatConnectsLateGetsTheRunningLinesAndTheCloseEmptiesTheScope) {
  // The fake client follows the server's progress too: once it has seen the
  // command, the server holds its lines.
  auto fake = std::make_unique<fakeclient::TFakeClientProcess>(FAKE_CLIENT, admin.net.folder() / "fake.out");
  ASSERT_TRUE(fake->Started());
  fake->Send(
      "connect\nkeep vis GetOperationsManager GetProgressVisualizer\nsink vis ISrvProgressVisualizerEvents\n"
      "call GetOperationsManager RunTest\n");
  // The quoted caption in the fake client's output shows it has seen the command.
  ASSERT_TRUE(WaitUntil([&] { return fake->Count("\"Server Test Command\"") >= 1; })) << fake->Output();
  ConnectClient();
  // The lines and the busy state come with the connection.
  EXPECT_EQ(Operations(QStringLiteral("Server Test Command")).size(), 1u);
  EXPECT_TRUE(ClientOperationsManager()->GetServerOperationsRunning());
  // The server scope's root holds one child line for the running command. Disconnect must empty
  // it, empty the sink and clear the running flag.
  TAbstractProgressMonitor* root = ClientProgressManager()->FindScope(ServerScopeName)->GetRootMonitor();
  EXPECT_EQ(root->GetChildrenCount(), 1);
  app->Controller->Disconnect();
  EXPECT_TRUE(Sink()->GetMonitors().empty());
  EXPECT_EQ(root->GetChildrenCount(), 0);
  EXPECT_FALSE(ClientOperationsManager()->GetServerOperationsRunning());
}

}  // namespace
