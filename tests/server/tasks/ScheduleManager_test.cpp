// The server schedule manager: tasks missed while the server was down,
// copies, moved, deleted and new occurrences with their machine queues,
// the deletion of a task's related data and the reminder flush.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <thread>

#include "TSrvDBCommands_Unit.h"
#include "TTaskResults_Unit.h"

#include "FakeRun.h"
#include "ScheduleTestSupport.h"

namespace {

using test::CreateTask;
using test::FieldIndex;
using test::TRecordingExecuter;
using test::TTaskValues;

const QString SkippedText = QStringLiteral(
    "Task execution was skipped, because its start time passed when the application was not running. If you want "
    "to execute such kind of tasks, select corresponding option on 'Confirmations' preference page.");
const QByteArray Daily = "V=1;Kind=Daily;Periodicity=1;DayType=0;Index=1;Days=;Count=-1;Finish=;Dismiss=";
const QByteArray Mondays = "V=1;Kind=Weekly;Periodicity=1;DayType=0;Index=1;Days=Mon;Count=-1;Finish=;Dismiss=";

double At(int Day, int Hour, int Minute = 0) { return EncodeOleDate(2026, 3, Day, Hour, Minute); }

TTaskValues Task(const QString& Caption, double Start, const QByteArray& Recurrence = QByteArray()) {
  TTaskValues Values;
  Values.Caption = Caption;
  Values.Start = Start;
  Values.Fields[FieldIndex("ActionType")] = 0;
  Values.Fields[FieldIndex("SessionID")] = QStringLiteral("{6E0D2B3C-1A2B-4C5D-8E9F-0A1B2C3D4E5F}");
  if (!Recurrence.isEmpty()) {
    Values.EventType = EventTypePattern;
    Values.RecurrenceInfo = Recurrence;
  }
  return Values;
}

// The "skipped" entries of the log as "kind|caption".
QStringList SkippedEntries() {
  QStringList Result;
  for (const QString& Entry : test::TRecordingLog::Take()) {
    const QStringList Parts = Entry.split(QLatin1Char('|'));
    if (Parts.size() == 5 && Parts[4] == SkippedText) Result << Parts[1] + QLatin1Char('|') + Parts[2] + QLatin1Char('|') + Parts[3];
  }
  return Result;
}

std::optional<int> DismissDay(TcxSchedulerEvent* Pattern) {
  return Pattern->GetRecurrenceInfo() ? Pattern->GetRecurrenceInfo()->DismissDate : std::nullopt;
}

// Waits, letting the main thread's events run, until Done or 10 s.
template <typename F>
bool WaitFor(F&& Done) {
  QElapsedTimer Clock;
  Clock.start();
  while (!Done()) {
    if (Clock.elapsed() > 10000) return false;
    QCoreApplication::processEvents();
    QThread::msleep(10);
  }
  return true;
}

class ScheduleManager : public ::testing::Test {
 protected:
  test::ScheduleServer Server;

  // The reminders look again at the time the test's clock shows.
  void RecalculateAt(double Now) {
    Server.Now = Now;
    Server.Controller()->GetReminders()->Recalculate();
    test::ScheduleServer::ProcessEvents();
  }
  std::vector<int> Runs() {
    std::vector<int> IDs;
    for (const auto& Call : TRecordingExecuter::Calls) IDs.push_back(Call.Abort ? -Call.ServerID : Call.ServerID);
    TRecordingExecuter::Calls.clear();
    return IDs;
  }
};

// "RunPassedTasks" 0: a task missed by an hour is dismissed with one log
// entry and never runs; a later start leaves it alone. Other values let it
// run as soon as the reminders are active.
TEST_F(ScheduleManager, SimpleTaskMissedWhileDown) {
  for (int Policy : {0, 1}) {
    SCOPED_TRACE(Policy);
    Server.Now = At(10, 10);
    const int ID = EventServerID(CreateTask(*Server.Manager, Task(QStringLiteral("Missed"), At(10, 11))));
    Server.Stop();
    Server.SetInteger("Task Execution Confirmations", "RunPassedTasks", Policy);
    Server.Now = At(10, 12);
    test::TRecordingLog::Take();
    Server.Start();
    test::ScheduleServer::ProcessEvents();
    TcxSchedulerEvent* Event = Server.Manager->FindEventByServerID(ID);
    ASSERT_NE(Event, nullptr);
    EXPECT_FALSE(Event->GetReminder());
    if (Policy == 0) {
      EXPECT_EQ(SkippedEntries(), QStringList{QStringLiteral("-1|1|Missed")});
      EXPECT_TRUE(Runs().empty());
    } else {
      EXPECT_TRUE(SkippedEntries().isEmpty());
      ASSERT_EQ(TRecordingExecuter::Calls.size(), 1u);
      EXPECT_FALSE(TRecordingExecuter::Calls[0].Manual);
      EXPECT_EQ(Runs(), std::vector<int>{ID});
    }
    EXPECT_EQ(Server.Database()
                  .SelectValue(QStringLiteral("SELECT Options FROM scheduled_events WHERE ServerID=:id"),
                               {{QStringLiteral("id"), ID}})
                  .toInt(),
              0);

    // Nothing is due any more: another start logs and runs nothing.
    Server.SetInteger("Task Execution Confirmations", "RunPassedTasks", 0);
    Server.Now = At(10, 13);
    Server.Restart();
    test::ScheduleServer::ProcessEvents();
    EXPECT_TRUE(SkippedEntries().isEmpty());
    EXPECT_TRUE(Runs().empty());
    Server.Manager->DeleteEvents({Server.Manager->FindEventByServerID(ID)});
  }
}

// A daily task at 09:00, last run two days before the start: at 08:00 the
// missed days are dismissed up to yesterday and today's run comes; at 10:00
// today's is missed too and the next run is tomorrow's.
TEST_F(ScheduleManager, DailyTaskMissedWhileDown) {
  struct Case {
    int StartHour;
    int DismissedDay;
    double NextRun;
  };
  for (const Case& C : {Case{8, 9, At(10, 9)}, Case{10, 10, At(11, 9)}}) {
    SCOPED_TRACE(C.StartHour);
    Server.Now = At(5, 8);
    const int ID = EventServerID(CreateTask(*Server.Manager, Task(QStringLiteral("Daily"), At(5, 9), Daily)));
    RecalculateAt(At(7, 9));
    EXPECT_EQ(Runs(), std::vector<int>{ID});
    Server.Now = At(7, 12);
    Server.Stop();

    Server.Now = At(10, C.StartHour);
    test::TRecordingLog::Take();
    Server.Start();
    test::ScheduleServer::ProcessEvents();
    TcxSchedulerEvent* Pattern = Server.Manager->FindEventByServerID(ID);
    EXPECT_EQ(DismissDay(Pattern), DateToDay(QDate(2026, 3, C.DismissedDay)));
    EXPECT_EQ(SkippedEntries(), QStringList{QStringLiteral("-1|1|Daily")});
    EXPECT_TRUE(Runs().empty());

    RecalculateAt(C.NextRun - 1.0 / 24);
    EXPECT_TRUE(Runs().empty());
    RecalculateAt(C.NextRun);
    EXPECT_EQ(Runs(), std::vector<int>{ID});

    // The dismissal was stored: another start finds nothing missed.
    Server.Restart();
    EXPECT_TRUE(SkippedEntries().isEmpty());
    EXPECT_TRUE(Runs().empty());
    Server.Manager->DeleteEvents({Server.Manager->FindEventByServerID(ID)});
  }
}

// A new task whose start has passed runs at once without a mark; a copy to
// a past start, a task whose reminder a client switched on after its start,
// are marked as created in the past (the executor applies the policy).
TEST_F(ScheduleManager, PastStartsAreMarkedOnlyForCopiesAndReminderSwitches) {
  const int Created = EventServerID(CreateTask(*Server.Manager, Task(QStringLiteral("Late"), Server.Now - 0.1)));
  test::ScheduleServer::ProcessEvents();
  ASSERT_EQ(TRecordingExecuter::Calls.size(), 1u);
  EXPECT_EQ(TRecordingExecuter::Calls[0].ServerID, Created);
  EXPECT_FALSE(TRecordingExecuter::Calls[0].Marked);
  Runs();

  int First = 0;
  Server.Manager->CopyEvents({{Created, Server.Now - 0.05}}, First);
  test::ScheduleServer::ProcessEvents();
  ASSERT_EQ(TRecordingExecuter::Calls.size(), 1u);
  EXPECT_EQ(TRecordingExecuter::Calls[0].ServerID, First);
  EXPECT_TRUE(TRecordingExecuter::Calls[0].Marked);
  Runs();

  // The mark lasts one recalculation of the reminders.
  EXPECT_FALSE(TRecordingExecuter::Marked(Server.Manager->FindEventByServerID(First)));
  Server.Manager->SetEventReminderState(Server.Manager->FindEventByServerID(Created), true);
  test::ScheduleServer::ProcessEvents();
  ASSERT_EQ(TRecordingExecuter::Calls.size(), 1u);
  EXPECT_EQ(TRecordingExecuter::Calls[0].ServerID, Created);
  EXPECT_TRUE(TRecordingExecuter::Calls[0].Marked);
}

// Copies of three tasks, the second gone: the first of three ids comes
// back, the middle id is skipped, the copies are simple tasks with their
// own sessions and their sources' machine queues.
TEST_F(ScheduleManager, CopiesGetTheirIdsSessionsAndQueues) {
  const int A = EventServerID(CreateTask(*Server.Manager, Task(QStringLiteral("A"), Server.Now + 1, Daily)));
  const int C = EventServerID(CreateTask(*Server.Manager, Task(QStringLiteral("C"), Server.Now + 2)));
  Server.AddToQueue(A, {QStringLiteral("PC11"), QStringLiteral("PC12")});
  Server.AddToQueue(C, {QStringLiteral("PC13")});

  int First = 0;
  Server.Manager->CopyEvents({{A, Server.Now + 3}, {77, Server.Now + 4}, {C, Server.Now + 5}}, First);
  EXPECT_EQ(First, 3);
  EXPECT_EQ(Server.Manager->FindEventByServerID(4), nullptr);
  EXPECT_EQ(Server.Manager->GenerateServerIDs(1), 6);

  QStringList Sessions{Server.Manager->FindEventByServerID(A)->GetCustomFieldValue("SessionID").toString()};
  for (auto [Copy, Source, Start] : {std::tuple{3, A, Server.Now + 3}, std::tuple{5, C, Server.Now + 5}}) {
    TcxSchedulerEvent* Event = Server.Manager->FindEventByServerID(Copy);
    ASSERT_NE(Event, nullptr) << Copy;
    EXPECT_EQ(Event->GetEventType(), EventTypeSimple);
    EXPECT_DOUBLE_EQ(Event->GetStart(), Start);
    EXPECT_TRUE(Event->GetReminder());
    Sessions << Event->GetCustomFieldValue("SessionID").toString();
    // The queue is there when the call returns.
    EXPECT_EQ(Server.Queue(Copy), Server.Queue(Source)) << Copy;
  }
  Sessions.removeDuplicates();
  EXPECT_EQ(Sessions.size(), 3);
}

TEST_F(ScheduleManager, OccurrencesAndTheirQueues) {
  const int Pattern = EventServerID(CreateTask(*Server.Manager, Task(QStringLiteral("Weekly"), At(2, 9), Mondays)));
  Server.AddToQueue(Pattern, {QStringLiteral("PC11")});
  const QStringList PatternQueue{QStringLiteral("PC11")};

  int Moved = 0, Deleted = 0;
  Server.Manager->MoveOccurrences({{Pattern, 2, At(17, 15)}}, Moved);
  Server.Manager->DeleteOccurrences({{Pattern, 3}, {Pattern + 100, 4}}, Deleted);
  EXPECT_EQ(Deleted, Moved + 1);
  TcxSchedulerEvent* MovedEvent = Server.Manager->FindEventByServerID(Moved);
  ASSERT_NE(MovedEvent, nullptr);
  EXPECT_EQ(MovedEvent->GetEventType(), EventTypeCustom);
  EXPECT_EQ(MovedEvent->GetRecurrenceIndex(), 2);
  EXPECT_DOUBLE_EQ(MovedEvent->GetStart(), At(17, 15));
  EXPECT_EQ(Server.Queue(Moved), PatternQueue);
  TcxSchedulerEvent* DeletedEvent = Server.Manager->FindEventByServerID(Deleted);
  ASSERT_NE(DeletedEvent, nullptr);
  EXPECT_EQ(DeletedEvent->GetEventType(), EventTypeException);
  EXPECT_TRUE(Server.Queue(Deleted).isEmpty());
  EXPECT_EQ(Server.Manager->FindEventByServerID(Deleted + 1), nullptr);

  // 30 March is the fifth Monday (index 4); Tuesday 31 March has none.
  TcxSchedulerEvent* Occurrence =
      Server.Manager->CreateOccurrence(Server.Manager->FindEventByServerID(Pattern), At(30, 18));
  ASSERT_NE(Occurrence, nullptr);
  EXPECT_EQ(Occurrence->GetEventType(), EventTypeCustom);
  EXPECT_EQ(Occurrence->GetRecurrenceIndex(), 4);
  EXPECT_DOUBLE_EQ(Occurrence->GetStart(), At(30, 9));
  EXPECT_EQ(Server.Queue(EventServerID(Occurrence)), PatternQueue);
  EXPECT_EQ(Server.Manager->CreateOccurrence(Server.Manager->FindEventByServerID(Pattern), At(31, 9)), nullptr);
  // Nor again on a day that already has its exception.
  EXPECT_EQ(Server.Manager->CreateOccurrence(Server.Manager->FindEventByServerID(Pattern), At(30, 9)), nullptr);
}

// A changed occurrence deleted stays as a deleted one and keeps its queue;
// a simple task deleted takes its queue, its runs and their machines along,
// and nothing of another task.
TEST_F(ScheduleManager, DeletingATaskRemovesItsRelatedData) {
  const int Pattern = EventServerID(CreateTask(*Server.Manager, Task(QStringLiteral("Weekly"), At(2, 9), Mondays)));
  Server.AddToQueue(Pattern, {QStringLiteral("PC13")});
  int Moved = 0;
  Server.Manager->MoveOccurrences({{Pattern, 2, At(17, 15)}}, Moved);
  const int Simple = EventServerID(CreateTask(*Server.Manager, Task(QStringLiteral("Once"), Server.Now + 1)));
  const int Other = EventServerID(CreateTask(*Server.Manager, Task(QStringLiteral("Other"), Server.Now + 1)));
  Server.AddToQueue(Simple, {QStringLiteral("PC11")});
  Server.AddToQueue(Other, {QStringLiteral("PC12")});
  db::TDBDatabase& Db = Server.Database();
  for (int Task : {Simple, Simple, Other}) {
    Db.ExecSQL(QStringLiteral("INSERT INTO task_execution_results (TaskID, StartDate, OperationType, Status, "
                              "MachinesCount, ErrorsCount, WarningsCount, CancelCount) VALUES (:task, "
                              "'2026-03-01T10:00:00.000', 0, 0, 1, 0, 0, 0)"),
               {{QStringLiteral("task"), Task}});
    Db.ExecSQL(QStringLiteral("INSERT INTO task_execution_result_details (ResultID, TimeOfCompletion, GroupName, "
                              "MachineName, Status) VALUES (last_insert_rowid(), '2026-03-01T10:00:01.000', "
                              "'WORKGROUP', 'PC11', 0)"));
  }

  Server.Manager->DeleteEvents({Server.Manager->FindEventByServerID(Moved)});
  ASSERT_NE(Server.Manager->FindEventByServerID(Moved), nullptr);
  EXPECT_EQ(Server.Manager->FindEventByServerID(Moved)->GetEventType(), EventTypeException);

  Server.Manager->DeleteEvents({Server.Manager->FindEventByServerID(Simple)});
  EXPECT_EQ(Server.Manager->FindEventByServerID(Simple), nullptr);
  const auto Count = [&](const char* SQL) { return Db.SelectValue(QString::fromLatin1(SQL)).toInt(); };
  EXPECT_TRUE(WaitFor([&] { return Server.Queue(Simple).isEmpty() && Count("SELECT COUNT(*) FROM task_execution_results") == 1; }));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM task_execution_result_details"), 1);
  EXPECT_EQ(Count("SELECT TaskID FROM task_execution_results"), Other);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM scheduled_events WHERE ServerID=" + QByteArray::number(Simple)), 0);
  EXPECT_EQ(Server.Queue(Other), QStringList{QStringLiteral("PC12")});
  EXPECT_EQ(Server.Queue(Moved), QStringList{QStringLiteral("PC13")});
  EXPECT_EQ(Server.Manager->FindEventByServerID(Moved)->GetEventType(), EventTypeException);
}

// A run of a task goes on when the task is deleted, and whenever that comes
// (before the run starts, after a machine has ended, after all have) the
// run leaves nothing of the task: no row, no machine's row, no client told.
// A run asked for after the task went (under the same id, made again) keeps
// its results, and so do the runs of other tasks.
TEST_F(ScheduleManager, RunsOfADeletedTaskLeaveNoResults) {
  struct Recorder : IServerResultsNotificator {
    void NewResults(std::int32_t TaskID, const QVariant&, const QVariant&) override { Told.push_back(TaskID); }
    std::vector<std::int32_t> Told;
  } Clients;
  SetServerResultsNotificator(&Clients);
  test::FakeNetwork Machines;
  const auto Count = [&](const QString& SQL) { return Server.Database().SelectValue(SQL).toInt(); };
  const int Other = EventServerID(CreateTask(*Server.Manager, Task(QStringLiteral("Other"), Server.Now + 1)));
  TTaskResultsReporter OtherRun(Other);
  test::FakeRun OtherMachines(QStringLiteral("Other"), 0, Server.Now);
  OtherMachines.Add(Machines.Machine(QStringLiteral("PC14")), crcSuccess, QString(), Server.Now);
  OtherRun.OnStart(&OtherMachines);

  // The steps of a run: its start, its two machines' ends, its end.
  for (int DeletedAfter = 0; DeletedAfter <= 3; ++DeletedAfter) {
    SCOPED_TRACE(DeletedAfter);
    const int ID = EventServerID(CreateTask(*Server.Manager, Task(QStringLiteral("Once"), Server.Now + 1)));
    test::FakeRun Run(QStringLiteral("Once"), 0, Server.Now);
    Run.Add(Machines.Machine(QStringLiteral("PC11")), crcSuccess, QString(), Server.Now);
    Run.Add(Machines.Machine(QStringLiteral("PC12")), crcError, QStringLiteral("Down."), Server.Now);
    TTaskResultsReporter Reporter(ID);
    const std::function<void()> Steps[] = {[&] { Reporter.OnStart(&Run); },
                                           [&] { Reporter.OnMachineFinished(&Run, 0); },
                                           [&] { Reporter.OnMachineFinished(&Run, 1); },
                                           [&] { Reporter.OnFinish(&Run); }};
    for (int Step = 0; Step < 4; ++Step) {
      if (Step == DeletedAfter) {
        Server.Manager->DeleteEvents({Server.Manager->FindEventByServerID(ID)});
        ASSERT_TRUE(WaitFor([] { return !TOperationsManager::Instance()->IsBusy(); }));
      }
      Steps[Step]();
    }
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM task_execution_results WHERE TaskID=%1").arg(ID)), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM task_execution_result_details d WHERE NOT EXISTS "
                                   "(SELECT 1 FROM task_execution_results r WHERE r.ID=d.ResultID)")),
              0);
    EXPECT_TRUE(Clients.Told.empty());
  }

  // The deletion counts the runs asked for until the task went.
  const int Again = EventServerID(CreateTask(*Server.Manager, Task(QStringLiteral("Again"), Server.Now + 1)));
  auto* Deletion = new TDeleteTaskRelatedDataCommand(Again);
  TTaskResultsReporter Later(Again);
  test::FakeRun LaterRun(QStringLiteral("Again"), 0, Server.Now);
  LaterRun.Add(Machines.Machine(QStringLiteral("PC15")), crcSuccess, QString(), Server.Now);
  Later.OnStart(&LaterRun);
  TOperationsManager::Instance()->ExecuteOperation(Deletion, true);
  Later.OnMachineFinished(&LaterRun, 0);
  Later.OnFinish(&LaterRun);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM task_execution_results WHERE TaskID=%1").arg(Again)), 1);

  OtherRun.OnFinish(&OtherMachines);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM task_execution_results WHERE TaskID=%1").arg(Other)), 1);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM task_execution_result_details")), 2);
  EXPECT_EQ(Clients.Told, (std::vector<std::int32_t>{Again, Other}));
  SetServerResultsNotificator(nullptr);
}

// Switching a reminder four times within a second reaches the clients as
// four changes, in order, in one flush a second after the first.
TEST_F(ScheduleManager, ReminderChangesGoOutInOneFlush) {
  TcxSchedulerEvent* Event = CreateTask(*Server.Manager, Task(QStringLiteral("Weekly"), At(16, 9), Mondays));
  const int ID = EventServerID(Event);
  for (bool Active : {false, true, false, true}) Server.Manager->SetEventReminderState(Event, Active);
  // Already in that state: nothing to tell.
  Server.Manager->SetEventReminderState(Event, true);
  EXPECT_EQ(Server.Manager->PendingReminderChanges(), 4);
  ASSERT_TRUE(WaitFor([&] { return !Server.Flushes.empty(); }));
  ASSERT_EQ(Server.Flushes.size(), 1u);
  std::vector<std::pair<int, bool>> Sent;
  for (const TReminderChangeRecord& Change : Server.Flushes[0]) Sent.emplace_back(Change.ServerID, Change.Active);
  EXPECT_EQ(Sent, (std::vector<std::pair<int, bool>>{{ID, false}, {ID, true}, {ID, false}, {ID, true}}));
  EXPECT_EQ(Server.Manager->PendingReminderChanges(), 0);
}

// The data database's own close and open commands take the schedule along:
// closed, it is empty and gives no ids; opened again, it has its tasks and
// the missed ones are dismissed.
TEST_F(ScheduleManager, DatabaseCommandsLoadAndUnloadTheSchedule) {
  TServerDatabaseHooks Hooks;
  InstallScheduleDatabaseHooks(Hooks);
  SetServerDatabaseHooks(Hooks);
  const int ID = EventServerID(CreateTask(*Server.Manager, Task(QStringLiteral("Soon"), Server.Now + 0.01)));
  const auto Run = [](TAbstractCommand* Command) {
    std::atomic<bool> Done = false;
    std::thread Waiter([&] {
      TOperationsManager::Instance()->ExecuteOperation(Command, true);
      Done = true;
    });
    const bool Finished = WaitFor([&] { return Done.load(); });
    Waiter.join();
    return Finished;
  };

  ASSERT_TRUE(Run(new TSrvCloseDBCommand));
  EXPECT_EQ(Server.Manager->GetServerStorageController()->GetEventCount(), 0);
  EXPECT_EQ(Server.Manager->GenerateServerIDs(1), -1);
  EXPECT_TRUE(Server.Manager->GetDataProvider()->GetDataDirectory().isEmpty());

  Server.Now += 0.02;
  test::TRecordingLog::Take();
  ASSERT_TRUE(Run(new TSrvOpenDBCommand(QStringLiteral("Default"), false,
                                        QString::fromStdString(Server.Data.path().string()))));
  SetServerDatabaseHooks({});
  TcxSchedulerEvent* Event = Server.Manager->FindEventByServerID(ID);
  ASSERT_NE(Event, nullptr);
  EXPECT_FALSE(Event->GetReminder());
  EXPECT_EQ(SkippedEntries(), QStringList{QStringLiteral("-1|1|Soon")});
  EXPECT_EQ(Server.Manager->GenerateServerIDs(1), ID + 1);
  EXPECT_EQ(db::ResolveFolder(Server.Manager->GetDataProvider()->GetDataDirectory()), db::ResolveFolder(QString::fromStdString(Server.Data.path().string())));
}

TEST(CopyTasksRelatedData, ListsOfUnequalLengthAreRefused) {
  try {
    TCopyTasksRelatedDataCommand Command({1, 2}, {3});
    FAIL() << "accepted";
  } catch (const std::exception& Error) {
    EXPECT_STREQ(Error.what(), "Invalid Copy tasks related data params");
  }
}

}  // namespace
