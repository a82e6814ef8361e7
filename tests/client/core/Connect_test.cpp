// Finding the control server and connecting to it through the client's
// operations manager on ADMIN with its real service manager: a running
// service, the install and start offers declined, a service stuck in its
// start, a server of another interface version, and the restart and the
// account switch that disconnect and connect around their work.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>

#include "ClientCoreTestSupport.h"
#include "DialogTestSupport.h"
#include "MessageBoxAnswers.h"
#include "SelectServerAccount_Form.h"
#include "ServerControlCommands_Unit.h"
#include "ServiceRecord.h"
#include "TDusklaneApplication_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TServerConnectCommand_Unit.h"
#include "TServerStartAndConnectCommand_Unit.h"
#include "TBottomPanel_Frame.h"
#include "WindowUtils_Unit.h"
#include "widgets/Button.h"
#include "win/Registry.h"
#include "win/WinStrings.h"

using namespace clienttest;

namespace {

// The main window as far as the connection concerns it.
class TNoticedForm : public QWidget {
  Q_OBJECT
 public:
  // Q_INVOKABLE makes this callable by name through Qt's meta-object system. Each call adds one to
  // Notices, which the cases compare with the number of connects expected.
  Q_INVOKABLE void ServerConnectedNotice() { ++Notices; }
  int Notices = 0;
};

// Records every state the controller reports, in order, so a case can compare the whole sequence
// of transitions and not only the final state.
class TStateLog : public TInterface, public IServerStateListener {
 public:
  TINTERFACE_IMPLEMENTS(IServerStateListener)
  void ServerStateChanged(BYTE State) override {
    // The lock guards both this append and the copy in States(), because reports and reads need
    // not come from the same thread.
    std::lock_guard lock(FLock);
    FStates.push_back(State);
  }
  // Returns a copy, so callers compare a snapshot that later reports cannot change.
  std::vector<int> States() {
    std::lock_guard lock(FLock);
    return FStates;
  }

 private:
  std::mutex FLock;
  std::vector<int> FStates;
};

class Connect : public ::testing::Test {
 protected:
  // Service decides whether the program folder gets the control server installed as a service. The
  // listener is added before any command runs, and the form becomes the main window that receives
  // the connect notice.
  void Start(bool Service) {
    folder = test::LayOutProgramFolder(net, "ADMIN", {.Service = Service, .Without = {}});
    COMClient()->LoadTypeLibrary(QString::fromStdString((folder / "Tarnhub.exe").string()));
    app = CreateApplication<TDusklaneApplication>();
    ASSERT_TRUE(app->Initialize());
    app->Controller->AddStateListener(&states);
    form.show();
    SetMainForm(&form);
  }
  // Waits for the operations manager to go idle before the listener and main window are removed
  // and the application is freed. None of this runs if Start never ran.
  void TearDown() override {
    if (app) {
      WaitUntil([] { return !TOperationsManager::Instance()->IsBusy(); });
      app->Controller->RemoveStateListener(&states);
      SetMainForm(nullptr);
      FreeApplication();
    }
    // Runs even without Start, so every case ends with a stop request to the service.
    net.Simnet({"sc", "ADMIN", "stop", "QuorlinDusklaneControlServer5"});
  }
  // Blocks for up to 60 s until the manager is idle again; a timeout fails the case through
  // ASSERT.
  void Run(TAbstractCommand* Command) {
    TOperationsManager::Instance()->ExecuteOperation(Command, false);
    // Busy from the hand-over on; done when the queue is empty again.
    ASSERT_TRUE(WaitUntil([] { return !TOperationsManager::Instance()->IsBusy(); }, 60000));
  }
  // Returns the raw output of sc query; callers search it for a state word such as RUNNING.
  std::string ServiceState() {
    std::string output;
    net.Simnet({"sc", "ADMIN", "query", "QuorlinDusklaneControlServer5"}, &output);
    return output;
  }

  // The process's Qt application comes before the window.
  bool started = (StartClientProcess(), true);
  // Members are built in declaration order. started runs StartClientProcess first, the network
  // exists before OnMachine takes its ADMIN root, and form is built after both. Destruction runs
  // the other way.
  test::SimNetwork net{kNetwork};
  test::OnMachine on{net.Root("ADMIN")};
  std::filesystem::path folder;
  TDusklaneApplication* app = nullptr;
  TNoticedForm form;
  TStateLog states;
};

// The service is already running, so the command must connect directly. No box appears (any box
// would be answered No and recorded), the states are exactly CONNECTING then CONNECTED, and one
// notice arrives; the notice is waited for because it may come after the command ends.
TEST_F(Connect, ARunningServiceIsConnectedToWithoutAQuestionAndOneNotice) {
  Start(true);
  net.Simnet({"sc", "ADMIN", "start", "QuorlinDusklaneControlServer5"});
  ASSERT_TRUE(WaitUntil([&] { return ServiceState().find("RUNNING") != std::string::npos; }));
  TBoxAnswers boxes(QStringLiteral("No"));
  Run(new TServerStartAndConnectCommand);
  ASSERT_TRUE(WaitUntil([&] { return form.Notices == 1; }));
  EXPECT_EQ(app->Controller->GetState(), SERVER_STATE_CONNECTED);
  EXPECT_EQ(states.States(), (std::vector<int>{SERVER_STATE_CONNECTING, SERVER_STATE_CONNECTED}));
  EXPECT_TRUE(boxes.Boxes.empty());
  EXPECT_FALSE(app->Controller->IsBusy());
}

// name becomes the test name suffix, and installed is passed to Start. text and icon are the
// question box's expected text and icon name.
struct OfferCase {
  const char* name;
  bool installed;
  const char* text;
  const char* icon;
};

class ConnectOffer : public Connect, public ::testing::WithParamInterface<OfferCase> {};

// The single question is answered No. An empty state log shows that declining comes before any
// connect attempt, and a single box shows that no retry question follows.
TEST_P(ConnectOffer, DecliningLeavesTheClientDisconnectedWithoutARetryQuestion) {
  Start(GetParam().installed);
  TBoxAnswers boxes(QStringLiteral("No"));
  Run(new TServerStartAndConnectCommand);
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes.Boxes.size(), 1u);
  EXPECT_EQ(boxes.Boxes[0].Title, QStringLiteral("Connect To Server"));
  EXPECT_EQ(boxes.Boxes[0].Text, QString::fromUtf8(GetParam().text));
  EXPECT_EQ(boxes.Boxes[0].Icon, QString::fromLatin1(GetParam().icon));
  EXPECT_EQ(app->Controller->GetState(), SERVER_STATE_DISCONNECTED);
  EXPECT_TRUE(states.States().empty());
  EXPECT_EQ(form.Notices, 0);
}

INSTANTIATE_TEST_SUITE_P(
    States, ConnectOffer,
    ::testing::Values(
        OfferCase{"not_installed", false,
                  "The Dusklane Server is not installed.\n\r\n\rDo you want to install it now?",
                  "SHUTDOWNAPP_ServiceInstall_32"},
        OfferCase{"stopped", true, "The Dusklane Server is not started.\n\r\n\rDo you want to start it now?",
                  "SHUTDOWNAPP_ServiceStart_32"}),
    [](const auto& Info) { return std::string(Info.param.name); });

// Start(false) lays out no service, so the case creates its own under the server's name, running
// the dummy with its stuck argument.
TEST_F(Connect, AServiceStuckInItsStartEndsWithTheStateErrorAfterTheOverduePolls) {
  Start(false);
  // The host ends the service that never stops after half a second when
  // the machine goes down.
  HKEY control = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &control, nullptr),
            0);
  const char16_t timeout[] = u"500";
  RegSetValueExW(control, u"WaitToKillServiceTimeout", 0, REG_SZ, reinterpret_cast<const BYTE*>(timeout),
                 sizeof timeout);
  RegCloseKey(control);
  // The test service under the server's name, start pending for good with
  // a wait hint of 2 s: its polls come at least a second apart.
  const std::u16string image = u"\"C:\\Program Files\\Quorlin\\Dusklane\\Dummy.exe\" stuck";
  std::filesystem::copy_file(DUMMY_SERVICE_PATH, folder / "Dummy.exe");
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = CreateServiceW(manager, u"QuorlinDusklaneControlServer5", u"Stuck", SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                     image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(service, nullptr) << GetLastError();
  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  CloseServiceHandle(service);
  CloseServiceHandle(manager);

  // DoExecute runs directly on a worker thread, outside the operations manager. The main thread
  // only polls done, for up to 60 s.
  TServerStartAndConnectCommand command;
  QString message;
  std::atomic<bool> done{false};
  const auto begun = std::chrono::steady_clock::now();
  std::thread worker([&] {
    TCMDResult* result = command.DoExecute();
    message = result->Message;
    if (!IsSharedResult(result)) delete result;
    done = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }, 60000));
  // The worker writes message, and the test reads it only after join, which orders the write
  // before the read.
  worker.join();
  EXPECT_EQ(message, QStringLiteral("Could not determine the Dusklane Server state. The service cannot accept control "
                                    "messages at this time. Error Code: 1061."));
  // More than ten overdue polls, each at least a second after the last.
  EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::seconds(11));
  EXPECT_EQ(app->Controller->GetState(), SERVER_STATE_DISCONNECTED);
}

TEST_F(Connect, AServerOfANewerVersionEndsWithTheRetryQuestion) {
  Start(false);
  // Start(false) installs no service; the connect meets the RunningRecordingServer built here,
  // whose registration must have returned S_OK.
  RunningRecordingServer server(2);
  ASSERT_EQ(server.Registered, S_OK);
  TBoxAnswers boxes(QStringLiteral("No"));
  Run(new TServerConnectCommand);
  ASSERT_TRUE(WaitUntil([&] { return boxes.Boxes.size() == 1; }));
  EXPECT_EQ(boxes.Boxes[0].Title, QStringLiteral("Connection Failed"));
  EXPECT_TRUE(boxes.Boxes[0].Text.startsWith(
      QStringLiteral("Could not connect to the Dusklane server.\n\rReason: Your client is out of date.")))
      << boxes.Boxes[0].Text.toStdString();
  EXPECT_TRUE(boxes.Boxes[0].Text.endsWith(QStringLiteral("\n\r\n\rDo you want to try again?")));
  EXPECT_EQ(boxes.Boxes[0].Icon, QStringLiteral("SHUTDOWNAPP_ConnectionLost_32"));
  // The connect starts and then falls back through DISCONNECTING to DISCONNECTED. CONNECTED never
  // appears, and no notice is sent.
  EXPECT_EQ(states.States(), (std::vector<int>{SERVER_STATE_CONNECTING, SERVER_STATE_DISCONNECTING,
                                               SERVER_STATE_DISCONNECTED}));
  EXPECT_EQ(form.Notices, 0);
}

// The processes running the server's program of the program folder.
std::set<int> ServerProcesses(const std::filesystem::path& Program) {
  // Every /proc entry is tried. Entries that are not processes fail read_symlink, which sets error
  // and returns an empty path, so they are skipped. stoi is reached only for matching directories,
  // whose names are process ids.
  std::set<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path() / "exe", error) != Program || error) continue;
    found.insert(std::stoi(entry.path().filename().string()));
  }
  return found;
}

enum class TControl { Restart, SwitchAccount, SwitchCancelled };

struct AroundCase {
  const char* name;
  TControl control;
  bool connected;
  // What the state listeners hear from the command on.
  std::vector<int> states;
};

class AroundTheControl : public Connect, public ::testing::WithParamInterface<AroundCase> {};

TEST_P(AroundTheControl, DisconnectsAndConnectsAsTheClientWasConnected) {
  const AroundCase& c = GetParam();
  Start(true);
  app->ApplicationFolder = QStringLiteral("C:\\Program Files\\Quorlin\\Dusklane\\");
  net.Simnet({"sc", "ADMIN", "start", "QuorlinDusklaneControlServer5"});
  ASSERT_TRUE(WaitUntil([&] { return ServiceState().find("RUNNING") != std::string::npos; }));
  if (c.connected) {
    Run(new TServerConnectCommand);
    ASSERT_EQ(app->Controller->GetState(), SERVER_STATE_CONNECTED);
  }
  // Snapshots taken before the command: the length of the state log, the notice count and the
  // single server process id. The process id lets a new process be told from the old one.
  const std::vector<int> before = states.States();
  const int noticesBefore = form.Notices;
  const std::set<int> serverBefore = ServerProcesses(folder / "Tarnhub.exe");
  ASSERT_EQ(serverBefore.size(), 1u);

  // The switch asks for the account: ADMIN's administrator, or Cancel.
  const bool cancel = c.control == TControl::SwitchCancelled;
  // Fills in the account, then presses Cancel or OK. A modal that is not the account dialog fails
  // the case.
  test::OnModal account([cancel](QWidget* Modal) {
    auto* dialog = qobject_cast<TSelectServerAccountForm*>(Modal);
    ASSERT_NE(dialog, nullptr);
    dialog->edUserName->setText(QStringLiteral("ADMIN\\admin"));
    dialog->edUserPassword->setText(QStringLiteral("Secret1"));
    (cancel ? dialog->BottomPanel->btCancel : dialog->BottomPanel->btOk)->click();
  });
  TBoxAnswers boxes(QStringLiteral("No"));
  if (c.control == TControl::Restart)
    Run(new TServerRestartWithReconnectCommand);
  else
    Run(new TSwitchServerAccountCommand);

  std::vector<int> heard = states.States();
  // Drops the reports made before the command, leaving only those the command caused.
  heard.erase(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(before.size()));
  EXPECT_EQ(heard, c.states);
  const bool connects = !c.states.empty();
  // The client ends connected if the command connected, or if Cancel left an existing connection
  // in place. For example, switch_cancelled expects no reports and still CONNECTED, while
  // switch_disconnected expects no reports and DISCONNECTED.
  EXPECT_EQ(app->Controller->GetState(),
            connects || (cancel && c.connected) ? SERVER_STATE_CONNECTED : SERVER_STATE_DISCONNECTED);
  if (connects) {
    EXPECT_TRUE(WaitUntil([&] { return form.Notices == noticesBefore + 1; }));
  }
  // Posted events run once more after the wait, so a second, late notice would also be counted and
  // fail the exact check below.
  QCoreApplication::processEvents();
  EXPECT_EQ(form.Notices, noticesBefore + (connects ? 1 : 0));
  EXPECT_TRUE(boxes.Boxes.empty());
  EXPECT_FALSE(app->Controller->IsBusy());

  // The service runs again, in a new process, under the account chosen;
  // after Cancel it runs on untouched.
  const test::ServiceRecord service = test::QueryServiceRecord(u"QuorlinDusklaneControlServer5");
  EXPECT_EQ(service.state, static_cast<DWORD>(SERVICE_RUNNING));
  // The account is checked only for the switch cases: ADMIN\admin after OK, any other account
  // after Cancel.
  if (c.control != TControl::Restart) {
    EXPECT_EQ(service.account == u"ADMIN\\admin", !cancel);
  }
  const std::set<int> serverAfter = ServerProcesses(folder / "Tarnhub.exe");
  EXPECT_EQ(serverAfter.size(), 1u);
  // The process set stays the same only after Cancel. The restart and the completed switch each
  // leave exactly one server process, with a different id.
  EXPECT_EQ(serverAfter == serverBefore, cancel);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, AroundTheControl,
    ::testing::Values(
        AroundCase{"switch_connected", TControl::SwitchAccount, true,
                   {SERVER_STATE_DISCONNECTING, SERVER_STATE_DISCONNECTED, SERVER_STATE_CONNECTING,
                    SERVER_STATE_CONNECTED}},
        // Nothing connects that was not connected.
        AroundCase{"switch_disconnected", TControl::SwitchAccount, false, {}},
        // The question comes before the disconnect.
        AroundCase{"switch_cancelled", TControl::SwitchCancelled, true, {}},
        AroundCase{"restart_connected", TControl::Restart, true,
                   {SERVER_STATE_DISCONNECTING, SERVER_STATE_DISCONNECTED, SERVER_STATE_CONNECTING,
                    SERVER_STATE_CONNECTED}},
        // The restart for a moved database connects in any case.
        AroundCase{"restart_disconnected", TControl::Restart, false,
                   {SERVER_STATE_CONNECTING, SERVER_STATE_CONNECTED}}),
    [](const auto& Info) { return std::string(Info.param.name); });

}  // namespace

#include "Connect_test.moc"
