// The schedule manager of the client's application object on ADMIN against
// the real Tarnhub.exe as its service: the copy is loaded when the data
// database opens, a new task reaches the server's table before the copy,
// and the copy follows the server's reminder and a reconnection.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <optional>
#include <set>

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QDropEvent>
#include <QMimeData>
#include <QVBoxLayout>
#include <QRadioButton>
#include <QTimer>

#include "BaseScheduler_Frame.h"
#include "ClientCoreTestSupport.h"
#include "EditTask_Unit.h"
#include "StringUtils_Unit.h"
#include "ShutdownScheduler_Frame.h"
#include "TAddMachinesToQueueWizardController_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TServerDataSources_Unit.h"
#include "TWizAddMachinesToQueue_Frame.h"
#include "widgets/Grid.h"
#include "widgets/VirtualTreeList.h"
#include "FakeClientProcess.h"
#include "MachineQueueRunnables_Unit.h"
#include "TShowAddToQueueWizardRunnable_Unit.h"
#include "WizardDriving.h"
#include "TApplicationRegistry_Unit.h"
#include "TBaseSelectModelNetEntriesVisualizator_Frame.h"
#include "TClientNetworkManager_Unit.h"
#include "TEventShutdownWizardController_Unit.h"
#include "TServerModelNodes_Unit.h"
#include "TWizEventSelectMachines_Frame.h"
#include "TWizEventInfo_Frame.h"
#include "Wizard_Form.h"
#include "widgets/SchedulerRecurrenceSelection.h"
#include "MessageBoxAnswers.h"
#include "MessageBox_Form.h"
#include "ServerProcess.h"
#include "SqliteFile.h"
#include "TClientScheduleManager_Unit.h"
#include "TClientDatabaseManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TThreadsManager_Unit.h"
#include "db/DBEngine.h"

using namespace clienttest;
namespace fs = std::filesystem;

namespace {

// Path of the data database below a machine's C drive. ServerRows joins it under ADMIN's root, so
// every check reads the same file the server writes.
const std::string kDefaultData = "ProgramData/Quorlin/Dusklane/v5/Data/Default/DBInfo.db";

// Each test gets a fresh client process, a started ADMIN, an initialised application with its
// system database open, and a connected controller. manager and controller point into that
// application and are valid only until TearDown frees it.
class ScheduleRoads : public ::testing::Test {
 protected:
  // The steps run in this order and each ASSERT ends SetUp at its failure, which makes googletest
  // skip the test body. The members set by later steps then stay null.
  void SetUp() override {
    StartClientProcess();
    RegisterClientScheduleManager();
    // The OnAdmin is built in place inside an optional so that TearDown can destroy it at a chosen
    // moment, after the application.
    admin.emplace();
    ASSERT_TRUE(admin->Control("start"));
    app = CreateApplication<TDusklaneApplication>();
    ASSERT_TRUE(app->Initialize());
    ASSERT_TRUE(app->OpenSystemDatabase());
    ASSERT_TRUE(ConnectController(*app->Controller));
    // The schedule manager exists only once the application is connected. Its storage controller
    // is kept for the copy's event counts and look-ups.
    manager = ClientScheduleManager();
    ASSERT_NE(manager, nullptr);
    controller = manager->GetStorageController();
  }
  // app is null when SetUp stopped before CreateApplication, so it is freed only if it was made.
  // The application goes before the ADMIN environment it talks to.
  void TearDown() override {
    if (app) FreeApplication();
    admin.reset();
  }
  // "Daily lock": a Lock Workstation task every day from day 50000 at 6:00,
  // made on the server; null when it refused.
  TcxSchedulerEvent* CreateDailyLock() {
    // The control event is only an edit buffer. ModifyTask fills the out parameter with the copy's
    // own event, and the buffer is deleted on both outcomes, so it never outlives the call.
    TcxSchedulerEvent* edited = manager->CreateControlEvent();
    edited->SetCaption(QStringLiteral("Daily lock"));
    // 50000.25 is day 50000 plus a quarter of a day, which is 6:00.
    edited->SetStart(50000.25);
    edited->SetFinish(50000.25);
    edited->SetEventType(EventTypePattern);
    // With Count=-1 and an empty Finish, the daily series has no end. A window of days 50000 to
    // 50010 later holds ten occurrences.
    edited->SetRecurrenceInfoData("V=1;Kind=Daily;Periodicity=1;DayType=0;Index=1;Days=;Count=-1;Finish=;Dismiss=");
    edited->SetCustomFieldValue(QStringLiteral("ActionType"), 9);
    TcxSchedulerEvent* pattern = nullptr;
    // A null first argument makes ModifyTask create a new task rather than edit one.
    const bool made = manager->ModifyTask(pattern, edited, false);
    edited->Delete();
    return made ? pattern : nullptr;
  }
  // The SQLite file is opened on every call. Each call therefore sees what the server has written
  // by then, which lets WaitUntil poll with it.
  std::vector<std::vector<std::string>> ServerRows(const std::string& SQL) {
    test::SqliteFile file(admin->net.Root("ADMIN") / "drives" / "C" / kDefaultData);
    return file.Rows(SQL);
  }

  // ADMIN's test environment, alive from SetUp until TearDown resets it.
  std::optional<OnAdmin> admin;
  TDusklaneApplication* app = nullptr;
  TClientScheduleManager* manager = nullptr;
  TBaseScheduleStorageController* controller = nullptr;
};

TEST_F(ScheduleRoads, ANewTaskReachesTheServerFirstAndComesBackAfterAReconnect) {
  // The copy loads asynchronously after the connection, so the test polls for slsLoaded. ADMIN was
  // started fresh, so the copy begins with no events.
  ASSERT_TRUE(WaitUntil([&] { return manager->GetLoadState() == slsLoaded; }));
  EXPECT_EQ(controller->GetEventCount(), 0);

  // A buffer with no source event stands for a new task. Its caption, start and custom fields are
  // what the server row must repeat.
  TcxSchedulerEvent* edited = manager->CreateControlEvent();
  edited->SetCaption(QStringLiteral("Reboot (1)"));
  edited->SetStart(50000.5);  // years ahead: it never runs here
  edited->SetFinish(50000.5);
  edited->SetCustomFieldValue(QStringLiteral("ActionType"), 1);
  // A fixed session string lets the row check below compare it character for character.
  edited->SetCustomFieldValue(QStringLiteral("SessionID"), QStringLiteral("{8C1D6A52-4A0E-4F3B-9C55-0D2B7F1E6A01}"));
  TcxSchedulerEvent* local = nullptr;
  // ModifyTask must send the task to the server and give back the copy's event. A positive server
  // id on that event shows the server assigned one.
  ASSERT_TRUE(manager->ModifyTask(local, edited, false));
  edited->Delete();
  ASSERT_NE(local, nullptr);
  const int id = TaskServerID(local);
  ASSERT_GT(id, 0);
  // Only the row with the assigned ServerID is read. A simple task is stored with EventType 0.
  EXPECT_EQ(ServerRows("SELECT Caption, ActionType, SessionID, EventType FROM scheduled_events WHERE ServerID=" +
                       std::to_string(id)),
            (std::vector<std::vector<std::string>>{
                {"Reboot (1)", "1", "{8C1D6A52-4A0E-4F3B-9C55-0D2B7F1E6A01}", "0"}}));
  // A new task waits switched off until its machines are queued; the
  // server tells the switch to every client, and the copy follows.
  EXPECT_FALSE(local->GetReminder());
  // The server's schedule manager is reached through the application's server interface. Its calls
  // return HRESULTs, so S_OK is asserted.
  ComPtr<ISrvScheduleManager> schedule;
  ASSERT_EQ(app->GetServerInterface()->GetScheduleManager(&schedule), S_OK);
  // Switching the reminder on at the server, not in the copy, checks that the server's notice
  // reaches this client. The copy changes later, hence the wait.
  ASSERT_EQ(schedule->SetEventReminderState(id, 1), S_OK);
  EXPECT_TRUE(WaitUntil([&] { return local->GetReminder(); }));

  // An edit goes through the server too.
  edited = manager->CreateControlEvent(local);
  // The buffer was built from local, so only the caption differs. Passing local makes this an edit
  // of the existing task, not a new one.
  edited->SetCaption(QStringLiteral("Nightly reboot"));
  ASSERT_TRUE(manager->ModifyTask(local, edited, false));
  edited->Delete();
  // The edit is visible in the server's table as soon as ModifyTask returns, with no wait.
  EXPECT_EQ(ServerRows("SELECT Caption FROM scheduled_events WHERE ServerID=" + std::to_string(id)),
            (std::vector<std::vector<std::string>>{{"Nightly reboot"}}));

  // Closing the connection empties the copy; the next one loads the server's.
  app->Controller->Disconnect();
  // Disconnect empties the copy and resets the load state before it returns. These two checks
  // therefore need no wait.
  EXPECT_EQ(controller->GetEventCount(), 0);
  EXPECT_EQ(manager->GetLoadState(), slsIdle);
  // Reconnecting reloads the whole copy from the server. One event, with the edited caption, the
  // action type and the reminder switched on, shows the server kept all three.
  ASSERT_TRUE(ConnectController(*app->Controller));
  ASSERT_TRUE(WaitUntil([&] { return manager->GetLoadState() == slsLoaded; }));
  ASSERT_EQ(controller->GetEventCount(), 1);
  // FindEventByServerID looks the task up by the id the server gave it, since the copy's event
  // objects are new after the reload.
  TcxSchedulerEvent* loaded = controller->FindEventByServerID(id);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetCaption(), QStringLiteral("Nightly reboot"));
  EXPECT_EQ(loaded->GetCustomFieldValue(QStringLiteral("ActionType")).toInt(), 1);
  EXPECT_TRUE(loaded->GetReminder());
}

TEST_F(ScheduleRoads, DeletingTheSeriesFromTwoOccurrencesRemovesTheTaskOnTheServerAndItsCachedRuns) {
  // Every test here first waits for the initial load, because tasks can be made only into a loaded
  // copy.
  ASSERT_TRUE(WaitUntil([&] { return manager->GetLoadState() == slsLoaded; }));
  TcxSchedulerEvent* pattern = CreateDailyLock();
  ASSERT_NE(pattern, nullptr);
  const int id = TaskServerID(pattern);
  // A run of the task and one of another task in the client's cache.
  db::TDBDatabase& cache = TThreadsManager::Instance()->GetDatabase(true);
  // Two cached runs are inserted, binding :T to both ServerID and ServerTaskID. One uses the
  // task's id and one uses id + 1000, which no task of this test has. The second row must survive
  // the deletion.
  for (int task : {id, id + 1000})
    cache.ExecSQL(QStringLiteral("INSERT INTO task_execution_results_cache (ServerID, ServerTaskID, StartDate, "
                                 "OperationType, Status, MachinesCount) VALUES (:T, :T, '2026-12-13T10:00:00.000', "
                                 "9, 1, 1)"),
                  {{QStringLiteral("T"), task}});

  // The list computes the occurrences of days 50000 to 50003. At least two are needed because the
  // first two are selected together below.
  TSchedulerEventList list;
  controller->GetStorage()->GetEvents(list, 50000, 50003);
  ASSERT_GE(list.GetCount(), 2);
  // The hook replaces the delete-recurrence question and counts how often it is asked. It always
  // answers with the whole series.
  int asked = 0;
  manager->OnAskDeleteRecurrence = [&](TcxSchedulerEvent*) {
    ++asked;
    return draSeries;
  };
  // Two occurrences of one series are deleted together. The question is asked once, and its answer
  // removes the series itself.
  manager->DeleteSelectedTasks({list.GetEvent(0), list.GetEvent(1)});
  EXPECT_EQ(asked, 1);
  // With the series gone, no event is left in the copy, and the server has no row with its id.
  EXPECT_EQ(controller->GetEventCount(), 0);
  EXPECT_EQ(ServerRows("SELECT COUNT(*) FROM scheduled_events WHERE ServerID=" + std::to_string(id)),
            (std::vector<std::vector<std::string>>{{"0"}}));
  // Counts the client's cached runs for one task id. It is re-evaluated on each poll.
  const auto cachedRuns = [&](int task) {
    return cache.SelectValue(QStringLiteral("SELECT COUNT(*) FROM task_execution_results_cache WHERE ServerTaskID=:T"),
                             {{QStringLiteral("T"), task}})
        .toInt();
  };
  // The cached runs are removed after the deletion returns, so the test waits. The run of the
  // other task id must remain untouched.
  EXPECT_TRUE(WaitUntil([&] { return cachedRuns(id) == 0; }));
  EXPECT_EQ(cachedRuns(id + 1000), 1);
}

// Start, caption and type of every event of the copy in the ten days from
// Day, in the list's order.
std::vector<std::string> Days(TBaseScheduleStorageController* Controller, double Day) {
  // GetEvents fills the list with the events of the ten days from Day, computed occurrences
  // included. Each line holds the start as std::to_string prints a double (six decimals), the
  // caption and the type. A moved start or a changed type therefore changes the string.
  TSchedulerEventList list;
  Controller->GetStorage()->GetEvents(list, Day, Day + 10);
  std::vector<std::string> result;
  for (int i = 0; i < list.GetCount(); ++i) {
    TcxSchedulerEvent* event = list.GetEvent(i);
    result.push_back(std::to_string(event->GetStart()) + " " + event->GetCaption().toStdString() + " " +
                     std::to_string(event->GetEventType()));
  }
  return result;
}

// The test makes three exceptions to one series in three ways, then checks they return from a
// reload tied to the same series.
TEST_F(ScheduleRoads, ExceptionsMadeHereComeBackLinkedToTheirSeries) {
  ASSERT_TRUE(WaitUntil([&] { return manager->GetLoadState() == slsLoaded; }));
  TcxSchedulerEvent* pattern = CreateDailyLock();
  ASSERT_NE(pattern, nullptr);
  const int patternID = TaskServerID(pattern);

  // From here on, every delete question is answered for the single occurrence.
  manager->OnAskDeleteRecurrence = [](TcxSchedulerEvent*) { return draOccurrence; };
  {
    // Each block has a list of its own, because computed occurrences belong to the list that holds
    // them. Ten occurrences show the open-ended daily series. The second one is deleted.
    TSchedulerEventList list;
    controller->GetStorage()->GetEvents(list, 50000, 50010);
    ASSERT_EQ(list.GetCount(), 10);
    manager->DeleteSelectedTasks({list.GetEvent(1)});
  }
  {
    // The list is refilled after the deletion. Its third event is moved to 18:00 (0.75 of a day)
    // of day 50003.
    TSchedulerEventList list;
    controller->GetStorage()->GetEvents(list, 50000, 50010);
    manager->MoveSelectedTasks({{list.GetEvent(2), 50003.75}});
  }
  // A changed occurrence made in an editor: a new task whose parent is the series.
  TcxSchedulerEvent* changed = nullptr;
  {
    // Only one event falls between day 50005 and day 50006: that day's occurrence.
    TSchedulerEventList list;
    controller->GetStorage()->GetEvents(list, 50005, 50006);
    ASSERT_EQ(list.GetCount(), 1);
    // The buffer starts from the occurrence. It is then made a custom event with no rule of its
    // own, tied to the series by pattern and by the occurrence's recurrence index, so the server
    // stores it as a changed occurrence.
    TcxSchedulerEvent* edited = manager->CreateControlEvent(list.GetEvent(0));
    edited->SetEventType(EventTypeCustom);
    edited->SetRecurrenceInfo(std::nullopt);
    edited->SetPattern(pattern);
    edited->SetRecurrenceIndex(list.GetEvent(0)->GetRecurrenceIndex());
    edited->SetCaption(QStringLiteral("Late lock"));
    ASSERT_TRUE(manager->ModifyTask(changed, edited, false));
    edited->Delete();
  }
  // The rows are ordered by ServerID. The series comes first with no parent. It is followed by a
  // type 3 row for the deleted occurrence, as the deletion test at the end also reads, and two
  // type 4 rows for the move and the edit. All three point to the series' ServerID.
  EXPECT_EQ(ServerRows("SELECT e.EventType, p.ServerID FROM scheduled_events e LEFT JOIN scheduled_events p ON "
                       "p.ID = e.ParentID ORDER BY e.ServerID"),
            (std::vector<std::vector<std::string>>{{"1", "NULL"},
                                                   {"3", std::to_string(patternID)},
                                                   {"4", std::to_string(patternID)},
                                                   {"4", std::to_string(patternID)}}));
  // Nine events: the ten days less the deleted occurrence. The moved and the edited ones appear
  // through their own records.
  const std::vector<std::string> before = Days(controller, 50000);
  ASSERT_EQ(before.size(), 9u);

  // The reconnect rebuilds the copy from the server alone. Anything kept only on the client's side
  // would be lost here.
  app->Controller->Disconnect();
  ASSERT_TRUE(ConnectController(*app->Controller));
  ASSERT_TRUE(WaitUntil([&] { return manager->GetLoadState() == slsLoaded; }));
  // Four events: the series and its three exceptions. Each exception's pattern must be the
  // reloaded series, whichever order the controller lists them in.
  ASSERT_EQ(controller->GetEventCount(), 4);
  TcxSchedulerEvent* loaded = controller->FindEventByServerID(patternID);
  for (int i = 0; i < controller->GetEventCount(); ++i) {
    if (controller->GetEvent(i) != loaded) {
      EXPECT_EQ(controller->GetEvent(i)->GetPattern(), loaded) << i;
    }
  }
  // The same strings as before the reload mean the same starts, captions and types, including the
  // deleted day's absence.
  EXPECT_EQ(Days(controller, 50000), before);
}

using test::ServerProcess;

// The test interrupts the server while an edit waits for it and expects one failure, one box and
// one log entry.
TEST_F(ScheduleRoads, AnEditWhileTheServerIsGoneLeavesTheTaskAndLogsTheLostConnectionOnce) {
  ASSERT_TRUE(WaitUntil([&] { return manager->GetLoadState() == slsLoaded; }));
  // The task is made while the server still answers, so that only the later rename meets the lost
  // connection.
  TcxSchedulerEvent* edited = manager->CreateControlEvent();
  edited->SetCaption(QStringLiteral("Weekly log off"));
  edited->SetStart(50000.5);
  edited->SetFinish(50000.5);
  edited->SetCustomFieldValue(QStringLiteral("ActionType"), 2);
  TcxSchedulerEvent* local = nullptr;
  ASSERT_TRUE(manager->ModifyTask(local, edited, false));
  edited->Delete();

  // The server stops answering and ends while the edit waits for it: the
  // edit's call fails as a lost connection. (A server known to have ended
  // is not called at all: the bus tells the client at once.)
  const pid_t server = ServerProcess(admin->net.Root("ADMIN"));
  // The server's process id is looked up in ADMIN's environment. Without it, neither signal could
  // be sent.
  ASSERT_GT(server, 0);
  // SIGSTOP freezes the server without ending it. The coming call gets no answer, and nothing yet
  // reports the server as gone.
  ASSERT_EQ(::kill(server, SIGSTOP), 0);
  // Events run first while the edit waits for its first answer.
  QTimer::singleShot(100, [server] { ::kill(server, SIGKILL); });

  // While this object lives, each message box shown is answered "No" and recorded in Boxes, which
  // the check below reads.
  TBoxAnswers boxes{QStringLiteral("No")};
  edited = manager->CreateControlEvent(local);
  edited->SetCaption(QStringLiteral("Renamed"));
  // The id is read before the call, because the failure clears local, as checked below.
  const int id = TaskServerID(local);
  // ModifyTask returns false when the connection is lost during its call.
  EXPECT_FALSE(manager->ModifyTask(local, edited, false));
  edited->Delete();
  // kill with signal 0 only tests whether the process exists. A non-zero result means the SIGKILL
  // sent from the timer has taken effect.
  ASSERT_TRUE(WaitUntil([&] { return ::kill(server, 0) != 0; }));
  // The lost connection closes the data database, which empties the copy
  // and lets go of the task; the rename reached neither side.
  EXPECT_EQ(local, nullptr);
  // The failed rename must not show in the copy under any event.
  for (int i = 0; i < controller->GetEventCount(); ++i)
    EXPECT_NE(controller->GetEvent(i)->GetCaption(), QStringLiteral("Renamed"));
  // The server's row keeps the caption it had before the interrupted edit.
  EXPECT_EQ(ServerRows("SELECT Caption FROM scheduled_events WHERE ServerID=" + std::to_string(id)),
            (std::vector<std::vector<std::string>>{{"Weekly log off"}}));
  // The lost connection is reported in a box. It comes asynchronously, so the test waits for it,
  // and TBoxAnswers answers it "No".
  EXPECT_TRUE(WaitUntil([&] { return !boxes.Boxes.empty(); }));
  // The client's system database holds the application log. Exactly one entry naming Task
  // Modification proves the lost connection was logged once, not once per failing step.
  std::vector<std::string> errors;
  for (const QSqlRecord& row : ClientDatabaseManager()->GetSystemDatabase()->Database().Select(
           QStringLiteral("SELECT operation, message FROM application_log WHERE message LIKE '%Task Modification%'")))
    errors.push_back(row.value(0).toString().toStdString() + ": " + row.value(1).toString().toStdString());
  ASSERT_EQ(errors.size(), 1u);
  // rfind with position 0 is a starts-with test. Only the beginning of the message is fixed, and
  // the full text is printed on failure.
  EXPECT_EQ(errors[0].rfind("Connection Lost: The connection to the Dusklane server was interrupted while performing "
                            "'Task Modification'.",
                            0),
            0u)
      << errors[0];
}

TEST_F(ScheduleRoads, APassedStartIsRunOnlyWhenTheAdministratorSaysYes) {
  // The sink is called directly, as the server would call it when a task's start has passed.
  TScheduleEventsSink* sink = manager->GetScheduleSink();
  ASSERT_NE(sink, nullptr);
  // The name is shown as it is, markup and all.
  const QString name = QStringLiteral("<b>Night</b> & day");
  // The call below blocks in a modal box. A 5 ms timer runs inside that modal loop and reads the
  // messageDefault property of the first visible message box, only while nothing has been read
  // yet.
  QString defaultButton;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isVisible() && window->property("messageBox").toBool() && defaultButton.isEmpty())
        defaultButton = window->property("messageDefault").toString();
  });
  poll.start(5);
  // No comes first, then Yes. allowed starts at -1, so an output the call never sets fails both
  // checks.
  for (const char* answer : {"No", "Yes"}) {
    TBoxAnswers boxes{QString::fromLatin1(answer)};
    LONG allowed = -1;
    ASSERT_EQ(sink->AskUserPermissionsToRun(name, &allowed), S_OK);
    EXPECT_EQ(allowed, QLatin1String(answer) == QLatin1String("Yes") ? 1 : 0) << answer;
    // Each call shows exactly one box, with the title, icon and text checked here.
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Title, QStringLiteral("Confirm Execution"));
    EXPECT_EQ(boxes.Boxes[0].Icon, QStringLiteral("SCHEDULER_RunNow_32"));
    EXPECT_EQ(boxes.Boxes[0].Text,
              QStringLiteral("The start time you have specified for '<b>Night</b> & day' is in the past. This fact "
                             "leads to the immediate task execution that might be unexpected.\n\r\n\rAre you sure "
                             "you want to run the task now?"));
  }
  // The default is read from the first box only, because of the isEmpty guard, and it must be No.
  EXPECT_EQ(defaultButton, QStringLiteral("No"));
}

// The network browser's machine link named Name; null when there is none.
TBaseServerModelNode* BrowserMachine(const QString& Name) {
  // A linear scan over the network browser's nodes. Each node is cast to a link node, and the
  // first one whose Name matches is returned.
  TAbstractServerNetworkModelSink* sink = TClientNetworkManager::Instance()->NetworkBrowserSink();
  for (int i = 0; i < sink->GetNodeCount(); ++i) {
    auto* link = static_cast<TServerLinkModelNode*>(sink->GetNode(i));
    if (link->Name == Name) return link;
  }
  return nullptr;
}

// The wizard of a new task: the named machines checked, then Finish.
class TaskWizardRoads : public ScheduleRoads {
 protected:
  // The fake client is ended before the base TearDown, so it leaves while ADMIN is still running.
  void TearDown() override {
    fake.reset();
    ScheduleRoads::TearDown();
  }
  // WORKGROUP with PC11, PC12 and PC13, added by a fake client.
  void AddWorkgroup() {
    // The fake client writes its output to fake.out in the test network's folder. Output() returns
    // that text for the failure messages.
    fake = std::make_unique<fakeclient::TFakeClientProcess>(FAKE_CLIENT, admin->net.folder() / "fake.out");
    ASSERT_TRUE(fake->Started());
    // One script line connects and calls the operations manager's add command for WORKGROUP. It
    // passes a hex count of three followed by the three machine names in wide-character hex.
    fake->Send("connect\ncall GetOperationsManager CMD_AddMachines s:WORKGROUP ay:" + fakeclient::HexInt(3) +
               fakeclient::HexWide("PC11") + fakeclient::HexWide("PC12") + fakeclient::HexWide("PC13") + "\n");
    // The server has answered once this reply appears in the fake client's output.
    ASSERT_TRUE(fake->WaitFor("reply CMD_AddMachines")) << fake->Output();
    // The network browser learns of the machines asynchronously. The wizards below can check them
    // only once all three are found there.
    ASSERT_TRUE(WaitUntil([&] {
      return BrowserMachine(QStringLiteral("PC11")) && BrowserMachine(QStringLiteral("PC12")) &&
             BrowserMachine(QStringLiteral("PC13"));
    }));
  }
  // Makes a task through EditTask's wizard. EditTask blocks while the wizard is modal, so a 5 ms
  // timer running in its loop checks the named machines and presses Finish once; an empty list
  // checks none. The buffer is deleted before the asserts, so it is freed on every outcome.
  void CreateInWizard(double Start, int ActionType, const QStringList& Machines) {
    TcxSchedulerEvent* event = manager->CreateControlEvent();
    event->SetStart(Start);
    event->SetFinish(Start);
    event->SetCustomFieldValue(QStringLiteral("ActionType"), ActionType);
    bool finished = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      // activeModalWidget can be another window or none. qobject_cast then gives null, and the
      // tick does nothing.
      auto* wizard = qobject_cast<TWizardForm*>(QApplication::activeModalWidget());
      if (!wizard || !wizard->isVisible() || finished) return;
      // The cast relies on the new-task wizard being driven by TEventShutdownWizardController,
      // whose MachinesPage holds the network tree.
      auto* pages = static_cast<TEventShutdownWizardController*>(wizard->Controller());
      QList<TBaseServerModelNode*> nodes;
      for (const QString& name : Machines) nodes.append(BrowserMachine(name));
      pages->MachinesPage->tlNetwork->CheckNodes(nodes, true);
      finished = true;
      wizard->Finish();
    });
    poll.start(5);
    // EditTask's result says whether the wizard was accepted. The timer is stopped first, so it
    // cannot act on a later modal window.
    const bool accepted = EditTask(event, false);
    poll.stop();
    event->Delete();
    ASSERT_TRUE(accepted);
    ASSERT_TRUE(finished);
  }
  // Reads a different file from ServerRows: Data/DBInfo.db instead of Data/Default/DBInfo.db. The
  // server's application log is read from it below.
  std::vector<std::vector<std::string>> ServerLog(const std::string& SQL) {
    test::SqliteFile file(admin->net.Root("ADMIN") / "drives" / "C" / "ProgramData/Quorlin/Dusklane/v5/Data/DBInfo.db");
    return file.Rows(SQL);
  }

  std::unique_ptr<fakeclient::TFakeClientProcess> fake;
};

// New Reboot tasks from the wizard, unnamed, with two machines checked and
// with none: each reaches the server with its default name and a session,
// its machines are in its queue by the time the copy sees it switched on,
// and the name counter follows.
TEST_F(TaskWizardRoads, ANewTaskFromTheWizardIsCreatedQueuedAndSwitchedOn) {
  // Each test of this fixture waits for the copy's load before adding the workgroup through the
  // fake client.
  ASSERT_TRUE(WaitUntil([&] { return manager->GetLoadState() == slsLoaded; }));
  ASSERT_NO_FATAL_FAILURE(AddWorkgroup());
  // The entry ids of PC11 and PC12 are the values expected in the task's queue table.
  const QList<int> machines{static_cast<TServerLinkModelNode*>(BrowserMachine(QStringLiteral("PC11")))->EntryID,
                            static_cast<TServerLinkModelNode*>(BrowserMachine(QStringLiteral("PC12")))->EntryID};

  // The first case checks two machines and the second none. The captions are the default names,
  // numbered by the counter that is read at the end.
  struct {
    bool withMachines;
    const char* caption;
  } cases[] = {{true, "Reboot (1)"}, {false, "Reboot (2)"}};
  for (const auto& c : cases) {
    // Start 50000.5 is noon of day 50000, with action type 1.
    ASSERT_NO_FATAL_FAILURE(CreateInWizard(50000.5, 1,
                                           c.withMachines ? QStringList{QStringLiteral("PC11"), QStringLiteral("PC12")}
                                                          : QStringList()));

    // The wizard names the task itself, so the copy's event is found by caption, with the last
    // match winning.
    TcxSchedulerEvent* local = nullptr;
    for (int i = 0; i < controller->GetEventCount(); ++i)
      if (controller->GetEvent(i)->GetCaption() == QLatin1String(c.caption)) local = controller->GetEvent(i);
    ASSERT_NE(local, nullptr) << c.caption;
    const std::string id = std::to_string(TaskServerID(local));
    const auto rows = ServerRows("SELECT Caption, ActionType, SessionID FROM scheduled_events WHERE ServerID=" + id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], c.caption);
    EXPECT_EQ(rows[0][1], "1");
    // 38 characters with braces at both ends is the braced text form of a GUID: 32 hex digits, 4
    // hyphens and 2 braces.
    EXPECT_EQ(rows[0][2].size(), 38u);
    EXPECT_EQ(rows[0][2].front(), '{');
    EXPECT_EQ(rows[0][2].back(), '}');
    // When the copy sees the task switched on, the server's queue holds its
    // machines.
    const std::string queued =
        "SELECT l.network_entry_id FROM network_entry_links l WHERE l.link_view=" + std::to_string(100 + TaskServerID(local)) +
        " ORDER BY l.network_entry_id";
    // The queue is read at the first poll that sees the reminder on, and WaitUntil stops there.
    // The check thus proves the machines were queued before the switch reached the copy.
    std::vector<std::vector<std::string>> atSwitch;
    ASSERT_TRUE(WaitUntil([&] {
      if (!local->GetReminder()) return false;
      atSwitch = ServerRows(queued);
      return true;
    }));
    // The expected rows are built in the order of machines. With no machines checked the queue
    // must be empty.
    std::vector<std::vector<std::string>> expected;
    if (c.withMachines)
      for (int machine : machines) expected.push_back({std::to_string(machine)});
    EXPECT_EQ(atSwitch, expected) << c.caption;
  }
  // Two default-named Reboot tasks leave the sequence counter in the settings at 2. rrrRead shows
  // the value was actually present.
  std::int32_t counter = 0;
  ASSERT_EQ(app->Settings->ReadInteger(TaskSequencesKey, QStringLiteral("Reboot"), counter), rrrRead);
  EXPECT_EQ(counter, 2);
}

// A new task whose start has just passed runs only when the administrator
// says so: the server asks through the console's box, and the answer decides.
TEST_F(TaskWizardRoads, ATaskCreatedInThePastAsksBeforeItRuns) {
  ASSERT_TRUE(WaitUntil([&] { return manager->GetLoadState() == slsLoaded; }));
  ASSERT_NO_FATAL_FAILURE(AddWorkgroup());
  for (const char* answer : {"No", "Yes"}) {
    // The No case makes the first task and Yes the second, so their default names carry (1) and
    // (2).
    const QString name = QStringLiteral("Lock Workstation (%1)").arg(QLatin1String(answer) == QLatin1String("No") ? 1 : 2);
    // A fresh TBoxAnswers per pass answers that pass's box with its own answer.
    TBoxAnswers boxes{QString::fromLatin1(answer)};
    // One minute ago is 1/1440 of a day before SchedulerNow, so the start has just passed when the
    // server sees the task.
    const double minuteAgo = SchedulerNow() - 1.0 / 1440;
    ASSERT_NO_FATAL_FAILURE(CreateInWizard(minuteAgo, 9, {QStringLiteral("PC11")}));
    // The server asks after the task is created, so the box arrives asynchronously.
    ASSERT_TRUE(WaitUntil([&] { return !boxes.Boxes.empty(); })) << answer;
    EXPECT_EQ(boxes.Boxes[0].Title, QStringLiteral("Confirm Execution"));
    EXPECT_EQ(boxes.Boxes[0].Icon, QStringLiteral("SCHEDULER_RunNow_32"));
    EXPECT_EQ(boxes.Boxes[0].Text, TScheduleEventsSink::RunPassedTaskQuestion(name));
    TcxSchedulerEvent* local = nullptr;
    for (int i = 0; i < controller->GetEventCount(); ++i)
      if (controller->GetEvent(i)->GetCaption() == name) local = controller->GetEvent(i);
    ASSERT_NE(local, nullptr) << name.toStdString();
    const std::string id = std::to_string(TaskServerID(local));
    // Runs are counted in the server's data database by TaskID. A skip is counted in the server's
    // log file, by the task's name as the operation.
    const std::string runs = "SELECT COUNT(*) FROM task_execution_results WHERE TaskID=" + id;
    const std::string skipped = "SELECT COUNT(*) FROM application_log WHERE operation='" + name.toStdString() +
                                "' AND message='The task execution was skipped by the user.'";
    // Yes must lead to exactly one run and no skip entry. No must lead to one skip entry and no
    // run.
    if (QLatin1String(answer) == QLatin1String("Yes")) {
      EXPECT_TRUE(WaitUntil([&] { return ServerRows(runs) == std::vector<std::vector<std::string>>{{"1"}}; }));
      EXPECT_EQ(ServerLog(skipped), (std::vector<std::vector<std::string>>{{"0"}}));
    } else {
      EXPECT_TRUE(WaitUntil([&] { return ServerLog(skipped) == std::vector<std::vector<std::string>>{{"1"}}; }));
      EXPECT_EQ(ServerRows(runs), (std::vector<std::vector<std::string>>{{"0"}}));
    }
    // Each task raises exactly one box.
    EXPECT_EQ(boxes.Boxes.size(), 1u);
  }
}

// Opens Event in the task wizard through the occurrence question (answered
// with Choice) and renames it to Name.
void RenameInWizard(TcxSchedulerEvent* Event, TRecurrenceSelectionAnswer Choice, const QString& Name) {
  // A small state machine on a 5 ms timer. Step 0 answers the occurrence question with Choice.
  // Step 1 waits for the wizard to have a current page, then sets the name and finishes. Step 2
  // means done, which the end checks.
  int step = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    // The step guards keep a question or wizard that is still visible on the next tick from being
    // handled twice.
    if (auto* question = qobject_cast<TSchedulerRecurrenceSelectionDialog*>(modal); question && step == 0) {
      (Choice == TRecurrenceSelectionAnswer::Series ? question->SeriesButton() : question->OccurrenceButton())
          ->setChecked(true);
      question->accept();
      step = 1;
    } else if (auto* wizard = qobject_cast<TWizardForm*>(modal); wizard && step == 1 && wizard->CurrentPage) {
      // The name is typed into the info page's edit, the same field a user would change.
      static_cast<TEventShutdownWizardController*>(wizard->Controller())->InfoPage->edName->setText(Name);
      step = 2;
      wizard->Finish();
    }
  });
  poll.start(5);
  // EditTask returns only after both modal windows have closed, so step must then be 2.
  const bool accepted = EditTask(Event, false);
  poll.stop();
  EXPECT_TRUE(accepted);
  EXPECT_EQ(step, 2);
}

// An occurrence edited alone gets a record of its own on the server, a
// changed occurrence of its series, and is edited by its own id afterwards;
// edited as the series, the recurring task changes.
TEST_F(ScheduleRoads, OccurrencesAreEditedAloneOrAsTheirSeries) {
  // The series is built with a default-constructed recurrence rule and action type 9.
  ASSERT_TRUE(WaitUntil([&] { return manager->GetLoadState() == slsLoaded; }));
  TcxSchedulerEvent* edited = manager->CreateControlEvent();
  edited->SetCaption(QStringLiteral("Daily lock"));
  edited->SetStart(50000.25);
  edited->SetFinish(50000.25);
  edited->SetEventType(EventTypePattern);
  edited->SetRecurrenceInfo(TSchedulerRecurrenceInfo{});
  edited->SetCustomFieldValue(QStringLiteral("ActionType"), 9);
  TcxSchedulerEvent* pattern = nullptr;
  ASSERT_TRUE(manager->ModifyTask(pattern, edited, false));
  edited->Delete();
  const std::string patternID = std::to_string(TaskServerID(pattern));
  // The computed occurrences belong to the list.
  TSchedulerEventList list;
  // Each call refills the one shared list, so a returned occurrence is valid only until the next
  // call. Null is returned unless the day holds exactly one event.
  const auto occurrence = [&](int Day) {
    controller->GetStorage()->GetEvents(list, 50000 + Day, 50001 + Day);
    return list.GetCount() == 1 ? list.GetEvent(0) : nullptr;
  };
  // Lists every server row with its type, caption and parent's ServerID, in ServerID order.
  const std::string rows =
      "SELECT e.EventType, e.Caption, p.ServerID FROM scheduled_events e LEFT JOIN scheduled_events p ON "
      "p.ID = e.ParentID ORDER BY e.ServerID";

  // Renaming day 2's occurrence alone adds a type 4 row named Late lock whose parent is the
  // series. The series row keeps its caption.
  RenameInWizard(occurrence(2), TRecurrenceSelectionAnswer::Occurrence, QStringLiteral("Late lock"));
  EXPECT_EQ(ServerRows(rows), (std::vector<std::vector<std::string>>{{"1", "Daily lock", "NULL"},
                                                                     {"4", "Late lock", patternID}}));
  // Day 2 now shows the changed occurrence's own custom event, no longer a computed occurrence.
  TcxSchedulerEvent* own = occurrence(2);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->GetEventType(), EventTypeCustom);
  const int ownID = TaskServerID(own);
  // Editing the changed occurrence again updates its own row in place: still two rows, and the
  // same ServerID afterwards.
  RenameInWizard(own, TRecurrenceSelectionAnswer::Occurrence, QStringLiteral("Later lock"));
  EXPECT_EQ(ServerRows(rows), (std::vector<std::vector<std::string>>{{"1", "Daily lock", "NULL"},
                                                                     {"4", "Later lock", patternID}}));
  EXPECT_EQ(TaskServerID(occurrence(2)), ownID);

  // Editing day 3 as the series renames the series' row. The changed occurrence keeps its own
  // caption, and the copy holds just the two events.
  RenameInWizard(occurrence(3), TRecurrenceSelectionAnswer::Series, QStringLiteral("Every day"));
  EXPECT_EQ(ServerRows(rows), (std::vector<std::vector<std::string>>{{"1", "Every day", "NULL"},
                                                                     {"4", "Later lock", patternID}}));
  EXPECT_EQ(pattern->GetCaption(), QStringLiteral("Every day"));
  EXPECT_EQ(controller->GetEventCount(), 2);
}

// Moves and copies by dragging, against the server: the ids it hands out
// follow the order of the dragged list, and the copy agrees with its table.
TEST_F(ScheduleRoads, MovedAndCopiedTasksTakeTheServersIdsInListOrder) {
  ASSERT_TRUE(WaitUntil([&] { return manager->GetLoadState() == slsLoaded; }));
  // EXPECT is used inside because this lambda returns a value, and googletest's ASSERT macros
  // compile only in functions returning void. Each task gets a newly created session string.
  const auto create = [&](const QString& Caption, double Start, bool Recurring) {
    TcxSchedulerEvent* edited = manager->CreateControlEvent();
    edited->SetCaption(Caption);
    edited->SetStart(Start);
    edited->SetFinish(Start);
    edited->SetCustomFieldValue(QStringLiteral("ActionType"), 9);
    edited->SetCustomFieldValue(QStringLiteral("SessionID"), CreateGUIDString());
    if (Recurring) {
      edited->SetEventType(EventTypePattern);
      edited->SetRecurrenceInfo(TSchedulerRecurrenceInfo{});
    }
    TcxSchedulerEvent* local = nullptr;
    EXPECT_TRUE(manager->ModifyTask(local, edited, false));
    edited->Delete();
    return local;
  };
  TcxSchedulerEvent* simple = create(QStringLiteral("Once"), 50000.5, false);
  TcxSchedulerEvent* pattern = create(QStringLiteral("Daily"), 50000.25, true);
  ASSERT_TRUE(simple && pattern);
  const std::string patternID = std::to_string(TaskServerID(pattern));
  TSchedulerEventList list;
  // Days 50001 to 50003 hold two occurrences of the series, at 6:00 on days 50001 and 50002. The
  // simple task on day 50000 falls outside.
  controller->GetStorage()->GetEvents(list, 50001, 50003);
  ASSERT_EQ(list.GetCount(), 2);
  // Three moves in one call: an occurrence to 18:00 of day 50001, the simple task to noon of day
  // 50004, and the other occurrence to 18:00 of day 50002.
  manager->MoveSelectedTasks({{list.GetEvent(0), 50001.75}, {simple, 50004.5}, {list.GetEvent(1), 50002.75}});
  // The series' children on the server are found through the ParentID that points to its ID.
  const auto moved = ServerRows("SELECT ServerID, EventType, RecurrenceIndex FROM scheduled_events WHERE ParentID="
                                "(SELECT ID FROM scheduled_events WHERE ServerID=" + patternID + ") ORDER BY ServerID");
  ASSERT_EQ(moved.size(), 2u);
  const int first = std::stoi(moved[0][0]);
  // The two moved occurrences get consecutive ServerIDs in the order of the moved list. They
  // become type 4 with recurrence indexes 1 and 2, which are days 50001 and 50002 counted from 0.
  EXPECT_EQ(moved, (std::vector<std::vector<std::string>>{{std::to_string(first), "4", "1"},
                                                          {std::to_string(first + 1), "4", "2"}}));
  // Each changed occurrence in the copy points to the series and starts at 18:00 of its own day,
  // 50001.75 plus n.
  for (int n = 0; n < 2; ++n) {
    TcxSchedulerEvent* local = controller->FindEventByServerID(first + n);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->GetPattern(), pattern);
    EXPECT_DOUBLE_EQ(local->GetStart(), 50001.75 + n);
  }
  EXPECT_DOUBLE_EQ(simple->GetStart(), 50004.5);
  // The server stores the moved start as text. Day 50004 plus half a day becomes that date at
  // 12:00:00.000.
  EXPECT_EQ(ServerRows("SELECT Start FROM scheduled_events WHERE ServerID=" + std::to_string(TaskServerID(simple))),
            (std::vector<std::vector<std::string>>{
                {DayToDate(50004).toString(QStringLiteral("yyyy-MM-dd")).toStdString() + "T12:00:00.000"}}));

  // Three copies: simple tasks with consecutive ids, new sessions and their
  // reminders on.
  const int before = controller->GetEventCount();
  // The list is cleared and refilled with day 50003's occurrence, the only one in that span.
  list.Clear();
  controller->GetStorage()->GetEvents(list, 50003, 50004);
  ASSERT_EQ(list.GetCount(), 1);
  // Copies are made of the simple task twice and of the occurrence once. The occurrence copy is
  // placed at 6:00 of day 50011.
  manager->CopyTasks({{simple, 50010.5}, {list.GetEvent(0), 50011.25}, {simple, 50012.5}});
  ASSERT_EQ(controller->GetEventCount(), before + 3);
  // The three newest rows in descending order. copies[2] is therefore the first copy, and copies[2
  // - n] walks them forward.
  const auto copies = ServerRows("SELECT ServerID, EventType, SessionID FROM scheduled_events ORDER BY ServerID DESC "
                                 "LIMIT 3");
  ASSERT_EQ(copies.size(), 3u);
  // The set starts with the two originals' sessions. Five entries at the end mean each copy got a
  // session different from both originals and from the other copies.
  std::set<std::string> sessions{simple->GetCustomFieldValue(QStringLiteral("SessionID")).toString().toStdString(),
                                 pattern->GetCustomFieldValue(QStringLiteral("SessionID")).toString().toStdString()};
  const int firstCopy = std::stoi(copies[2][0]);
  for (int n = 0; n < 3; ++n) {
    const auto& row = copies[2 - n];
    EXPECT_EQ(row[0], std::to_string(firstCopy + n));
    EXPECT_EQ(row[1], "0");
    sessions.insert(row[2]);
    TcxSchedulerEvent* local = controller->FindEventByServerID(firstCopy + n);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->GetEventType(), EventTypeSimple);
    EXPECT_TRUE(local->GetReminder());
  }
  EXPECT_EQ(sessions.size(), 5u);
  // The middle copy is the one made from the occurrence, now a simple task at the requested start.
  EXPECT_DOUBLE_EQ(controller->FindEventByServerID(firstCopy + 1)->GetStart(), 50011.25);
}

// "Add to Operation Queue" on one occurrence of a recurring task gives the
// occurrence a record of its own, selects it in the registered schedule
// view and queues the machines for it alone; on the series they join the
// recurring task's queue, and a removal through another occurrence of the
// series takes them from there.
TEST_F(TaskWizardRoads, MachinesJoinTheQueueOfAnOccurrenceOrOfItsSeries) {
  ASSERT_TRUE(WaitUntil([&] { return manager->GetLoadState() == slsLoaded; }));
  ASSERT_NO_FATAL_FAILURE(AddWorkgroup());
  const auto entry = [](const char* Name) {
    return static_cast<TServerLinkModelNode*>(BrowserMachine(QLatin1String(Name)))->EntryID;
  };
  TcxSchedulerEvent* pattern = CreateDailyLock();
  ASSERT_NE(pattern, nullptr);
  const int patternID = TaskServerID(pattern);

  // A real schedule view is created and registered so that the wizard's result can select the new
  // record in it. It is unregistered at the end of the test.
  TBaseSchedulerFrame view(nullptr, manager);
  view.Create();
  RegisterScheduleView(&view);
  // The computed occurrences belong to the list, which the next look-up
  // refills.
  TSchedulerEventList list;
  // Each call refills the shared list, so earlier pointers from it stop being valid.
  const auto occurrence = [&](int Day) {
    controller->GetStorage()->GetEvents(list, 50000 + Day, 50001 + Day);
    return list.GetCount() == 1 ? list.GetEvent(0) : nullptr;
  };
  // Reads the ids of the machines linked to the task's queue, whose link_view is 100 plus the
  // task's id, sorted as the query orders them.
  const auto queue = [&](int ID) {
    std::vector<int> ids;
    for (const auto& row : ServerRows("SELECT network_entry_id FROM network_entry_links WHERE link_view=" +
                                      std::to_string(100 + ID) + " ORDER BY network_entry_id"))
      ids.push_back(std::stoi(row[0]));
    return ids;
  };
  // Opens the add-to-queue wizard for the event's task target, for the occurrence alone or for the
  // series. Finish must be disabled while no machine is checked. Returns OnWizard's result.
  const auto addInWizard = [&](TcxSchedulerEvent* Event, bool OccurrenceOnly, const QStringList& Names) {
    ShowAddToQueueWizard(TaskTargetOf(Event), OccurrenceOnly);
    return OnWizard([&](TWizardForm* Wizard) {
      EXPECT_EQ(Wizard->windowTitle(), QStringLiteral("Add to Operation Queue"));
      EXPECT_FALSE(Wizard->btnFinish->isEnabled());
      auto* page = static_cast<TWizBaseShutdownSelectMachines*>(Wizard->CurrentPage);
      QList<TBaseServerModelNode*> nodes;
      for (const QString& name : Names) nodes.append(BrowserMachine(name));
      page->tlNetwork->CheckNodes(nodes, true);
      Wizard->Finish();
    });
  };

  ASSERT_TRUE(addInWizard(occurrence(2), true, {QStringLiteral("PC11"), QStringLiteral("PC12")}));
  // Both entry ids are sorted because the queue query returns them in id order.
  const std::vector<int> firstTwo{std::min(entry("PC11"), entry("PC12")), std::max(entry("PC11"), entry("PC12"))};
  TcxSchedulerEvent* own = nullptr;
  // The occurrence's own record appears in the copy asynchronously. The test waits for a custom
  // event whose queue holds both machines.
  ASSERT_TRUE(WaitUntil([&] {
    for (int i = 0; i < controller->GetEventCount(); ++i)
      if (controller->GetEvent(i)->GetEventType() == EventTypeCustom) own = controller->GetEvent(i);
    return own && queue(TaskServerID(own)) == firstTwo;
  }));
  // The occurrence got a new server id tied to the series. The series' own queue stays empty.
  EXPECT_NE(TaskServerID(own), patternID);
  EXPECT_EQ(own->GetPattern(), pattern);
  EXPECT_TRUE(queue(patternID).empty());
  // The registered view's selection is the new record, compared by server id.
  const QList<TcxSchedulerEvent*> selected = view.Scheduler()->SelectedEvents();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(TaskServerID(selected[0]), TaskServerID(own));

  // Added for the series through day 3's occurrence, PC13 joins the series' queue. The changed
  // occurrence's queue is left as it was.
  ASSERT_TRUE(addInWizard(occurrence(3), false, {QStringLiteral("PC13")}));
  EXPECT_TRUE(WaitUntil([&] { return queue(patternID) == std::vector<int>{entry("PC13")}; }));
  EXPECT_EQ(queue(TaskServerID(own)), firstTwo);

  // The removal is run through day 4's occurrence as a target and empties the series' queue.
  TThreadsManager::Instance()->Execute(
      TRemoveFromMachineQueueRunnable::Create(TaskTargetOf(occurrence(4)), true, false, {entry("PC13")}), false);
  EXPECT_TRUE(WaitUntil([&] { return queue(patternID).empty(); }));
  RegisterScheduleView(nullptr);
}

}  // namespace

namespace {

// The task scheduler frame in a window of its own, beside a network tree
// whose machines it takes in drops, on the application's schedule.
class TaskSchedulerFrameRoads : public TaskWizardRoads {
 protected:
  // On top of the base setup, the copy is loaded, the workgroup added, and a machine queue
  // controller kept in the fake client under the name mq, which ServerQueue later calls.
  void SetUp() override {
    TaskWizardRoads::SetUp();
    ASSERT_TRUE(WaitUntil([&] { return manager->GetLoadState() == slsLoaded; }));
    ASSERT_NO_FATAL_FAILURE(AddWorkgroup());
    fake->Send("keep mq GetNetworkManager GetMachineQueueContoller i:" + std::to_string(fake->ConnectionId()) + "\n");
    ASSERT_TRUE(fake->WaitFor("reply GetMachineQueueContoller")) << fake->Output();
    // The tree and the frame are children of the window. Resetting window destroys both before
    // browser, the tree's data source, is reset in TearDown.
    window = std::make_unique<QWidget>();
    auto* layout = new QHBoxLayout(window.get());
    browser = std::make_unique<TServerTreeLinksDataSource>(TClientNetworkManager::Instance()->NetworkBrowserSink());
    tree = new TcxVirtualTreeList(window.get());
    tree->CreateColumn(QStringLiteral("Name"), QStringLiteral("Name"));
    tree->SetMultiSelect(true);
    tree->SetDataSource(browser.get());
    layout->addWidget(tree);
    frame = new TShutdownSchedulerFrame(window.get(), manager);
    frame->Create();
    // The frame is given the tree as its machine source, so drops carrying the tree's rows can be
    // read as machines.
    frame->SetMachineTrees({tree});
    layout->addWidget(frame, 1);
    window->resize(1400, 800);
    window->show();
  }
  // The window goes first, then the data source its tree used, then the base fixture.
  void TearDown() override {
    window.reset();
    browser.reset();
    TaskWizardRoads::TearDown();
  }

  // The entry id of a machine in the network browser, used for the expected checked machines.
  int Entry(const QString& Name) { return static_cast<TServerLinkModelNode*>(BrowserMachine(Name))->EntryID; }
  // A task years ahead, so that it never runs here; Daily makes it a
  // series.
  TcxSchedulerEvent* NewTask(const QString& Caption, bool Daily) {
    // The finish is half an hour after the start (1/48 of a day), at noon of kDay.
    TcxSchedulerEvent* edited = manager->CreateControlEvent();
    edited->SetCaption(Caption);
    edited->SetStart(kDay + 0.5);
    edited->SetFinish(kDay + 0.5 + 1.0 / 48);
    if (Daily) {
      edited->SetEventType(EventTypePattern);
      edited->SetRecurrenceInfoData("V=1;Kind=Daily;Periodicity=1;DayType=0;Index=1;Days=;Count=-1;Finish=;Dismiss=");
    }
    edited->SetCustomFieldValue(QStringLiteral("ActionType"), 9);
    TcxSchedulerEvent* local = nullptr;
    EXPECT_TRUE(manager->ModifyTask(local, edited, false));
    edited->Delete();
    return local;
  }
  // The day of the tasks in the Day view; the shown task with Caption.
  TcxSchedulerEvent* Shown(const QString& Caption) {
    // Showing the Day view at kDay makes the calendar compute that day's events. The returned
    // event belongs to the calendar and is valid until it reads the schedule again.
    frame->SetAnchorDate(SchedulerDay(OleToSchedulerTime(kDay)));
    frame->ChangeView(svDay);
    TSchedulerControl* scheduler = frame->Scheduler();
    for (int i = 0; i < scheduler->GetEventCount(); ++i)
      if (scheduler->GetEvent(i)->GetCaption() == Caption) return scheduler->GetEvent(i);
    return nullptr;
  }
  // The machines in the server's queue of the task, by name, read by the
  // fake client.
  std::vector<std::string> ServerQueue(int TaskID) {
    // Only output written after from is parsed, so nodes listed by earlier calls are ignored.
    const std::size_t from = fake->Output().size();
    fake->Send("call mq LoadModel i:" + std::to_string(TaskID) + "\nmirror mq queue\ncall GetNetworkManager GetUsedNodesIDs\n");
    // The count in marks grows with each call and goes with the awaited reply text, so an earlier
    // reply of the same name does not end the wait.
    EXPECT_TRUE(fake->WaitFor("reply GetUsedNodesIDs", ++marks)) << fake->Output();
    std::vector<std::string> names;
    std::istringstream in(fake->Output().substr(from));
    for (std::string line; std::getline(in, line);) {
      // Only lines starting with "node " are read. Each holds three numbers and then a quoted
      // name, which std::quoted unquotes.
      if (line.rfind("node ", 0) != 0) continue;
      std::istringstream words(line.substr(5));
      long id = 0, parent = 0, kind = 0;
      std::string name;
      words >> id >> parent >> kind >> std::quoted(name);
      names.push_back(name);
    }
    // The names are sorted so that the comparison does not depend on the order the server listed
    // them in.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Waits until the server's queue of the task holds Names.
  bool QueueIs(int TaskID, const std::vector<std::string>& Names, std::vector<std::string>* Last = nullptr) {
    std::vector<std::string> seen;
    const bool ok = WaitUntil([&] { return (seen = ServerQueue(TaskID)) == Names; });
    if (Last) *Last = seen;
    return ok;
  }
  // PC11 and PC12 selected in the tree and dropped at Point of the calendar.
  void DropMachines(const QPoint& Point) {
    // The tree's selection is replaced by exactly PC11 and PC12, and the drag data is made from
    // those rows.
    tree->clearSelection();
    for (const QString& name : {QStringLiteral("PC11"), QStringLiteral("PC12")})
      tree->selectionModel()->select(tree->NodeOfRecord(BrowserMachine(name)),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    std::unique_ptr<QMimeData> data(tree->model()->mimeData(tree->selectionModel()->selectedRows()));
    QWidget* target = frame->Scheduler()->viewport();
    // Enter, move and drop are sent synchronously to the calendar's viewport at the same point.
    // The move must be accepted, or the drop would be refused.
    QDragEnterEvent enter(Point, Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(Point, Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &move);
    ASSERT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(Point), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &drop);
  }
  // The rule is written to the confirmation preference group and the group is saved, so the frame
  // reads the new value at the next drop.
  void SetRecurrenceRule(int Rule) {
    TPreferencesManager* preferences = TPreferencesManager::GetInstance();
    const QString group = QStringLiteral("Task Modification Confirmations");
    preferences->GetParameter(group, QStringLiteral("ReccurrenceModification"))->SetAsInteger(Rule);
    preferences->SaveGroup(preferences->GetGroup(group));
  }

  // Shared by NewTask and the views as the day of every task in this fixture.
  static constexpr double kDay = 50000.0;  // an OLE date years ahead
  std::unique_ptr<QWidget> window;
  std::unique_ptr<TServerTreeLinksDataSource> browser;
  TcxVirtualTreeList* tree = nullptr;
  TShutdownSchedulerFrame* frame = nullptr;
  // Counts ServerQueue's calls; see its wait.
  int marks = 0;
};

}  // namespace

// "Add Machine(s)..." opens "Add to Operation Queue"; OK queues the checked
// machines and the grid shows them under their group. Remove and Clear ask
// first and take them out of the server's queue.
TEST_F(TaskSchedulerFrameRoads, MachinesAreAddedByTheWizardAndRemovedOrClearedFromTheGrid) {
  // A simple task is made and selected in the Day view. The grid showing its empty text is the
  // sign that its queue has been loaded.
  TcxSchedulerEvent* local = NewTask(QStringLiteral("Lock"), false);
  ASSERT_NE(local, nullptr);
  const int id = TaskServerID(local);
  frame->SelectTask(Shown(QStringLiteral("Lock")));
  ASSERT_TRUE(WaitUntil([&] { return frame->MachineQueueView()->EmptyText() == "There are no machines to display."; }));
  ASSERT_TRUE(frame->Action(QStringLiteral("AddMachines"))->isEnabled());

  // The wizard's caption is recorded on the first tick that sees it. All three machines are then
  // checked and the wizard finished.
  QString caption;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* wizard = qobject_cast<TWizardForm*>(QApplication::activeModalWidget());
    if (!wizard || !wizard->isVisible() || !caption.isEmpty()) return;
    caption = wizard->windowTitle();
    auto* pages = static_cast<TAddMachinesToQueueWizardController*>(wizard->Controller());
    pages->MachinesPage->tlNetwork->CheckNodes(
        {BrowserMachine(QStringLiteral("PC11")), BrowserMachine(QStringLiteral("PC12")), BrowserMachine(QStringLiteral("PC13"))},
        true);
    wizard->Finish();
  });
  poll.start(5);
  frame->Action(QStringLiteral("AddMachines"))->trigger();
  ASSERT_TRUE(WaitUntil([&] { return !caption.isEmpty(); }));
  poll.stop();
  EXPECT_EQ(caption, "Add to Operation Queue");
  std::vector<std::string> seen;
  // The server's queue must hold all three machines. seen prints the last reading on failure.
  ASSERT_TRUE(QueueIs(id, {"PC11", "PC12", "PC13"}, &seen)) << ::testing::PrintToString(seen);

  // The grid follows the client's queue: one WORKGROUP group, opened.
  TcxGridTableView* grid = frame->MachineQueueView();
  // The grid follows the client's queue, so it fills asynchronously. Its model has one group row
  // for WORKGROUP, expanded, with three machines under it.
  ASSERT_TRUE(WaitUntil([&] { return grid->RecordCount() == 3; }));
  QAbstractItemModel* model = grid->Model();
  ASSERT_EQ(model->rowCount(), 1);
  const QModelIndex group = model->index(0, 0);
  EXPECT_EQ(model->data(group).toString(), "Group: WORKGROUP");
  EXPECT_EQ(model->rowCount(group), 3);
  EXPECT_TRUE(grid->TreeView()->isExpanded(group));

  // Remove: one row asks about "this machine", the group row about "these
  // machines".
  struct Case {
    QModelIndex Row;
    const char* Text;
    std::vector<std::string> Left;
  };
  // The only case selects the group's first machine row, which must ask about this machine and
  // leave PC12 and PC13.
  for (const Case& c : {Case{model->index(0, 0, group), "Are you sure you want to remove this machine?", {"PC12", "PC13"}}}) {
    grid->TreeView()->selectionModel()->select(c.Row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    TBoxAnswers answers(QStringLiteral("Yes"));
    frame->Action(QStringLiteral("RemoveMachines"))->trigger();
    ASSERT_EQ(answers.Boxes.size(), 1u);
    EXPECT_EQ(answers.Boxes[0].Text, QLatin1String(c.Text));
    ASSERT_TRUE(QueueIs(id, c.Left, &seen)) << ::testing::PrintToString(seen);
  }
  // Selecting the group row asks about these machines. Answering No leaves the server's queue
  // unchanged.
  ASSERT_TRUE(WaitUntil([&] { return grid->RecordCount() == 2; }));
  grid->TreeView()->selectionModel()->select(model->index(0, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  {
    TBoxAnswers answers(QStringLiteral("No"));
    frame->Action(QStringLiteral("RemoveMachines"))->trigger();
    ASSERT_EQ(answers.Boxes.size(), 1u);
    EXPECT_EQ(answers.Boxes[0].Text, "Are you sure you want to remove these machines?");
  }
  // Read once with no wait, since the No answer sends nothing.
  EXPECT_EQ(ServerQueue(id), (std::vector<std::string>{"PC12", "PC13"}));

  // Clear asks once and empties the queue.
  {
    // Clear asks once with its own title and text. Yes empties the server's queue, and the grid
    // follows.
    TBoxAnswers answers(QStringLiteral("Yes"));
    frame->Action(QStringLiteral("ClearMachineQueue"))->trigger();
    ASSERT_EQ(answers.Boxes.size(), 1u);
    EXPECT_EQ(answers.Boxes[0].Title, "Clear Machine Queue");
    EXPECT_EQ(answers.Boxes[0].Text, "Are you sure you want to remove all machines from Machine Queue?");
  }
  ASSERT_TRUE(QueueIs(id, {}, &seen)) << ::testing::PrintToString(seen);
  EXPECT_TRUE(WaitUntil([&] { return grid->RecordCount() == 0; }));
}

// Machines dropped on an occurrence: by the "ReccurrenceModification"
// preference they go to a new occurrence of its own (1) or to the series
// (2); with 0 the question comes first and Cancel sends nothing.
TEST_F(TaskSchedulerFrameRoads, MachinesDroppedOnAnOccurrenceGoWhereThePreferenceSays) {
  TcxSchedulerEvent* pattern = NewTask(QStringLiteral("Daily lock"), true);
  ASSERT_NE(pattern, nullptr);
  const int patternID = TaskServerID(pattern);
  std::vector<std::string> seen;

  // 0: asked; Cancel leaves everything.
  SetRecurrenceRule(0);
  {
    // With rule 0 the drop asks first. Rejecting the question must leave the queue and the table
    // untouched.
    TcxSchedulerEvent* occurrence = Shown(QStringLiteral("Daily lock"));
    ASSERT_NE(occurrence, nullptr);
    ASSERT_EQ(occurrence->GetEventType(), EventTypeOccurrence);
    bool asked = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* question = qobject_cast<TSchedulerRecurrenceSelectionDialog*>(QApplication::activeModalWidget());
      if (!question || !question->isVisible() || asked) return;
      asked = true;
      question->reject();
    });
    poll.start(5);
    ASSERT_NO_FATAL_FAILURE(DropMachines(frame->Scheduler()->EventRect(occurrence).center()));
    poll.stop();
    EXPECT_TRUE(asked);
  }
  // One row in the table means no changed occurrence was made, and the series' queue is still
  // empty.
  EXPECT_EQ(ServerQueue(patternID), std::vector<std::string>());
  EXPECT_EQ(ServerRows("SELECT COUNT(*) FROM scheduled_events"), (std::vector<std::vector<std::string>>{{"1"}}));

  // 1: a changed occurrence of its own holds them; the series' queue stays.
  SetRecurrenceRule(1);
  {
    // With rule 1 the drop goes without a question to a changed occurrence of its own.
    TcxSchedulerEvent* occurrence = Shown(QStringLiteral("Daily lock"));
    ASSERT_NO_FATAL_FAILURE(DropMachines(frame->Scheduler()->EventRect(occurrence).center()));
  }
  // The new type 4 row appears asynchronously. Its queue holds the two dropped machines, and the
  // series' queue stays empty.
  std::vector<std::vector<std::string>> custom;
  ASSERT_TRUE(WaitUntil([&] {
    custom = ServerRows("SELECT ServerID FROM scheduled_events WHERE EventType=4");
    return custom.size() == 1;
  }));
  ASSERT_TRUE(QueueIs(std::stoi(custom[0][0]), {"PC11", "PC12"}, &seen)) << ::testing::PrintToString(seen);
  EXPECT_EQ(ServerQueue(patternID), std::vector<std::string>());

  // 2: the series gets them; the next day's occurrence is one of it.
  SetRecurrenceRule(2);
  {
    // Day kDay + 1 shows a computed occurrence, since only day kDay's occurrence has a record of
    // its own.
    frame->SetAnchorDate(SchedulerDay(OleToSchedulerTime(kDay)) + 1);
    frame->ChangeView(svDay);
    TcxSchedulerEvent* next = nullptr;
    for (int i = 0; i < frame->Scheduler()->GetEventCount(); ++i)
      if (frame->Scheduler()->GetEvent(i)->GetEventType() == EventTypeOccurrence) next = frame->Scheduler()->GetEvent(i);
    ASSERT_NE(next, nullptr);
    ASSERT_NO_FATAL_FAILURE(DropMachines(frame->Scheduler()->EventRect(next).center()));
  }
  // With rule 2 the machines go to the series' queue, and no second changed occurrence is made.
  ASSERT_TRUE(QueueIs(patternID, {"PC11", "PC12"}, &seen)) << ::testing::PrintToString(seen);
  EXPECT_EQ(ServerRows("SELECT COUNT(*) FROM scheduled_events WHERE EventType=4"),
            (std::vector<std::vector<std::string>>{{"1"}}));
}

// A drop on a free time cell opens the new-task wizard for a task starting
// there, with the dropped machines (the window's selection) checked.
TEST_F(TaskSchedulerFrameRoads, MachinesDroppedOnAFreeTimeCellStartANewTaskThere) {
  // The frame reads the dropped machines from this source, which returns the tree's selected node
  // ids. TWithdraw removes the source when the test ends, on any path.
  SetMachineViewSelectionSource([&] {
    TMachineViewSelection selection;
    for (const QModelIndex& node : tree->SelectedNodes())
      selection.NodeIDs.append(static_cast<TBaseServerModelNode*>(tree->NodeRecord(node))->GetID());
    return selection;
  });
  struct TWithdraw {
    ~TWithdraw() { SetMachineViewSelectionSource({}); }
  } withdraw;
  // The middle of the Day view must be a free time cell: no event there, with a time hit.
  frame->SetAnchorDate(SchedulerDay(OleToSchedulerTime(kDay)));
  frame->ChangeView(svDay);
  const QPoint free(frame->Scheduler()->viewport()->width() / 2, frame->Scheduler()->viewport()->height() / 2);
  const TSchedulerHitInfo hit = frame->Scheduler()->HitTest(free);
  ASSERT_EQ(hit.Event, nullptr);
  ASSERT_TRUE(hit.HitAtTime);

  // The frame's edit hook is replaced so the new task's start is recorded before the wizard opens.
  double start = 0;
  frame->OnEditTask = [&](TcxSchedulerEvent* Event, bool EditSeries) {
    start = Event->GetStart();
    EditTask(Event, EditSeries);
  };
  QList<int> checked;
  bool seen = false;
  QTimer poll;
  // On the first tick the wizard shows, the checked machine ids are read and the wizard is
  // rejected.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* wizard = qobject_cast<TWizardForm*>(QApplication::activeModalWidget());
    if (!wizard || !wizard->isVisible() || seen) return;
    seen = true;
    auto* pages = static_cast<TEventShutdownWizardController*>(wizard->Controller());
    checked = pages->MachinesPage->tlNetwork->GetCheckedMachineIDs();
    wizard->reject();
  });
  poll.start(5);
  ASSERT_NO_FATAL_FAILURE(DropMachines(free));
  poll.stop();
  ASSERT_TRUE(seen);
  // The new task starts at the time of the hit cell. The checked ids equal PC11 and PC12, with
  // both lists sorted.
  EXPECT_DOUBLE_EQ(start, hit.Time);
  std::sort(checked.begin(), checked.end());
  QList<int> expected{Entry(QStringLiteral("PC11")), Entry(QStringLiteral("PC12"))};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(checked, expected);
  // Cancelled: nothing was made.
  EXPECT_EQ(ServerRows("SELECT COUNT(*) FROM scheduled_events"), (std::vector<std::vector<std::string>>{{"0"}}));
}

namespace {

// Runs Trigger, and Act once on the modal window of type T that comes up;
// false when none came.
template <typename T>
bool OnModalWindow(const std::function<void()>& Trigger, const std::function<void(T*)>& Act) {
  // Trigger may block in a modal loop, where the 5 ms timer still runs and acts once. WaitUntil
  // covers triggers that return before the window appears.
  bool done = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!modal || !modal->isVisible() || done) return;
    done = true;
    Act(modal);
  });
  poll.start(5);
  Trigger();
  return WaitUntil([&] { return done; });
}

}  // namespace

// A change of the schedule while the occurrence question or the wizard is
// open (here the server switching the series' reminder) makes the calendar
// read the schedule again, which frees the occurrences it had computed,
// the chosen one among them. The machines still join the queue of that
// occurrence's own record, or of its series.
TEST_F(TaskSchedulerFrameRoads, AScheduleChangeWhileAskingKeepsTheChosenOccurrence) {
  // A daily series at noon of kDay.
  TcxSchedulerEvent* pattern = NewTask(QStringLiteral("Daily lock"), true);
  ASSERT_NE(pattern, nullptr);
  const int patternID = TaskServerID(pattern);
  ComPtr<ISrvScheduleManager> schedule;
  ASSERT_EQ(app->GetServerInterface()->GetScheduleManager(&schedule), S_OK);
  // Flips the series' reminder at the server and waits for the copy to follow. GetEventCount then
  // makes the calendar read the schedule again.
  const auto switchReminder = [&] {
    const bool wanted = !pattern->GetReminder();
    ASSERT_EQ(schedule->SetEventReminderState(patternID, wanted ? 1 : 0), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return pattern->GetReminder() == wanted; }));
    frame->Scheduler()->GetEventCount();  // the calendar reads the schedule again
  };
  // The explicit cast gives the last return the same type as the first, as a lambda's deduced
  // return type requires.
  const auto occurrenceOn = [&](int Day) {
    frame->SetAnchorDate(SchedulerDay(OleToSchedulerTime(kDay)) + Day);
    frame->ChangeView(svDay);
    for (int i = 0; i < frame->Scheduler()->GetEventCount(); ++i)
      if (frame->Scheduler()->GetEvent(i)->GetEventType() == EventTypeOccurrence)
        return frame->Scheduler()->GetEvent(i);
    return static_cast<TcxSchedulerEvent*>(nullptr);
  };
  std::vector<std::string> seen;

  // Dropped on the first day's occurrence, the question answered with the
  // occurrence after the change.
  SetRecurrenceRule(0);
  // With rule 0 the drop asks first. The reminder flips while the question is open, before the
  // occurrence is chosen.
  TcxSchedulerEvent* first = occurrenceOn(0);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(OnModalWindow<TSchedulerRecurrenceSelectionDialog>(
      [&] { DropMachines(frame->Scheduler()->EventRect(first).center()); },
      [&](TSchedulerRecurrenceSelectionDialog* Question) {
        switchReminder();
        Question->OccurrenceButton()->setChecked(true);
        Question->accept();
      }));
  // The changed occurrence made must be the first day's, index 0, even though the calendar's
  // events were read again.
  std::vector<std::vector<std::string>> custom;
  ASSERT_TRUE(WaitUntil([&] {
    custom = ServerRows("SELECT ServerID, RecurrenceIndex FROM scheduled_events WHERE EventType=4");
    return custom.size() == 1;
  }));
  EXPECT_EQ(custom[0][1], "0");  // the first day's
  ASSERT_TRUE(QueueIs(std::stoi(custom[0][0]), {"PC11", "PC12"}, &seen)) << ::testing::PrintToString(seen);

  // "Add Machine(s)..." on the next day's occurrence for the series, the
  // change while the wizard is open.
  SetRecurrenceRule(2);
  // Day 1's occurrence is selected. With rule 2, the wizard's machines go to the series.
  frame->SelectTask(occurrenceOn(1));
  // Once the selection's handling, which is posted, has run: the commands
  // follow the selection then, not before.
  ASSERT_TRUE(WaitUntil([&] { return frame->Action(QStringLiteral("AddMachines"))->isEnabled(); }));
  ASSERT_TRUE(OnModalWindow<TWizardForm>(
      [&] { frame->Action(QStringLiteral("AddMachines"))->trigger(); },
      [&](TWizardForm* Wizard) {
        switchReminder();
        auto* pages = static_cast<TAddMachinesToQueueWizardController*>(Wizard->Controller());
        pages->MachinesPage->tlNetwork->CheckNodes({BrowserMachine(QStringLiteral("PC13"))}, true);
        Wizard->Finish();
      }));
  // PC13 reaches the series' queue, the changed occurrence keeps PC11 and PC12, and there is still
  // only one type 4 row.
  ASSERT_TRUE(QueueIs(patternID, {"PC13"}, &seen)) << ::testing::PrintToString(seen);
  EXPECT_EQ(ServerQueue(std::stoi(custom[0][0])), (std::vector<std::string>{"PC11", "PC12"}));
  EXPECT_EQ(ServerRows("SELECT COUNT(*) FROM scheduled_events WHERE EventType=4"),
            (std::vector<std::vector<std::string>>{{"1"}}));
}

// The same change while "Remove task" asks: the occurrence chosen for
// deletion is still the one deleted.
TEST_F(TaskSchedulerFrameRoads, AScheduleChangeWhileConfirmingADeletionKeepsTheChosenOccurrence) {
  TcxSchedulerEvent* pattern = NewTask(QStringLiteral("Daily lock"), true);
  ASSERT_NE(pattern, nullptr);
  const int patternID = TaskServerID(pattern);
  ComPtr<ISrvScheduleManager> schedule;
  ASSERT_EQ(app->GetServerInterface()->GetScheduleManager(&schedule), S_OK);
  // Day kDay + 2's occurrence is chosen. Its recurrence index is kept as a number because the
  // event itself is freed when the calendar reads again.
  frame->SetAnchorDate(SchedulerDay(OleToSchedulerTime(kDay)) + 2);
  frame->ChangeView(svDay);
  TcxSchedulerEvent* chosen = nullptr;
  for (int i = 0; i < frame->Scheduler()->GetEventCount(); ++i)
    if (frame->Scheduler()->GetEvent(i)->GetEventType() == EventTypeOccurrence) chosen = frame->Scheduler()->GetEvent(i);
  ASSERT_NE(chosen, nullptr);
  const int index = chosen->GetRecurrenceIndex();
  frame->SelectTask(chosen);
  // The hook answers for the single occurrence. TRestore clears it when the test ends, whatever
  // the outcome.
  manager->OnAskDeleteRecurrence = [](TcxSchedulerEvent*) { return draOccurrence; };
  struct TRestore {
    TClientScheduleManager* Manager;
    ~TRestore() { Manager->OnAskDeleteRecurrence = nullptr; }
  } restore{manager};
  // While the box asks, the reminder flips and the calendar reads the schedule again. Yes is then
  // found by its text without the & accelerator marks.
  ASSERT_TRUE(OnModalWindow<TMessageBoxForm>(
      [&] { frame->Action(QStringLiteral("Delete"))->trigger(); },
      [&](TMessageBoxForm* Box) {
        const bool wanted = !pattern->GetReminder();
        ASSERT_EQ(schedule->SetEventReminderState(patternID, wanted ? 1 : 0), S_OK);
        ASSERT_TRUE(WaitUntil([&] { return pattern->GetReminder() == wanted; }));
        frame->Scheduler()->GetEventCount();  // the calendar reads the schedule again
        for (QAbstractButton* button : Box->findChildren<QAbstractButton*>())
          if (QString(button->text()).remove(QLatin1Char('&')) == QLatin1String("Yes")) button->click();
      }));
  std::vector<std::vector<std::string>> deleted;
  // The deletion's type 3 row appears asynchronously. It must carry the index of the occurrence
  // chosen before the change.
  ASSERT_TRUE(WaitUntil([&] {
    deleted = ServerRows("SELECT RecurrenceIndex FROM scheduled_events WHERE EventType=3");
    return deleted.size() == 1;
  }));
  EXPECT_EQ(deleted[0][0], std::to_string(index));
}
