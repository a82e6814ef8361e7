// A task's run end to end on three simulated machines: the executor takes
// the task's machine queue, the master command reaches each machine's agent
// (installed by the chain, with a scripted module), and the results, the
// clients' notice and the balloon come out of the real reporters.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlRecord>
#include <QThread>

#include <filesystem>
#include <mutex>

#include "ScheduleTestSupport.h"
#include "SmtpSink.h"
#include "SimNetwork.h"
#include "TEventsExecuter_Unit.h"
#include "TNetworkManager_Unit.h"
#include "TShutdownCommandFactory_Unit.h"
#include "TStatusNotifications_Unit.h"
#include "TTaskResults_Unit.h"
#include "TWendralController_Unit.h"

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
    for (int i = 0; i < 1200; ++i) {
      {
        std::lock_guard guard(Lock);
        if (Results.size() >= Count) return true;
      }
      QThread::msleep(50);
    }
    return false;
  }
  std::mutex Lock;
  std::vector<std::int32_t> Results;
  QStringList Balloons;
};

class TaskRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gNet = new test::SimNetwork(kNetwork);
    gServer = new test::TempFolder("server");
    for (const char* arch : {"x86", "x64"}) {
      fs::path folder = gServer->path() / "Wendral" / arch;
      fs::create_directories(folder);
      fs::copy_file(WENDRAL_EXE, folder / "Wendral.exe");
      fs::copy_file(WENDRAL_DLL, folder / "Wendral.dll");
      fs::copy_file(TEST_MODULE, folder / "CorvaneModule.dll");
    }
    TWendralController::SetLocalProgramFolder(QString::fromStdString(gServer->path().string()));
    for (const char* machine : {"PC11", "PC12", "PC13"}) {
      fs::create_directories(gNet->Root(machine) / "test-modules");
      test::WriteFile(gNet->Root(machine) / "test-modules" / "CorvaneModule.script",
                      "id={109A6AC9-15BD-4669-91DF-6861EE47F8C3} version=1");
    }
  }
  static void TearDownTestSuite() {
    delete gNet;
    delete gServer;
  }

  void SetUp() override {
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

  // A Shutdown task without a countdown whose queue holds the three machines.
  TcxSchedulerEvent* Task(const QString& Caption) {
    test::TTaskValues values;
    values.Caption = Caption;
    values.Start = schedule->Now + 1.0;
    values.Fields[test::FieldIndex("ActionType")] = 0;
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
  TPreferencesManager* prefs = schedule->Scope.prefs;
  const QString mailbox = QStringLiteral("Mailbox Configuration");
  prefs->SetStringPreference(mailbox, QStringLiteral("MailServer"), QStringLiteral("127.0.0.1"));
  prefs->GetGroup(mailbox)->GetParameter(QStringLiteral("Port"))->SetValue(QVariant(sink.port));
  prefs->SetStringPreference(mailbox, QStringLiteral("EmailAddress"), QStringLiteral("server@x.test"));
  prefs->SetStringPreference(mailbox, QStringLiteral("SendTo"), QStringLiteral("admin@x.test"));
  schedule->Scope.SetInteger("Mailbox Configuration", "EmailFormat", 1);
  prefs->SetBooleanPreference(QStringLiteral("Email Notifications"), QStringLiteral("EnableNotifications"), true);
  prefs->SetBooleanPreference(QStringLiteral("Email Notifications"), QStringLiteral("IncludeMachinesResults"), true);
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
  EXPECT_EQ(clients.Balloons, QStringList{QStringLiteral(
                                  "1|Evening|Processed: 3 items (Successful: 3, Warnings: 0, Errors: 0, Cancel: 0)")});
}

}  // namespace
