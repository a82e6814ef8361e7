// The schedule manager in this process against a recording stand-in of the
// server's schedule manager: what reaches the server, what the copy shows
// afterwards, and that a refused call leaves the copy as it was.
#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

#include "SchedulerConstants_Unit.h"
#include "RecordingSchedule.h"
#include "ServerEventsStream.h"
#include "TClientScheduleManager_Unit.h"
#include "TDeleteClientTaskRelatedDataCommand_Unit.h"
#include "TExecutionResultCachedDBProvider_Unit.h"
#include "TestFolders.h"
#include "db/DBEngine.h"
#include "TInterface_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TaskEventRecord_Unit.h"
#include "com/OleVariant.h"

namespace {

using scheduletest::TRecordingSchedule;
using scheduletest::TTestScheduleManager;

const QString ServerIDName = QStringLiteral("ServerID");
const QString SessionID = QStringLiteral("SessionID");
const QByteArray Daily = "V=1;Kind=Daily;Periodicity=1;DayType=0;Index=1;Days=;Count=10;Finish=;Dismiss=";

QByteArray Hex(const char* Text) { return QByteArray::fromHex(QByteArray(Text).replace(' ', "")); }

class ScheduleManager : public ::testing::Test {
 protected:
  void SetUp() override {
    // The controller is taken from the manager after Create, and every test reads and changes the
    // schedule copy through it.
    Manager = std::make_unique<TTestScheduleManager>();
    Manager->Create();
    Controller = Manager->GetStorageController();
  }

  // Posts a task whose ServerID is ID, with caption "Task ID", session "{S<ID>}" and equal start
  // and finish. With a recurrence text it becomes a series instead of a simple task.
  TcxSchedulerEvent* Task(int ID, double Start, const QByteArray& Recurrence = {}) {
    TcxSchedulerEvent* Event = Controller->CreateEvent(ID);
    Event->SetCaption(QStringLiteral("Task %1").arg(ID));
    Event->SetStart(Start);
    Event->SetFinish(Start);
    Event->SetCustomFieldValue(SessionID, QStringLiteral("{S%1}").arg(ID));
    if (!Recurrence.isEmpty()) {
      Event->SetEventType(EventTypePattern);
      Event->SetRecurrenceInfoData(Recurrence);
    }
    Event->Post();
    return Event;
  }

  // The computed occurrences of Pattern in its first ten days.
  QList<TcxSchedulerEvent*> Occurrences(TcxSchedulerEvent* Pattern) {
    // GetEvents appends to the member list, so it is cleared first. The list is kept as a member
    // so the returned occurrences outlive this call. Each call computes the occurrences again,
    // which frees those the previous call returned, so older pointers must not be reused.
    List.Clear();
    // A window from one day before the series start to ten days after covers all ten daily
    // occurrences of Daily.
    Controller->GetStorage()->GetEvents(List, Pattern->GetStart() - 1, Pattern->GetStart() + 10);
    QList<TcxSchedulerEvent*> Result;
    for (int i = 0; i < List.GetCount(); ++i)
      if (List.GetEvent(i)->GetPattern() == Pattern && List.GetEvent(i)->GetEventType() == EventTypeOccurrence)
        Result.append(List.GetEvent(i));
    return Result;
  }

  // Returns a copy of the server calls recorded so far, in order.
  std::vector<std::string> Calls() const { return Manager->Server.Calls; }

  std::unique_ptr<TTestScheduleManager> Manager;
  TBaseScheduleStorageController* Controller = nullptr;
  TSchedulerEventList List;
};

TEST_F(ScheduleManager, ANewTaskIsStoredOnlyWithTheIdTheServerGave) {
  TcxSchedulerEvent* Edited = Manager->CreateControlEvent();
  Edited->SetCaption(QStringLiteral("Reboot (1)"));
  Edited->SetCustomFieldValue(QStringLiteral("ActionType"), 1);
  TcxSchedulerEvent* Local = nullptr;
  // The server hands out ids starting at First; later tests show that further ids in one call run
  // on consecutively (20, 21, ...).
  Manager->Server.First = 41;
  // A null Local means a new task. On success, ModifyTask sets it to the posted copy that carries
  // the server's id.
  ASSERT_TRUE(Manager->ModifyTask(Local, Edited, false));
  // The edit record stays the caller's to delete after ModifyTask.
  Edited->Delete();
  EXPECT_EQ(Calls(), std::vector<std::string>{"CreateEvent"});
  EXPECT_TRUE(Manager->Server.Payloads[0].startsWith(Hex("01000000")));  // no recurring task
  ASSERT_NE(Local, nullptr);
  EXPECT_TRUE(Local->IsPosted());
  EXPECT_EQ(TaskServerID(Local), 41);
  EXPECT_EQ(Local->GetCaption(), QStringLiteral("Reboot (1)"));
  EXPECT_EQ(Controller->GetEventCount(), 1);
}

TEST_F(ScheduleManager, ARefusedChangeLeavesTheCopyAsItWas) {
  TcxSchedulerEvent* Local = Task(12, 46000.5);
  TcxSchedulerEvent* Edited = Manager->CreateControlEvent(Local);
  Edited->SetCaption(QStringLiteral("Renamed"));
  // Refuse makes the server fail each call. The manager then reports false and records the error
  // under the operation's title.
  Manager->Server.Refuse = true;
  EXPECT_FALSE(Manager->ModifyTask(Local, Edited, false));
  EXPECT_EQ(Manager->Errors, QStringList{QStringLiteral("Task Modification")});
  EXPECT_EQ(Local->GetCaption(), QStringLiteral("Task 12"));
  // A refused creation must neither set the pointer nor add an event to the copy.
  TcxSchedulerEvent* None = nullptr;
  EXPECT_FALSE(Manager->ModifyTask(None, Edited, false));
  EXPECT_EQ(None, nullptr);
  EXPECT_EQ(Controller->GetEventCount(), 1);

  Manager->Server.Refuse = false;
  ASSERT_TRUE(Manager->ModifyTask(Local, Edited, false));
  Edited->Delete();
  EXPECT_EQ(Local->GetCaption(), QStringLiteral("Renamed"));
  EXPECT_EQ(TaskServerID(Local), 12);
  // The edit payload begins with the task's own server id, here 12, followed by its record.
  EXPECT_TRUE(Manager->Server.Payloads.back().startsWith(Hex("0C000000")));
  // The number after the call name follows ModifyTask's last argument: false gives 0 here, true
  // gives 1 in the next test.
  EXPECT_EQ(Manager->Server.Calls.back(), "EditEvent 0");
}

TEST_F(ScheduleManager, AnEditThatDropsExceptionsRemovesThemFromTheSeries) {
  TcxSchedulerEvent* Pattern = Task(7, 46000.25, Daily);
  // Index 1 becomes a deleted occurrence with id 8, and index 2 is moved with id 9. Both are
  // exceptions of series 7.
  Controller->CreateDeletedOccurrence(Pattern, 1, 8);
  Controller->CreateMovedOccurrence(Pattern, 2, 9, 46003.5);
  // An unrelated simple task checks that dropping exceptions touches only the edited series.
  TcxSchedulerEvent* Other = Task(5, 46001);
  TcxSchedulerEvent* Edited = Manager->CreateControlEvent(Pattern);
  // With the last argument true, both exceptions go away. Only the series and task 5 are left, and
  // all ten occurrences are computed again.
  ASSERT_TRUE(Manager->ModifyTask(Pattern, Edited, true));
  Edited->Delete();
  EXPECT_EQ(Calls(), std::vector<std::string>{"EditEvent 1"});
  EXPECT_EQ(Controller->GetEventCount(), 2);
  EXPECT_EQ(Controller->FindEventByServerID(7), Pattern);
  EXPECT_EQ(Controller->FindEventByServerID(5), Other);
  EXPECT_EQ(Occurrences(Pattern).size(), 10);
}

TEST_F(ScheduleManager, MovingASimpleTaskAndTwoOccurrences) {
  TcxSchedulerEvent* Simple = Task(5, 46000);
  TcxSchedulerEvent* Pattern = Task(7, 46000.25, Daily);
  const QList<TcxSchedulerEvent*> Occ = Occurrences(Pattern);
  ASSERT_GE(Occ.size(), 3);
  Manager->Server.First = 20;
  // Whatever the selection order, occurrences go in one MoveOcurrences call ahead of one
  // MoveEvents call for the simple task. New ids 20 and 21 follow the order in which the
  // occurrences were listed.
  Manager->MoveSelectedTasks({{Occ[1], 46001.5}, {Simple, 46004}, {Occ[2], 46002.5}});
  EXPECT_EQ(Calls(), (std::vector<std::string>{"MoveOcurrences", "MoveEvents"}));
  // Each occurrence entry holds the series id, the recurrence index and the new start.
  EXPECT_EQ(Manager->Server.Payloads[0].toHex(' '),
            Hex("07000000 01000000 000000003076E640 07000000 02000000 000000005076E640").toHex(' '));
  EXPECT_EQ(Manager->Server.Payloads[1].toHex(' '), Hex("05000000 000000008076E640").toHex(' '));
  for (int n = 0; n < 2; ++n) {
    TcxSchedulerEvent* Moved = Controller->FindEventByServerID(20 + n);
    ASSERT_NE(Moved, nullptr);
    // A moved occurrence becomes a record of its own, linked to the series, that keeps its
    // recurrence index.
    EXPECT_EQ(Moved->GetEventType(), EventTypeCustom);
    EXPECT_EQ(Moved->GetPattern(), Pattern);
    EXPECT_EQ(Moved->GetRecurrenceIndex(), n + 1);
    EXPECT_DOUBLE_EQ(Moved->GetStart(), 46001.5 + n);
  }
  EXPECT_DOUBLE_EQ(Simple->GetStart(), 46004);
  EXPECT_EQ(Simple->GetEventType(), EventTypeSimple);
}

TEST_F(ScheduleManager, DeletingTwoOccurrencesAsTheSeriesAsksOnceAndDeletesTheTask) {
  TcxSchedulerEvent* Pattern = Task(7, 46000.25, Daily);
  const QList<TcxSchedulerEvent*> Occ = Occurrences(Pattern);
  int Asked = 0;
  // The question is asked once for the whole selection, not once for each occurrence.
  Manager->OnAskDeleteRecurrence = [&](TcxSchedulerEvent*) {
    ++Asked;
    return draSeries;
  };
  Manager->DeleteSelectedTasks({Occ[0], Occ[1]});
  EXPECT_EQ(Asked, 1);
  EXPECT_EQ(Calls(), std::vector<std::string>{"DeleteEvents"});
  // Deleting as the series sends only the series id, however many occurrences were chosen.
  EXPECT_EQ(Manager->Server.Payloads[0], Hex("07000000"));
  EXPECT_EQ(Controller->GetEventCount(), 0);
  // Cleanups holds one list per deletion, giving the task ids whose client-side data is handed on
  // for removal.
  EXPECT_EQ(Manager->Cleanups, QList<QList<int>>{{7}});
}

TEST_F(ScheduleManager, DeletingOneOccurrenceMakesAnExceptionWithTheServersId) {
  TcxSchedulerEvent* Pattern = Task(7, 46000.25, Daily);
  const QList<TcxSchedulerEvent*> Occ = Occurrences(Pattern);
  // Only the chosen occurrence is deleted. The server returns id 30 for the deleted-occurrence
  // record.
  Manager->OnAskDeleteRecurrence = [](TcxSchedulerEvent*) { return draOccurrence; };
  Manager->Server.First = 30;
  Manager->DeleteSelectedTasks({Occ[2]});
  EXPECT_EQ(Calls(), std::vector<std::string>{"DeleteOcurrences"});
  EXPECT_EQ(Manager->Server.Payloads[0], Hex("07000000 02000000"));
  TcxSchedulerEvent* Exception = Controller->FindEventByServerID(30);
  ASSERT_NE(Exception, nullptr);
  EXPECT_EQ(Exception->GetEventType(), EventTypeException);
  EXPECT_EQ(Exception->GetPattern(), Pattern);
  EXPECT_EQ(Exception->GetRecurrenceIndex(), 2);
  // One of the ten occurrences is now hidden by the exception.
  EXPECT_EQ(Occurrences(Pattern).size(), 9);
  // Hiding an occurrence removes no task, so nothing is queued for clean-up.
  EXPECT_TRUE(Manager->Cleanups.isEmpty());

  // Cancel deletes nothing and calls nobody.
  Manager->OnAskDeleteRecurrence = [](TcxSchedulerEvent*) { return draCancel; };
  Manager->DeleteSelectedTasks({Occurrences(Pattern)[0]});
  // The single call is still the one from the deletion above.
  EXPECT_EQ(Calls().size(), 1u);
}

TEST_F(ScheduleManager, RestoringNothingRecurringCallsNobodyButQueuesTheCleanUp) {
  TcxSchedulerEvent* Simple = Task(5, 46000);
  // Simple tasks have nothing to restore, so no call is made. A clean-up entry is still queued,
  // with an empty list.
  Manager->RestoreTasksDefaultState({Simple});
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(Manager->Cleanups, QList<QList<int>>{QList<int>{}});

  TcxSchedulerEvent* Pattern = Task(7, 46000.25, Daily);
  TcxSchedulerEvent* Moved = Controller->CreateMovedOccurrence(Pattern, 2, 9, 46003.5);
  Manager->Server.Refuse = true;
  // A refused restore keeps the moved record and queues no further clean-up.
  Manager->RestoreTasksDefaultState({Moved});
  EXPECT_EQ(Controller->FindEventByServerID(9), Moved);  // refused: still there
  EXPECT_EQ(Manager->Cleanups.size(), 1);
  Manager->Server.Refuse = false;
  Manager->RestoreTasksDefaultState({Moved});
  // The moved record is named by its own id 9, not by its series' id.
  EXPECT_EQ(Manager->Server.Payloads.back(), Hex("09000000"));
  EXPECT_EQ(Controller->FindEventByServerID(9), nullptr);
  EXPECT_EQ(Manager->Cleanups.back(), QList<int>{9});
}

TEST_F(ScheduleManager, CopiedTasksGetConsecutiveIdsNewSessionsAndTheirReminders) {
  TcxSchedulerEvent* A = Task(5, 46000);
  TcxSchedulerEvent* B = Task(6, 46000.5);
  TcxSchedulerEvent* Pattern = Task(7, 46000.25, Daily);
  Manager->Server.First = 50;
  // Ids 50 to 52 go to the copies in the order given. The copied occurrence becomes a simple task.
  Manager->CopyTasks({{A, 46010}, {B, 46011}, {Occurrences(Pattern)[1], 46012}});
  EXPECT_EQ(Calls(), std::vector<std::string>{"CopyEvents"});
  QStringList Sessions;
  for (int n = 0; n < 3; ++n) {
    TcxSchedulerEvent* Copy = Controller->FindEventByServerID(50 + n);
    ASSERT_NE(Copy, nullptr);
    EXPECT_EQ(Copy->GetEventType(), EventTypeSimple);
    EXPECT_TRUE(Copy->GetReminder());
    EXPECT_DOUBLE_EQ(Copy->GetStart(), 46010 + n);
    Sessions << Copy->GetCustomFieldValue(SessionID).toString();
  }
  Sessions << QStringLiteral("{S5}") << QStringLiteral("{S6}") << QStringLiteral("{S7}");
  Sessions.removeDuplicates();
  // Six distinct sessions mean each copy got a fresh session, different from every original and
  // from the other copies. The occurrence shows its series' "{S7}".
  EXPECT_EQ(Sessions.size(), 6);
}

// A change of the schedule while a question is open or a call waits for
// the server, whose callbacks run meanwhile: the calendar computes its
// occurrences again (which frees those it had), or another client deletes
// a task. Each change still reaches the tasks that were chosen, and a task
// that is gone is left alone.
TEST_F(ScheduleManager, AScheduleChangeDuringAQuestionOrACallKeepsToTheChosenTasks) {
  TcxSchedulerEvent* Pattern = Task(7, 46000.25, Daily);
  // Calling recompute frees every occurrence pointer taken earlier, so the steps below always take
  // a fresh one.
  const auto recompute = [&] { Occurrences(Pattern); };
  // The computed occurrence with that recurrence index.
  const auto occurrence = [&](int Index) {
    for (TcxSchedulerEvent* Event : Occurrences(Pattern))
      if (Event->GetRecurrenceIndex() == Index) return Event;
    return static_cast<TcxSchedulerEvent*>(nullptr);
  };
  const auto exceptionAt = [&](int ServerID, int Index) {
    TcxSchedulerEvent* Event = Controller->FindEventByServerID(ServerID);
    return Event && Event->GetPattern() == Pattern && Event->GetRecurrenceIndex() == Index;
  };

  // Moved occurrences and a simple task.
  TcxSchedulerEvent* Simple = Task(5, 46000);
  Manager->Server.First = 20;
  // During runs while the server call is in progress, as a server callback would.
  Manager->Server.During = recompute;
  // The occurrence pointer is freed during the call, yet the new exception 20 still lands on index
  // 1.
  Manager->MoveSelectedTasks({{occurrence(1), 46001.5}, {Simple, 46004}});
  EXPECT_TRUE(exceptionAt(20, 1));
  EXPECT_DOUBLE_EQ(Simple->GetStart(), 46004);

  // One occurrence deleted: the calendar changes while the question is open.
  Manager->OnAskDeleteRecurrence = [&](TcxSchedulerEvent*) {
    recompute();
    return draOccurrence;
  };
  Manager->Server.First = 30;
  Manager->DeleteSelectedTasks({occurrence(2)});
  EXPECT_TRUE(exceptionAt(30, 2));
  // A simple task and an occurrence: the calendar changes during the first
  // call.
  Manager->OnAskDeleteRecurrence = [](TcxSchedulerEvent*) { return draOccurrence; };
  Manager->Server.First = 31;
  Manager->Server.During = recompute;
  // The simple task is deleted and occurrence 3 becomes exception 31, although the calendar
  // changed during the first of the two calls.
  Manager->DeleteSelectedTasks({Simple, occurrence(3)});
  EXPECT_EQ(Controller->FindEventByServerID(5), nullptr);
  EXPECT_TRUE(exceptionAt(31, 3));
  // A task another client deletes meanwhile.
  Simple = Task(6, 46000);
  // Simple is removed from the copy during the call. Its clean-up is still queued.
  Manager->Server.During = [&] { Controller->DeleteEvents({Simple}); };
  Manager->DeleteSelectedTasks({Simple});
  EXPECT_EQ(Manager->Cleanups.back(), QList<int>{6});

  // A copied occurrence.
  Manager->Server.First = 40;
  Manager->Server.During = recompute;
  // The copy takes the series' caption although the occurrence it came from was freed during the
  // call.
  Manager->CopyTasks({{occurrence(4), 46010}});
  ASSERT_NE(Controller->FindEventByServerID(40), nullptr);
  EXPECT_EQ(Controller->FindEventByServerID(40)->GetCaption(), QStringLiteral("Task 7"));

  // The occurrence's own record made while the calendar changes.
  Manager->Server.First = 41;
  Manager->Server.During = recompute;
  EXPECT_TRUE(Manager->CreateTaskException(occurrence(5), 46005) != nullptr);
  // A changed task that another client deletes meanwhile, and a restored
  // one that another client restored.
  TcxSchedulerEvent* Local = Task(8, 46000);
  TcxSchedulerEvent* Edited = Manager->CreateControlEvent(Local);
  // Local is deleted from the copy during the call. ModifyTask still succeeds and resets the
  // caller's pointer to null.
  Manager->Server.During = [&] { Controller->DeleteEvents({Local}); };
  EXPECT_TRUE(Manager->ModifyTask(Local, Edited, false));
  Edited->Delete();
  EXPECT_EQ(Local, nullptr);
  TcxSchedulerEvent* Moved = Controller->FindEventByServerID(20);
  // The moved record is removed by another client during the call. Its id is still queued for
  // clean-up.
  Manager->Server.During = [&] { Controller->RemoveOccurrenceExceptions({Moved}); };
  Manager->RestoreTasksDefaultState({Moved});
  EXPECT_EQ(Manager->Cleanups.back(), QList<int>{20});
  // The series deleted while its occurrence's record is made.
  Manager->Server.During = [&] { Controller->DeleteEvents({Pattern}); };
  // With the series gone during the call, there is nothing to attach the record to, so no record
  // is returned.
  EXPECT_EQ(Manager->CreateTaskException(occurrence(6), 46006), nullptr);
  EXPECT_EQ(Controller->GetEventCount(), 1);  // the copy
  // The copy of the occurrence is a simple task, so deleting the series left it alone.
  EXPECT_EQ(Controller->FindEventByServerID(40)->GetEventType(), EventTypeSimple);
  // None of these concurrent changes counts as an error.
  EXPECT_TRUE(Manager->Errors.isEmpty());
}

TEST_F(ScheduleManager, ACreatedExceptionTakesTheServersIndexAndId) {
  TcxSchedulerEvent* Pattern = Task(7, 46000.25, Daily);
  Manager->Server.First = 60;
  TcxSchedulerEvent* Event = Manager->CreateTaskException(Occurrences(Pattern)[3], 46003);
  ASSERT_NE(Event, nullptr);
  EXPECT_EQ(TaskServerID(Event), 60);
  // The new record takes its index from the chosen occurrence, and its id 60 from the server.
  EXPECT_EQ(Event->GetRecurrenceIndex(), 3);
  EXPECT_EQ(Event->GetPattern(), Pattern);
  Manager->Server.Refuse = true;
  EXPECT_EQ(Manager->CreateTaskException(Occurrences(Pattern)[4], 46004), nullptr);
  // Only the refused call left an error; the successful one left none.
  EXPECT_EQ(Manager->Errors, QStringList{QStringLiteral("Create Task Exception")});
}

TEST_F(ScheduleManager, RemindersFollowTheServerAndUnknownIdsChangeNothing) {
  TcxSchedulerEvent* Simple = Task(5, 46000);
  // Reminders are found by server id. An id absent from the copy (99) changes nothing.
  Manager->SetTaskReminder(5, true);
  EXPECT_TRUE(Simple->GetReminder());
  Manager->SetTaskReminder(99, false);
  EXPECT_TRUE(Simple->GetReminder());
  Manager->SetTaskReminder(5, false);
  EXPECT_FALSE(Simple->GetReminder());
}

// The server's schedule as it sends it: per task its id, the reference to
// its recurring task and its record; the exceptions come before their
// recurring task.
QVariant ServerSchedule() {
  // Built in a separate controller so its events never reach the manager's copy except through the
  // stream.
  TClientScheduleStorageController Server;
  TcxSchedulerEvent* Pattern = Server.CreateEvent(7);
  Pattern->SetStart(46000.25);
  Pattern->SetFinish(46000.25);
  Pattern->SetEventType(EventTypePattern);
  Pattern->SetRecurrenceInfoData(Daily);
  // Only the series carries the timeout. The moved exception shows it only once it is linked to
  // the series on load.
  Pattern->SetCustomFieldValue(QStringLiteral("ShutdownTimeOut"), 30);
  Pattern->Post();
  TcxSchedulerEvent* Deleted = Server.CreateDeletedOccurrence(Pattern, 1, 8);
  TcxSchedulerEvent* Moved = Server.CreateMovedOccurrence(Pattern, 2, 9, 46003.5);
  // The exceptions come first, so loading has to link them to a series that arrives after them.
  return scheduletest::ServerEventsStream({Deleted, Moved, Pattern});
}

TEST_F(ScheduleManager, TheServersScheduleArrivesWithEveryExceptionLinkedAndGoesOnClose) {
  // DatabaseOpened loads whatever was put in ServerEvents.
  Manager->ServerEvents = ServerSchedule();
  Manager->DatabaseOpened(nullptr);
  EXPECT_EQ(Manager->GetLoadState(), slsLoaded);
  ASSERT_EQ(Controller->GetEventCount(), 3);
  TcxSchedulerEvent* Pattern = Controller->FindEventByServerID(7);
  ASSERT_NE(Pattern, nullptr);
  for (int ID : {8, 9}) {
    TcxSchedulerEvent* Exception = Controller->FindEventByServerID(ID);
    ASSERT_NE(Exception, nullptr);
    EXPECT_EQ(Exception->GetPattern(), Pattern) << ID;
  }
  EXPECT_EQ(Controller->FindEventByServerID(9)->GetCustomFieldValue(QStringLiteral("ShutdownTimeOut")).toInt(), 30);
  const QList<TcxSchedulerEvent*> Occ = Occurrences(Pattern);
  EXPECT_EQ(Occ.size(), 8);  // ten less the deleted and the moved one

  // Opened again without a close: the same three, not six.
  Manager->DatabaseOpened(nullptr);
  EXPECT_EQ(Controller->GetEventCount(), 3);

  // Closing empties the copy and returns to idle. No step of this test calls the server.
  Manager->DatabaseClosed();
  EXPECT_EQ(Controller->GetEventCount(), 0);
  EXPECT_EQ(Manager->GetLoadState(), slsIdle);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(ScheduleManager, ARecordCutShortLeavesTheStateLoadedAndNoHalfEvent) {
  QByteArray Data = ServerSchedule().toByteArray();
  // Cutting three bytes off leaves the last record, the series, incomplete. Both exceptions before
  // it are read in full and stay.
  Data.chop(3);
  EXPECT_ANY_THROW(Manager->LoadTasks(QVariant(Data)));
  EXPECT_EQ(Manager->GetLoadState(), slsLoaded);
  EXPECT_EQ(Controller->GetEventCount(), 2);
}

TEST(TaskDataCleanUp, OnlyTheListedTasksLoseTheirCachedRunsAndMachines) {
  test::TempFolder Folder;
  db::TDBDatabase Cache{QStringLiteral("ScheduleCleanUpTest")};
  Cache.SetDirectory(QString::fromStdString(Folder.path().string()));
  // The provider creates both cache tables in a fresh database inside the temporary folder.
  TExecutionResultCachedDBProvider().CreateTables(Cache);
  // Runs 1 and 2 of task 7, run 3 of task 8; two machines each.
  for (auto [Run, Task] : {std::pair{1, 7}, {2, 7}, {3, 8}}) {
    Cache.ExecSQL(QStringLiteral("INSERT INTO task_execution_results_cache (ServerID, ServerTaskID, StartDate, "
                                 "OperationType, Status, MachinesCount) VALUES (:R, :T, '2025-01-01T00:00:00.000', "
                                 "1, 1, 2)"),
                  {{QStringLiteral("R"), Run}, {QStringLiteral("T"), Task}});
    for (const char* Machine : {"A", "B"})
      Cache.ExecSQL(QStringLiteral("INSERT INTO task_execution_result_details_cache (ServerResultID, "
                                   "TimeOfCompletion, GroupName, MachineName, Status) VALUES (:R, "
                                   "'2025-01-01T00:00:00.000', 'WORKGROUP', :M, 1)"),
                    {{QStringLiteral("R"), Run}, {QStringLiteral("M"), QString::fromLatin1(Machine)}});
  }
  // Task 99 has no rows and is passed over. Task 7's runs 1 and 2 go, together with their machine
  // rows, which are tied to a run by ServerResultID.
  TDeleteClientTaskRelatedDataCommand::DeleteTaskResults(Cache, {7, 99});
  const auto Column = [&](const QString& SQL) {
    QList<int> Values;
    for (const QSqlRecord& Row : Cache.Select(SQL)) Values.append(Row.value(0).toInt());
    return Values;
  };
  EXPECT_EQ(Column(QStringLiteral("SELECT ServerID FROM task_execution_results_cache")), QList<int>{3});
  EXPECT_EQ(Column(QStringLiteral("SELECT ServerResultID FROM task_execution_result_details_cache")),
            QList<int>({3, 3}));
  // An empty task list deletes nothing: task 8's two machine rows remain.
  TDeleteClientTaskRelatedDataCommand::DeleteTaskResults(Cache, {});
  EXPECT_EQ(Column(QStringLiteral("SELECT COUNT(*) FROM task_execution_result_details_cache")), QList<int>{2});
}

}  // namespace
