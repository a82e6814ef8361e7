// The schedule COM object as a client reaches it: the server object hosted
// here on a private bus over a schedule with a data database, a fake-client
// process calling the object's methods, and the schedule looked at here
// after each call.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeClientProcess.h"
#include "ScheduleTestSupport.h"
#include "TClientConnectionsManager_Unit.h"
#include "TDusklaneServer_Unit.h"
#include "TServerSynchronizer_Unit.h"
#include "TarnhubRegistrations_Unit.h"
#include "com/ComBus.h"
#include "com/ComRuntime.h"
#include "com/ComTypeLib.h"
#include "win/KnownFolders.h"

namespace {

using fakeclient::TFakeClientProcess;
using test::CreateTask;
using test::FieldIndex;
using test::TTaskValues;

const QByteArray Daily = "V=1;Kind=Daily;Periodicity=1;DayType=0;Index=1;Days=;Count=-1;Finish=;Dismiss=";

double At(int Day, int Hour, int Minute = 0) { return EncodeOleDate(2026, 3, Day, Hour, Minute); }
std::string Date(double Value) { return QString::number(Value, 'f', 8).toStdString(); }

TTaskValues Task(const QString& Caption, double Start, const QByteArray& Recurrence = QByteArray()) {
  TTaskValues Values;
  Values.Caption = Caption;
  Values.Start = Start;
  Values.Fields[FieldIndex("ActionType")] = 9;
  Values.Fields[FieldIndex("SessionID")] = QStringLiteral("{6E0D2B3C-1A2B-4C5D-8E9F-0A1B2C3D4E5F}");
  if (!Recurrence.isEmpty()) {
    Values.EventType = EventTypePattern;
    Values.RecurrenceInfo = Recurrence;
  }
  return Values;
}

QCoreApplication* App() {
  static int argc = 1;
  static char name[] = "server_schedule_client_test";
  static char* argv[] = {name, nullptr};
  static auto* app = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
  return app;
}

class ScheduleObjectClient : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    QString error;
    ASSERT_TRUE(bus.Start(schedule.Machine.path(), &error)) << error.toStdString();
    RegisterServerClasses();
    CreateClientConnectionsManager();
    ComPtr<ITypeLib> library;
    ASSERT_EQ(LoadTypeLibEx(QString::fromStdString(ProgramFilePath().string()), REGKIND_NONE, &library), S_OK);
    server = TDusklaneServerFactory(library.Get()).CreateInstance();
    SetServerSynchronizer(new TServerSynchronizer);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_EQ(RegisterActiveObject(server.Get(), CLSID_DusklaneServer, ACTIVEOBJECT_STRONG, &cookie), S_OK);
    client = std::make_unique<TFakeClientProcess>(FAKE_CLIENT, schedule.Data.path() / "client.out");
    ASSERT_TRUE(client->Started());
    client->Send("connect\n");
  }
  void TearDown() override {
    if (client) client->Finish();
    client.reset();
    RevokeActiveObject(cookie, nullptr);
    FreeClientConnectionsManager();
    delete GetServerSynchronizer();
    SetServerSynchronizer(nullptr);
    server.Reset();
  }

  // Sends the lines, ending with a call of Method, and lets the main thread
  // work until its reply is printed; that reply line.
  std::string Call(const std::string& Lines, const std::string& Method) {
    const std::string reply = "reply " + Method + " ";
    const int before = client->Count(reply);
    client->Send(Lines);
    QElapsedTimer clock;
    clock.start();
    while (client->Count(reply) == before && clock.elapsed() < 30000) {
      QCoreApplication::processEvents();
      QThread::msleep(5);
    }
    const auto lines = client->Lines(reply);
    EXPECT_GT(static_cast<int>(lines.size()), before) << client->Output();
    return lines.size() > static_cast<std::size_t>(before) ? lines.back() : std::string();
  }
  // The id a reply gives out last.
  static int LastNumber(const std::string& Reply) { return std::stoi(Reply.substr(Reply.rfind(' ') + 1)); }

  TcxSchedulerEvent* Find(int ID) { return schedule.Manager->FindEventByServerID(ID); }

  test::ScheduleServer schedule;
  ComBus bus;
  ComPtr<IDusklaneServer> server;
  DWORD cookie = 0;
  std::unique_ptr<TFakeClientProcess> client;
};

TEST_F(ScheduleObjectClient, EachMethodChangesTheScheduleAsAsked) {
  const int A = EventServerID(CreateTask(*schedule.Manager, Task(QStringLiteral("A"), schedule.Now + 1)));
  const int B = EventServerID(CreateTask(*schedule.Manager, Task(QStringLiteral("B"), schedule.Now + 2)));
  const int P = EventServerID(CreateTask(*schedule.Manager, Task(QStringLiteral("Daily"), At(11, 9), Daily)));
  schedule.AddToQueue(A, {QStringLiteral("PC11")});
  schedule.AddToQueue(P, {QStringLiteral("PC12"), QStringLiteral("PC13")});
  const QStringList PatternQueue{QStringLiteral("PC12"), QStringLiteral("PC13")};
  const std::string S = "call GetScheduleManager ";
  int Moved = 0, Deleted = 0, Kept = 0;

  const struct {
    const char* method;
    std::function<std::string()> lines;
    std::function<void(const std::string& reply)> check;
  } cases[] = {
      {"CopyEvents",
       [&] { return "starts c " + std::to_string(A) + ":" + Date(schedule.Now + 3) + " 999:" + Date(schedule.Now) +
                    "\n" + S + "CopyEvents $c\n"; },
       [&](const std::string& reply) {
         TcxSchedulerEvent* Copy = Find(LastNumber(reply));
         ASSERT_NE(Copy, nullptr) << reply;
         EXPECT_EQ(Copy->GetCaption(), QStringLiteral("A"));
         EXPECT_DOUBLE_EQ(Copy->GetStart(), schedule.Now + 3);
         EXPECT_EQ(schedule.Queue(LastNumber(reply)), QStringList{QStringLiteral("PC11")});
         EXPECT_DOUBLE_EQ(Find(A)->GetStart(), schedule.Now + 1);
       }},
      // A task moved into the past falls due at once and runs as one
      // created in the past (the next recalculation forgets the mark, so
      // the run is what shows it).
      {"MoveEvents",
       [&] { return "starts m " + std::to_string(A) + ":" + Date(schedule.Now - 1) + "\n" + S + "MoveEvents $m\n"; },
       [&](const std::string&) {
         EXPECT_DOUBLE_EQ(Find(A)->GetStart(), schedule.Now - 1);
         const auto Run = [&]() -> const test::TRecordingExecuter::TCall* {
           for (const auto& Call : test::TRecordingExecuter::Calls)
             if (Call.ServerID == A) return &Call;
           return nullptr;
         };
         QElapsedTimer clock;
         clock.start();
         while (!Run() && clock.elapsed() < 30000) {
           QCoreApplication::processEvents();
           QThread::msleep(5);
         }
         ASSERT_NE(Run(), nullptr);
         EXPECT_FALSE(Run()->Manual);
         EXPECT_TRUE(Run()->Marked);
       }},
      {"MoveOcurrences",
       [&] {
         return "occurrences mo " + std::to_string(P) + ":2:" + Date(At(13, 15)) + "\n" + S + "MoveOcurrences $mo\n";
       },
       [&](const std::string& reply) {
         Moved = LastNumber(reply);
         TcxSchedulerEvent* Event = Find(Moved);
         ASSERT_NE(Event, nullptr) << reply;
         EXPECT_EQ(Event->GetEventType(), EventTypeCustom);
         EXPECT_EQ(Event->GetRecurrenceIndex(), 2);
         EXPECT_DOUBLE_EQ(Event->GetStart(), At(13, 15));
         EXPECT_EQ(schedule.Queue(Moved), PatternQueue);
       }},
      {"DeleteOcurrences",
       [&] { return "occurrences d " + std::to_string(P) + ":3\n" + S + "DeleteOcurrences $d\n"; },
       [&](const std::string& reply) {
         Deleted = LastNumber(reply);
         TcxSchedulerEvent* Event = Find(Deleted);
         ASSERT_NE(Event, nullptr) << reply;
         EXPECT_EQ(Event->GetEventType(), EventTypeException);
         EXPECT_EQ(Event->GetRecurrenceIndex(), 3);
         EXPECT_TRUE(schedule.Queue(Deleted).isEmpty());
       }},
      {"RestoreEventsDefaultState",
       [&] {
         return "ids r " + std::to_string(Moved) + " " + std::to_string(Deleted) + " 999\n" + S +
                "RestoreEventsDefaultState $r\n";
       },
       [&](const std::string&) {
         EXPECT_EQ(Find(Moved), nullptr);
         EXPECT_EQ(Find(Deleted), nullptr);
         ASSERT_NE(Find(P), nullptr);
         EXPECT_EQ(schedule.Queue(P), PatternQueue);
       }},
      // (A future simple task's reminder is always on: the switch is made
      // on the recurring task.)
      {"SetEventReminderState",
       [&] { return S + "SetEventReminderState i:" + std::to_string(P) + " i:0\n"; },
       [&](const std::string&) {
         EXPECT_FALSE(Find(P)->GetReminder());
         EXPECT_TRUE(Find(B)->GetReminder());
       }},
      {"SetEventReminderState",
       [&] { return S + "SetEventReminderState i:" + std::to_string(P) + " i:1\n"; },
       [&](const std::string&) { EXPECT_TRUE(Find(P)->GetReminder()); }},
      // A changed occurrence created by a client gets its pattern's queue
      // before the call returns.
      {"CreateEvent",
       [&] {
         return "task co parent=" + std::to_string(P) + " type=4 index=5 start=" + Date(At(16, 10)) +
                " ActionType=9 SessionID=new\n" + S + "CreateEvent $co\n";
       },
       [&](const std::string& reply) {
         const int Occurrence = LastNumber(reply);
         ASSERT_NE(Find(Occurrence), nullptr) << reply;
         EXPECT_EQ(Find(Occurrence)->GetEventType(), EventTypeCustom);
         EXPECT_EQ(schedule.Queue(Occurrence), PatternQueue);
         Kept = Occurrence;
       }},
      // An edit without ADeleteExceptions keeps the pattern's exceptions...
      {"EditEvent",
       [&] {
         return "edit e0 " + std::to_string(P) + " caption=\"Daily 2\" type=1 index=-1 start=" + Date(At(11, 9)) +
                " recurrence=" + Daily.toStdString() + " ActionType=9\n" + S + "EditEvent $e0 i:0\n";
       },
       [&](const std::string&) {
         EXPECT_EQ(Find(P)->GetCaption(), QStringLiteral("Daily 2"));
         EXPECT_NE(Find(Kept), nullptr);
       }},
      // ... and one with it removes them.
      {"EditEvent",
       [&] {
         return "edit e1 " + std::to_string(P) + " caption=\"Daily 3\" type=1 index=-1 start=" + Date(At(11, 9)) +
                " recurrence=" + Daily.toStdString() + " ActionType=9\n" + S + "EditEvent $e1 i:1\n";
       },
       [&](const std::string&) {
         EXPECT_EQ(Find(P)->GetCaption(), QStringLiteral("Daily 3"));
         EXPECT_EQ(Find(Kept), nullptr);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    const std::string reply = Call(c.lines(), c.method);
    ASSERT_EQ(reply.rfind("reply " + std::string(c.method) + " 0x00000000", 0), 0u) << reply;
    c.check(reply);
  }
}

// Each text of a task is kept up to its bound and no further: a longer
// one, in a new task or in an edit, is refused with the server's refusal
// code, and the schedule stays as it was; one of the full length is taken.
TEST_F(ScheduleObjectClient, ATaskTextLongerThanTheTaskKeepsIsRefused) {
  const int A = EventServerID(CreateTask(*schedule.Manager, Task(QStringLiteral("A"), schedule.Now + 1)));
  const int Count = schedule.Controller()->GetEventCount();
  const std::string Fixed = " start=" + Date(schedule.Now + 1) + " ActionType=10";
  const struct {
    const char* field;
    int bound;
    std::function<QString(TcxSchedulerEvent*)> stored;
  } texts[] = {
      {"caption", 255, [](TcxSchedulerEvent* E) { return E->GetCaption(); }},
      {"location", 255, [](TcxSchedulerEvent* E) { return E->GetLocation(); }},
      // The console's description field takes more than the column says.
      {"message", 32767, [](TcxSchedulerEvent* E) { return E->GetMessage(); }},
      {"SessionID", 40, nullptr},
      {"ShutdownMessage", 255, nullptr},
      {"SendMsgSender", 80, nullptr},
      {"SendMsgMessage", 255, nullptr},
      {"EmailSendTo", 255, nullptr},
      {"EmailSendCc", 255, nullptr},
      {"EmailSendBcc", 255, nullptr},
  };
  const std::string S = "call GetScheduleManager ";
  for (const auto& t : texts) {
    SCOPED_TRACE(t.field);
    const std::string Long = std::string(t.field) + "=" + std::string(static_cast<std::size_t>(t.bound) + 1, 'N');
    const std::string Create = Call("task long " + Long + Fixed + "\n" + S + "CreateEvent $long\n", "CreateEvent");
    EXPECT_EQ(Create.rfind("reply CreateEvent 0x8004A003", 0), 0u) << Create.substr(0, 200);
    const std::string Edit = Call("edit longer " + std::to_string(A) + " caption=B " + Long + Fixed + "\n" + S +
                                      "EditEvent $longer i:0\n",
                                  "EditEvent");
    EXPECT_EQ(Edit.rfind("reply EditEvent 0x8004A003", 0), 0u) << Edit.substr(0, 200);
    EXPECT_EQ(schedule.Controller()->GetEventCount(), Count);
    EXPECT_EQ(Find(A)->GetCaption(), QStringLiteral("A"));

    const QString Full(t.bound, QLatin1Char('N'));
    const std::string Kept = std::string(t.field) + "=" + Full.toStdString();
    const std::string Created = Call("task full " + Kept + Fixed + "\n" + S + "CreateEvent $full\n", "CreateEvent");
    ASSERT_EQ(Created.rfind("reply CreateEvent 0x00000000", 0), 0u) << Created;
    TcxSchedulerEvent* Event = Find(LastNumber(Created));
    ASSERT_NE(Event, nullptr);
    const QString Stored =
        t.stored ? t.stored(Event) : Event->GetCustomFieldValue(QString::fromLatin1(t.field)).toString();
    EXPECT_EQ(Stored, Full);
    Event->Delete();
  }
  const std::string Edited = Call("edit full " + std::to_string(A) + " caption=" + std::string(255, 'N') +
                                      " message=" + std::string(32767, 'N') + Fixed + "\n" + S + "EditEvent $full i:0\n",
                                  "EditEvent");
  ASSERT_EQ(Edited.rfind("reply EditEvent 0x00000000", 0), 0u) << Edited;
  EXPECT_EQ(Find(A)->GetCaption(), QString(255, QLatin1Char('N')));
}

// A task record that ends before its last value, cut anywhere, in a new
// task or in an edit, is refused as a value the caller got wrong, with the
// reason, and the schedule stays as it was; so is a list of tasks whose
// last entry is cut short. The connection goes on: the whole record is
// taken afterwards.
TEST_F(ScheduleObjectClient, ATaskRecordCutShortIsRefusedAndChangesNothing) {
  const int A = EventServerID(CreateTask(*schedule.Manager, Task(QStringLiteral("A"), schedule.Now + 1)));
  const int Count = schedule.Controller()->GetEventCount();
  const std::string S = "call GetScheduleManager ";
  const std::string Fields = " caption=B message=M location=L start=" + Date(schedule.Now + 2) +
                             " ActionType=10 SessionID=new ShutdownMessage=Bye";
  // Keeps a payload line's payload as $whole; its size, as the client
  // tells it.
  const auto Keep = [&](const std::string& Line) {
    Call(Line + "\nget GetScheduleManager\n", "GetScheduleManager");
    const auto Kept = client->Lines("payload whole ");
    return Kept.empty() ? -1 : LastNumber(Kept.back());
  };
  const auto Unchanged = [&] {
    EXPECT_EQ(schedule.Controller()->GetEventCount(), Count);
    ASSERT_NE(Find(A), nullptr);
    EXPECT_EQ(Find(A)->GetCaption(), QStringLiteral("A"));
    EXPECT_DOUBLE_EQ(Find(A)->GetStart(), schedule.Now + 1);
  };

  const std::string Record = "The task record ends after ", List = "The list of tasks ends after ";
  const std::string Ids = " " + std::to_string(A) + " 999";
  const std::string Starts = " " + std::to_string(A) + ":" + Date(schedule.Now + 5) + " 999:" + Date(schedule.Now);
  const struct {
    const char* method;
    std::string whole;  // the payload line that keeps $whole
    std::string after;  // the call's arguments after the payload
    const std::string& reason;
    bool everyCut;  // cut at every length, else one byte short only
  } cases[] = {
      {"CreateEvent", "task whole" + Fields, "", Record, true},
      {"EditEvent", "edit whole " + std::to_string(A) + Fields, " i:1", Record, true},
      // An edit of an id the schedule lacks would create the task.
      {"EditEvent", "edit whole 999" + Fields, " i:0", Record, false},
      {"DeleteEvents", "ids whole" + Ids, "", List, false},
      {"ExecuteEvents", "ids whole" + Ids, "", List, false},
      {"RestoreEventsDefaultState", "ids whole" + Ids, "", List, false},
      {"MoveEvents", "starts whole" + Starts, "", List, false},
      {"CopyEvents", "starts whole" + Starts, "", List, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.whole);
    const int Size = Keep(c.whole);
    ASSERT_GT(Size, 0);
    for (int Cut = c.everyCut ? 0 : Size - 1; Cut < Size; ++Cut) {
      SCOPED_TRACE(Cut);
      const std::string Reply =
          Call("cut part whole " + std::to_string(Cut) + "\n" + S + c.method + " $part" + c.after + "\n", c.method);
      EXPECT_EQ(Reply, "reply " + std::string(c.method) + " 0x8004A003 " + c.reason + std::to_string(Cut) +
                           " bytes, before its last value.");
      Unchanged();
      if (HasFailure()) return;
    }
  }

  // The same connection then creates the whole task.
  Keep("task whole" + Fields);
  const std::string Created = Call(S + "CreateEvent $whole\n", "CreateEvent");
  ASSERT_EQ(Created.rfind("reply CreateEvent 0x00000000", 0), 0u) << Created;
  ASSERT_NE(Find(LastNumber(Created)), nullptr);
  EXPECT_EQ(Find(LastNumber(Created))->GetCustomFieldValue(QStringLiteral("ShutdownMessage")).toString(),
            QStringLiteral("Bye"));
}

// Task ids never wrap. A count below 1, or one that would pass the largest
// id, is refused with the reason and reserves nothing, so tasks made near
// the top take the next ids; once the last id is taken, every call that
// makes a task is refused with the reason and nothing is stored. No task is
// ever stored under an id below 1. Before, the count that passed the largest
// id answered S_OK, and every task made afterwards was stored under -1 (a
// count below 1 answered S_OK with -1 too).
TEST_F(ScheduleObjectClient, TaskIdsNeverPassTheLargest) {
  const int P = EventServerID(CreateTask(*schedule.Manager, Task(QStringLiteral("Daily"), At(11, 9), Daily)));
  ASSERT_EQ(P, 1);
  const std::string S = "call GetScheduleManager ";
  const std::string Generate = S + "GenerateServerID i:";
  const std::string NewTask = "task t caption=T start=" + Date(schedule.Now + 1) + " ActionType=9 SessionID=new\n";
  const std::string Refused = " 0x8004A003 ";
  const std::string NoneLeft = "No task ID is left in this database: the largest, 2147483647, is taken.";
  const std::string Pattern = std::to_string(P);
  const struct {
    std::string lines, method, reply;
  } steps[] = {
      {Generate + "0\n", "GenerateServerID", Refused + "At least 1 task ID must be asked for, not 0."},
      {Generate + "-1\n", "GenerateServerID", Refused + "At least 1 task ID must be asked for, not -1."},
      {Generate + "-2147483648\n", "GenerateServerID",
       Refused + "At least 1 task ID must be asked for, not -2147483648."},
      {Generate + "2147483000\n", "GenerateServerID", " 0x00000000 2"},
      {Generate + "2147483647\n", "GenerateServerID",
       Refused + "The 2147483647 task IDs asked for would pass the largest task ID, 2147483647 (646 left in this "
                 "database)."},
      {NewTask + S + "CreateEvent $t\n", "CreateEvent", " 0x00000000 2147483002"},
      {NewTask + S + "CreateEvent $t\n", "CreateEvent", " 0x00000000 2147483003"},
      {Generate + "645\n", "GenerateServerID",
       Refused + "The 645 task IDs asked for would pass the largest task ID, 2147483647 (644 left in this database)."},
      {Generate + "644\n", "GenerateServerID", " 0x00000000 2147483004"},
      // The last id is taken: nothing that makes a task goes on.
      {Generate + "1\n", "GenerateServerID", Refused + NoneLeft},
      {NewTask + S + "CreateEvent $t\n", "CreateEvent", Refused + NoneLeft},
      {"starts c " + Pattern + ":" + Date(schedule.Now + 3) + "\n" + S + "CopyEvents $c\n", "CopyEvents", Refused + NoneLeft},
      {"occurrences mo " + Pattern + ":2:" + Date(At(13, 15)) + "\n" + S + "MoveOcurrences $mo\n", "MoveOcurrences",
       Refused + NoneLeft},
      {"occurrences d " + Pattern + ":3\n" + S + "DeleteOcurrences $d\n", "DeleteOcurrences", Refused + NoneLeft},
      {S + "CreateOcurrence i:" + Pattern + " d:" + Date(At(14, 9)) + "\n", "CreateOcurrence", Refused + NoneLeft},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.lines);
    EXPECT_EQ(Call(step.lines, step.method), "reply " + step.method + step.reply);
  }
  // The pattern and the two tasks, each under its own id, and nothing else.
  std::vector<int> Stored;
  for (int i = 0; i < schedule.Controller()->GetEventCount(); ++i)
    Stored.push_back(EventServerID(schedule.Controller()->GetEvent(i)));
  EXPECT_EQ(Stored, (std::vector<int>{1, 2147483002, 2147483003}));
  EXPECT_EQ(schedule.Database()
                .SelectValue(QStringLiteral("SELECT group_concat(ServerID) FROM (SELECT ServerID FROM scheduled_events "
                                            "ORDER BY ServerID)"))
                .toString()
                .toStdString(),
            "1,2147483002,2147483003");
}

// An edit of an id that names no task makes that task only under an id this
// database gave out. An id below 1, or one above the largest given out, is
// refused with the reason and nothing is stored, and the ids go on as
// before. An id given out and never used, or one whose task was deleted (a
// console may still have it open), is still created; after a restart the
// ids given out go on from the highest stored, so an id given out before
// it and stored is still taken. Before, every such edit was stored: one at
// the largest id used up the ids until the next start, and tasks under 0
// or -1 were kept and ran.
TEST_F(ScheduleObjectClient, AnEditMakesATaskOnlyUnderAnIdGivenOut) {
  const std::string S = "call GetScheduleManager ";
  const std::string Fields = " caption=E start=" + Date(schedule.Now + 1) + " ActionType=9 SessionID=new\n";
  const std::string NewTask = "task t caption=T start=" + Date(schedule.Now + 1) + " ActionType=9 SessionID=new\n";
  const auto Edit = [&](int ID) {
    return Call("edit e " + std::to_string(ID) + Fields + S + "EditEvent $e i:0\n", "EditEvent");
  };
  const auto Delete = [&](int ID) {
    return Call("ids d " + std::to_string(ID) + "\n" + S + "DeleteEvents $d\n", "DeleteEvents");
  };
  const auto Stored = [&] {
    return schedule.Database()
        .SelectValue(QStringLiteral(
            "SELECT group_concat(ServerID) FROM (SELECT ServerID FROM scheduled_events ORDER BY ServerID)"))
        .toString()
        .toStdString();
  };
  const std::string Done = "reply EditEvent 0x00000000";
  const std::string Refused = "reply EditEvent 0x8004A003 ";
  EXPECT_EQ(Edit(1), Refused + "Task ID 1 was never given out in this database: none has been given out yet.");
  EXPECT_EQ(Stored(), "");
  EXPECT_EQ(Call(NewTask + S + "CreateEvent $t\n", "CreateEvent"), "reply CreateEvent 0x00000000 1");
  EXPECT_EQ(Call(S + "GenerateServerID i:3\n", "GenerateServerID"), "reply GenerateServerID 0x00000000 2");

  // Ids 1 to 4 are given out; only task 1 is stored.
  const struct {
    int id;
    std::string reason;
  } refused[] = {
      {0, "Task ID 0 was never given out: task IDs start at 1."},
      {-1, "Task ID -1 was never given out: task IDs start at 1."},
      {-2147483647 - 1, "Task ID -2147483648 was never given out: task IDs start at 1."},
      {2147483647, "Task ID 2147483647 was never given out in this database: the largest given out is 4."},
      {5, "Task ID 5 was never given out in this database: the largest given out is 4."},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(Edit(r.id), Refused + r.reason);
    EXPECT_EQ(Stored(), "1");
    EXPECT_EQ(schedule.Controller()->GetEventCount(), 1);
  }
  // The ids go on where they were.
  EXPECT_EQ(Call(NewTask + S + "CreateEvent $t\n", "CreateEvent"), "reply CreateEvent 0x00000000 5");

  // Given out and never used; given out, used and deleted.
  EXPECT_EQ(Edit(3), Done);
  ASSERT_EQ(Delete(5), "reply DeleteEvents 0x00000000");
  EXPECT_EQ(Stored(), "1,3");
  EXPECT_EQ(Edit(5), Done);
  EXPECT_EQ(Stored(), "1,3,5");
  ASSERT_NE(Find(5), nullptr);
  EXPECT_EQ(Find(5)->GetCaption(), QStringLiteral("E"));

  // After a restart the ids given out are those up to the highest stored.
  ASSERT_EQ(Delete(3), "reply DeleteEvents 0x00000000");
  schedule.Restart();
  EXPECT_EQ(Edit(6), Refused + "Task ID 6 was never given out in this database: the largest given out is 5.");
  EXPECT_EQ(Edit(3), Done);
  EXPECT_EQ(Edit(4), Done);
  EXPECT_EQ(Stored(), "1,3,4,5");
  EXPECT_EQ(Call(NewTask + S + "CreateEvent $t\n", "CreateEvent"), "reply CreateEvent 0x00000000 6");
}

// An interface text that is no interface identifier, or one of an interface
// the object has no events for, is refused at Connect and at Disconnect
// with the reason, and the connection's sinks stay as they were: the one
// already connected still hears the object's events, once.
TEST_F(ScheduleObjectClient, AnInterfaceTextThatNamesNoEventsIsRefused) {
  const std::string Events = "ISrvScheduleManagerEvents";
  ASSERT_EQ(Call("sink GetScheduleManager " + Events + "\n", "Connect"), "reply Connect 0x00000000");
  const struct {
    const char* text;
    const char* reason;
  } texts[] = {
      {"not-an-interface", "'not-an-interface' is not an interface identifier."},
      {"{A1125E68-EA81-4B53-BFFC}", "'{A1125E68-EA81-4B53-BFFC}' is not an interface identifier."},
      // The tray's events: an interface, but not one of this object.
      {"ISrvTrayNotificatorEvents", "CallbackConnectionPoint item was not found."},
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t.text);
    EXPECT_EQ(Call("sink GetScheduleManager " + std::string(t.text) + "\n", "Connect"),
              "reply Connect 0x8004A003 " + std::string(t.reason));
    EXPECT_EQ(Call("unsink GetScheduleManager " + std::string(t.text) + "\n", "Disconnect"),
              "reply Disconnect 0x8004A003 " + std::string(t.reason));
  }
  IServerScheduleNotificator* Notificator = static_cast<TDusklaneServer*>(server.Get())->GetScheduleNotificator();
  ASSERT_NE(Notificator, nullptr);
  Notificator->ReminderChanged(7, false);
  EXPECT_TRUE(client->WaitFor("ISrvScheduleManagerEvents.OnReminderChanged 7 0")) << client->Output();
  // Taken away for good, it hears nothing more.
  ASSERT_EQ(Call("unsink GetScheduleManager " + Events + "\n", "Disconnect"), "reply Disconnect 0x00000000");
  Notificator->ReminderChanged(7, true);
  ASSERT_EQ(Call("get GetScheduleManager\n", "GetScheduleManager").rfind("reply GetScheduleManager 0x00000000", 0), 0u);
  EXPECT_EQ(client->Count("ISrvScheduleManagerEvents.OnReminderChanged"), 1) << client->Output();
}

}  // namespace
