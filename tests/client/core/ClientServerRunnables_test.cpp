// The runnables that call the control server, end to end: Tarnhub.exe as
// ADMIN's service, the client's application object connected to it in this
// process, a fake client that adds the machines, and the credentials the
// server keeps for them.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <fstream>

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include "AlternateCredentials_Frame.h"
#include "ClientCoreTestSupport.h"
#include "ClientConnection.h"
#include "FakeClientProcess.h"
#include "FileUtils_Unit.h"
#include "MessageBoxAnswers.h"
#include "TAbstractClientServerRunnable_Unit.h"
#include "TAddToCustomGroupingRunnable_Unit.h"
#include "TClientExecutionResultsManager_Unit.h"
#include "TClientNetworkManager_Unit.h"
#include "TClientScheduleManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TNetworkNodeRunnables_Unit.h"
#include "TServerModelNodes_Unit.h"
#include "TServerModelSinks_Unit.h"
#include "TSetCredentialsRunnable_Unit.h"
#include "TThreadsManager_Unit.h"
#include "widgets/VirtualTreeList.h"
#include "win/Handles.h"
#include "TestFolders.h"

using namespace clienttest;
using fakeclient::HexInt;
using fakeclient::HexWide;

namespace {

namespace fs = std::filesystem;

// A runnable that tells the test when it is gone.
template <typename T>
class TWatched : public T {
 public:
  template <typename... Args>
  explicit TWatched(std::atomic<int>& Done, Args&&... args) : T(std::forward<Args>(args)...), FDone(Done) {}
  ~TWatched() override { ++FDone; }

 private:
  std::atomic<int>& FDone;
};

// A runnable whose server call waits until its thread is ended by force.
// What it tells lives with the test: a runnable that ran to its end is gone.
struct TForcedEndTrace {
  std::atomic<DWORD> ThreadID{0};
  std::atomic<bool> Completed{false};
  std::atomic<bool> ThreadEnded{false};
};

class TEndedByForce : public TAbstractClientServerRunnable {
 public:
  explicit TEndedByForce(TForcedEndTrace& Trace) : FTrace(Trace) {}
  void AfterExecute() override {
    FTrace.Completed = true;
    TAbstractClientServerRunnable::AfterExecute();
  }

 protected:
  void DoExecute() override {
    struct TEnd {
      std::atomic<bool>* Flag = nullptr;
      ~TEnd() {
        if (Flag) *Flag = true;
      }
    };
    thread_local TEnd end;  // set once the thread has unwound and ended
    end.Flag = &FTrace.ThreadEnded;
    FTrace.ThreadID = GetCurrentThreadId();
    Sleep(INFINITE);
  }

 private:
  TForcedEndTrace& FTrace;
};

// A runnable that takes the server, then waits to make its call until the
// test lets it.
struct TGate {
  std::atomic<bool> Taken{false};
  std::atomic<bool> Open{false};
};

class TGatedCall : public TAbstractClientServerRunnable {
 public:
  explicit TGatedCall(TGate& Gate) : FGate(Gate) {}

 protected:
  void DoExecute() override {
    FGate.Taken = true;
    while (!FGate.Open) Sleep(5);
    LONG version = 0;
    SafeCallCheck(Server->get_Version(&version));
  }

 private:
  TGate& FGate;
};

class ClientServerRunnables : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(admin.Control("start"));
    app = CreateApplication<TDusklaneApplication>();
    ASSERT_TRUE(app->Initialize());
    ConnectClientToServer();
    ASSERT_EQ(app->Controller->GetState(), SERVER_STATE_CONNECTED);
  }
  void TearDown() override {
    if (app) FreeApplication();
  }

  void AddMachines() {
    fake = std::make_unique<fakeclient::TFakeClientProcess>(FAKE_CLIENT, admin.net.folder() / "fake.out");
    ASSERT_TRUE(fake->Started());
    // WORKGROUP with PC11 and PC12.
    fake->Send("connect\ncall GetOperationsManager CMD_AddMachines s:WORKGROUP ay:" + HexInt(2) + HexWide("PC11") +
               HexWide("PC12") + "\n");
    ASSERT_TRUE(fake->WaitFor("reply CMD_AddMachines")) << fake->Output();
    ASSERT_TRUE(WaitUntil([&] { return Entry("PC11") && Entry("PC12"); }));
  }
  TServerAbstractNetEntry* Entry(const char* Name) {
    TAbstractServerNetworkModelSink* sink = TClientNetworkManager::Instance()->EntriesSink();
    for (int i = 0; i < sink->GetNodeCount(); ++i) {
      auto* entry = static_cast<TServerAbstractNetEntry*>(sink->GetNode(i));
      if (entry->Name == QLatin1String(Name)) return entry;
    }
    return nullptr;
  }
  // Runs one runnable on a worker of the threads manager and waits until it
  // is freed.
  template <typename T, typename... Args>
  void Start(Args&&... args) {
    std::atomic<int> done{0};
    TThreadsManager::Instance()->Execute(new TWatched<T>(done, std::forward<Args>(args)...), false);
    ASSERT_TRUE(WaitUntil([&] { return done.load() == 1; }));
  }
  void Run(int NodeID, const QString& UserName, bool UpdatePassword, const QString& Password) {
    Start<TSetCredentialsRunnable>(NodeID, UserName, UpdatePassword, Password);
  }
  // The names of the network browser's links.
  QStringList BrowserLinks() {
    QStringList names;
    TAbstractServerNetworkModelSink* sink = TClientNetworkManager::Instance()->NetworkBrowserSink();
    for (int i = 0; i < sink->GetNodeCount(); ++i) names << static_cast<TServerLinkModelNode*>(sink->GetNode(i))->Name;
    names.sort();
    return names;
  }
  TServerLinkModelNode* BrowserLink(const QString& Name) {
    TAbstractServerNetworkModelSink* sink = TClientNetworkManager::Instance()->NetworkBrowserSink();
    for (int i = 0; i < sink->GetNodeCount(); ++i)
      if (static_cast<TServerLinkModelNode*>(sink->GetNode(i))->Name == Name)
        return static_cast<TServerLinkModelNode*>(sink->GetNode(i));
    return nullptr;
  }
  // The custom grouping as "A[B C] D", each level sorted by name.
  std::string GroupingTree() {
    std::function<std::string(const TBaseTreeNode*)> below = [&](const TBaseTreeNode* Node) {
      QStringList parts;
      for (const TBaseTreeNode* child : Node->GetChildren()) {
        const QString name = static_cast<const TServerLinkModelNode*>(child)->Name;
        const std::string inner = below(child);
        parts << name + (inner.empty() ? QString() : QStringLiteral("[%1]").arg(QString::fromStdString(inner)));
      }
      parts.sort();
      return parts.join(QLatin1Char(' ')).toStdString();
    };
    return below(TClientNetworkManager::Instance()->CustomGroupingSink()->GetRoot());
  }
  std::u16string ClientLog() const { return test::ReadUtf16(HostPath(app->UserDataFolder) / "ClientLog.txt"); }
  // The server goes, its loss is asked about ("No"), and the client
  // connects to the server started again.
  void ReplaceTheConnection() {
    ASSERT_TRUE(admin.Control("stop"));
    ASSERT_TRUE(WaitUntil([&] { return app->Controller->GetState() == SERVER_STATE_DISCONNECTED; }));
    ASSERT_TRUE(WaitUntil([&] { return boxes->Boxes.size() == 1; }));
    ASSERT_TRUE(admin.Control("start"));
    ConnectClientToServer();
    ASSERT_EQ(app->Controller->GetState(), SERVER_STATE_CONNECTED);
  }
  // After a late failure was logged as Pattern: the new connection is still
  // open and works, with no second question.
  void ExpectTheNewConnectionKept(const QRegularExpression& Pattern, int Executers) {
    ASSERT_TRUE(WaitUntil([&] { return QString::fromStdU16String(ClientLog()).contains(Pattern); }))
        << QString::fromStdU16String(ClientLog()).toStdString();
    // A question on its way would hold an executer of the threads manager.
    ASSERT_TRUE(WaitUntil([&] { return TThreadsManager::Instance()->GetExecuterCount() == Executers; }));
    EXPECT_EQ(app->Controller->GetState(), SERVER_STATE_CONNECTED);
    EXPECT_EQ(boxes->Boxes.size(), 1u);
    ComPtr<IDusklaneServer> server;
    EXPECT_EQ(app->Controller->GetServerInterface(server), S_OK);
    LONG version = 0;
    EXPECT_EQ(server->get_Version(&version), S_OK);
  }

  OnAdmin admin;
  TDusklaneApplication* app = nullptr;
  std::unique_ptr<fakeclient::TFakeClientProcess> fake;
  // Every message box answered with one caption, "No" unless a case
  // answers otherwise.
  std::optional<TBoxAnswers> boxes{std::in_place, QStringLiteral("No")};
};

TEST_F(ClientServerRunnables, CredentialsReachTheServerAndComeBackThroughTheMirror) {
  AddMachines();
  const int pc11 = Entry("PC11")->ID;
  Run(pc11, QStringLiteral("WORKGROUP\\admin"), true, QStringLiteral("Typed#Secret1"));
  ASSERT_TRUE(WaitUntil([&] { return Entry("PC11")->UserName == QLatin1String("WORKGROUP\\admin"); }));
  EXPECT_TRUE(Entry("PC12")->UserName.isEmpty());
  // Only the user changed: the server keeps the password.
  Run(pc11, QStringLiteral("admin2"), false, QString());
  ASSERT_TRUE(WaitUntil([&] { return Entry("PC11")->UserName == QLatin1String("admin2"); }));
  // A reset clears them.
  Run(pc11, QString(), true, QString());
  ASSERT_TRUE(WaitUntil([&] { return Entry("PC11")->UserName.isEmpty(); }));
  EXPECT_EQ(ClientLog().find(u"Typed#Secret1"), std::u16string::npos);
  EXPECT_TRUE(boxes->Boxes.empty());
}

TEST_F(ClientServerRunnables, AFailedCallIsLoggedUnderTheRunnablesName) {
  AddMachines();
  const int pc11 = Entry("PC11")->ID;
  // The client hears the server go and drops the connection; a runnable
  // started after that cannot get the server.
  ASSERT_TRUE(admin.Control("stop"));
  ASSERT_TRUE(WaitUntil([&] { return app->Controller->GetState() == SERVER_STATE_DISCONNECTED; }));
  Run(pc11, QStringLiteral("WORKGROUP\\admin"), true, QStringLiteral("Typed#Secret1"));
  const std::u16string log = ClientLog();
  EXPECT_NE(
      log.find(u"Operation: Server Error  -  Message: A Dusklane server error occurred while performing "
               u"'Client Server Runnable: TWatched<TSetCredentialsRunnable>'. Get Server Interface failed. Error Code: "
               u"0x8004A001."),
      std::u16string::npos)
      << QString::fromStdU16String(log).toStdString();
  EXPECT_EQ(log.find(u"Typed#Secret1"), std::u16string::npos);
}

// A call on the server interface taken before the server went, failing
// only after the client has connected to the server started again: the
// failure is logged, and the new connection stays without a second
// question.
TEST_F(ClientServerRunnables, ALateFailureOfALostConnectionLeavesTheNewOneAlone) {
  TGate gate;
  std::atomic<int> done{0};
  const int executers = TThreadsManager::Instance()->GetExecuterCount();  // the operations' dispatchers
  TThreadsManager::Instance()->Execute(new TWatched<TGatedCall>(done, gate), false);
  ASSERT_TRUE(WaitUntil([&] { return gate.Taken.load(); }));
  ASSERT_NO_FATAL_FAILURE(ReplaceTheConnection());

  gate.Open = true;
  ASSERT_TRUE(WaitUntil([&] { return done.load() == 1; }));
  ExpectTheNewConnectionKept(
      QRegularExpression(QStringLiteral(
          "Operation: Connection Lost  -  Message: The connection to the Dusklane server was interrupted while "
          "performing 'Client Server Runnable: TWatched<[^>]*TGatedCall>'\\.")),
      executers);
}

// The schedule manager and the results manager, whose calls are made on
// the main thread, take their server interface; the connection is replaced
// before the call is sent on it (as when the server's callbacks run while a
// call waits), so the call fails late.
class TLateScheduleManager : public TClientScheduleManager {
 public:
  std::function<void()> BeforeCall;

 protected:
  ComPtr<ISrvScheduleManager> ServerScheduleManager(quint64& Connection) override {
    ComPtr<ISrvScheduleManager> schedule = TClientScheduleManager::ServerScheduleManager(Connection);
    std::exchange(BeforeCall, {})();
    return schedule;
  }
};

class TLateResultsManager : public TClientExecutionResultsManager {
 public:
  std::function<void()> BeforeCall;

 protected:
  ComPtr<ISrvExecutionResultsManager> ServerResultsManager(quint64& Connection) override {
    ComPtr<ISrvExecutionResultsManager> results = TClientExecutionResultsManager::ServerResultsManager(Connection);
    std::exchange(BeforeCall, {})();
    return results;
  }
};

struct LateCallCase {
  const char* Name;
  const char* Operation;  // as logged
  // Makes the manager's call, running BeforeCall between taking the
  // interface and sending the call.
  std::function<void(std::function<void()> BeforeCall)> Call;
};

class ManagersLateFailure : public ClientServerRunnables, public ::testing::WithParamInterface<LateCallCase> {};

TEST_P(ManagersLateFailure, LeavesTheNewConnectionAlone) {
  const int executers = TThreadsManager::Instance()->GetExecuterCount();
  bool replaced = false;
  GetParam().Call([&] {
    ReplaceTheConnection();
    replaced = !HasFatalFailure();
  });
  ASSERT_TRUE(replaced);
  ExpectTheNewConnectionKept(
      QRegularExpression(QStringLiteral("Operation: Connection Lost  -  Message: The connection to the Dusklane "
                                        "server was interrupted while performing '%1'\\.")
                             .arg(QLatin1String(GetParam().Operation))),
      executers);
}

INSTANTIATE_TEST_SUITE_P(
    Managers, ManagersLateFailure,
    ::testing::Values(LateCallCase{"Schedule", "Execute Task",
                                   [](std::function<void()> BeforeCall) {
                                     TLateScheduleManager manager;
                                     manager.Create();
                                     manager.BeforeCall = std::move(BeforeCall);
                                     TcxSchedulerEvent* task = manager.CreateControlEvent(nullptr);
                                     manager.ExecuteTasks({task});
                                   }},
                      LateCallCase{"Results", "Delete Execution Results",
                                   [](std::function<void()> BeforeCall) {
                                     TLateResultsManager manager;
                                     manager.BeforeCall = std::move(BeforeCall);
                                     manager.DeleteResults(1, {1});
                                   }}),
    [](const ::testing::TestParamInfo<LateCallCase>& Info) { return std::string(Info.param.Name); });

// A worker ended by force in its server call ends alone: nothing is
// reported for it, and the client goes on calling the server.
TEST_F(ClientServerRunnables, AWorkerEndedByForceInItsCallEndsAlone) {
  AddMachines();
  TThreadsManager* threads = TThreadsManager::Instance();
  const int executers = threads->GetExecuterCount();  // the operations' dispatchers
  TForcedEndTrace trace;
  auto* runnable = new TEndedByForce(trace);
  threads->Execute(runnable, false);
  ASSERT_TRUE(WaitUntil([&] { return trace.ThreadID.load() != 0; }));
  threads->AbandonExecuter(threads->FindExecuter(trace.ThreadID), 170);
  ASSERT_TRUE(WaitUntil([&] { return trace.ThreadEnded.load(); }));
  ASSERT_FALSE(trace.Completed);
  EXPECT_EQ(threads->GetExecuterCount(), executers);
  delete runnable;  // an abandoned runnable is left to its starter
  EXPECT_EQ(ClientLog().find(u"TEndedByForce"), std::u16string::npos);

  Run(Entry("PC11")->ID, QStringLiteral("WORKGROUP\\admin"), true, QStringLiteral("Typed#Secret1"));
  EXPECT_TRUE(WaitUntil([&] { return Entry("PC11")->UserName == QLatin1String("WORKGROUP\\admin"); }));
}

// Deleting a link of the network browser, then clearing it: the mirror
// follows the server.
TEST_F(ClientServerRunnables, LinksAreDeletedAndTheBrowserCleared) {
  AddMachines();
  ASSERT_TRUE(WaitUntil([&] { return BrowserLink(QStringLiteral("PC12")) != nullptr; }))
      << BrowserLinks().join(',').toStdString();
  const QStringList before = BrowserLinks();
  ASSERT_EQ(before.size(), 4) << before.join(',').toStdString();
  Start<TDeleteNetworkLinksRunnable>(std::vector<TServerLinkModelNode*>{BrowserLink(QStringLiteral("PC12"))}, true);
  ASSERT_TRUE(WaitUntil([&] { return BrowserLinks().size() == 3; })) << BrowserLinks().join(',').toStdString();
  EXPECT_EQ(BrowserLink(QStringLiteral("PC12")), nullptr);
  EXPECT_NE(BrowserLink(QStringLiteral("PC11")), nullptr);
  Start<TClearNetworkRunnable>(true, false);
  ASSERT_TRUE(WaitUntil([&] { return BrowserLinks().size() == 1; })) << BrowserLinks().join(',').toStdString();
  EXPECT_EQ(BrowserLink(QStringLiteral("WORKGROUP")), nullptr);
  EXPECT_TRUE(boxes->Boxes.empty());
}

// The custom grouping filled by name and by the link the entries were
// dropped on: a new name makes a group even without entries, a known name
// adds to its group, a link takes the entries below it.
TEST_F(ClientServerRunnables, EntriesGoIntoACustomGroupByNameOrUnderALink) {
  AddMachines();
  const int pc11 = Entry("PC11")->ID;
  const int pc12 = Entry("PC12")->ID;
  Start<TAddToCustomGroupingRunnable>(QStringLiteral("Empty"), std::vector<int>{});
  Start<TAddToCustomGroupingRunnable>(QStringLiteral("Lab"), std::vector<int>{pc11});
  ASSERT_TRUE(WaitUntil([&] { return GroupingTree() == "Empty Lab[PC11]"; })) << GroupingTree();
  Start<TAddToCustomGroupingRunnable>(QStringLiteral("Lab"), std::vector<int>{pc12});
  ASSERT_TRUE(WaitUntil([&] { return GroupingTree() == "Empty Lab[PC11 PC12]"; })) << GroupingTree();
  int empty = -1;
  for (const TBaseTreeNode* node : TClientNetworkManager::Instance()->CustomGroupingSink()->GetRoot()->GetChildren())
    if (static_cast<const TServerLinkModelNode*>(node)->Name == QLatin1String("Empty"))
      empty = static_cast<const TServerLinkModelNode*>(node)->ID;
  ASSERT_GE(empty, 0);
  Start<TAddToCustomGroupingRunnable>(empty, std::vector<int>{pc11, pc12});
  ASSERT_TRUE(WaitUntil([&] { return GroupingTree() == "Empty[PC11 PC12] Lab[PC11 PC12]"; })) << GroupingTree();
  EXPECT_TRUE(boxes->Boxes.empty());
}

// The alternate-credentials tree over the client's mirror of the entries.
class AlternateCredentialsTree : public ClientServerRunnables {
 protected:
  void SetUp() override {
    ClientServerRunnables::SetUp();
    AddMachines();
    frame = std::make_unique<TAlternateCredentialsFrame>();
    frame->resize(640, 480);
    frame->show();
    frame->BindSink(TClientNetworkManager::Instance()->EntriesSink());
    frame->aiExpandAll->trigger();
  }
  void TearDown() override {
    frame.reset();
    ClientServerRunnables::TearDown();
  }
  QModelIndex TreeNode(const char* Name) {
    TServerAbstractNetEntry* entry = Entry(Name);
    return entry ? frame->tvAltCredentials->NodeOfRecord(entry) : QModelIndex();
  }
  // The "Log on to" label after typing Name in the editor of the node.
  std::optional<QString> LogOnTo(const char* Node, const char* Name) {
    TCredentialsEditorFrame* editor = frame->pnlUserNameAndPasswordEditor;
    editor->Open(frame->CredentialsNodeOf(Entry(Node)));
    editor->edUserName->setText(QString::fromUtf8(Name));
    std::optional<QString> label;
    if (!editor->lblLogonTo->isHidden()) label = editor->lblLogonTo->text();
    editor->CancelCredentials();
    return label;
  }
  std::unique_ptr<TAlternateCredentialsFrame> frame;
};

TEST_F(AlternateCredentialsTree, LogOnToNamesTheDomainOfTheNameOrOfTheNode) {
  ASSERT_TRUE(Entry("Network"));
  struct {
    const char* node;
    const char* name;
    std::optional<QString> label;
  } const cases[] = {
      {"PC11", "DOM\\u", QStringLiteral("Log on to: DOM")},
      {"PC11", "u@corp.test", QStringLiteral("Log on to: corp.test")},
      {"PC11", ".\\u", QStringLiteral("Log on to: PC11")},
      {"PC12", "u", QStringLiteral("Log on to: PC12")},
      {"WORKGROUP", "u", QStringLiteral("Log on to: WORKGROUP")},
      {"Network", "u", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(LogOnTo(c.node, c.name), c.label) << c.node << " " << c.name;
  EXPECT_TRUE(boxes->Boxes.empty());
}

TEST_F(AlternateCredentialsTree, ResetAsksOnceAndClearsEverySelectedNode) {
  for (const char* name : {"PC11", "PC12", "WORKGROUP"}) Run(Entry(name)->ID, QStringLiteral("admin"), true, QStringLiteral("Pw#1"));
  ASSERT_TRUE(WaitUntil([&] {
    return Entry("PC11")->UserName == QLatin1String("admin") && Entry("PC12")->UserName == QLatin1String("admin") &&
           Entry("WORKGROUP")->UserName == QLatin1String("admin");
  }));
  QItemSelectionModel* selection = frame->tvAltCredentials->selectionModel();
  frame->tvAltCredentials->SetFocusedNode(TreeNode("PC11"));
  for (const char* name : {"PC11", "PC12", "WORKGROUP"})
    selection->select(TreeNode(name), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  ASSERT_EQ(frame->tvAltCredentials->SelectedNodes().size(), 3);
  boxes.emplace(QStringLiteral("Yes"));
  frame->aiResetCredentials->trigger();
  ASSERT_EQ(boxes->Boxes.size(), 1u);
  EXPECT_EQ(boxes->Boxes[0].Title, QStringLiteral("Reset Credentials"));
  EXPECT_EQ(boxes->Boxes[0].Text, QStringLiteral("Are you sure you want to reset the credentials for selected items?"));
  EXPECT_EQ(boxes->Boxes[0].Icon, QStringLiteral("BASEAPP_Clear_32"));
  EXPECT_TRUE(WaitUntil([&] {
    return Entry("PC11")->UserName.isEmpty() && Entry("PC12")->UserName.isEmpty() && Entry("WORKGROUP")->UserName.isEmpty();
  }));
  // One node: "item", and No keeps its credentials.
  Run(Entry("PC12")->ID, QStringLiteral("admin"), true, QStringLiteral("Pw#1"));
  ASSERT_TRUE(WaitUntil([&] { return Entry("PC12")->UserName == QLatin1String("admin"); }));
  selection->clearSelection();
  frame->tvAltCredentials->SetFocusedNode(TreeNode("PC12"));
  selection->select(TreeNode("PC12"), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  boxes.emplace(QStringLiteral("No"));
  frame->ResetCredentials();
  ASSERT_EQ(boxes->Boxes.size(), 1u);
  EXPECT_EQ(boxes->Boxes[0].Text, QStringLiteral("Are you sure you want to reset the credentials for selected item?"));
  // A reset sent anyway would have landed by the time PC11's change does.
  Run(Entry("PC11")->ID, QStringLiteral("later"), true, QStringLiteral("Pw#2"));
  ASSERT_TRUE(WaitUntil([&] { return Entry("PC11")->UserName == QLatin1String("later"); }));
  EXPECT_EQ(Entry("PC12")->UserName, QStringLiteral("admin"));
}

TEST_F(AlternateCredentialsTree, ReadOnlyDisablesTheChangesButNotTheBrowsing) {
  frame->tvAltCredentials->SetFocusedNode(TreeNode("PC11"));
  EXPECT_TRUE(frame->aiSetCredentials->isEnabled());
  EXPECT_TRUE(frame->aiResetCredentials->isEnabled());
  frame->SetReadOnly(true);
  EXPECT_FALSE(frame->aiSetCredentials->isEnabled());
  EXPECT_FALSE(frame->aiResetCredentials->isEnabled());
  frame->SetCredentials();
  QCoreApplication::processEvents();
  EXPECT_FALSE(frame->pnlCredentialsPopup->isVisible());
  // A click on the Credentials cell opens nothing either.
  const QModelIndex cell = TreeNode("PC12").siblingAtColumn(frame->tvAltCredentialsUserName->ItemIndex());
  ASSERT_FALSE(frame->tvAltCredentials->visualRect(cell).isEmpty());
  QTest::mouseClick(frame->tvAltCredentials->viewport(), Qt::LeftButton, {},
                    frame->tvAltCredentials->visualRect(cell).center());
  QCoreApplication::processEvents();
  EXPECT_FALSE(frame->pnlCredentialsPopup->isVisible());
  // The tree still browses: WORKGROUP collapses and expands; the top-level
  // node stays expanded.
  frame->aiCollapseAll->trigger();
  EXPECT_FALSE(frame->tvAltCredentials->isExpanded(TreeNode("WORKGROUP")));
  EXPECT_TRUE(frame->tvAltCredentials->isExpanded(TreeNode("Network")));
  frame->aiExpandAll->trigger();
  EXPECT_TRUE(frame->tvAltCredentials->isExpanded(TreeNode("WORKGROUP")));
  frame->tvAltCredentials->SetFocusedNode(TreeNode("PC12"));
  frame->SetReadOnly(false);
  EXPECT_TRUE(frame->aiSetCredentials->isEnabled());
  frame->SetCredentials();
  EXPECT_TRUE(WaitUntil([&] { return frame->pnlCredentialsPopup->isVisible(); }));
  EXPECT_EQ(frame->pnlUserNameAndPasswordEditor->Node().ID, Entry("PC12")->ID);
}

// In a pane narrower than the editor (the navigation bar of the main
// window), the drop-down floats over the window and shows every control of
// the editor whole; a longer "Log on to" text widens it.
TEST_F(AlternateCredentialsTree, TheDropDownIsNotCutByANarrowPane) {
  QWidget window;
  window.resize(900, 600);
  auto* row = new QHBoxLayout(&window);
  frame->setParent(&window);
  frame->setFixedWidth(220);
  row->addWidget(frame.get());
  row->addStretch(1);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  frame->tvAltCredentials->SetFocusedNode(TreeNode("PC11"));
  frame->SetCredentials();
  ASSERT_TRUE(WaitUntil([&] { return frame->pnlCredentialsPopup->isVisible(); }));
  TCredentialsEditorFrame* editor = frame->pnlUserNameAndPasswordEditor;
  editor->edUserName->setText(QStringLiteral("A-RATHER-LONG-DOMAIN-NAME-OF-THE-LAB\\administrator"));
  ASSERT_TRUE(WaitUntil([&] { return editor->lblLogonTo->width() >= editor->lblLogonTo->sizeHint().width(); }))
      << editor->lblLogonTo->width() << " < " << editor->lblLogonTo->sizeHint().width();
  EXPECT_GT(frame->pnlCredentialsPopup->width(), frame->width());
  EXPECT_TRUE(window.rect().contains(QRect(frame->pnlCredentialsPopup->mapTo(&window, QPoint(0, 0)),
                                           frame->pnlCredentialsPopup->size())));
  for (QWidget* control : std::initializer_list<QWidget*>{editor->edUserName, editor->edPassword, editor->edConfirmPassword,
                                                          editor->lblLogonTo, editor->btnApply, editor->btnCancel}) {
    EXPECT_EQ(control->visibleRegion().boundingRect(), control->rect()) << control->objectName().toStdString();
    if (auto* label = qobject_cast<QLabel*>(control)) {
      EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    }
  }
  editor->CancelCredentials();
  EXPECT_FALSE(frame->pnlCredentialsPopup->isVisible());
  frame->setParent(nullptr);
}

// The Network Item column: no editor on a top-level node; an empty name is
// refused with a message and any other leaves the server's name in place.
TEST_F(AlternateCredentialsTree, NamesAreReadOnlyAtTheTopAndNeverEmpty) {
  boxes.emplace(QStringLiteral("OK"));
  TcxVirtualTreeList* view = frame->tvAltCredentials;
  // The cell's editor while one is open.
  auto cellEditor = [view]() -> QLineEdit* {
    for (QLineEdit* edit : view->viewport()->findChildren<QLineEdit*>())
      if (edit->isVisible()) return edit;
    return nullptr;
  };
  view->SetFocusedNode(TreeNode("Network"));
  view->edit(TreeNode("Network"));
  EXPECT_EQ(cellEditor(), nullptr);
  struct {
    const char* typed;
    bool refused;
  } const cases[] = {{"", true}, {"  ", true}, {"PC99", false}};
  for (const auto& c : cases) {
    view->SetFocusedNode(TreeNode("PC11"));
    view->edit(TreeNode("PC11"));
    QLineEdit* editor = cellEditor();
    ASSERT_NE(editor, nullptr) << c.typed;
    editor->setText(QString::fromUtf8(c.typed));
    QTest::keyClick(editor, Qt::Key_Return);
    const size_t before = boxes->Boxes.size();
    if (c.refused) {
      ASSERT_TRUE(WaitUntil([&] { return boxes->Boxes.size() == before + 1; })) << c.typed;
      EXPECT_EQ(boxes->Boxes.back().Title, QStringLiteral("Rename"));
      EXPECT_EQ(boxes->Boxes.back().Text, QStringLiteral("The name cannot be empty."));
    } else {
      QCoreApplication::processEvents();
      EXPECT_EQ(boxes->Boxes.size(), before) << c.typed;
    }
    EXPECT_EQ(view->NodeValue(TreeNode("PC11"), 0).toString(), QStringLiteral("PC11")) << c.typed;
  }
}

// A click on a Credentials cell drops its editor down for that node; the
// editor's clear button asks before resetting; an entry the server deletes
// while its editor is open gets nothing sent.
TEST_F(AlternateCredentialsTree, TheCellsEditorFollowsItsNodeAndSendsNothingForAGoneOne) {
  TcxVirtualTreeList* view = frame->tvAltCredentials;
  const QModelIndex cell = TreeNode("PC12").siblingAtColumn(frame->tvAltCredentialsUserName->ItemIndex());
  ASSERT_FALSE(view->visualRect(cell).isEmpty());
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
  ASSERT_TRUE(WaitUntil([&] { return frame->pnlCredentialsPopup->isVisible(); }));
  EXPECT_EQ(frame->pnlUserNameAndPasswordEditor->Node().ID, Entry("PC12")->ID);
  EXPECT_EQ(frame->pnlUserNameAndPasswordEditor->lblLogonTo->text(), QStringLiteral("Log on to: PC12"));
  // The clear button ends the editing and asks (answered No here).
  auto* clear = view->viewport()->findChild<QToolButton*>(QStringLiteral("btnClearCredentials"));
  ASSERT_NE(clear, nullptr);
  clear->click();
  ASSERT_TRUE(WaitUntil([&] { return boxes->Boxes.size() == 1; }));
  EXPECT_EQ(boxes->Boxes[0].Title, QStringLiteral("Reset Credentials"));
  EXPECT_FALSE(frame->pnlCredentialsPopup->isVisible());

  // PC12 goes on the server while its editor is open.
  frame->tvAltCredentials->SetFocusedNode(TreeNode("PC12"));
  frame->SetCredentials();
  ASSERT_TRUE(WaitUntil([&] { return frame->pnlCredentialsPopup->isVisible(); }));
  ASSERT_TRUE(WaitUntil([&] { return BrowserLink(QStringLiteral("PC12")) != nullptr; }));
  Start<TDeleteNetworkLinksRunnable>(std::vector<TServerLinkModelNode*>{BrowserLink(QStringLiteral("PC12"))}, true);
  ASSERT_TRUE(WaitUntil([&] { return Entry("PC12") == nullptr; })) << "the entry stays with its last link gone";
  TCredentialsEditorFrame* editor = frame->pnlUserNameAndPasswordEditor;
  int sent = 0;
  QObject counter;
  QObject::connect(editor, &TCredentialsEditorFrame::CredentialsApplied, &counter, [&sent] { ++sent; });
  editor->edUserName->setText(QStringLiteral("late"));
  editor->edPassword->setText(QStringLiteral("Late#1"));
  editor->edConfirmPassword->setText(QStringLiteral("Late#1"));
  editor->btnApply->click();
  EXPECT_FALSE(frame->pnlCredentialsPopup->isVisible());
  EXPECT_EQ(sent, 0);
  // The same editor still sends for a node that is there.
  frame->tvAltCredentials->SetFocusedNode(TreeNode("PC11"));
  frame->SetCredentials();
  ASSERT_TRUE(WaitUntil([&] { return frame->pnlCredentialsPopup->isVisible(); }));
  editor->edUserName->setText(QStringLiteral("after"));
  editor->edPassword->setText(QStringLiteral("Pw#3"));
  editor->edConfirmPassword->setText(QStringLiteral("Pw#3"));
  editor->btnApply->click();
  EXPECT_EQ(sent, 1);
  ASSERT_TRUE(WaitUntil([&] { return Entry("PC11")->UserName == QLatin1String("after"); }));
  EXPECT_EQ(ClientLog().find(u"Pw#3"), std::u16string::npos);
}

}  // namespace

namespace {

// The frame goes while a Credentials cell is being edited: the editor dies
// with the frame's children, after the frame's own part is gone, and must
// not reach back into it (the sanitizer build checks the object's type).
TEST_F(AlternateCredentialsTree, ClosesWithTheCellsEditorOpen) {
  frame->tvAltCredentials->SetFocusedNode(TreeNode("PC11"));
  frame->SetCredentials();
  ASSERT_TRUE(WaitUntil([&] { return frame->pnlCredentialsPopup->isVisible(); }));
  QPointer<QWidget> edit = frame->tvAltCredentials->viewport()->findChild<QWidget*>(QStringLiteral("CredentialsEdit"));
  ASSERT_FALSE(edit.isNull());
  frame.reset();
  EXPECT_TRUE(edit.isNull());
}

}  // namespace
