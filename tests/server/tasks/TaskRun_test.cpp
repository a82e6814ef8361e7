// A task's run end to end on three simulated machines: the executor takes
// the task's machine queue, the master command reaches each machine's agent
// (installed by the chain, with a scripted module), and the results, the
// clients' notice, the balloons and the mail come out of the real
// reporters. Aborts reach the module in the task's session; a copy to a
// past start follows the past-task policy.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlRecord>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>

#include "ResultsPayloads.h"
#include "ScheduleTestSupport.h"
#include "SmtpSink.h"
#include "AgentFolder.h"
#include "SimNetwork.h"
#include "TEventsExecuter_Unit.h"
#include "TNetworkManager_Unit.h"
#include "TShutdownCommandFactory_Unit.h"
#include "TStatusNotifications_Unit.h"
#include "TTaskResults_Unit.h"
#include "TWendralController_Unit.h"
#include "com/ComErrors.h"

namespace {

namespace fs = std::filesystem;

test::SimNetwork* gNet = nullptr;
test::TempFolder* gServer = nullptr;

const char kNetwork[] = R"(
[machine ADMIN]
address = {net}.10

[machine PC11]
address = {net}.11
trusted = ADMIN

[machine PC12]
address = {net}.12
trusted = ADMIN

[machine PC13]
address = {net}.13
trusted = ADMIN
)";

// What the clients would be told.
class TClients : public IServerResultsNotificator, public IServerTrayNotificator {
 public:
  void NewResults(std::int32_t TaskID, const QVariant&, const QVariant&) override {
    std::lock_guard guard(Lock);
    Results.push_back(TaskID);
  }
  void ShowMessage(std::uint8_t Kind, const QString& Title, const QString& Description) override {
    std::lock_guard guard(Lock);
    Balloons << QStringLiteral("%1|%2|%3").arg(Kind).arg(Title, Description);
  }
  bool WaitForResults(std::size_t Count) {
    return WaitUntil([&] { return Results.size() >= Count; });
  }
  bool WaitForBalloons(qsizetype Count) {
    return WaitUntil([&] { return Balloons.size() >= Count; });
  }
  QStringList TakeBalloons() {
    std::lock_guard guard(Lock);
    return std::exchange(Balloons, {});
  }
  std::mutex Lock;
  std::vector<std::int32_t> Results;
  QStringList Balloons;

 private:
  template <typename F>
  bool WaitUntil(F&& Done) {
    for (int i = 0; i < 1200; ++i) {
      {
        std::lock_guard guard(Lock);
        if (Done()) return true;
      }
      QThread::msleep(50);
    }
    return false;
  }
};

// What the module answers on each machine: every command succeeds.
const char kModuleScript[] = "id={109A6AC9-15BD-4669-91DF-6861EE47F8C3} version=1";
// PC12's Shutdown ends with a warning.
const char kWarningScript[] =
    "id={109A6AC9-15BD-4669-91DF-6861EE47F8C3} version=1\ncode 128 severity=1 code=0xD3003006 strings=late";

class TaskRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gNet = new test::SimNetwork(kNetwork);
    gServer = new test::TempFolder("server");
    test::StageAgentFolders(gServer->path(), WENDRAL_EXE, WENDRAL_DLL, TEST_MODULE);
    TWendralController::SetLocalProgramFolder(QString::fromStdString(gServer->path().string()));
    for (const char* machine : {"PC11", "PC12", "PC13"}) fs::create_directories(gNet->Root(machine) / "test-modules");
  }
  static void TearDownTestSuite() {
    delete gNet;
    delete gServer;
  }

  void SetUp() override {
    for (const char* machine : {"PC11", "PC12", "PC13"}) Script(machine, kModuleScript);
    schedule.emplace();
    on.emplace(gNet->Root("ADMIN"));
    SetEventsExecuterFactory([] { return std::unique_ptr<IEventsExecuter>(new TEventsExecuter); });
    schedule->Restart();
    schedule->Scope.prefs->SetBooleanPreference(QStringLiteral("Remote Connection"), QStringLiteral("EnablePing"), false);
    CreateShutdownCommandFactory();
    SetServerResultsNotificator(&clients);
    SetServerTrayNotificator(&clients);
    network = schedule->Network;
    TAbstractNetEntry* workgroup = network->AddEntry(QStringLiteral("WORKGROUP"), network->GetNetworkRootEntry(), false,
                                                     false, netGroup, QString(), QString());
    for (const char* name : {"PC11", "PC12", "PC13"})
      machines.append(network->AddEntry(QString::fromLatin1(name), workgroup, false, false, netMachine, QString(), QString()));
  }
  void TearDown() override {
    SetServerResultsNotificator(nullptr);
    SetServerTrayNotificator(nullptr);
    FreeShutdownCommandFactory();
    on.reset();
    schedule.reset();
  }

  static void Script(const char* Machine, const char* Text) {
    test::WriteFile(gNet->Root(Machine) / "test-modules" / "CorvaneModule.script", Text);
  }

  // A Shutdown task without a countdown whose queue holds the three
  // machines, with the task fields given.
  TcxSchedulerEvent* Task(const QString& Caption, std::initializer_list<std::pair<const char*, QVariant>> Fields = {}) {
    test::TTaskValues values;
    values.Caption = Caption;
    values.Start = schedule->Now + 1.0;
    values.Fields[test::FieldIndex("ActionType")] = 0;
    for (const auto& [name, value] : Fields) values.Fields[test::FieldIndex(name)] = value;
    TcxSchedulerEvent* task = test::CreateTask(*schedule->Manager, values);
    network->AddMachinesToMachineQueue(EventServerID(task), machines);
    return task;
  }
  std::vector<std::string> Rows(const QString& SQL) {
    std::vector<std::string> rows;
    for (const QSqlRecord& row : schedule->Database().Select(SQL)) {
      QStringList line;
      for (int i = 0; i < row.count(); ++i) line << (row.value(i).isNull() ? QStringLiteral("NULL") : row.value(i).toString());
      rows.push_back(line.join(QLatin1Char('|')).toStdString());
    }
    return rows;
  }

  // The mailbox on the sink and the notifications of every run, plain text
  // with every machine.
  void MailTo(int Port) {
    TPreferencesManager* prefs = schedule->Scope.prefs;
    const QString mailbox = QStringLiteral("Mailbox Configuration");
    prefs->SetStringPreference(mailbox, QStringLiteral("MailServer"), QStringLiteral("127.0.0.1"));
    prefs->GetGroup(mailbox)->GetParameter(QStringLiteral("Port"))->SetValue(QVariant(Port));
    prefs->SetStringPreference(mailbox, QStringLiteral("EmailAddress"), QStringLiteral("server@x.test"));
    prefs->SetStringPreference(mailbox, QStringLiteral("SendTo"), QStringLiteral("admin@x.test"));
    schedule->Scope.SetInteger("Mailbox Configuration", "EmailFormat", 1);
    prefs->SetBooleanPreference(QStringLiteral("Email Notifications"), QStringLiteral("EnableNotifications"), true);
    prefs->SetBooleanPreference(QStringLiteral("Email Notifications"), QStringLiteral("IncludeMachinesResults"), true);
  }
  // Until the operations manager has nothing left to do (the mail command
  // of a finished run included).
  bool WaitUntilIdle() {
    for (int i = 0; i < 1200; ++i) {
      if (!schedule->Scope.operations->IsBusy()) return true;
      QThread::msleep(50);
    }
    return false;
  }
  // The log entries whose operation is Operation, as "kind|message".
  static QStringList Logged(const QStringList& Entries, const QString& Operation) {
    QStringList found;
    for (const QString& entry : Entries) {
      const QStringList parts = entry.split(QLatin1Char('|'));
      if (parts.size() >= 5 && parts[3] == Operation) found << parts[2] + QLatin1Char('|') + parts.mid(4).join(u'|');
    }
    return found;
  }

  std::optional<test::ScheduleServer> schedule;
  std::optional<test::OnMachine> on;
  TNetworkManager* network = nullptr;
  QList<TAbstractNetEntry*> machines;
  TClients clients;
};

// First, while PC13 has no agent to stop: its machine goes down at once.
TEST_F(TaskRun, AMachineThatIsOffIsTheRunsOneError) {
  ASSERT_EQ(gNet->Simnet({"down", "PC13"}), 0);
  // The chain's ping finds the machine gone without waiting for connections.
  schedule->Scope.prefs->SetBooleanPreference(QStringLiteral("Remote Connection"), QStringLiteral("EnablePing"), true);
  schedule->Scope.SetInteger("Remote Connection", "PingTimeout", 300);
  // The notification mail, in plain text with every machine, to a sink.
  test::SmtpSink sink({});
  MailTo(sink.port);
  TcxSchedulerEvent* task = Task(QStringLiteral("Night"));
  schedule->Manager->ExecuteEvent(task);
  const bool finished = clients.WaitForResults(1);
  gNet->Simnet({"up", "PC13"});
  ASSERT_TRUE(finished);
  const QJsonArray sessions = sink.Sessions(1);
  ASSERT_EQ(sessions.size(), 1);
  const QJsonObject message = sessions[0].toObject()[QStringLiteral("message")].toObject();
  EXPECT_EQ(message[QStringLiteral("headers")].toObject()[QStringLiteral("Subject")].toString(),
            QStringLiteral("Quorlin Dusklane: 'Night' task execution results."));
  const QString body = message[QStringLiteral("body")].toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  EXPECT_TRUE(body.startsWith(QStringLiteral("Summary: \nTask: Night\nOperation Type: Shutdown\nStart Date: "))) << body.toStdString();
  EXPECT_TRUE(body.contains(QStringLiteral(
      "\n\nMachines took part in operation: 3\nSucceeded: 2\nErrors: 1\nWarnings: 0\nCancel: 0\n\nMachines detailed results:\n")))
      << body.toStdString();
  EXPECT_TRUE(body.contains(QStringLiteral("WORKGROUP, PC13, "))) << body.toStdString();
  EXPECT_EQ(Rows(QStringLiteral("SELECT Status, MachinesCount, ErrorsCount, WarningsCount, CancelCount "
                                "FROM task_execution_results")),
            std::vector<std::string>{"1|3|1|0|0"});
  const auto details = Rows(QStringLiteral("SELECT MachineName, Status, StatusDescription IS NULL FROM "
                                           "task_execution_result_details ORDER BY MachineName"));
  EXPECT_EQ(details, (std::vector<std::string>{"PC11|0|1", "PC12|0|1", "PC13|2|0"}));
  ASSERT_TRUE(clients.WaitForBalloons(1));
  EXPECT_EQ(clients.Balloons, QStringList{QStringLiteral(
                                  "2|Night|Processed: 3 items (Successful: 2, Warnings: 0, Errors: 1, Cancel: 0)")});
}

TEST_F(TaskRun, EveryMachineOfTheQueueRunsAndTheRunIsRecorded) {
  TcxSchedulerEvent* task = Task(QStringLiteral("Evening"));
  schedule->Manager->ExecuteEvent(task);
  ASSERT_TRUE(clients.WaitForResults(1));
  EXPECT_EQ(clients.Results, std::vector<std::int32_t>{EventServerID(task)});
  EXPECT_EQ(Rows(QStringLiteral("SELECT TaskID, OperationType, Status, MachinesCount, ErrorsCount, WarningsCount, "
                                "CancelCount FROM task_execution_results")),
            std::vector<std::string>{QStringLiteral("%1|0|0|3|0|0|0").arg(EventServerID(task)).toStdString()});
  EXPECT_EQ(Rows(QStringLiteral("SELECT GroupName, MachineName, Status, StatusDescription FROM "
                                "task_execution_result_details ORDER BY MachineName")),
            (std::vector<std::string>{"WORKGROUP|PC11|0|NULL", "WORKGROUP|PC12|0|NULL", "WORKGROUP|PC13|0|NULL"}));
  // A manual run with the default preferences: only the balloon at the end.
  ASSERT_TRUE(clients.WaitForBalloons(1));
  EXPECT_EQ(clients.Balloons, QStringList{QStringLiteral(
                                  "1|Evening|Processed: 3 items (Successful: 3, Warnings: 0, Errors: 0, Cancel: 0)")});
}

// The mail of a run follows the task's overrides and the preferences:
// none at all, refused with a warning in the log, HTML with the caption
// escaped, only the machines that did not succeed.
TEST_F(TaskRun, NotificationMailFollowsTheSettings) {
  test::SmtpSink sink({});
  MailTo(sink.port);
  TPreferencesManager* prefs = schedule->Scope.prefs;
  const QString mailbox = QStringLiteral("Mailbox Configuration");
  struct Case {
    QString Caption;
    bool Quiet;          // the task overrides the notifications with none
    QString MailServer;  // of the mailbox
    QString SendTo;      // of the preferences
    int Format;
    int MachineResultsType;
    bool PC12Warns;
    QString Warning;  // logged by "Send E-mail Notification"; the mail goes out when none
  };
  const Case cases[] = {
      {QStringLiteral("Quiet"), true, QStringLiteral("127.0.0.1"), QStringLiteral("admin@x.test"), 1, 0, false, {}},
      {QStringLiteral("Nobody"), false, QStringLiteral("127.0.0.1"), QString(), 1, 0, false,
       QStringLiteral("The e-mail message could not be sent. At least one mail recipient should be specified. "
                      "Please check the specified e-mail options.")},
      {QStringLiteral("No mailbox"), false, QString(), QStringLiteral("admin@x.test"), 1, 0, false,
       QStringLiteral("The e-mail message could not be sent. Mailbox configuration should be defined to send "
                      "e-mail notifications. Please specify your mailbox configuration on 'E-mail Options' "
                      "preference page.")},
      {QStringLiteral("<b>&"), false, QStringLiteral("127.0.0.1"), QStringLiteral("admin@x.test"), 0, 2, false, {}},
      {QStringLiteral("Warned"), false, QStringLiteral("127.0.0.1"), QStringLiteral("admin@x.test"), 1, 1, true, {}},
  };
  int sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Caption.toStdString());
    prefs->SetStringPreference(mailbox, QStringLiteral("MailServer"), c.MailServer);
    prefs->SetStringPreference(mailbox, QStringLiteral("SendTo"), c.SendTo);
    schedule->Scope.SetInteger("Mailbox Configuration", "EmailFormat", c.Format);
    schedule->Scope.SetInteger("Email Notifications", "MachineResultsType", c.MachineResultsType);
    Script("PC12", c.PC12Warns ? kWarningScript : kModuleScript);
    TcxSchedulerEvent* task =
        c.Quiet ? Task(c.Caption, {{"EmailOverrideNotifications", true}, {"EmailEnable", false}}) : Task(c.Caption);
    test::TRecordingLog::Take();
    schedule->Manager->ExecuteEvent(task);
    // The balloon comes after the mail command is queued; the command may
    // not have started yet (the manager is busy only while one runs), so
    // wait for what it leaves: its warning, or the mail at the sink.
    ASSERT_TRUE(clients.WaitForBalloons(1));
    QStringList entries;
    if (!c.Warning.isEmpty()) {
      for (int i = 0; i < 1200 && Logged(entries, QStringLiteral("Send E-mail Notification")).isEmpty(); ++i) {
        QThread::msleep(50);
        entries += test::TRecordingLog::Take();
      }
    } else if (!c.Quiet) {
      ASSERT_EQ(sink.Sessions(sent + 1).size(), sent + 1);
    }
    ASSERT_TRUE(WaitUntilIdle());
    clients.TakeBalloons();
    entries += test::TRecordingLog::Take();
    const QStringList logged = Logged(entries, QStringLiteral("Send E-mail Notification"));
    if (!c.Warning.isEmpty())
      EXPECT_EQ(logged, QStringList{QStringLiteral("%1|%2").arg(static_cast<int>(crcWarning)).arg(c.Warning)});
    else
      EXPECT_TRUE(logged.isEmpty()) << logged.join(u'\n').toStdString();
    if (c.Warning.isEmpty() && !c.Quiet) ++sent;
  }
  const QJsonArray sessions = sink.Sessions(sent);
  ASSERT_EQ(sessions.size(), 2);
  QStringList subjects;
  for (const auto& session : sessions)
    subjects << session.toObject()[QStringLiteral("message")].toObject()[QStringLiteral("headers")].toObject()
                    [QStringLiteral("Subject")].toString();
  EXPECT_EQ(subjects, (QStringList{QStringLiteral("Quorlin Dusklane: '<b>&' task execution results."),
                                   QStringLiteral("Quorlin Dusklane: 'Warned' task execution results.")}));
  const QJsonObject html = sessions[0].toObject()[QStringLiteral("message")].toObject();
  EXPECT_EQ(html[QStringLiteral("content_type")].toString(), QStringLiteral("text/html"));
  const QString htmlBody = html[QStringLiteral("body")].toString();
  EXPECT_TRUE(htmlBody.contains(QStringLiteral("&lt;b&gt;&amp;"))) << htmlBody.toStdString();
  EXPECT_FALSE(htmlBody.contains(QStringLiteral("<b>&")));
  EXPECT_FALSE(htmlBody.contains(QStringLiteral("<html"), Qt::CaseInsensitive));
  EXPECT_FALSE(htmlBody.contains(QStringLiteral("<body"), Qt::CaseInsensitive));
  // Type 2 lists the machines that failed: none.
  EXPECT_FALSE(htmlBody.contains(QStringLiteral("Machines detailed results"))) << htmlBody.toStdString();
  const QJsonObject plain = sessions[1].toObject()[QStringLiteral("message")].toObject();
  EXPECT_EQ(plain[QStringLiteral("content_type")].toString(), QStringLiteral("text/plain"));
  const QString plainBody = plain[QStringLiteral("body")].toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  EXPECT_TRUE(plainBody.contains(QStringLiteral("Succeeded: 2\nErrors: 0\nWarnings: 1\n"))) << plainBody.toStdString();
  EXPECT_TRUE(plainBody.contains(QStringLiteral("\nWORKGROUP, PC12, "))) << plainBody.toStdString();
  EXPECT_FALSE(plainBody.contains(QStringLiteral("PC11"))) << plainBody.toStdString();
  EXPECT_FALSE(plainBody.contains(QStringLiteral("PC13"))) << plainBody.toStdString();
}

// A run that the schedule starts: the balloons of its start and its end,
// then the clients synchronise with it; a damaged results table fails the
// read with its code and an error in the log.
TEST_F(TaskRun, ScheduledRunShowsItsStartAndEndAndClientsSynchronise) {
  TcxSchedulerEvent* task = Task(QStringLiteral("Morning"));
  const std::int32_t taskID = EventServerID(task);
  schedule->Now = task->GetStart() + 1.0 / 1440;
  schedule->Controller()->GetReminders()->Recalculate();
  test::ScheduleServer::ProcessEvents();
  ASSERT_TRUE(clients.WaitForResults(1));
  ASSERT_TRUE(clients.WaitForBalloons(2));
  EXPECT_EQ(clients.TakeBalloons(),
            (QStringList{QStringLiteral("1|Morning|The task is being executed."),
                         QStringLiteral("1|Morning|Processed: 3 items (Successful: 3, Warnings: 0, Errors: 0, Cancel: 0)")}));
  ASSERT_TRUE(WaitUntilIdle());

  QVariant results, details;
  SynchronizeResults(0, results, details);
  const auto runs = test::DecodeResults(results, true);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].TaskID, taskID);
  EXPECT_EQ(runs[0].Status, crcSuccess);
  EXPECT_EQ(runs[0].Machines, 3);
  const auto machines = test::DecodeDetails(details, true);
  ASSERT_EQ(machines.size(), 3u);
  for (const auto& machine : machines) {
    EXPECT_EQ(machine.ResultID, runs[0].ID);
    EXPECT_EQ(machine.Group, QStringLiteral("WORKGROUP"));
  }
  SynchronizeResults(runs[0].ID, results, details);
  EXPECT_TRUE(results.isNull());
  EXPECT_TRUE(details.isNull());

  schedule->Database().ExecSQL(QStringLiteral("DROP TABLE task_execution_result_details"));
  test::TRecordingLog::Take();
  try {
    SynchronizeResults(0, results, details);
    ADD_FAILURE() << "no failure";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(static_cast<std::uint32_t>(e.ErrorCode), 0x8004A002u);
  }
  const QStringList logged = Logged(test::TRecordingLog::Take(), QStringLiteral("Read Execution Results"));
  ASSERT_EQ(logged.size(), 1);
  EXPECT_TRUE(logged[0].startsWith(QStringLiteral("%1|Read task execution results failed. ").arg(static_cast<int>(crcError))))
      << logged[0].toStdString();
}

// The abort of a Shutdown reaches each machine's module as code 251 with
// the task's session and the aborted code; it leaves no results, no
// balloon and no mail, only its own lines in the log.
TEST_F(TaskRun, AnAbortReachesEveryMachineInTheTasksSession) {
  const QString session = QStringLiteral("{0F3A1B2C-0000-4000-8000-0000000000AB}");
  TcxSchedulerEvent* task = Task(QStringLiteral("Stop it"), {{"SessionID", session}});
  test::TRecordingLog::Take();
  schedule->Manager->AbortEvent(task);
  const std::string expected = " argv=|" + session.toStdString() + "|128 context=";
  for (const char* machine : {"PC11", "PC12", "PC13"}) {
    bool found = false;
    for (int i = 0; i < 1200 && !found; ++i) {
      std::ifstream log(gNet->Root(machine) / "test-modules" / "CorvaneModule.log");
      for (std::string line; !found && std::getline(log, line);)
        found = line.rfind("ExecuteCommand code=251 ", 0) == 0 && line.find(expected) != std::string::npos;
      if (!found) QThread::msleep(50);
    }
    EXPECT_TRUE(found) << machine;
  }
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_TRUE(Rows(QStringLiteral("SELECT ID FROM task_execution_results")).empty());
  EXPECT_TRUE(clients.Results.empty());
  EXPECT_TRUE(clients.Balloons.isEmpty());
  // What the log holds is the abort's own tree: its line and its machines.
  const QStringList logged = test::TRecordingLog::Take();
  ASSERT_FALSE(logged.isEmpty());
  EXPECT_TRUE(logged[0].startsWith(QStringLiteral("1|-1|%1|Abort 'Stop it' Task|").arg(static_cast<int>(crcSuccess))))
      << logged[0].toStdString();
  for (const QString& entry : logged.mid(1)) EXPECT_TRUE(entry.section(u'|', 1, 1) == QLatin1String("1")) << entry.toStdString();
}

// A copy whose start has passed is a task created in the past: policy 1
// skips it with its warning.
TEST_F(TaskRun, ACopyToAPastStartIsSkippedUnderPolicyOne) {
  schedule->SetInteger("Task Execution Confirmations", "RunTasksCreatedInThePasts", 1);
  const std::int32_t source = EventServerID(Task(QStringLiteral("Copied")));
  test::TRecordingLog::Take();
  int first = 0;
  schedule->Manager->CopyEvents({{source, schedule->Now - 1.0 / 24}}, first);
  QStringList logged;
  for (int i = 0; i < 600 && logged.isEmpty(); ++i) {
    test::ScheduleServer::ProcessEvents();
    logged = Logged(test::TRecordingLog::Take(), QStringLiteral("Copied"));
    if (logged.isEmpty()) QThread::msleep(50);
  }
  EXPECT_EQ(logged, QStringList{QStringLiteral("%1|%2").arg(static_cast<int>(crcWarning)).arg(PastTaskSkippedMessage)});
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_TRUE(Rows(QStringLiteral("SELECT ID FROM task_execution_results")).empty());
}

}  // namespace
