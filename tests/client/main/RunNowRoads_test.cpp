// The run-now and abort wizards of the client's application object on
// ADMIN against the real Tarnhub.exe as its service, with three targets
// whose session helpers publish their windows: the wizards are shown on
// their own threads as the main window shows them, driven here, and what
// the targets did is read from their power call records and the helpers'
// window states.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "ClientCoreTestSupport.h"
#include "EditTask_Unit.h"
#include "ShutdownScheduler_Frame.h"
#include "TClientScheduleManager_Unit.h"
#include "TEventShutdownWizardController_Unit.h"
#include "FakeClientProcess.h"
#include "SqliteFile.h"
#include "TargetSessions.h"
#include "TAbortCmdWizardController_Unit.h"
#include "TBaseSelectModelNetEntriesVisualizator_Frame.h"
#include "TClientNetworkManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TServerModelNodes_Unit.h"
#include "TShowAbortWizardRunnable_Unit.h"
#include "TShowRunTaskWizardRunnable_Unit.h"
#include "TUserShutdownWizardController_Unit.h"
#include "TWizAbortSelectMachines_Frame.h"
#include "TWizEventSelectMachines_Frame.h"
#include "TWizSetupSendMessageOperation_Frame.h"
#include "TWizSetupShutdownOperation_Frame.h"
#include "TWizWOLInfo_Frame.h"
#include "WizardDriving.h"
#include "Wizard_Form.h"

using namespace clienttest;
namespace fs = std::filesystem;
using test::Describe;
using test::HelperStates;
using test::HelpersWhere;
using test::PowerCallUsers;
using test::ShowsCountdown;

namespace {

const char kNetwork[] = R"(
[machine ADMIN]
address = {net}.10
accounts = admin:Secret1:admin

[machine PC51]
address = {net}.51
trusted = ADMIN
helper-automation = yes
sessions = anna, ben

[machine PC52]
address = {net}.52
bits = 32
trusted = ADMIN
helper-automation = yes
sessions = carl

[machine PC53]
address = {net}.53
trusted = ADMIN
helper-automation = yes
sessions = dora

[machine PC54]
address = {net}.54
trusted = ADMIN
adapters = 00-1A-2B-3C-4E-54/255.255.255.0
)";

const std::map<std::string, std::set<std::string>> kSessions = {
    {"PC51", {"anna", "ben"}}, {"PC52", {"carl"}}, {"PC53", {"dora"}}};

const char kData[] = "ProgramData/Quorlin/Dusklane/v5/Data/Default/DBInfo.db";

// A UDP port of the loopback that nothing holds now; 0 for none.
int FreeUdpPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) == 0;
  if (fd >= 0) ::close(fd);
  return bound ? ntohs(at.sin_port) : 0;
}

TBaseServerModelNode* BrowserMachine(const QString& Name) {
  TAbstractServerNetworkModelSink* sink = TClientNetworkManager::Instance()->NetworkBrowserSink();
  for (int i = 0; i < sink->GetNodeCount(); ++i) {
    auto* link = static_cast<TServerLinkModelNode*>(sink->GetNode(i));
    if (link->Name == Name) return link;
  }
  return nullptr;
}

// The machines with sessions, or the named ones.
QList<TBaseServerModelNode*> Targets(const QStringList& Names = {}) {
  QList<TBaseServerModelNode*> nodes;
  if (!Names.isEmpty()) {
    for (const QString& name : Names) nodes.append(BrowserMachine(name));
    return nodes;
  }
  for (const auto& [name, sessions] : kSessions) nodes.append(BrowserMachine(QString::fromStdString(name)));
  return nodes;
}

class RunNowRoads : public ::testing::Test {
 protected:
  void SetUp() override {
    StartClientProcess();
    admin.emplace(kNetwork);
    ASSERT_NO_FATAL_FAILURE(BeforeStart());
    ASSERT_TRUE(admin->Control("start"));
    app = CreateApplication<TDusklaneApplication>();
    ASSERT_TRUE(app->Initialize());
    ASSERT_TRUE(app->OpenSystemDatabase());
    ASSERT_TRUE(ConnectController(*app->Controller));
    // WORKGROUP with the three targets, added by a fake client.
    fake = std::make_unique<fakeclient::TFakeClientProcess>(FAKE_CLIENT, admin->net.folder() / "fake.out");
    ASSERT_TRUE(fake->Started());
    fake->Send("connect\ncall GetOperationsManager CMD_AddMachines s:WORKGROUP ay:" + fakeclient::HexInt(3) +
               fakeclient::HexWide("PC51") + fakeclient::HexWide("PC52") + fakeclient::HexWide("PC53") + "\n");
    ASSERT_TRUE(fake->WaitFor("reply CMD_AddMachines")) << fake->Output();
    ASSERT_TRUE(WaitUntil([&] { return !Targets().contains(nullptr); }));
  }
  void TearDown() override {
    fake.reset();
    if (app) FreeApplication();
    admin.reset();
  }

  fs::path Root(const std::string& Machine) const { return admin->net.Root(Machine); }
  // What the server's inventory needs before the case's start.
  virtual void BeforeStart() {}

  // The run-now wizard of ActionType: Settings on its first page, then the
  // machine page, which wants a machine before it goes on, with the three
  // targets checked, then Finish.
  void RunNow(TActionType ActionType, const char* Caption, const std::function<void(TWizardForm*)>& Settings,
              const QStringList& Machines = {}) {
    ShowRunTaskWizard(ActionType);
    ASSERT_TRUE(OnWizard([&](TWizardForm* Wizard) {
      auto* pages = static_cast<TUserShutdownWizardController*>(Wizard->Controller());
      EXPECT_EQ(Wizard->windowTitle(), QLatin1String(Caption));
      Settings(Wizard);
      Wizard->Next();
      EXPECT_EQ(Wizard->CurrentPage, pages->MachinesPage);
      EXPECT_FALSE(Wizard->btnNext->isEnabled());
      EXPECT_FALSE(Wizard->btnFinish->isEnabled());
      pages->MachinesPage->tlNetwork->CheckNodes(Targets(Machines), true);
      EXPECT_TRUE(Wizard->btnNext->isEnabled());
      EXPECT_TRUE(Wizard->btnFinish->isEnabled());
      Wizard->Finish();
    }));
  }
  bool OperationsRunning() {
    ComPtr<ISrvOperationsManager> operations;
    LONG running = 1;
    if (app->GetServerInterface()->GetOperationsManager(&operations) != S_OK ||
        operations->IsOperationsRunning(&running) != S_OK)
      return true;
    return running != 0;
  }

  std::optional<OnAdmin> admin;
  TDusklaneApplication* app = nullptr;
  std::unique_ptr<fakeclient::TFakeClientProcess> fake;
};

// Lock Workstation opens on the power page; every session of every target
// is locked, and a run now leaves no results.
TEST_F(RunNowRoads, LockWorkstationLocksEverySessionAndKeepsNoResults) {
  ASSERT_NO_FATAL_FAILURE(RunNow(atLockWorkstation, "Lock Workstation Wizard", [](TWizardForm* Wizard) {
    auto* pages = static_cast<TUserShutdownWizardController*>(Wizard->Controller());
    EXPECT_EQ(Wizard->CurrentPage, pages->ShutdownPage);
  }));
  for (const auto& [machine, sessions] : kSessions) {
    std::multiset<std::string> locked;
    EXPECT_TRUE(WaitUntil([&] {
      locked = PowerCallUsers(Root(machine), "LockWorkStation");
      return locked.size() >= sessions.size();
    }, 120000)) << machine;
    EXPECT_EQ(locked, std::multiset<std::string>(sessions.begin(), sessions.end())) << machine;
  }
  ASSERT_TRUE(WaitUntil([&] { return !OperationsRunning(); }, 60000));
  test::SqliteFile data(Root("ADMIN") / "drives" / "C" / kData);
  EXPECT_EQ(data.Value("SELECT COUNT(*) FROM task_execution_results"), "0");
}

// Send Message opens on the message page; each session's helper shows the
// message.
TEST_F(RunNowRoads, SendMessageShowsTheMessageInEverySession) {
  const QString text = QStringLiteral("The network goes down for maintenance at 18:00.");
  ASSERT_NO_FATAL_FAILURE(RunNow(atSendMessage, "Send Message Wizard", [&](TWizardForm* Wizard) {
    auto* pages = static_cast<TUserShutdownWizardController*>(Wizard->Controller());
    EXPECT_EQ(Wizard->CurrentPage, pages->MessagePage);
    pages->MessagePage->edSender->setText(QStringLiteral("IT desk"));
    pages->MessagePage->meMessage->setPlainText(text);
  }));
  for (const auto& [machine, sessions] : kSessions) {
    EXPECT_TRUE(WaitUntil([&] {
      return HelpersWhere(Root(machine), [&](const QJsonObject& State) {
               // The sender in the heading, the message in the window's edit.
               bool shown = false;
               for (const QJsonValue& control : State[QStringLiteral("controls")].toArray())
                 shown |= control[QStringLiteral("kind")].toString() == QLatin1String("edit") &&
                          control[QStringLiteral("text")].toString() == text;
               return shown && State[QStringLiteral("shown")].toBool() &&
                      State[QStringLiteral("text")].toString().startsWith(
                          QStringLiteral("This message was received from 'IT desk' at "));
             }) == sessions.size();
    }, 120000)) << machine << ": " << Describe(HelperStates(Root(machine)));
  }
}

// A run-now Shutdown with a countdown shows it in every session; the abort
// wizard's Cancel leaves it running, its OK aborts it on the checked
// machines: the countdowns close and no machine goes down. The countdown is
// long enough that none runs out while the agents of the other targets are
// still being installed on a busy host.
TEST_F(RunNowRoads, AbortClosesTheCountdownsAndNoMachineGoesDown) {
  ASSERT_NO_FATAL_FAILURE(RunNow(atShutdown, "Shutdown Wizard", [](TWizardForm* Wizard) {
    auto* pages = static_cast<TUserShutdownWizardController*>(Wizard->Controller());
    EXPECT_EQ(Wizard->CurrentPage, pages->ShutdownPage);
    pages->ShutdownPage->cbEnableTimeout->setChecked(true);
    pages->ShutdownPage->seTimeOut->setValue(300);
    pages->ShutdownPage->cbShowDialog->setChecked(true);
  }));
  for (const auto& [machine, sessions] : kSessions)
    ASSERT_TRUE(WaitUntil([&] { return HelpersWhere(Root(machine), ShowsCountdown) == sessions.size(); }, 120000))
        << machine;

  const auto abortWizard = [&](bool Ok) {
    ShowAbortWizard();
    return OnWizard([&](TWizardForm* Wizard) {
      EXPECT_EQ(Wizard->windowTitle(), QStringLiteral("Abort Task Execution"));
      EXPECT_TRUE(Wizard->btnNext->isHidden());
      auto* page = static_cast<TAbortCmdWizardController*>(Wizard->Controller())->MachinesPage;
      EXPECT_EQ(Wizard->CurrentPage, page);
      EXPECT_FALSE(Wizard->btnFinish->isEnabled());
      page->tlNetwork->CheckNodes(Targets(), true);
      EXPECT_TRUE(Wizard->btnFinish->isEnabled());
      if (Ok)
        Wizard->Finish();
      else
        Wizard->Cancel();
    });
  };
  ASSERT_TRUE(abortWizard(false));
  for (const auto& [machine, sessions] : kSessions)
    EXPECT_EQ(HelpersWhere(Root(machine), ShowsCountdown), sessions.size()) << machine << " after Cancel";
  ASSERT_TRUE(abortWizard(true));
  for (const auto& [machine, sessions] : kSessions)
    EXPECT_TRUE(WaitUntil([&] { return HelpersWhere(Root(machine), ShowsCountdown) == 0; }, 60000)) << machine;
  ASSERT_TRUE(WaitUntil([&] { return !OperationsRunning(); }, 60000));
  for (const auto& [machine, sessions] : kSessions)
    EXPECT_TRUE(PowerCallUsers(Root(machine), "ExitWindowsEx").empty()) << machine;
}

// PC54 is in the inventory with its address and MAC, put there while the
// server was stopped.
class WakeOnLanRoad : public RunNowRoads {
 protected:
  void BeforeStart() override {
    ASSERT_TRUE(admin->Control("start"));
    const fs::path data = Root("ADMIN") / "drives" / "C" / fs::path(kData).parent_path();
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(data / "DBInfo.db"); }));
    ASSERT_TRUE(admin->Control("stop"));
    fakeclient::TFakeClientProcess inventory(INVENTORY_PROBE, admin->net.folder() / "inventory.out",
                                             {"--no-com", "--data", data.string()});
    inventory.Send("open data\nadd group WORKGROUP Network\nadd machine PC54 Network/WORKGROUP\n"
                   "machine Network/WORKGROUP/PC54 ip=" + admin->net.Address(54) +
                   " mac=00-1A-2B-3C-4E-54\nquit\n");
    ASSERT_EQ(inventory.Wait(), 0) << inventory.Output();
    ASSERT_EQ(inventory.Output().find("error"), std::string::npos) << inventory.Output();
  }
};

// A Wake On LAN run now opens on its information page; the magic packet for
// a switched-off target reaches the simulated network and the target comes
// up.
TEST_F(WakeOnLanRoad, WakeOnLanStartsASwitchedOffTarget) {
  ASSERT_TRUE(WaitUntil([&] { return BrowserMachine(QStringLiteral("PC54")) != nullptr; }));
  const int port = FreeUdpPort();
  ASSERT_GT(port, 0);
  fake->Send("prefs-set \"WOL Configuration\" UDPPort " + std::to_string(port) + "\n");
  ASSERT_TRUE(fake->WaitFor("reply SetValues")) << fake->Output();
  ASSERT_EQ(admin->net.Simnet({"down", "PC54"}), 0);
  ASSERT_FALSE(fs::exists(Root("PC54") / "run" / "ready"));
  // The listener's lines go to a file of the network's folder.
  const fs::path heard = admin->net.folder() / "wol.out";
  pid_t listener = -1;
  {
    std::vector<std::string> args{SIMNET_PATH, "-n", admin->net.dir().string(), "wol-listen", "--port",
                                  std::to_string(port)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, heard.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(posix_spawn(&listener, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  const auto output = [&] {
    std::ifstream in(heard);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  const bool listening = WaitUntil([&] { return output().find("listening on port") != std::string::npos; });
  if (listening) {
    ASSERT_NO_FATAL_FAILURE(RunNow(atWakeOnLAN, "Wake On LAN Wizard", [](TWizardForm* Wizard) {
      auto* pages = static_cast<TUserShutdownWizardController*>(Wizard->Controller());
      EXPECT_EQ(Wizard->CurrentPage, pages->WOLPage);
    }, {QStringLiteral("PC54")}));
    EXPECT_TRUE(WaitUntil([&] { return output().find("started\tPC54") != std::string::npos; }, 60000)) << output();
    EXPECT_NE(output().find("\t102\t00-1A-2B-3C-4E-54\tPC54"), std::string::npos) << output();
    EXPECT_TRUE(fs::exists(Root("PC54") / "run" / "ready"));
  }
  ::kill(listener, SIGTERM);
  ::waitpid(listener, nullptr, 0);
  ASSERT_TRUE(listening) << output();
}

}  // namespace

namespace {

// The same targets with the console's schedule.
class ScheduledTaskRoad : public RunNowRoads {
 protected:
  void BeforeStart() override { RegisterClientScheduleManager(); }
};

}  // namespace

// A scheduled Shutdown with a long countdown runs on the three targets;
// "Abort" of the schedule view sends it to the server for the selected task,
// the countdowns close and no machine goes down.
TEST_F(ScheduledTaskRoad, AbortOfTheScheduleViewClosesTheCountdowns) {
  TClientScheduleManager* manager = ClientScheduleManager();
  ASSERT_NE(manager, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return manager->GetLoadState() == slsLoaded; }));
  TcxSchedulerEvent* event = manager->CreateControlEvent();
  const double start = SchedulerNow() + 20.0 / 86400;
  event->SetStart(start);
  event->SetFinish(start);
  event->SetCustomFieldValue(QStringLiteral("ActionType"), int(atShutdown));
  bool finished = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* wizard = qobject_cast<TWizardForm*>(QApplication::activeModalWidget());
    if (!wizard || !wizard->isVisible() || finished) return;
    auto* pages = static_cast<TEventShutdownWizardController*>(wizard->Controller());
    pages->ShutdownPage->cbEnableTimeout->setChecked(true);
    pages->ShutdownPage->seTimeOut->setValue(300);
    pages->ShutdownPage->cbShowDialog->setChecked(true);
    pages->MachinesPage->tlNetwork->CheckNodes(Targets(), true);
    finished = true;
    wizard->Finish();
  });
  poll.start(5);
  const bool accepted = EditTask(event, false);
  poll.stop();
  event->Delete();
  ASSERT_TRUE(accepted);
  TcxSchedulerEvent* task = nullptr;
  for (int i = 0; i < manager->GetStorageController()->GetEventCount(); ++i)
    task = manager->GetStorageController()->GetEvent(i);
  ASSERT_NE(task, nullptr);

  for (const auto& [machine, sessions] : kSessions)
    ASSERT_TRUE(WaitUntil([&] { return HelpersWhere(Root(machine), ShowsCountdown) == sessions.size(); }, 180000))
        << machine << ": " << Describe(HelperStates(Root(machine)));

  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* frame = new TShutdownSchedulerFrame(&window, manager);
  frame->Create();
  layout->addWidget(frame);
  window.resize(1200, 700);
  window.show();
  frame->SelectTask(task);
  ASSERT_EQ(frame->Scheduler()->SelectedEventCount(), 1);
  frame->Action(QStringLiteral("Abort"))->trigger();
  for (const auto& [machine, sessions] : kSessions)
    EXPECT_TRUE(WaitUntil([&] { return HelpersWhere(Root(machine), ShowsCountdown) == 0; }, 60000)) << machine;
  ASSERT_TRUE(WaitUntil([&] { return !OperationsRunning(); }, 60000));
  for (const auto& [machine, sessions] : kSessions)
    EXPECT_TRUE(PowerCallUsers(Root(machine), "ExitWindowsEx").empty()) << machine;
}
