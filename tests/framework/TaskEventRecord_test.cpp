// The task event record between two storages, as between a client and the
// control server: string fields in any string kind, the recurrence text,
// the pattern reference, and a record cut short.
#include <gtest/gtest.h>

#include "SchedulerConstants_Unit.h"
#include "TBaseScheduleStorageController_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TSchedulerReminders_Unit.h"
#include "TaskEventRecord_Unit.h"
#include "TaskStorageController.h"
#include "com/OleVariant.h"

namespace {

using test::TTaskController;

// Linear search by field name; returns -1 when the name is absent, so in Record no index matches
// and every field is written as Null.
int Index(const char* Name) {
  for (int i = 0; i < TaskCustomFieldCount; ++i)
    if (QString::fromUtf16(TaskCustomFieldNames[i]) == QLatin1String(Name)) return i;
  return -1;
}

// The record of a simple task whose "ShutdownMessage" comes as Message,
// every other field Null.
QVariant Record(const QVariant& Message, bool CutShort = false) {
  // Fields are written in the order DeserializeTaskEvent reads them: caption, two empty strings, a
  // double, the event type, -1, the recurrence text, a second double and a boolean, then one
  // variant per custom field.
  TOleSerializationStream Stream;
  Stream.WriteWideString(QStringLiteral("Lock"));
  Stream.WriteWideString(QString());
  Stream.WriteWideString(QString());
  Stream.WriteDouble(46100.5);
  Stream.WriteInteger(EventTypePattern);
  Stream.WriteInteger(-1);
  Stream.WriteWideString(QStringLiteral("V=1;Kind=Daily;Periodicity=2;DayType=0;Index=1;Days=;Count=3;Finish=;Dismiss="));
  Stream.WriteDouble(46100.5);
  Stream.WriteBoolean(true);
  for (int i = 0; i < TaskCustomFieldCount; ++i) {
    // Stopping at index 5 leaves the record short of the custom fields, so the reader hits the end
    // of the stream. ShutdownMessage, at index 7, is not written at all.
    if (CutShort && i == 5) break;
    Stream.WriteVariant(i == Index("ShutdownMessage") ? Message : VarNull());
  }
  QVariant Data;
  Stream.SaveToVariant(Data);
  return Data;
}

TEST(TaskEventRecord, StringFieldsOfEveryStringKindArriveAsStrings) {
  const QString Text = QStringLiteral("Gr\u00FC\u00DFe");
  // The Ansi literal is split after \xDF because a \x escape keeps consuming hex digits, and 'e'
  // is one.
  for (const QVariant& Sent :
       {QVariant(Text), QVariant::fromValue(AnsiString{QByteArray("Gr\xFC\xDF" "e")}), QVariant::fromValue(UnicodeString{Text})}) {
    SCOPED_TRACE(VarType(Sent));
    TTaskController Controller;
    TcxSchedulerEvent* Event = Controller.CreateEvent(1);
    TOleSerializationStream In;
    In.LoadFromVariant(Record(Sent));
    DeserializeTaskEvent(In, *Event);
    Event->Post();
    // Whatever kind was sent, the stored value must be a plain QString with the same text.
    const QVariant Stored = Event->GetCustomFieldValue(QStringLiteral("ShutdownMessage"));
    EXPECT_EQ(Stored.typeId(), QMetaType::QString);
    EXPECT_EQ(Stored.toString(), Text);
    ASSERT_NE(Event->GetRecurrenceInfo(), nullptr);
    EXPECT_EQ(Event->GetRecurrenceInfo()->Count, 3);
    EXPECT_DOUBLE_EQ(Event->GetFinish(), 46100.5);

    // Written back, it is the record a client sends with a plain string.
    TOleSerializationStream Out;
    SerializeTaskEvent(Out, *Event);
    QVariant Back;
    Out.SaveToVariant(Back);
    // Byte equality with Record(Text) shows that each kind is written back as a plain QString
    // variant, with the rest of the record unchanged.
    EXPECT_EQ(Back.toByteArray(), Record(Text).toByteArray());
  }
}

TEST(TaskEventRecord, PatternReferenceFollowsServerIDs) {
  TTaskController Server, Client;
  TcxSchedulerEvent* Pattern = Server.CreateEvent(40);
  Pattern->Post();
  TcxSchedulerEvent* Changed = Server.CreateEvent(41);
  Changed->SetPattern(Pattern);
  Changed->SetEventType(EventTypeCustom);
  Changed->Post();

  TOleSerializationStream Stream;
  // Changed has Pattern as its pattern. Pattern has none, so its record carries no parent.
  WriteEventParentServerID(Stream, *Changed);
  WriteEventParentServerID(Stream, *Pattern);
  // The client has a pattern 40 under another storage id.
  Client.CreateEvent(7)->Post();
  TcxSchedulerEvent* ClientPattern = Client.CreateEvent(40);
  ClientPattern->Post();
  // Rewinds so both records are read back in the order they were written.
  Stream.SetPosition(0);
  TcxSchedulerEvent* Received = Client.CreateEvent(41);
  ReadEventParentServerID(Stream, *Received, Client);
  EXPECT_EQ(Received->GetPattern(), ClientPattern);
  ReadEventParentServerID(Stream, *Received, Client);
  // The second record, written from a pattern with no parent, clears both the pattern link and the
  // parent ID.
  EXPECT_EQ(Received->GetPattern(), nullptr);
  EXPECT_TRUE(VarIsNull(Received->GetParentID()));
}

TEST(TaskEventRecord, RecordCutShortKeepsWhatWasRead) {
  TTaskController Controller;
  TcxSchedulerEvent* Event = Controller.CreateEvent(1);
  TOleSerializationStream In;
  In.LoadFromVariant(Record(QStringLiteral("x"), true));
  // The read fails part-way through. The checks below show that fields read before the failure
  // stay on the event.
  EXPECT_THROW(DeserializeTaskEvent(In, *Event), EReadError);
  EXPECT_EQ(Event->GetCaption(), QStringLiteral("Lock"));
  EXPECT_TRUE(Event->GetReminder());
}

}  // namespace
