// The task executor: past-task policies and the question to a client, the
// master command it builds (session, machines' logging, reporters in
// order), aborts, and the e-mail settings of a task against the
// preferences.
#include <gtest/gtest.h>

#include <QSet>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "ActionsTestSupport.h"
#include "SchedulerConstants_Unit.h"
#include "TEventsExecuter_Unit.h"
#include "TSchedulerReminders_Unit.h"
#include "TStatusNotifications_Unit.h"
#include "TTaskResults_Unit.h"
#include "scheduler/SchedulerStorage.h"

namespace {

// What the executor handed to the operations manager.
struct TRecordedRun {
  QString Caption;
  // -1 tells a field that PrepareChildren did not fill apart from a real action type.
  std::int32_t ActionType = -1;
  QString SessionID;
  bool LogOwnResult = false;
  QStringList Reporters;
  int TrayFlags = -1;
  TEmailNotificationParams Email;
};

// Runs polls this list while the commands it records finish away from the test thread, so both
// sides take the lock.
std::mutex g_runsLock;
std::vector<TRecordedRun> g_runs;

// A master command that records itself when it is run and does no work.
class TRecordingMaster : public TBaseActionMasterCommand {
 public:
  using TBaseActionMasterCommand::TBaseActionMasterCommand;
  // Records one run for each master command and builds no children. Reporters are named by dynamic
  // type, so their order in the list follows the order the executer attached them, which is what
  // the reporter test compares.
  TCMDResult* PrepareChildren() override {
    TRecordedRun run;
    run.Caption = GetCaption();
    run.ActionType = GetActionType();
    run.SessionID = GetSessionID();
    run.LogOwnResult = LogOwnResult;
    for (const auto& reporter : Reporters) {
      if (dynamic_cast<TTaskResultsReporter*>(reporter.get())) run.Reporters << QStringLiteral("results");
      if (dynamic_cast<TEmailStatusReporter*>(reporter.get())) run.Reporters << QStringLiteral("mail");
      if (dynamic_cast<TTrayStatusReporter*>(reporter.get())) run.Reporters << QStringLiteral("tray");
    }
    // Once recorded, the command holds no reporters.
    Reporters.clear();
    std::lock_guard guard(g_runsLock);
    g_runs.push_back(run);
    // Success with no children, so nothing else is run.
    return CmdResultSuccess;
  }
};

class TRecordingFactory : public IShutdownCommandProvider {
 public:
  TBaseActionMasterCommand* CreateMasterCommand(const QString& Caption, std::int32_t ActionType,
                                                const TActionParamsSource&, const QString& SessionID) override {
    // The parameters are ignored; only caption, type and session reach the recorded run.
    return new TRecordingMaster(Caption, ActionType, SessionID, nullptr);
  }
  TAbstractCommand* CreateMachineCommand(std::int32_t, const QString&, IRemoteMachine*, TBaseActionParams*) override {
    return nullptr;
  }
};

// Makes the storage create TSchedulerReminders, which MarkPast relies on when it casts
// GetReminders.
class TServerStorage : public TcxSchedulerStorage {
 protected:
  std::unique_ptr<TcxSchedulerStorageReminders> CreateReminders() override {
    return std::make_unique<TSchedulerReminders>(*this);
  }
};

// A notificator that answers as told, and counts its questions.
class TTestNotificator : public TInterfacedObjectEx, public IServerScheduleNotificator {
 public:
  TTestNotificator() : TInterfacedObjectEx(true) {}
  TINTERFACEDOBJECT_IMPLEMENTS(IServerScheduleNotificator)
  void ReminderChanged(std::int32_t, bool) override {}
  // Records which task the client was asked about. The return value says whether the client
  // answered at all, and Allowed carries its decision.
  bool AskUserPermissionsToRun(const QString& TaskName, bool& Allowed) override {
    Asked = TaskName;
    Allowed = Allow;
    return Answers;
  }
  bool Answers = true;
  bool Allow = true;
  QString Asked;
};

class EventsExecuter : public ::testing::Test {
 protected:
  // The factory must be registered before any ExecuteEvent so the executer builds
  // TRecordingMaster. The custom fields must exist before Task sets them.
  void SetUp() override {
    SetShutdownCommandProvider(&factory);
    storage.AddCustomField(QString::fromUtf16(ServerIDFieldName), QMetaType::Int);
    for (int i = 0; i < TaskCustomFieldCount; ++i)
      storage.AddCustomField(QString::fromUtf16(TaskCustomFieldNames[i]), TaskCustomFieldTypes[i], true);
    std::lock_guard guard(g_runsLock);
    // Clears the previous test's runs so Runs counts only this test's own.
    g_runs.clear();
  }
  // Both global hooks are reset because the factory and notificators they point to die with the
  // fixture.
  void TearDown() override {
    SetScheduleNotificatorSource(nullptr);
    SetShutdownCommandProvider(nullptr);
  }

  // ActionType defaults to 0. Post stores the event so the executer can read its fields.
  TcxSchedulerEvent* Task(int ServerID, const QString& Caption, int ActionType = 0) {
    TcxSchedulerEvent* event = storage.CreateEvent();
    event->SetCaption(Caption);
    event->SetCustomFieldValue(QString::fromUtf16(ServerIDFieldName), ServerID);
    event->SetCustomFieldValue(QStringLiteral("ActionType"), ActionType);
    event->Post();
    return event;
  }
  void MarkPast(TcxSchedulerEvent* Event) {
    // Marks the task's server ID as handled, which makes the executer treat the task as past and
    // apply the policy.
    static_cast<TSchedulerReminders*>(storage.GetReminders())
        ->MarkEventHandled(Event->GetCustomFieldValue(QString::fromUtf16(ServerIDFieldName)).toInt());
  }
  void Answering(TTestNotificator* Notificator) {
    // The lambda captures its own ComPtr, so the notificator lives as long as the source is
    // installed, even after the test drops its pointer.
    ComPtr<IServerScheduleNotificator> kept(Notificator);
    SetScheduleNotificatorSource([kept](ComPtr<IServerScheduleNotificator>& Out) {
      Out = kept;
      return true;
    });
  }
  // The runs handed over so far, once Count of them have been run.
  std::vector<TRecordedRun> Runs(std::size_t Count) {
    // Polls up to 500 times with a 10 ms pause, about 5 seconds in all. On timeout it returns what
    // it has, so the caller's size check reports the shortfall. Runs(0) returns at once.
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard guard(g_runsLock);
        if (g_runs.size() >= Count) return g_runs;
      }
      QThread::msleep(10);
    }
    std::lock_guard guard(g_runsLock);
    return g_runs;
  }

  // Members are destroyed in reverse order, so the executer goes first, then storage, factory and
  // scope.
  test::ServerScope scope;
  TRecordingFactory factory;
  TServerStorage storage;
  TEventsExecuter executer;
};

const QString kConfirmations = QStringLiteral("Task Execution Confirmations");

TEST_F(EventsExecuter, PastTasksFollowThePolicy) {
  struct Case {
    int Policy;
    bool HasClient;
    bool Answers;
    bool Allow;
    bool Runs;
    QString Message;
  };
  // Policy 0 asks the client. With no client or no answer the task is not run and the message is
  // NoClientToAskMessage. A refusal gives SkippedByUserMessage, and consent runs it with an empty
  // message. Policy 1 skips, policy 2 runs, and any other value such as 7 does not run; none of
  // these asks.
  const Case cases[] = {
      {0, false, false, false, false, NoClientToAskMessage},
      {0, true, false, false, false, NoClientToAskMessage},
      {0, true, true, false, false, SkippedByUserMessage},
      {0, true, true, true, true, QString()},
      {1, true, true, true, false, PastTaskSkippedMessage},
      {2, false, false, false, true, QString()},
      {7, true, true, true, false, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "policy " << c.Policy << " client " << c.HasClient << " answers " << c.Answers
                                    << " allow " << c.Allow);
    scope.SetInteger("Task Execution Confirmations", "RunTasksCreatedInThePasts", c.Policy);
    ComPtr<TTestNotificator> client(NewInterfacedObject<TTestNotificator>());
    client->Answers = c.Answers;
    client->Allow = c.Allow;
    if (c.HasClient) Answering(client.Get());
    else SetScheduleNotificatorSource([](ComPtr<IServerScheduleNotificator>&) { return false; });
    // The markup in the caption checks that the name reaches the client unchanged.
    TcxSchedulerEvent* task = Task(3, QStringLiteral("Nightly <b>"));
    MarkPast(task);
    // Starting from "unset" shows that CanRunEvent writes the message in every case, including an
    // empty one.
    QString message = QStringLiteral("unset");
    EXPECT_EQ(executer.CanRunEvent(task, message), c.Runs);
    EXPECT_EQ(message, c.Message);
    // Only policy 0 with a client asks the question.
    EXPECT_EQ(client->Asked, c.Policy == 0 && c.HasClient ? QStringLiteral("Nightly <b>") : QString());
    // Each case deletes its task, because every case reuses server ID 3.
    task->Delete();
  }
}

TEST_F(EventsExecuter, ATaskDueAtItsOwnStartRunsWithoutAQuestion) {
  // Policy 1 would skip a past task. This task is never marked past, so it runs, nobody is asked
  // and nothing is logged.
  scope.SetInteger("Task Execution Confirmations", "RunTasksCreatedInThePasts", 1);
  ComPtr<TTestNotificator> client(NewInterfacedObject<TTestNotificator>());
  Answering(client.Get());
  executer.ExecuteEvent(Task(4, QStringLiteral("On time")), false);
  const auto runs = Runs(1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].Caption, QStringLiteral("On time"));
  EXPECT_TRUE(client->Asked.isEmpty());
  EXPECT_TRUE(test::TRecordingLog::Take().isEmpty());
}

TEST_F(EventsExecuter, ASkippedRunLeavesOneWarningUnderItsCaption) {
  scope.SetInteger("Task Execution Confirmations", "RunTasksCreatedInThePasts", 1);
  TcxSchedulerEvent* task = Task(5, QStringLiteral("Late"));
  MarkPast(task);
  // Empties the log so the one warning below is all that is left.
  test::TRecordingLog::Take();
  executer.ExecuteEvent(task, true);
  EXPECT_EQ(test::TRecordingLog::Take(),
            QStringList{QStringLiteral("1|-1|%1|Late|%2").arg(static_cast<int>(crcWarning)).arg(PastTaskSkippedMessage)});
  // Allows time for any stray run; Runs(0) then returns at once with whatever has arrived.
  QThread::msleep(100);
  EXPECT_TRUE(Runs(0).empty());
}

TEST_F(EventsExecuter, ReportersFollowTheRunKindAndTheMailSettings) {
  TcxSchedulerEvent* task = Task(6, QStringLiteral("Report"), 1);
  // Each ExecuteEvent is followed by a wait on Runs, which keeps the recorded order the same as
  // the order of calls.
  executer.ExecuteEvent(task, true);  // default balloons: only the finish of a manual run
  Runs(1);
  executer.ExecuteEvent(task, false);
  Runs(2);
  scope.prefs->GetParameter(QStringLiteral("Email Notifications"), QStringLiteral("EnableNotifications"))
      ->SetAsBoolean(true);
  scope.prefs->GetParameter(QStringLiteral("Balloon Notifications"), QStringLiteral("ShowOnManualFinish"))
      ->SetAsBoolean(false);
  // Mail is now enabled and the manual-finish balloon is off, so this run gets mail instead of
  // tray.
  executer.ExecuteEvent(task, true);
  const auto runs = Runs(3);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].Reporters, (QStringList{QStringLiteral("results"), QStringLiteral("tray")}));
  EXPECT_EQ(runs[1].Reporters, (QStringList{QStringLiteral("results"), QStringLiteral("tray")}));
  EXPECT_EQ(runs[2].Reporters, (QStringList{QStringLiteral("results"), QStringLiteral("mail")}));
  for (const auto& run : runs) {
    EXPECT_EQ(run.ActionType, 1);
    // Task runs never log their own result; the abort in the next test does.
    EXPECT_FALSE(run.LogOwnResult);
  }
}

TEST_F(EventsExecuter, SessionsOfRunsAndAborts) {
  TcxSchedulerEvent* own = Task(7, QStringLiteral("Own session"));
  // A braced GUID stored on the task is reused as the session of each of its runs.
  own->SetCustomFieldValue(QStringLiteral("SessionID"), QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
  TcxSchedulerEvent* none = Task(8, QStringLiteral("No session"));
  // One at a time: the runs are recorded in the order they were handed over.
  executer.ExecuteEvent(own, true);
  Runs(1);
  executer.ExecuteEvent(own, false);
  Runs(2);
  executer.ExecuteEvent(none, true);
  Runs(3);
  executer.ExecuteEvent(none, true);
  Runs(4);
  executer.AbortEvent(own);
  const auto runs = Runs(5);
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[0].SessionID, QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
  EXPECT_EQ(runs[1].SessionID, runs[0].SessionID);
  // A task with no session gets a freshly made braced ID on each run, so two runs of it differ.
  EXPECT_TRUE(runs[2].SessionID.startsWith(u'{') && runs[2].SessionID.endsWith(u'}'));
  EXPECT_NE(runs[2].SessionID, runs[3].SessionID);
  const TRecordedRun& abort = runs[4];
  // The abort is itself a master command, carrying its own caption, action type 5 and the aborted
  // task's session, with no reporters.
  EXPECT_EQ(abort.Caption, QStringLiteral("Abort 'Own session' Task"));
  EXPECT_EQ(abort.ActionType, 5);
  EXPECT_EQ(abort.SessionID, runs[0].SessionID);
  EXPECT_TRUE(abort.LogOwnResult);
  EXPECT_TRUE(abort.Reporters.isEmpty());
}

TEST_F(EventsExecuter, AnActionTypeThatIsNoIntegerFailsTheRun) {
  TcxSchedulerEvent* task = Task(9, QStringLiteral("Broken"));
  task->SetCustomFieldValue(QStringLiteral("ActionType"), QVariant());
  // A null ActionType is not an integer, so ExecuteEvent throws instead of handing over a run.
  EXPECT_ANY_THROW(executer.ExecuteEvent(task, true));
}

TEST_F(EventsExecuter, MailSettingsResolveOverridesAgainstThePreferences) {
  const QString notifications = QStringLiteral("Email Notifications");
  const QString mailbox = QStringLiteral("Mailbox Configuration");
  scope.prefs->GetParameter(notifications, QStringLiteral("EnableNotifications"))->SetAsBoolean(true);
  scope.prefs->GetParameter(notifications, QStringLiteral("IncludeMachinesResults"))->SetAsBoolean(true);
  scope.prefs->GetParameter(notifications, QStringLiteral("MachineResultsType"))->SetAsInteger(2);
  scope.prefs->GetParameter(mailbox, QStringLiteral("SendTo"))->SetAsString(QStringLiteral("pref@x.test"));
  struct Case {
    QVariant OverrideNotifications, Enable, Include, Type, OverrideRecipients, SendTo;
    bool ExpEnable, ExpInclude;
    int ExpType;
    QString ExpTo;
  };
  // The cases, in order: with no overrides the preferences apply. Overrides set to false ignore
  // the task's own values. Notifications overridden with null fields give false, false and 0. Full
  // overrides take the task's values and its address. Overridden recipients with a null address
  // give an empty address, not the preference's.
  const Case cases[] = {
      {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), true, true, 2, "pref@x.test"},
      {false, false, false, 0, false, "task@x.test", true, true, 2, "pref@x.test"},
      // Overridden notifications with Null values read False and 0.
      {true, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), false, false, 0, "pref@x.test"},
      {true, false, true, 1, true, "task@x.test", false, true, 1, "task@x.test"},
      {QVariant(), QVariant(), QVariant(), QVariant(), true, QVariant(), true, true, 2, QString()},
  };
  // Each case gets a new task with the next server ID, starting at 20, and the trace shows that
  // ID.
  int id = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(id);
    TcxSchedulerEvent* task = Task(id++, QStringLiteral("Mail"));
    task->SetCustomFieldValue(QStringLiteral("EmailOverrideNotifications"), c.OverrideNotifications);
    task->SetCustomFieldValue(QStringLiteral("EmailEnable"), c.Enable);
    task->SetCustomFieldValue(QStringLiteral("EmailIncludeMachineResults"), c.Include);
    task->SetCustomFieldValue(QStringLiteral("EmailMachineResultTypes"), c.Type);
    task->SetCustomFieldValue(QStringLiteral("EmailOverrideRecipients"), c.OverrideRecipients);
    task->SetCustomFieldValue(QStringLiteral("EmailSendTo"), c.SendTo);
    const TEmailNotificationParams params = executer.ResolveEmailParams(task);
    EXPECT_EQ(params.Enable, c.ExpEnable);
    EXPECT_EQ(params.IncludeMachineResults, c.ExpInclude);
    EXPECT_EQ(params.MachineResultsType, c.ExpType);
    EXPECT_EQ(params.SendTo, c.ExpTo);
  }
}

}  // namespace
