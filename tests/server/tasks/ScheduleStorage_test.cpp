// The server's schedule storage on "scheduled_events": rows of tasks and
// their survival of a restart, the records served to clients, task ids,
// inherited fields of changed occurrences and the main-thread rule.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "ScheduleTestSupport.h"
#include "com/ComErrors.h"

namespace {

using test::CreateTask;
using test::FieldIndex;
using test::TTaskValues;

// Each test works on its own ScheduleServer, reaching its schedule manager, storage controller and
// database through it.
class ScheduleStorage : public ::testing::Test {
 protected:
  test::ScheduleServer Server;

  // Fills every custom field by its declared type: ints get 100 plus the index (field 3 gets 103),
  // bools are true at even indexes, all others get "text i". A column swapped on storing or
  // loading therefore shows as a wrong value. SessionID is then replaced by a fixed braced GUID.
  TTaskValues Shutdown(double Start) {
    TTaskValues Values;
    Values.Start = Start;
    for (int i = 0; i < TaskCustomFieldCount; ++i) {
      switch (TaskCustomFieldTypes[i]) {
        case QMetaType::Int: Values.Fields[i] = 100 + i; break;
        case QMetaType::Bool: Values.Fields[i] = (i % 2) == 0; break;
        default: Values.Fields[i] = QStringLiteral("text %1").arg(i); break;
      }
    }
    Values.Fields[FieldIndex("SessionID")] = QStringLiteral("{2B1C3A2E-57D4-4C4A-9D0F-3E5B7A1C9D11}");
    return Values;
  }

  // The whole stored row for ServerID, or an empty record when no row matches, which callers check
  // with isEmpty.
  QSqlRecord Row(int ServerID) {
    auto Rows = Server.Database().Select(QStringLiteral("SELECT * FROM scheduled_events WHERE ServerID=:id"),
                                         {{QStringLiteral("id"), ServerID}});
    return Rows.empty() ? QSqlRecord() : Rows.front();
  }
};

// On an empty table the first task gets id 1. Its row stores the reminder flag in Options and
// leaves the unused columns null.
TEST_F(ScheduleStorage, TaskRowHoldsItsFieldsAndSurvivesARestart) {
  const TTaskValues Values = Shutdown(Server.Now + 1);
  TcxSchedulerEvent* Event = CreateTask(*Server.Manager, Values);
  EXPECT_EQ(EventServerID(Event), 1);

  const QSqlRecord Stored = Row(1);
  ASSERT_FALSE(Stored.isEmpty());
  EXPECT_EQ(Stored.value("Caption").toString(), Values.Caption);
  EXPECT_EQ(Stored.value("EventType").toInt(), EventTypeSimple);
  EXPECT_EQ(Stored.value("Options").toInt(), EventOptionReminder);
  for (const char* Column : {"ResourceID", "State", "ActualStart", "ActualFinish", "RecurrenceInfo", "ParentID"})
    EXPECT_TRUE(Stored.value(Column).isNull()) << Column;
  for (int i = 0; i < TaskCustomFieldCount; ++i) {
    QVariant Expected = Values.Fields[i];
    // Both sides are converted to the field's declared type, so the comparison does not depend on
    // the variant type the column reads back as.
    ASSERT_TRUE(Expected.convert(QMetaType(TaskCustomFieldTypes[i])));
    QVariant Actual = Stored.value(test::Field(i));
    ASSERT_TRUE(Actual.convert(QMetaType(TaskCustomFieldTypes[i]))) << i;
    EXPECT_EQ(Actual, Expected) << test::Field(i).toStdString();
  }

  Server.Restart();
  TcxSchedulerEvent* Loaded = Server.Manager->FindEventByServerID(1);
  ASSERT_NE(Loaded, nullptr);
  EXPECT_EQ(Loaded->GetCaption(), Values.Caption);
  EXPECT_DOUBLE_EQ(Loaded->GetStart(), Values.Start);
  EXPECT_EQ(Loaded->GetCustomFieldValue("ShutdownTimeOut").toInt(), Values.Fields[FieldIndex("ShutdownTimeOut")].toInt());
  // After a restart the counter resumes after the highest stored id, 1, so the next id is 2.
  EXPECT_EQ(Server.Manager->GenerateServerIDs(1), 2);
}

// The list clients get is the bytes they sent, behind each task's id and
// pattern reference; the event itself has no duration.
TEST_F(ScheduleStorage, ServerEventsAreTheRecordsSent) {
  // Starts as a non-null string, so the check proves that WriteServerEvents overwrote it when
  // there are no tasks.
  QVariant Empty = QStringLiteral("not yet");
  Server.Controller()->WriteServerEvents(Empty);
  EXPECT_TRUE(VarIsNull(Empty) || !Empty.isValid());

  TTaskValues Pattern = Shutdown(Server.Now + 0.25);
  Pattern.EventType = EventTypePattern;
  Pattern.RecurrenceInfo = "V=1;Kind=Daily;Periodicity=1;DayType=0;Index=1;Days=;Count=-1;Finish=;Dismiss=";
  TTaskValues Simple = Shutdown(Server.Now + 2);
  // Markup characters in the caption and a null message must reach the clients' bytes unchanged.
  Simple.Caption = QStringLiteral("Lock <b>&");
  Simple.Fields[FieldIndex("SendMsgMessage")] = VarNull();
  TcxSchedulerEvent* PatternEvent = CreateTask(*Server.Manager, Pattern);
  CreateTask(*Server.Manager, Simple);
  EXPECT_DOUBLE_EQ(PatternEvent->GetFinish(), PatternEvent->GetStart());

  // Each entry is the task's id, a null variant where a pattern reference would go (both tasks are
  // top level), then its record.
  TOleSerializationStream Expected;
  Expected.WriteInteger(1);
  Expected.WriteVariant(VarNull());
  test::WriteTaskRecord(Expected, Pattern);
  Expected.WriteInteger(2);
  Expected.WriteVariant(VarNull());
  test::WriteTaskRecord(Expected, Simple);
  QVariant ExpectedData, Data;
  Expected.SaveToVariant(ExpectedData);
  Server.Controller()->WriteServerEvents(Data);
  // Comparing hex strings makes a failure print the bytes readably.
  EXPECT_EQ(Data.toByteArray().toHex().toStdString(), ExpectedData.toByteArray().toHex().toStdString());

  // The same after a restart: the table keeps what the record said.
  Server.Restart();
  Server.Controller()->WriteServerEvents(Data);
  EXPECT_EQ(Data.toByteArray().toHex().toStdString(), ExpectedData.toByteArray().toHex().toStdString());
}

// 41 stored gives 42. With every row at 10, GenerateServerIDs(3) returns 11 and reserves 11 to 13,
// so the next single id is 14.
TEST_F(ScheduleStorage, IdsStartAfterTheHighestStoredOne) {
  EXPECT_EQ(Server.Manager->GenerateServerIDs(1), 1);
  Server.Database().ExecSQL(QStringLiteral("INSERT INTO scheduled_events (EventType, Start, Finish, ServerID) "
                                           "VALUES (0, '2026-03-10T12:00:00.000', '2026-03-10T12:00:00.000', :id)"),
                            {{QStringLiteral("id"), 41}});
  Server.Restart();
  EXPECT_EQ(Server.Manager->GenerateServerIDs(1), 42);

  Server.Database().ExecSQL(QStringLiteral("UPDATE scheduled_events SET ServerID=10"));
  Server.Restart();
  EXPECT_EQ(Server.Manager->GenerateServerIDs(3), 11);
  EXPECT_EQ(Server.Manager->GenerateServerIDs(1), 14);
  // A count below 1 is refused and reserves nothing.
  EXPECT_THROW(Server.Manager->GenerateServerIDs(0), EOleSysError);
  EXPECT_THROW(Server.Manager->GenerateServerIDs(-2), EOleSysError);
  EXPECT_EQ(Server.Manager->GenerateServerIDs(1), 15);

  // A table whose tasks were all stored under -1 (when ids wrapped) counts
  // from 1; it read as no database open, and every new task took -1 too.
  Server.Database().ExecSQL(QStringLiteral("UPDATE scheduled_events SET ServerID=-1"));
  Server.Restart();
  // A table whose tasks all carry -1 has no usable highest id, so counting starts over at 1.
  EXPECT_EQ(Server.Manager->GenerateServerIDs(1), 1);
}

// A task stored under an id given out elsewhere (a client's edit of a task
// the server does not know) moves the counter on, so the id never repeats.
TEST_F(ScheduleStorage, StoredIdIsNeverGivenOutAgain) {
  EXPECT_EQ(Server.Manager->GenerateServerIDs(1), 1);
  // The controller creates the event under id 50, which the manager never handed out. Posting it
  // moves the counter to 51.
  TcxSchedulerEvent* Event = Server.Controller()->CreateEvent(50);
  TOleSerializationStream Stream;
  test::WriteTaskRecord(Stream, Shutdown(Server.Now + 1));
  // Writing leaves the position at the end, so the stream is rewound before the record is read
  // back.
  Stream.SetPosition(0);
  Server.Controller()->DeserializeEvent(Stream, Event);
  Event->Post();
  EXPECT_EQ(Server.Manager->GenerateServerIDs(1), 51);
  // Also when the id comes in by a change of a stored task.
  Event->SetCustomFieldValue(QString::fromUtf16(ServerIDFieldName), 70);
  // Setting the stored id to 70 reserves 71 and 72. After the restart, only the stored 70 counts,
  // so 71 comes again.
  EXPECT_EQ(Server.Manager->GenerateServerIDs(2), 71);
  Server.Restart();
  EXPECT_EQ(Server.Manager->GenerateServerIDs(1), 71);
}

// While the data database is closed, ids come back as -1 and creating a task throws without
// leaving an event behind. Reopening finds an empty table and counts from 1.
TEST_F(ScheduleStorage, ClosedDatabaseGivesNoIdsAndStoresNothing) {
  Server.Manager->DataDatabaseClosing();
  EXPECT_EQ(Server.Manager->GenerateServerIDs(1), -1);
  EXPECT_EQ(Server.Manager->GetServerStorageController()->GetEventCount(), 0);
  EXPECT_ANY_THROW(CreateTask(*Server.Manager, Shutdown(Server.Now + 1)));
  EXPECT_EQ(Server.Manager->GetServerStorageController()->GetEventCount(), 0);
  Server.Manager->DataDatabaseOpened();
  EXPECT_EQ(Server.Database().SelectValue(QStringLiteral("SELECT COUNT(*) FROM scheduled_events")).toInt(), 0);
  EXPECT_EQ(Server.Manager->GenerateServerIDs(1), 1);
}

// A changed occurrence stores only what differs from its pattern and reads
// the rest from it; one whose pattern is unknown has no pattern reference.
TEST_F(ScheduleStorage, ChangedOccurrenceInheritsItsPatternsFields) {
  // A daily pattern whose ShutdownTimeOut, 30, the occurrence copies unchanged. The occurrence
  // also copies its other fields and differs only in type, index, start and ShutdownMessage.
  TTaskValues Pattern = Shutdown(Server.Now + 0.25);
  Pattern.EventType = EventTypePattern;
  Pattern.RecurrenceInfo = "V=1;Kind=Daily;Periodicity=1;DayType=0;Index=1;Days=;Count=-1;Finish=;Dismiss=";
  Pattern.Fields[FieldIndex("ShutdownTimeOut")] = 30;
  CreateTask(*Server.Manager, Pattern);

  TTaskValues Occurrence = Pattern;
  Occurrence.EventType = EventTypeCustom;
  Occurrence.RecurrenceIndex = 2;
  Occurrence.RecurrenceInfo.clear();
  Occurrence.Start = Server.Now + 2.5;
  Occurrence.Fields[FieldIndex("ShutdownMessage")] = QStringLiteral("changed");
  // With parent 1 the occurrence hangs under the pattern and gets id 2. The copy under parent 99
  // has no known pattern.
  TcxSchedulerEvent* Changed = CreateTask(*Server.Manager, Occurrence, 1);
  const int OrphanID = EventServerID(CreateTask(*Server.Manager, Occurrence, 99));

  const QSqlRecord Stored = Row(EventServerID(Changed));
  // A value equal to the pattern's is stored as null; only the changed message is written.
  EXPECT_TRUE(Stored.value("ShutdownTimeOut").isNull());
  EXPECT_EQ(Stored.value("ShutdownMessage").toString(), QStringLiteral("changed"));
  EXPECT_EQ(Stored.value("ServerID").toInt(), 2);

  Server.Restart();
  Changed = Server.Manager->FindEventByServerID(2);
  ASSERT_NE(Changed, nullptr);
  EXPECT_EQ(Changed->GetCustomFieldValue("ShutdownTimeOut").toInt(), 30);
  EXPECT_EQ(Changed->GetCustomFieldValue("ShutdownMessage").toString(), QStringLiteral("changed"));

  QVariant Data;
  Server.Controller()->WriteServerEvents(Data);
  TOleSerializationStream Stream;
  Stream.LoadFromVariant(Data);
  std::map<int, QVariant> Parents;
  // The stream must be read field by field to reach the next entry. Each record is deserialized
  // into a scratch event, which is deleted once read.
  while (Stream.GetPosition() < Stream.GetSize()) {
    const int ID = Stream.ReadInteger();
    Stream.ReadVariant(Parents[ID]);
    TcxSchedulerEvent* Scratch = Server.Controller()->CreateEvent(-1);
    Server.Controller()->DeserializeEvent(Stream, Scratch);
    Scratch->Delete();
  }
  // Three entries: the pattern (id 1) and the orphan carry null references, while the changed
  // occurrence (id 2) refers to 1.
  ASSERT_EQ(Parents.size(), 3u);
  EXPECT_TRUE(VarIsNull(Parents[1]));
  EXPECT_EQ(Parents[2].toInt(), 1);
  EXPECT_TRUE(VarIsNull(Parents[OrphanID]));
}

// BeginUpdate from a worker thread throws. The storage must not be left in an update bracket
// afterwards.
TEST_F(ScheduleStorage, UpdateBracketOffTheMainThreadIsRefused) {
  QString Message;
  std::thread Worker([&] {
    try {
      Server.Controller()->BeginUpdate();
    } catch (const std::exception& Error) {
      Message = QString::fromUtf8(Error.what());
    }
  });
  Worker.join();
  EXPECT_EQ(Message, QStringLiteral("Invalid componen usage. Scheduler storage cannot be used from the threads."));
  EXPECT_FALSE(Server.Controller()->GetStorage()->IsUpdating());
}

}  // namespace
