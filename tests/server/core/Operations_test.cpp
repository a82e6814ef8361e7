// The operations object: the commands its methods queue, run now and abort
// now through the action factory, credentials, machine queues, its busy
// state and the test operation.
#include <QFile>
#include <QRegularExpression>

#include <filesystem>
#include <thread>

#include "OperationsTestSupport.h"
#include "SmtpSink.h"
#include "TRunStartRefusal_Unit.h"
#include "TaskParams_Unit.h"
#include "com/ComErrors.h"

using namespace operations_test;

namespace {

// What the machine commands of a run were given, one line per machine.
struct TMachineCall {
  int ActionType;
  QString SessionID;
  QString Machine;
  QStringList Parameters;
};

// A machine command that only reports its call.
class TStubMachineCommand : public TAbstractCommand {
 public:
  TStubMachineCommand(const QString& Name, TCmdResultCode Code) : TAbstractCommand(Name), Code(Code) {}
  bool UsesLimitedExecuter() override { return true; }
  TCMDResult* DoExecute() override {
    return Code == crcSuccess ? CmdResultSuccess : CreateCmdResult(Code, QStringLiteral("stub"));
  }
  TCmdResultCode Code;
};

// The factory's master commands, with stub machine commands that record
// what they were given.
class TRecordingFactory : public IShutdownCommandProvider {
 public:
  TBaseActionMasterCommand* CreateMasterCommand(const QString& Caption, std::int32_t ActionType,
                                                const TActionParamsSource& Source, const QString& SessionID) override {
    return Real.CreateMasterCommand(Caption, ActionType, Source, SessionID);
  }
  TAbstractCommand* CreateMachineCommand(std::int32_t ActionType, const QString& SessionID, IRemoteMachine* Machine,
                                         TBaseActionParams* Params) override {
    TMachineCall Call{ActionType, SessionID, Machine->GetName(), {}};
    if (auto* Wendral = dynamic_cast<TBaseWendralActionParams*>(Params)) Wendral->GetParameters(Call.Parameters);
    std::lock_guard Guard(Lock);
    Calls.push_back(Call);
    return new TStubMachineCommand(Machine->GetName(), Outcome);
  }
  TShutdownCommandFactory Real;
  std::mutex Lock;
  std::vector<TMachineCall> Calls;
  TCmdResultCode Outcome = crcSuccess;
};

class OperationsObject : public OperationsTest {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    SetShutdownCommandProvider(&Factory);
    BuildTree();
  }
  void TearDown() override {
    OperationsTest::TearDown();
    SetShutdownCommandProvider(nullptr);
  }

  // A run-now request: the action type, its record, an e-mail record.
  static QVariant Action(int Type, const TBaseTaskParams* Record, const TEmailParams& Email = TEmailParams()) {
    TOleSerializationStream Stream;
    Stream.WriteInteger(Type);
    if (Record) Record->SaveToStream(Stream);
    Email.SaveToStream(Stream);
    QVariant Data;
    Stream.SaveToVariant(Data);
    return Data;
  }

  TRecordingFactory Factory;
};

TEST_F(OperationsObject, RunNowQueuesTheActionUnderANewSession) {
  TShutdownParams Params;
  Params.EnableTimeout = true;
  Params.TimeOut = 45;
  ASSERT_TRUE(RunAndWait([&] {
    EXPECT_EQ(Operations->CMD_ExecuteRemoteAction(Action(atShutdown, &Params), Ids({PC11->GetID(), 999, PC12->GetID()})),
              S_OK);
  }));
  EXPECT_EQ(test::TRecordingLog::Take(), QStringList());  // a success is not logged
  ASSERT_EQ(Factory.Calls.size(), 2u);
  EXPECT_EQ(Factory.Calls[0].Machine, "PC11");
  EXPECT_EQ(Factory.Calls[1].Machine, "PC12");
  EXPECT_EQ(Factory.Calls[0].ActionType, atShutdown);
  EXPECT_TRUE(QRegularExpression("^\\{[0-9A-F-]{36}\\}$").match(Factory.Calls[0].SessionID).hasMatch())
      << Factory.Calls[0].SessionID.toStdString();
  EXPECT_EQ(Factory.Calls[1].SessionID, Factory.Calls[0].SessionID);
  EXPECT_TRUE(Factory.Calls[0].Parameters.contains("45")) << Factory.Calls[0].Parameters.join(',').toStdString();
  // Default preferences: the balloon at the end only.
  EXPECT_EQ(TakeBalloons(), QStringList{"1|Shutdown|Processed: 2 items (Successful: 2, Warnings: 0, Errors: 0, Cancel: 0)"});
  // A run now is no task run: it leaves no results.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM task_execution_results"), "0");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM task_execution_result_details"), "0");

  // Each later run gets a session of its own; a warning, error or cancel
  // outcome is logged under the action's name.
  const struct {
    TCmdResultCode Outcome;
    const char* Logged;
  } Cases[] = {
      {crcWarning, "|1|Shutdown|Processed: 1 item (Successful: 0, Warnings: 1, Errors: 0, Cancel: 0)"},
      {crcError, "|2|Shutdown|Processed: 1 item (Successful: 0, Warnings: 0, Errors: 1, Cancel: 0)"},
      {crcCanceled, "|3|Shutdown|Processed: 1 item (Successful: 0, Warnings: 0, Errors: 0, Cancel: 1)"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Logged);
    Factory.Outcome = Case.Outcome;
    ASSERT_TRUE(RunAndWait(
        [&] { EXPECT_EQ(Operations->CMD_ExecuteRemoteAction(Action(atShutdown, &Params), Ids({PC11->GetID()})), S_OK); }));
    const QStringList Log = test::TRecordingLog::Take();
    ASSERT_EQ(Log.size(), 2);
    EXPECT_TRUE(Log[0].contains(Case.Logged)) << Log.join('\n').toStdString();
    EXPECT_TRUE(Log[1].endsWith(QStringLiteral("|%1|PC11|stub").arg(static_cast<int>(Case.Outcome))))
        << Log[1].toStdString();
    EXPECT_NE(Factory.Calls.back().SessionID, Factory.Calls[0].SessionID);
  }
  ASSERT_EQ(Factory.Calls.size(), 5u);
  EXPECT_NE(Factory.Calls[3].SessionID, Factory.Calls[2].SessionID);
}

TEST_F(OperationsObject, EachActionTypeReadsItsOwnRecord) {
  TShutdownParams Shutdown;
  TSendMessageParams Message;
  Message.Message = "Lunch";
  const struct {
    int type;
    const TBaseTaskParams* record;
    bool ok;
  } cases[] = {
      {atWakeOnLAN, nullptr, true},      // the e-mail record follows the type
      {atSendMessage, &Message, true},
      {atReboot, &Shutdown, true},
      {atShutdown, nullptr, false},      // cut short: no shutdown record
      {atSendMessage, &Shutdown, false},
      {11, nullptr, false},              // no such action type
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    if (c.ok) {
      EXPECT_TRUE(RunAndWait([&] { Operations->CMD_ExecuteRemoteAction(Action(c.type, c.record), Ids({PC11->GetID()})); }));
    } else {
      EXPECT_THROW(Operations->CMD_ExecuteRemoteAction(Action(c.type, c.record), Ids({PC11->GetID()})), std::exception);
    }
  }
  // Nothing was queued by the failed calls.
  ASSERT_EQ(Factory.Calls.size(), 3u);
  EXPECT_EQ(Factory.Calls[0].ActionType, atWakeOnLAN);
  EXPECT_EQ(Factory.Calls[1].ActionType, atSendMessage);
  EXPECT_TRUE(Factory.Calls[1].Parameters.contains("Lunch"));
  EXPECT_EQ(Factory.Calls[2].ActionType, atReboot);
}

TEST_F(OperationsObject, RunNowOnNothingEndsWithTheEmptyQueueWarning) {
  TShutdownParams Params;
  ASSERT_TRUE(RunAndWait(
      [&] { EXPECT_EQ(Operations->CMD_ExecuteRemoteAction(Action(atShutdown, &Params), Ids({998, 999})), S_OK); }));
  const QStringList Log = test::TRecordingLog::Take();
  ASSERT_EQ(Log.size(), 1);
  EXPECT_TRUE(Log[0].endsWith("|1|Shutdown|The task cannot be executed because its machine queue is empty."))
      << Log[0].toStdString();
  EXPECT_TRUE(Factory.Calls.empty());
  EXPECT_EQ(TakeBalloons(), QStringList());
}

// True while a TCP connection to Port on this machine is established.
bool ConnectedTo(int Port) {
  QFile Table("/proc/net/tcp");
  if (!Table.open(QIODevice::ReadOnly)) return false;
  const QString Remote = QStringLiteral(":%1").arg(Port, 4, 16, QLatin1Char('0')).toUpper();
  for (const QByteArray& Line : Table.readAll().split('\n')) {
    const QStringList Fields = QString::fromLatin1(Line).simplified().split(' ');
    if (Fields.size() > 3 && Fields[2].endsWith(Remote) && Fields[3] == "01") return true;
  }
  return false;
}

TEST_F(OperationsObject, TheMailOfAFinishedRunKeepsTheServerBusy) {
  auto Sink = std::make_unique<test::SmtpSink>(QStringList{"--silent"});
  Prefs->GetParameter("Mailbox Configuration", "MailServer")->SetAsString("127.0.0.1");
  Prefs->GetParameter("Mailbox Configuration", "Port")->SetAsInteger(Sink->port);
  Prefs->GetParameter("Mailbox Configuration", "EmailAddress")->SetAsString("server@corp.test");
  TEmailParams Email;
  Email.OverrideNotifications = true;
  Email.Enable = true;
  Email.OverrideRecipients = true;
  Email.SendTo = "admin@corp.test";
  TShutdownParams Params;
  ASSERT_TRUE(RunAndWait([&] {
    EXPECT_EQ(Operations->CMD_ExecuteRemoteAction(Action(atShutdown, &Params, Email), Ids({PC11->GetID()})), S_OK);
    // The run has ended (its balloon is out); its mail waits for the sink.
    EXPECT_TRUE(WaitFor([] { return !TakeBalloons().isEmpty(); }));
    EXPECT_TRUE(WaitFor([&] { return ConnectedTo(Sink->port); }));
    EXPECT_FALSE(WaitFor([] { return !TOperationsManager::Instance()->IsBusy(); }, 300));
    LONG Running = 0;
    EXPECT_EQ(Operations->IsOperationsRunning(&Running), S_OK);
    EXPECT_EQ(Running, 1);
    Sink.reset();
  }));
  LONG Running = 1;
  EXPECT_EQ(Operations->IsOperationsRunning(&Running), S_OK);
  EXPECT_EQ(Running, 0);
  const QStringList Log = test::TRecordingLog::Take();
  ASSERT_EQ(Log.size(), 1);
  EXPECT_TRUE(Log[0].contains("|2|Send E-mail Notification|")) << Log[0].toStdString();
}

TEST_F(OperationsObject, AbortNowCancelsAnySessionsCommands) {
  ASSERT_TRUE(RunAndWait([&] { EXPECT_EQ(Operations->CMD_AbortRemoteAction(Ids({PC12->GetID()})), S_OK); }));
  ASSERT_EQ(Factory.Calls.size(), 1u);
  EXPECT_EQ(Factory.Calls[0].ActionType, atAbort);
  EXPECT_EQ(Factory.Calls[0].SessionID, "");
  EXPECT_EQ(Factory.Calls[0].Parameters, QStringList{"0"});
  EXPECT_EQ(TakeBalloons(), QStringList());
}

TEST_F(OperationsObject, CredentialsKeepTheStoredPasswordUnlessToldOtherwise) {
  PC11->SetCredentials("admin", "Secret1");
  ASSERT_TRUE(RunAndWait([&] { EXPECT_EQ(Operations->CMD_SetCredentials(PC11->GetID(), "root", 0, "ignored"), S_OK); }));
  EXPECT_EQ(PC11->GetStoredUserName(), "root");
  EXPECT_EQ(PC11->GetStoredPassword(), "Secret1");
  ASSERT_TRUE(RunAndWait([&] { EXPECT_EQ(Operations->CMD_SetCredentials(PC11->GetID(), "root", 1, "Secret2"), S_OK); }));
  EXPECT_EQ(PC11->GetStoredPassword(), "Secret2");
  // An unknown id queues nothing.
  ASSERT_EQ(Operations->CMD_SetCredentials(4242, "root", 1, "x"), S_OK);
  EXPECT_FALSE(TOperationsManager::Instance()->IsBusy());
}

TEST_F(OperationsObject, MachineQueuesFillAndEmptyBeforeTheCallReturns) {
  StoreTask(7);
  ASSERT_EQ(Operations->CMD_AddToMachineQueue(7, Ids({PC11->GetID(), 999, PC12->GetID()}), 1), S_OK);
  ASSERT_NE(Manager->FindMachineQueue(7), nullptr);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM network_entry_links WHERE link_view=107"), "2");
  ASSERT_EQ(Operations->CMD_RemoveFromMachineQueue(7, Ids({PC12->GetID()}), 1), S_OK);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM network_entry_links WHERE link_view=107"), "1");
  // A task without a queue: nothing to do.
  EXPECT_EQ(Operations->CMD_RemoveFromMachineQueue(8, Ids({PC11->GetID()}), 1), S_OK);
  EXPECT_EQ(Manager->FindMachineQueue(8), nullptr);
}

TEST_F(OperationsObject, TreeCallsQueueTheirCommands) {
  TOleSerializationStream Names;
  Names.WriteStrings({"PC31", "PC32"});
  Names.WriteStrings({"PC33"});
  QVariant NameList;
  Names.SaveToVariant(NameList);
  ASSERT_TRUE(RunAndWait([&] { EXPECT_EQ(Operations->CMD_AddMachines("  LAB  ", NameList), S_OK); }));
  ASSERT_TRUE(RunAndWait([&] { EXPECT_EQ(Operations->CMD_AddMachinesByMask("LAB", " pc<NUMBER> ", 1, 2, 2, 1), S_OK); }));
  EXPECT_EQ(MachinesOf("LAB"), (std::vector<std::string>{"PC31", "PC32", "PC33", "pc01", "pc02"}));

  ASSERT_TRUE(RunAndWait([&] { EXPECT_EQ(Operations->CMD_AddToCustomGrouping(QVariant(QStringLiteral("Lab")), Ids({PC11->GetID()})), S_OK); }));
  const int Folder = PC11->FindLink(lvCustomGrouping)->GetParentLink()->GetID();
  ASSERT_TRUE(RunAndWait([&] { EXPECT_EQ(Operations->CMD_DeleteFromCG(Ids({Folder, 5555})), S_OK); }));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM network_entry_links WHERE link_view=1"), "0");

  ASSERT_TRUE(RunAndWait([&] { EXPECT_EQ(Operations->CMD_ClearNetworkBrowser(), S_OK); }));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM network_entry_links WHERE link_view=0"), "1");
}

TEST_F(OperationsObject, EnumerationTakesNullForTheWholeNetwork) {
  // This machine has no browse list and no group of its own.
  ASSERT_TRUE(RunAndWait([&] { EXPECT_EQ(Operations->CMD_EnumerateNetwork(QVariant()), S_OK); }));
  QStringList Log = test::TRecordingLog::Take();
  ASSERT_EQ(Log.size(), 1);
  EXPECT_EQ(Log[0].section('|', 2), "2|Enumerate Network|There are no network groups to enumerate.");

  TOleSerializationStream Names;
  Names.WriteStrings({"NOWHERE"});
  QVariant NameList;
  Names.SaveToVariant(NameList);
  ASSERT_TRUE(RunAndWait([&] { EXPECT_EQ(Operations->CMD_EnumerateNetwork(NameList), S_OK); }));
  Log = test::TRecordingLog::Take();
  ASSERT_EQ(Log.size(), 2);
  EXPECT_TRUE(Log[1].section('|', 2).startsWith("2|Enumerate 'NOWHERE' group|The 'NOWHERE' Group could not be enumerated"))
      << Log.join('\n').toStdString();
}

TEST_F(OperationsObject, ATruncatedPayloadQueuesNothing) {
  QVariant Cut(QByteArray("\x05\x00", 2));
  EXPECT_THROW(Operations->CMD_AddToMachineQueue(7, Cut, 1), std::exception);
  EXPECT_THROW(Operations->CMD_AbortRemoteAction(Cut), std::exception);
  EXPECT_EQ(Manager->FindMachineQueue(7), nullptr);
  EXPECT_TRUE(Factory.Calls.empty());
}

// Counts the state changes a client is told of.
class TStateSink : public TInterfacedObjectEx, public ISrvOperationsManagerEvents {
 public:
  TStateSink() : TInterfacedObjectEx(true) {}
  TINTERFACEDOBJECT_IMPLEMENTS(ISrvOperationsManagerEvents)
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, const QStringList&, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, QVariant*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT OnOperationsStateChanged(LONG Running) override {
    std::lock_guard Guard(Lock);
    States.push_back(Running);
    return S_OK;
  }
  std::vector<LONG> Take() {
    std::lock_guard Guard(Lock);
    return std::exchange(States, {});
  }
  std::mutex Lock;
  std::vector<LONG> States;
};

TEST_F(OperationsObject, TheTestOperationRunsTwoChildrenAndTellsTheBusyState) {
  TSrvOperationsManager::TestStepDelay = 3;
  ComPtr<TStateSink> Sink(NewInterfacedObject<TStateSink>());
  const LONG Connection = OpenConnection();
  Operations->Connect(Connection, GuidToString(ISrvOperationsManagerEvents::Iid),
                      static_cast<ISrvOperationsManagerEvents*>(Sink.Get()));
  LONG Running = 0;
  ASSERT_TRUE(RunAndWait([&] {
    EXPECT_EQ(Operations->RunTest(), S_OK);
    EXPECT_TRUE(WaitFor([&] { return TOperationsManager::Instance()->IsBusy(); }));
    EXPECT_EQ(Operations->IsOperationsRunning(&Running), S_OK);
    EXPECT_EQ(Running, 1);
  }));
  ASSERT_EQ(Operations->IsOperationsRunning(&Running), S_OK);
  EXPECT_EQ(Running, 0);
  // The clients hear of the idle state after the operations manager's earlier listeners.
  EXPECT_TRUE(WaitFor([&] {
    std::lock_guard Guard(Sink->Lock);
    return Sink->States.size() >= 2;
  }));
  EXPECT_EQ(Sink->Take(), (std::vector<LONG>{1, 0}));
  QStringList Log = test::TRecordingLog::Take();
  for (QString& Line : Log) Line = Line.section('|', 2);
  EXPECT_EQ(Log, (QStringList{"0|Server Test Command|Processed: 2 items (Successful: 2, Warnings: 0, Errors: 0, Cancel: 0)",
                              "0|Test Command N1|The operation was completed successfully.",
                              "0|Test Command N2|The operation was completed successfully."}));
  TSrvOperationsManager::TestStepDelay = 100;
}

// The steps a test command reports.
class TRecordingTestCommand : public TTestCommand {
 public:
  using TTestCommand::TTestCommand;
  void SetProgress(const QString& Text, double Percent) override {
    Steps.append(QStringLiteral("%1@%2").arg(Text).arg(Percent));
    TTestCommand::SetProgress(Text, Percent);
  }
  QStringList Steps;
};

TEST_F(OperationsObject, TestCommandsStepFromOneToOneHundred) {
  TRecordingTestCommand Command("Test Command N1", 0);
  Command.Execute();
  EXPECT_EQ(Command.Result.Code, crcSuccess);
  ASSERT_EQ(Command.Steps.size(), 100);
  EXPECT_EQ(Command.Steps.first(), "Step #1@1");
  EXPECT_EQ(Command.Steps.last(), "Step #100@100");
}

// The data database's folder moved away for a scope, and back at its end.
class TFolderAway {
 public:
  explicit TFolderAway(const std::filesystem::path& Folder) : Folder(Folder), Away(Folder.string() + ".away") {
    std::filesystem::rename(Folder, Away);
  }
  ~TFolderAway() { Back(); }
  TFolderAway(const TFolderAway&) = delete;
  TFolderAway& operator=(const TFolderAway&) = delete;
  void Back() {
    std::error_code Ec;
    if (std::filesystem::exists(Away, Ec)) std::filesystem::rename(Away, Folder, Ec);
  }

 private:
  std::filesystem::path Folder;
  std::filesystem::path Away;
};

// A run now (Lock Workstation from the console's wizard) while the data
// database's folder is away is refused as a task's Run Now is, before any
// machine is reached: one error balloon, the run failure record and the
// server log say why, in the same words. With the folder back, the same
// call runs.
TEST_F(OperationsObject, ARunNowIsRefusedWhileTheDataFolderIsAway) {
  QStringList Recorded;
  std::mutex RecordedLock;
  SetRunStartRefusalRecorder([&](const QString& Caption, const QString& Text) {
    std::lock_guard Guard(RecordedLock);
    Recorded.append(Caption + '|' + Text);
  });
  test::TRecordingLog::Take();
  TShutdownParams Params;
  const QString Refusal = QStringLiteral(
                              "The task was not started: its results cannot be written. The database folder '%1' "
                              "cannot be found.")
                              .arg(QString::fromStdString(Data.path().string()));
  {
    TFolderAway Away(Data.path());
    ASSERT_TRUE(RunAndWait([&] {
      EXPECT_EQ(Operations->CMD_ExecuteRemoteAction(Action(atLockWorkstation, &Params), Ids({PC11->GetID()})), S_OK);
    }));
    EXPECT_TRUE(Factory.Calls.empty()) << Factory.Calls.size();
    EXPECT_EQ(TakeBalloons(), QStringList{"3|Lock Workstation|" + Refusal});
    {
      std::lock_guard Guard(RecordedLock);
      EXPECT_EQ(Recorded, QStringList{"Lock Workstation|" + Refusal});
    }
    const QStringList Log = test::TRecordingLog::Take();
    ASSERT_EQ(Log.size(), 1) << Log.join('\n').toStdString();
    // As a task's refused run: the master command's failure at its start.
    EXPECT_TRUE(Log[0].endsWith("|2|Lock Workstation|Critical Error: " + Refusal)) << Log[0].toStdString();
    // Nothing was made where the folder was.
    EXPECT_FALSE(std::filesystem::exists(Data.path()));
  }
  ASSERT_TRUE(RunAndWait([&] {
    EXPECT_EQ(Operations->CMD_ExecuteRemoteAction(Action(atLockWorkstation, &Params), Ids({PC11->GetID()})), S_OK);
  }));
  ASSERT_EQ(Factory.Calls.size(), 1u);
  EXPECT_EQ(Factory.Calls[0].Machine, "PC11");
  EXPECT_EQ(TakeBalloons(),
            QStringList{"1|Lock Workstation|Processed: 1 items (Successful: 1, Warnings: 0, Errors: 0, Cancel: 0)"});
  SetRunStartRefusalRecorder(nullptr);
}

// What a call that waits for its command answers when the command fails in
// its turn, after the call's own checks: the waiting caller hears it.
TEST_F(OperationsObject, AWaitingQueueCallAnswersWhatItsCommandMet) {
  StoreTask(7);
  ASSERT_EQ(Operations->CMD_AddToMachineQueue(7, Ids({PC11->GetID(), PC12->GetID()}), 1), S_OK);

  // Task 7 is deleted between the call's check and the command's turn: the
  // command waits for the queues, which the test holds meanwhile.
  {
    TMachineQueuesController* Queues = Manager->GetMachineQueues();
    StoreTask(8);
    HRESULT Code = S_OK;
    QString Text;
    std::atomic<bool> Answered{false};
    ASSERT_TRUE(WaitIdle());
    Queues->Lock();
    std::thread Caller([&] {
      try {
        Code = Operations->CMD_AddToMachineQueue(8, Ids({PC11->GetID()}), 1);
      } catch (const EOleSysError& E) {
        Code = E.ErrorCode;
        Text = E.Message();
      }
      Answered = true;
    });
    // The call has checked the task and queued its command.
    const bool Queued = WaitFor([] { return TOperationsManager::Instance()->IsBusy(); });
    Db().ExecSQL(QStringLiteral("DELETE FROM scheduled_events WHERE ServerID=8"));
    const bool StillWaiting = !Answered;
    Queues->Unlock();
    Caller.join();
    EXPECT_TRUE(Queued);
    EXPECT_TRUE(StillWaiting);
    EXPECT_EQ(static_cast<std::uint32_t>(Code), 0x8004A003u);
    EXPECT_EQ(Text, "There is no task with the ID 8 in the open database.");
    EXPECT_EQ(Manager->FindMachineQueue(8), nullptr);
  }

  // A removal whose write fails (the data folder is away) is answered with
  // the failure; the machine stays in the queue. Without waiting the call
  // answers at once, as before.
  {
    TFolderAway Away(Data.path());
    HRESULT Code = S_OK;
    QString Text;
    try {
      Code = Operations->CMD_RemoveFromMachineQueue(7, Ids({PC12->GetID()}), 1);
    } catch (const EOleSysError& E) {
      Code = E.ErrorCode;
      Text = E.Message();
    }
    EXPECT_EQ(Code, E_FAIL);
    EXPECT_TRUE(Text.contains(QStringLiteral("The database directory '%1' does not exist")
                                  .arg(QString::fromStdString(Data.path().string()))))
        << Text.toStdString();
    EXPECT_TRUE(RunAndWait([&] { EXPECT_EQ(Operations->CMD_RemoveFromMachineQueue(7, Ids({PC12->GetID()}), 0), S_OK); }));
  }
  EXPECT_EQ(Value("SELECT COUNT(*) FROM network_entry_links WHERE link_view=107"), "2");
  test::TRecordingLog::Take();
}

}  // namespace
