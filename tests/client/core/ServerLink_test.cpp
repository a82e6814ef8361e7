// The controller, the connection and the sinks against the real Tarnhub.exe
// (ADMIN's service) and against a recording server object.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QDialog>

#include <atomic>
#include <thread>

#include "ClientCoreTestSupport.h"
#include "FakeClientProcess.h"
#include "MessageBoxAnswers.h"
#include "TBaseCallbackSink_Unit.h"
#include "TCOMOstrik_Unit.h"
#include "TClientNetworkManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TThreadsManager_Unit.h"
#include "win/Handles.h"

using namespace clienttest;

namespace {

// Each notification appends to both vectors together, so Calls[i] and Threads[i] describe the same
// callback. A test can then check the order of the values and that every call arrived on the
// thread that ran the test.
class TOperationsSink : public TCallbackSink<ISrvOperationsManagerEvents> {
 public:
  HRESULT OnOperationsStateChanged(LONG isRunning) override {
    Calls.push_back(isRunning);
    Threads.push_back(GetCurrentThreadId());
    return S_OK;
  }
  std::vector<LONG> Calls;
  std::vector<DWORD> Threads;
};

// DoInitialize always throws EOleSysError with E_UNEXPECTED. Finalized counts DoFinalize calls, so
// a test can show that a sink whose load failed is finalized exactly once, and not again when the
// connection closes.
class TFailingSink : public TCallbackSink<ISrvOperationsManagerEvents> {
 public:
  HRESULT OnOperationsStateChanged(LONG) override { return S_OK; }
  int Finalized = 0;

 protected:
  void DoInitialize() override { throw EOleSysError(QStringLiteral("cannot load"), E_UNEXPECTED); }
  void DoFinalize() override { ++Finalized; }
};

// Loads normally but throws from DoFinalize. It checks that a failed unload is logged and that
// Disconnect still finishes.
class TUnloadFailingSink : public TCallbackSink<ISrvOperationsManagerEvents> {
 public:
  HRESULT OnOperationsStateChanged(LONG) override { return S_OK; }

 protected:
  void DoFinalize() override { throw EOleSysError(QStringLiteral("cannot unload"), E_UNEXPECTED); }
};

// Stores every log call as "kind|operation|message", with the kind as its integer value, and
// returns the number of entries after the append.
class TRecordingLog : public TBaseLogManager {
 public:
  int Log(const QString& Operation, const QString& Message, TCmdResultCode Kind, int) override {
    Entries().append(QStringLiteral("%1|%2|%3").arg(int(Kind)).arg(Operation, Message));
    return static_cast<int>(Entries().size());
  }
  // A function-local static holds one list for all instances and keeps it after the application is
  // freed. A test must clear it before use.
  static QStringList& Entries() {
    static QStringList entries;
    return entries;
  }
};

// A modal dialog the administrator left open; it notes how many questions
// had come when it was closed.
class TOpenDialog : public QDialog {
 public:
  // FBoxes is a reference, so the TBoxAnswers passed in must outlive the dialog.
  explicit TOpenDialog(const TBoxAnswers& Boxes) : FBoxes(Boxes) { setModal(true); }
  // -1 means closeEvent never ran.
  int ClosedAfterBoxes = -1;

 protected:
  void closeEvent(QCloseEvent* Event) override {
    // Records how many questions had been asked at the moment of closing. A value of 0 shows the
    // dialog was closed before any question appeared.
    ClosedAfterBoxes = static_cast<int>(FBoxes.Boxes.size());
    QDialog::closeEvent(Event);
  }

 private:
  const TBoxAnswers& FBoxes;
};

// Listens to both state and busy changes. A state is recorded before the optional throw, so a test
// can see that a raising listener was still called and that the next one was called after it.
class TStates : public TInterface, public IServerStateListener, public IServerControlListener {
 public:
  TINTERFACE_IMPLEMENTS(IServerStateListener, IServerControlListener)
  void ServerStateChanged(BYTE State) override {
    States.push_back(State);
    if (Raise) throw std::runtime_error("listener fails");
  }
  void ServerControlBusyChanged(bool Busy) override { Busy_.push_back(Busy); }
  std::vector<int> States;
  std::vector<bool> Busy_;
  bool Raise = false;
};

// The shell's connection step: the states around the controller's steps.
void ConnectStep(TCOMOstrik& Controller) {
  // The steps run in the shell's order, and the state becomes CONNECTED only after the sinks have
  // been initialized.
  Controller.SetState(SERVER_STATE_CONNECTING);
  try {
    Controller.Connect();
    Controller.ConnectInterfaces();
    Controller.InitializeSinks();
    Controller.SetState(SERVER_STATE_CONNECTED);
  } catch (...) {
    // Any failed step disconnects before the exception is rethrown. The controller is left
    // DISCONNECTED and the caller still gets the original error.
    Controller.Disconnect();
    throw;
  }
}

// Each test gets a fresh threads manager singleton, created in SetUp and freed in TearDown, so
// work queued by one test never reaches the next.
class ServerLink : public ::testing::Test {
 protected:
  // Runs once for the whole suite, before the first test's SetUp.
  static void SetUpTestSuite() { StartClientProcess(); }
  void SetUp() override { TThreadsManager::CreateThreadsManager(); }
  void TearDown() override { TThreadsManager::FreeThreadsManager(); }
};

class RealServer : public ServerLink {
 protected:
  void SetUp() override {
    ServerLink::SetUp();
    // Starts ADMIN's service for every test. The assertion stops the test if the start fails.
    ASSERT_TRUE(admin.Control("start"));
  }
  // Starts a separate client process whose output file is Name under the admin network folder. A
  // failed start is only a non-fatal expectation, so the pointer is returned anyway.
  std::unique_ptr<fakeclient::TFakeClientProcess> FakeClient(const std::string& Name) {
    auto client = std::make_unique<fakeclient::TFakeClientProcess>(FAKE_CLIENT, admin.net.folder() / Name);
    EXPECT_TRUE(client->Started());
    return client;
  }
  OnAdmin admin;
};

// The network manager's part of the connection: its mirrors load, follow
// the server, and the machine queue unloads.
TEST_F(RealServer, TheNetworkMirrorsLoadAndTheMachineQueueUnloads) {
  TClientNetworkManager manager;  // outlives the connection that lists its sinks
  TCOMOstrik controller;
  TBoxAnswers boxes(QStringLiteral("No"));
  controller.SetManagerConnector(TCOMOstrik::mkNetwork, [&](IUnknown* Network) -> HRESULT {
    ComPtr<ISrvNetworkManager> network;
    const HRESULT hr = Network->QueryInterface(ISrvNetworkManager::Iid, reinterpret_cast<void**>(&network));
    return FAILED(hr) ? hr : manager.ConnectToServer(network.Get(), &controller);
  });
  ASSERT_NO_THROW(ConnectStep(controller));
  // Five is the number of sinks on the connection once the network connector has run; only the
  // controller's total is checked.
  EXPECT_EQ(controller.GetConnection()->GetSinks().size(), 5u);
  EXPECT_TRUE(manager.EntriesSink()->IsInitialized());
  ASSERT_NE(manager.MachineQueueController(), nullptr);

  auto fake = FakeClient("fake.out");
  fake->Send("connect\ncall GetOperationsManager CMD_AddMachines s:WORKGROUP ay:" + std::string("01000000") +
             "03000000500043003100\n");
  // The reply only confirms that the server took the command. The mirror gets the new machine
  // later, so it is polled below.
  ASSERT_TRUE(fake->WaitFor("reply CMD_AddMachines")) << fake->Output();
  // Scans the entries sink's nodes in order and returns the first one named PC1, or null. It is
  // called afresh each time because the node list changes as updates arrive.
  auto findPC1 = [&] {
    for (int i = 0; i < manager.EntriesSink()->GetNodeCount(); ++i)
      if (static_cast<TServerAbstractNetEntry*>(manager.EntriesSink()->GetNode(i))->Name == QLatin1String("PC1"))
        return manager.EntriesSink()->GetNode(i);
    return static_cast<TBaseServerModelNode*>(nullptr);
  };
  ASSERT_TRUE(WaitUntil([&] { return findPC1() != nullptr; }));
  // The machine must sit under a group node that carries the group name given in the add command.
  TBaseServerModelNode* group = findPC1()->FindParentOfKind(netGroup);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(static_cast<TServerAbstractNetEntry*>(group)->Name, QStringLiteral("WORKGROUP"));
  EXPECT_EQ(findPC1()->GetServerEntryName(), QStringLiteral("PC1"));

  // -1 selects no task, so the load succeeds and the queue is left empty.
  EXPECT_TRUE(manager.LoadMachineQueue(-1));
  EXPECT_EQ(manager.MachineQueueSink()->GetNodeCount(), 0);

  // Disconnect must drop the queue controller and empty the mirror. After that a real task id such
  // as 3 fails, while -1 still succeeds.
  controller.Disconnect();
  EXPECT_EQ(manager.MachineQueueController(), nullptr);
  EXPECT_EQ(manager.EntriesSink()->GetNodeCount(), 0);
  EXPECT_FALSE(manager.LoadMachineQueue(3)) << "no queue without a connection";
  // Showing no task's queue needs no connection: a selection that goes with
  // a closing connection is no failed call.
  EXPECT_TRUE(manager.LoadMachineQueue(-1));
}

TEST_F(RealServer, ConnectsAdvisesAndHearsTheServerGoAway) {
  TCOMOstrik controller;
  TStates states;
  controller.AddStateListener(&states);
  TBoxAnswers boxes(QStringLiteral("No"));
  ComPtr<TOperationsSink> sink(NewInterfacedObject<TOperationsSink>());
  // Before the connection is open the sink stays out.
  EXPECT_EQ(controller.AdviseSink(sink.Get(), nullptr), CLIENT_E_NOTCONNECTED);
  controller.SetManagerConnector(TCOMOstrik::mkOperations,
                                 [&](IUnknown* Operations) { return controller.AdviseSink(sink.Get(), Operations); });
  ASSERT_NO_THROW(ConnectStep(controller));
  // This process connects first, so it gets id 1.
  EXPECT_EQ(controller.GetConnectionID(), 1);
  EXPECT_TRUE(sink->IsConnected());
  EXPECT_EQ(controller.GetConnection()->GetSinks().size(), 1u);

  // A client that connects afterwards gets the next id; its clear-log
  // command reaches the sink on the main thread.
  auto fake = FakeClient("fake.out");
  fake->Send("connect\ncall GetOperationsManager CMD_ClearLog\n");
  ASSERT_TRUE(fake->WaitFor("reply CMD_ClearLog")) << fake->Output();
  EXPECT_EQ(fake->ConnectionId(), 2);
  // The clear-log command gives at least two notifications: running (1) first and not running (0)
  // last.
  ASSERT_TRUE(WaitUntil([&] { return sink->Calls.size() >= 2; }));
  EXPECT_EQ(sink->Calls.front(), 1);
  EXPECT_EQ(sink->Calls.back(), 0);
  // Every callback must arrive on the test's thread, even though the command came from another
  // process.
  for (DWORD thread : sink->Threads) EXPECT_EQ(thread, GetCurrentThreadId());

  // From a worker thread the sink gives an object of that thread that works.
  HRESULT workerResult = E_FAIL;
  LONG running = -1;
  // The worker gets its own server object through the sink instead of using a main-thread pointer.
  // Each step runs only if the previous one succeeded, so workerResult keeps the first failure.
  std::thread([&] {
    ComPtr<IUnknown> server;
    ComPtr<ISrvOperationsManager> operations;
    workerResult = sink->GetServerInterface(server);
    if (SUCCEEDED(workerResult))
      workerResult = server->QueryInterface(ISrvOperationsManager::Iid, reinterpret_cast<void**>(&operations));
    if (SUCCEEDED(workerResult)) workerResult = operations->IsOperationsRunning(&running);
  }).join();
  EXPECT_EQ(workerResult, S_OK);
  EXPECT_EQ(running, 0);

  // The server stops: told 3 then 0, the sink let go, the open dialog
  // closed before the one question.
  TOpenDialog dialog(boxes);
  dialog.show();
  // Waits until the dialog really is the active modal widget before the service is stopped.
  ASSERT_TRUE(WaitUntil([&] { return QApplication::activeModalWidget() == &dialog; }));
  ASSERT_TRUE(admin.Control("stop"));
  // The question comes asynchronously, so the test waits for exactly one box.
  ASSERT_TRUE(WaitUntil([&] { return boxes.Boxes.size() == 1; }));
  EXPECT_EQ(boxes.Boxes[0].Title, QStringLiteral("Connection Lost"));
  EXPECT_EQ(boxes.Boxes[0].Text,
            QStringLiteral("The connection to the Dusklane server was interrupted. Do you want to reconnect?"));
  EXPECT_EQ(boxes.Boxes[0].Icon, QStringLiteral("SHUTDOWNAPP_ConnectionLost_32"));
  EXPECT_EQ(dialog.ClosedAfterBoxes, 0);
  EXPECT_FALSE(dialog.isVisible());
  // 1 and 2 are the connect step's own states, and 3 and 0 follow as the server goes away.
  EXPECT_EQ(states.States, (std::vector<int>{1, 2, 3, 0}));
  EXPECT_FALSE(sink->IsConnected());
  EXPECT_FALSE(controller.GetWasConnected());
  EXPECT_EQ(boxes.Boxes.size(), 1u);
  // The controller is declared before states and so outlives it. The listener must be removed
  // before the stack object is destroyed.
  controller.RemoveStateListener(&states);
}

TEST_F(ServerLink, StoppedServerIsAnErrorWithoutAQuestion) {
  // admin is never started here, so no service is running.
  OnAdmin admin;
  TCOMOstrik controller;
  TBoxAnswers boxes(QStringLiteral("No"));
  try {
    ConnectStep(controller);
    FAIL() << "connected to a stopped server";
  } catch (const EServerConnectionError& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Get active object error. Operation unavailable."));
  }
  // ConnectStep's catch block disconnected the controller before the error reached the test.
  EXPECT_EQ(controller.GetState(), SERVER_STATE_DISCONNECTED);
  // Nothing queued a question: the threads manager has no executer.
  EXPECT_EQ(TThreadsManager::Instance()->GetExecuterCount(), 0);
  EXPECT_TRUE(boxes.Boxes.empty());
}

// A null Message means the connection must open; otherwise it holds the expected error text.
struct VersionCase {
  LONG Version;
  const char* Message;
};

class ServerVersion : public ServerLink, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(ServerVersion, OnlyVersionOneOpensAConnection) {
  OnAdmin admin;
  // The recording server reports the given version and records each call made on it.
  RunningRecordingServer running(GetParam().Version);
  ASSERT_EQ(running.Registered, S_OK);
  TCOMOstrik controller;
  // A rejected version fails with E_FAIL after get_Version alone, without OpenConnection. Version
  // 1 opens the connection, and 7 is the id the recording server hands out.
  if (GetParam().Message) {
    try {
      controller.Connect();
      FAIL() << "connected";
    } catch (const EServerConnectionError& e) {
      EXPECT_EQ(e.Message(), QString::fromLatin1(GetParam().Message));
      EXPECT_EQ(e.ErrorCode, E_FAIL);
    }
    EXPECT_EQ(running.Server->Calls(), (std::vector<std::string>{"get_Version"}));
  } else {
    controller.Connect();
    EXPECT_EQ(running.Server->Calls(), (std::vector<std::string>{"get_Version", "OpenConnection"}));
    EXPECT_EQ(controller.GetConnectionID(), 7);
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, ServerVersion,
                         ::testing::Values(VersionCase{0, "Your server is out of date."},
                                           VersionCase{2, "Your client is out of date."}, VersionCase{1, nullptr}));

TEST_F(ServerLink, DroppingCallsNothingAndClosingAGoneServerRaisesNothing) {
  OnAdmin admin;
  RunningRecordingServer running(1);
  TCOMOstrik controller;
  TStates states;
  controller.AddStateListener(&states);
  TBoxAnswers boxes(QStringLiteral("No"));
  ComPtr<TOperationsSink> sink(NewInterfacedObject<TOperationsSink>());
  // The recording server has no managers: the sink goes on the server object.
  ComPtr<IUnknown> server;
  // The state is set to CONNECTING by hand and never to CONNECTED, so the drop sees a connection
  // that never reached 2.
  controller.SetState(SERVER_STATE_CONNECTING);
  controller.Connect();
  controller.GetConnection()->GetServerInterface(server);
  ASSERT_EQ(controller.AdviseSink(sink.Get(), server.Get()), S_OK);
  // Snapshot of the calls so far, to show the drop sends nothing.
  const auto before = running.Server->Calls();
  // Never reached 2: the drop asks nothing and reaches no server.
  controller.HandleConnectionLost();
  EXPECT_EQ(running.Server->Calls(), before);
  EXPECT_FALSE(sink->IsConnected());
  // Only the manual 1 and the drop's 3 and 0 appear.
  EXPECT_EQ(states.States, (std::vector<int>{1, 3, 0}));
  EXPECT_EQ(TThreadsManager::Instance()->GetExecuterCount(), 0);

  // An orderly close with the server gone: no exception, sinks let go.
  controller.Connect();
  controller.GetConnection()->GetServerInterface(server);
  ASSERT_EQ(controller.AdviseSink(sink.Get(), server.Get()), S_OK);
  // Releases the test's own reference and revokes the registration, so Disconnect meets a server
  // that is gone.
  server.Reset();
  running.Revoke();
  EXPECT_NO_THROW(controller.Disconnect());
  EXPECT_FALSE(sink->IsConnected());
  EXPECT_FALSE(controller.GetConnection()->IsOpen());
  EXPECT_TRUE(boxes.Boxes.empty());
  controller.RemoveStateListener(&states);
}

TEST_F(ServerLink, ASinkThatFailsToLoadIsFinalizedOnce) {
  OnAdmin admin;
  RunningRecordingServer running(1);
  TCOMOstrik controller;
  controller.Connect();
  ComPtr<IUnknown> server;
  controller.GetConnection()->GetServerInterface(server);
  ComPtr<TFailingSink> sink(NewInterfacedObject<TFailingSink>());
  ASSERT_EQ(controller.AdviseSink(sink.Get(), server.Get()), S_OK);
  // InitializeSinks passes the sink's error on, and the sink is finalized once and left
  // uninitialized.
  EXPECT_THROW(controller.InitializeSinks(), EOleSysError);
  EXPECT_EQ(sink->Finalized, 1);
  EXPECT_FALSE(sink->IsInitialized());
  server.Reset();
  controller.Disconnect();
  // Disconnect does not finalize the failed sink a second time.
  EXPECT_EQ(sink->Finalized, 1);
  // The orderly close told the server about the sink and the connection.
  const auto calls = running.Server->Calls();
  // The last two calls are the sink's Disconnect for this connection and the events interface,
  // then CloseConnection, in that order.
  EXPECT_EQ(calls.back(), "CloseConnection 7");
  EXPECT_EQ(calls[calls.size() - 2], "Disconnect 7 " + GuidToString(ISrvOperationsManagerEvents::Iid).toStdString());
}

// A sink that fails to let go of its data keeps the connection from
// closing no more than before; the application log hears of it.
TEST_F(ServerLink, ASinkThatFailsToUnloadIsLoggedAndTheCloseGoesOn) {
  OnAdmin admin;
  // The log manager class is set before the application is created and cleared after it is freed.
  RegisterLogManagerClass<TRecordingLog>();
  TRecordingLog::Entries().clear();
  CreateApplication<TDusklaneApplication>();
  {
    RunningRecordingServer running(1);
    TCOMOstrik controller;
    controller.Connect();
    ComPtr<IUnknown> server;
    controller.GetConnection()->GetServerInterface(server);
    ComPtr<TUnloadFailingSink> sink(NewInterfacedObject<TUnloadFailingSink>());
    ASSERT_EQ(controller.AdviseSink(sink.Get(), server.Get()), S_OK);
    controller.InitializeSinks();
    server.Reset();
    EXPECT_NO_THROW(controller.Disconnect());
    EXPECT_FALSE(sink->IsConnected());
    EXPECT_EQ(running.Server->Calls().back(), "CloseConnection 7");
  }
  FreeApplication();
  SetLogManagerClass(nullptr);
  // There is exactly one entry: kind 2, operation "Close Connection", and the sink's message
  // prefixed with "Critical Error: ".
  EXPECT_EQ(TRecordingLog::Entries(), QStringList{QStringLiteral("2|Close Connection|Critical Error: cannot unload")});
}

TEST_F(ServerLink, ListenersAreToldInOrderAndOneThatRaisesStopsNoOther) {
  OnAdmin admin;
  TCOMOstrik controller;
  TStates first, second;
  first.Raise = true;
  controller.AddStateListener(&first);
  controller.AddStateListener(&second);
  controller.AddBusyListener(&second);
  // The repeated 1 gives no second notification, so five SetState calls give four, and the second
  // listener hears all four even though the first one throws every time.
  for (BYTE state : {1, 1, 2, 3, 0}) controller.SetState(state);
  EXPECT_EQ(first.States, (std::vector<int>{1, 2, 3, 0}));
  EXPECT_EQ(second.States, (std::vector<int>{1, 2, 3, 0}));
  // Two server-control brackets at once: busy once, idle once.
  std::thread a([&] { controller.BeginServerControl(); });
  std::thread b([&] { controller.BeginServerControl(); });
  a.join();
  b.join();
  controller.EndServerControl();
  EXPECT_TRUE(controller.IsBusy());
  controller.EndServerControl();
  EXPECT_EQ(second.Busy_, (std::vector<bool>{true, false}));
  controller.RemoveStateListener(&first);
  controller.RemoveStateListener(&second);
  controller.RemoveBusyListener(&second);
}

}  // namespace
