// The console's schedule copy in this process: the storage's custom fields
// and the rule by which a changed occurrence keeps only what differs from
// its recurring task, and the bytes of every payload sent to the server.
#include <gtest/gtest.h>

#include <QByteArray>

#include "ClientSchedulePayloads_Unit.h"
#include "SchedulerConstants_Unit.h"
#include "TClientScheduleStorageController_Unit.h"
#include "com/OleVariant.h"

namespace {

// ServerID is the storage's custom field 0, kept per event rather than shared with the series.
const QString ServerID = QStringLiteral("ServerID");
const QString TimeOut = QStringLiteral("ShutdownTimeOut");
const QByteArray Daily = "V=1;Kind=Daily;Periodicity=1;DayType=0;Index=1;Days=;Count=10;Finish=;Dismiss=";

QByteArray Hex(const char* Text) { return QByteArray::fromHex(QByteArray(Text).replace(' ', "")); }
QByteArray Bytes(const QVariant& Data) { return VarIsNull(Data) ? QByteArray() : Data.toByteArray(); }

class ClientSchedule : public ::testing::Test {
 protected:
  // A posted task with that "ServerID" at Start (days).
  TcxSchedulerEvent* Task(int ID, double Start, const QByteArray& Recurrence = {}) {
    TcxSchedulerEvent* Event = Controller.CreateEvent(ID);
    Event->SetStart(Start);
    Event->SetFinish(Start);
    if (!Recurrence.isEmpty()) {
      Event->SetEventType(EventTypePattern);
      Event->SetRecurrenceInfoData(Recurrence);
    }
    Event->Post();
    return Event;
  }

  TClientScheduleStorageController Controller;
};

TEST_F(ClientSchedule, ServerIDComesFirstUnsharedAndTheTaskFieldsFollowShared) {
  TClientScheduleStorage* Storage = Controller.GetClientStorage();
  ASSERT_EQ(Storage->GetCustomFieldCount(), 1 + TaskCustomFieldCount);
  EXPECT_EQ(Storage->GetCustomFieldName(0), ServerID);
  EXPECT_EQ(Storage->GetCustomFieldType(0), QMetaType::Int);
  EXPECT_FALSE(Storage->IsCustomFieldShared(0));
  const char* Names[] = {"ActionType", "SessionID", "ShutdownEnableTimeout", "ShutdownTimeOut", "ShutdownShowDialog",
                         "ShutdownAllowCancel", "ShutdownShowMessage", "ShutdownMessage", "ShutdownForceOperation",
                         "SendMsgSender", "SendMsgMessage", "SendMsgAutoClose", "SendMsgAutoCloseTimeout",
                         "EmailOverrideNotifications", "EmailEnable", "EmailIncludeMachineResults",
                         "EmailMachineResultTypes", "EmailOverrideRecipients", "EmailSendTo", "EmailSendCc",
                         "EmailSendBcc"};
  // One letter per name: i is Int, b is Bool and s is QString. Field i+1 is checked because field
  // 0 is ServerID.
  const char Types[] = "isbibbbsbssbibbbibsss";
  for (int i = 0; i < TaskCustomFieldCount; ++i) {
    SCOPED_TRACE(Names[i]);
    EXPECT_EQ(Storage->GetCustomFieldName(i + 1), QLatin1String(Names[i]));
    const int Type = Types[i] == 'i' ? QMetaType::Int : Types[i] == 'b' ? QMetaType::Bool : QMetaType::QString;
    EXPECT_EQ(Storage->GetCustomFieldType(i + 1), Type);
    EXPECT_TRUE(Storage->IsCustomFieldShared(i + 1));
  }
}

TEST_F(ClientSchedule, AChangedOccurrenceKeepsOnlyWhatDiffersAndFollowsItsRecurringTask) {
  TcxSchedulerEvent* Pattern = Task(7, 46000.25, Daily);
  Pattern->SetCustomFieldValue(TimeOut, 30);
  // The occurrence at index 2 is moved and gets its own id 8.
  TcxSchedulerEvent* Changed = Controller.CreateMovedOccurrence(Pattern, 2, 8, 46002.5);
  const int TimeOutIndex = Controller.GetStorage()->FindCustomField(TimeOut);

  Changed->SetCustomFieldValue(TimeOut, 60);
  EXPECT_EQ(Changed->GetStoredCustomFieldValue(TimeOutIndex).toInt(), 60);
  // A value equal to the series' value is stored as Null. The series' later change to 45 then
  // shows through.
  Changed->SetCustomFieldValue(TimeOut, 30);  // the recurring task's value: nothing of its own
  EXPECT_TRUE(VarIsNull(Changed->GetStoredCustomFieldValue(TimeOutIndex)));
  Pattern->SetCustomFieldValue(TimeOut, 45);
  EXPECT_EQ(Changed->GetCustomFieldValue(TimeOut).toInt(), 45);

  // Its own id stays its own, even when equal to the recurring task's.
  Changed->SetCustomFieldValue(ServerID, 7);
  EXPECT_EQ(Changed->GetStoredCustomFieldValue(0).toInt(), 7);
  Pattern->SetCustomFieldValue(ServerID, 70);
  EXPECT_EQ(TaskServerID(Changed), 7);

  // A simple task stores whatever it is given.
  TcxSchedulerEvent* Simple = Task(9, 46001);
  Simple->SetCustomFieldValue(TimeOut, 45);
  EXPECT_EQ(Simple->GetStoredCustomFieldValue(TimeOutIndex).toInt(), 45);
}

TEST_F(ClientSchedule, PayloadBytes) {
  TcxSchedulerEvent* Five = Task(5, 46000);
  TcxSchedulerEvent* Nine = Task(9, 46001);
  TcxSchedulerEvent* Seven = Task(7, 46000.25, Daily);
  TSchedulerEventList List;
  Controller.GetStorage()->GetEvents(List, 46000, 46010);
  QList<TcxSchedulerEvent*> Occurrence;  // of Seven, by recurrence index
  for (int i = 0; i < List.GetCount(); ++i)
    if (List.GetEvent(i)->GetEventType() == EventTypeOccurrence) Occurrence.append(List.GetEvent(i));
  ASSERT_GE(Occurrence.size(), 4);
  ASSERT_EQ(Occurrence[2]->GetRecurrenceIndex(), 2);

  struct TCase {
    const char* Operation;
    QVariant Data;
    QByteArray Expected;
  } Cases[] = {
      {"DeleteEvents", DeleteEventsPayload({Five, Nine}), Hex("05000000 09000000")},
      {"DeleteOcurrences", DeleteOcurrencesPayload({Occurrence[2], Occurrence[3]}),
       Hex("07000000 02000000 07000000 03000000")},
      {"CopyEvents", CopyEventsPayload({{Five, 1.0}, {Seven, 2.5}}),
       Hex("05000000 000000000000F03F 07000000 0000000000000440")},
      {"MoveEvents", MoveEventsPayload({{Nine, 2.0}}), Hex("09000000 0000000000000040")},
      {"MoveOcurrences", MoveOcurrencesPayload({{Occurrence[2], 1.0}, {Occurrence[3], 2.0}}),
       Hex("07000000 02000000 000000000000F03F 07000000 03000000 0000000000000040")},
      {"RestoreEventsDefaultState", RestoreEventsDefaultStatePayload({Five, Occurrence[1], Nine, Seven}),
       Hex("07000000 07000000")},
      {"RestoreEventsDefaultState, nothing recurring", RestoreEventsDefaultStatePayload({Five, Nine}), {}},
      {"ExecuteEvents", ExecuteEventsPayload({Nine, Occurrence[0]}), Hex("09000000 07000000")},
      {"AbortEvents", AbortEventsPayload({Five}), Hex("05000000")},
      {"DeleteEvents, empty", DeleteEventsPayload({}), {}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Operation);
    EXPECT_EQ(Bytes(Case.Data).toHex(' '), Case.Expected.toHex(' '));
    EXPECT_EQ(VarIsNull(Case.Data), Case.Expected.isEmpty());
  }

  QList<int> Collected;
  // The optional list receives the ids written into the payload, in order, duplicates included.
  RestoreEventsDefaultStatePayload({Occurrence[1], Five, Seven}, &Collected);
  EXPECT_EQ(Collected, QList<int>({7, 7}));
}

// A Reboot task named "R" at day 2.0 with every other task field empty.
TcxSchedulerEvent* RebootTask(TBaseScheduleStorageController& Controller) {
  // Created in the storage but never posted; each caller deletes it.
  TcxSchedulerEvent* Edited = Controller.GetStorage()->CreateEvent();
  Edited->SetCaption(QStringLiteral("R"));
  Edited->SetStart(2.0);
  Edited->SetFinish(2.0);
  Edited->SetCustomFieldValue(QStringLiteral("ActionType"), 1);
  return Edited;
}

// The record of RebootTask: "R", two empty strings, Start, EventType 0,
// RecurrenceIndex -1, no recurrence text, ReminderDate, no reminder, then
// "ActionType" 1 and twenty Nulls.
QByteArray RebootRecord() {
  QByteArray Record = Hex("01000000 5200  00000000 00000000  0000000000000040  00000000 FFFFFFFF  00000000"
                          "0000000000000040 00  03000000 01000000");
  // One Null is appended for each task field after ActionType.
  for (int i = 1; i < TaskCustomFieldCount; ++i) Record += Hex("01000000");
  return Record;
}

TEST_F(ClientSchedule, ANewSimpleTaskGoesWithANullParentAndAnEditWithItsServerID) {
  TcxSchedulerEvent* Edited = RebootTask(Controller);
  // Both payloads carry the same record. The create payload begins with the parent reference, and
  // the edit payload begins with the id passed in, here 12.
  EXPECT_EQ(Bytes(CreateEventPayload(*Edited)).toHex(' '), (Hex("01000000") + RebootRecord()).toHex(' '));
  EXPECT_EQ(Bytes(EditEventPayload(12, *Edited)).toHex(' '), (Hex("0C000000") + RebootRecord()).toHex(' '));
  Edited->Delete();
}

TEST_F(ClientSchedule, ANewChangedOccurrenceNamesItsRecurringTaskByServerID) {
  TcxSchedulerEvent* Pattern = Task(7, 46000.25, Daily);
  TcxSchedulerEvent* Edited = Controller.GetStorage()->CreateEvent();
  Edited->SetPattern(Pattern);
  Edited->SetEventType(EventTypeCustom);
  // A new changed occurrence begins with a leading field followed by its series' server id 7, so
  // the server can attach it to the series.
  EXPECT_TRUE(Bytes(CreateEventPayload(*Edited)).startsWith(Hex("03000000 07000000")));
  Edited->Delete();
}

}  // namespace
