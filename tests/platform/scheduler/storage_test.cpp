// The scheduler storage: posting, brackets and notices, custom fields,
// deleting and moving, the row store, and the events of a period.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "com/OleVariant.h"
#include "scheduler/SchedulerStorage.h"

namespace {

// OLE date from calendar parts. There is no seconds argument, and omitted time parts mean
// midnight.
double At(int Y, int M, int D, int H = 0, int Min = 0) { return EncodeOleDate(Y, M, D, H, Min); }

// Records every notice as text, in order.
class TRecorder : public TSchedulerStorageListener {
 public:
  void EventInserted(TcxSchedulerEvent* E) override { Log.push_back("inserted " + Name(E)); }
  void EventModified(TcxSchedulerEvent* E) override {
    Log.push_back("modified " + Name(E));
    // Lets a test change the event from inside its own modified notice.
    if (OnModified) OnModified(E);
  }
  // A " (gone)" suffix would mark an event no longer found by its ID. The expected logs never show
  // it.
  void EventDeleted(TcxSchedulerEvent* E) override {
    // The event is still in its storage.
    Log.push_back("deleted " + Name(E) + (E->GetStorage()->GetEventByID(E->GetID()) == E ? "" : " (gone)"));
  }
  void StorageChanged(TcxSchedulerStorage*) override { Log.push_back("changed"); }
  static std::string Name(TcxSchedulerEvent* E) { return E->GetCaption().toStdString(); }

  std::vector<std::string> Log;
  std::function<void(TcxSchedulerEvent*)> OnModified;
};

// Rows in memory; each operation can be told to fail.
class TMemoryRows : public TSchedulerRowStore {
 public:
  QList<QVariantMap> LoadRows() override {
    QList<QVariantMap> Result;
    for (const auto& [ID, Row] : Rows) Result.append(Row);
    return Result;
  }
  int InsertRow(const QVariantMap& Row) override {
    if (FailInsert) throw std::runtime_error("insert refused");
    // IDs start at 100, and the storage adopts the returned ID, as
    // RowStoreLoadsAndRefusalsAreUndone checks. The ID is also written into the stored row.
    int ID = NextID++;
    Rows[ID] = Row;
    Rows[ID].insert("ID", ID);
    return ID;
  }
  void UpdateRow(int ID, const QVariantMap& Row) override {
    if (FailUpdate) throw std::runtime_error("update refused");
    ++Updates;
    // Replaces the whole row and counts the call in Updates.
    Rows[ID] = Row;
  }
  void DeleteRow(int ID) override {
    if (FailDelete) throw std::runtime_error("delete refused");
    Rows.erase(ID);
  }

  std::map<int, QVariantMap> Rows;
  int NextID = 100;
  int Updates = 0;
  bool FailInsert = false, FailUpdate = false, FailDelete = false;
};

class StorageTest : public ::testing::Test {
 protected:
  // The third argument marks "ActionType" and "ShutdownTimeOut" as shared with a pattern.
  // "ServerID" is registered first without it, so it is field index 0 and always the event's own.
  void SetUp() override {
    Storage.AddCustomField("ServerID", QMetaType::Int);
    Storage.AddCustomField("ActionType", QMetaType::Int, true);
    Storage.AddCustomField("ShutdownTimeOut", QMetaType::Int, true);
    Storage.AddListener(&Recorder);
  }

  // Posts a new event with the given caption, type and times. Each call adds an "inserted" and a
  // "changed" entry to the log.
  TcxSchedulerEvent* Post(const QString& Caption, double Start, double Finish, int Type = EventTypeSimple) {
    TcxSchedulerEvent* E = Storage.CreateEvent();
    E->SetCaption(Caption);
    E->SetEventType(Type);
    E->SetStart(Start);
    E->SetFinish(Finish);
    E->Post();
    return E;
  }

  // Daily 09:00, five occurrences, from 3 March 2025.
  TcxSchedulerEvent* DailyPattern(int Count = 5) {
    TSchedulerRecurrenceInfo Info;
    Info.Kind = TSchedulerRecurrenceKind::Daily;
    Info.Count = Count;
    TcxSchedulerEvent* E = Storage.CreateEvent();
    E->SetCaption("daily");
    E->SetEventType(EventTypePattern);
    E->SetStart(At(2025, 3, 3, 9));
    E->SetFinish(At(2025, 3, 3, 9));
    E->SetRecurrenceInfo(Info);
    E->SetCustomFieldValue("ServerID", 1);
    E->Post();
    return E;
  }

  // Assign copies the pattern's values. SetPattern and the index then tie the copy to one
  // occurrence. EventTypeException gives a deleted occurrence and EventTypeCustom a changed one.
  TcxSchedulerEvent* Exception(TcxSchedulerEvent* Pattern, int Index, int Type, const QString& Caption) {
    TcxSchedulerEvent* E = Storage.CreateEvent();
    E->Assign(*Pattern);
    E->SetCaption(Caption);
    E->SetPattern(Pattern);
    E->SetEventType(Type);
    E->SetRecurrenceIndex(Index);
    E->Post();
    return E;
  }

  // Minute is minutes after midnight. operator<< makes gtest failure output readable.
  struct TListed {
    QDate Date;
    int Minute;
    int Type;
    int Index;
    friend bool operator==(const TListed&, const TListed&) = default;
    friend std::ostream& operator<<(std::ostream& S, const TListed& L) {
      return S << L.Date.toString(Qt::ISODate).toStdString() << " +" << L.Minute << "min type " << L.Type << " #"
               << L.Index;
    }
  };

  // Dividing SchedulerTimeOfDay by 60000 gives minutes, so 09:00 lists as 540.
  std::vector<TListed> List(double From, double To) {
    TSchedulerEventList Events;
    Storage.GetEvents(Events, From, To);
    std::vector<TListed> Result;
    for (int i = 0; i < Events.GetCount(); ++i) {
      TSchedulerTime S = OleToSchedulerTime(Events.GetEvent(i)->GetStart());
      Result.push_back({DayToDate(SchedulerDay(S)), SchedulerTimeOfDay(S) / 60000, Events.GetEvent(i)->GetEventType(),
                        Events.GetEvent(i)->GetRecurrenceIndex()});
    }
    return Result;
  }

  TcxSchedulerStorage Storage;
  TRecorder Recorder;
};

TEST_F(StorageTest, PostingGivesIdsAndAnInsertedNotice) {
  TcxSchedulerEvent* A = Storage.CreateEvent();
  A->SetCaption("a");
  EXPECT_FALSE(A->IsPosted());
  EXPECT_EQ(Storage.GetEventCount(), 0);
  EXPECT_TRUE(Recorder.Log.empty());  // unposted changes notify nobody
  A->Post();
  TcxSchedulerEvent* B = Post("b", 0, 0);
  // Without a row store, IDs count from 1 in posting order.
  EXPECT_EQ(A->GetID(), 1);
  EXPECT_EQ(B->GetID(), 2);
  EXPECT_EQ(Storage.GetEventByID(2), B);
  EXPECT_EQ(Storage.GetEvent(0), A);
  // Each post gives its own inserted notice followed by changed.
  EXPECT_THAT(Recorder.Log, ::testing::ElementsAre("inserted a", "changed", "inserted b", "changed"));
  // New events: no reminder, lead time 0, Null custom fields.
  EXPECT_FALSE(A->GetReminder());
  EXPECT_EQ(A->GetReminderMinutesBeforeStart(), 0);
  EXPECT_TRUE(VarIsNull(A->GetCustomFieldValue("ServerID")));
}

TEST_F(StorageTest, PostingInsideAnEditingBracketIsAnInsertOnly) {
  TcxSchedulerEvent* E = Storage.CreateEvent();
  E->BeginEditing();
  E->SetCaption("e");
  // A post inside an editing bracket reports only the insert; the later EndEditing has nothing
  // left to commit.
  E->Post();
  E->EndEditing();
  EXPECT_THAT(Recorder.Log, ::testing::ElementsAre("inserted e", "changed"));
}

TEST_F(StorageTest, EditingBracketsNestAndCommitOnce) {
  TcxSchedulerEvent* E = Post("e", At(2025, 3, 3, 9), At(2025, 3, 3, 10));
  Recorder.Log.clear();
  E->BeginEditing();
  E->SetCaption("e1");
  E->BeginEditing();
  E->SetLocation("here");
  E->EndEditing();
  EXPECT_TRUE(Recorder.Log.empty());
  E->EndEditing();
  // Only the outermost EndEditing commits, with one modified notice carrying the final caption.
  EXPECT_THAT(Recorder.Log, ::testing::ElementsAre("modified e1", "changed"));

  // Cancel restores the values of the outermost begin.
  Recorder.Log.clear();
  E->BeginEditing();
  E->SetCaption("e2");
  E->BeginEditing();
  E->SetCaption("e3");
  // A single cancel ends both nested levels.
  E->CancelEditing();
  EXPECT_EQ(E->GetCaption(), "e1");
  EXPECT_FALSE(E->IsEditing());
  E->EndEditing();  // a late end of the cancelled bracket does nothing
  EXPECT_TRUE(Recorder.Log.empty());

  // A change outside a bracket is a bracket of its own; setting the same
  // value changes nothing.
  E->SetCaption("e1");
  EXPECT_TRUE(Recorder.Log.empty());
  E->SetCaption("e4");
  EXPECT_THAT(Recorder.Log, ::testing::ElementsAre("modified e4", "changed"));
}

TEST_F(StorageTest, UpdateBracketsGiveOneStorageChangedNotice) {
  Storage.BeginUpdate();
  Storage.BeginUpdate();
  TcxSchedulerEvent* E = Post("e", 0, 0);
  Storage.EndUpdate();
  E->SetCaption("f");
  Storage.EndUpdate();
  // Inserted and modified notices come at once; changed comes once, at the outermost EndUpdate.
  EXPECT_THAT(Recorder.Log, ::testing::ElementsAre("inserted e", "modified f", "changed"));
  Recorder.Log.clear();
  Storage.BeginUpdate();
  Storage.EndUpdate();
  // A bracket with no changes gives no changed notice.
  EXPECT_TRUE(Recorder.Log.empty());
}

TEST_F(StorageTest, AModifiedHandlerMayChangeTheEventWithoutASecondNotice) {
  TMemoryRows Rows;
  Storage.Bind(&Rows);
  TcxSchedulerEvent* E = Post("e", At(2025, 3, 3, 9), At(2025, 3, 3, 9));
  Recorder.Log.clear();
  Recorder.OnModified = [](TcxSchedulerEvent* Event) { Event->SetReminder(true); };
  E->SetCaption("f");
  // The handler's SetReminder is stored with the caption, and it causes no second modified notice.
  EXPECT_THAT(Recorder.Log, ::testing::ElementsAre("modified f", "changed"));
  EXPECT_TRUE(E->GetReminder());
  // The reminder flag reaches the row's Options.
  EXPECT_EQ(Rows.Rows[E->GetID()]["Options"].toInt(), EventOptionReminder);
  EXPECT_EQ(Rows.Rows[E->GetID()]["Caption"].toString(), "f");
}

TEST_F(StorageTest, CustomFieldsKeepTheirKindAndRefuseUnknownNames) {
  TcxSchedulerEvent* E = Post("e", 0, 0);
  // A qint8 value keeps its small integer kind rather than being widened.
  E->SetCustomFieldValue("ActionType", QVariant::fromValue(qint8(3)));
  EXPECT_EQ(VarType(E->GetCustomFieldValue("ActionType")), varShortInt);
  EXPECT_EQ(E->GetCustomFieldValue("ActionType").toInt(), 3);
  try {
    E->SetCustomFieldValue("NoSuchField", 1);
    FAIL() << "accepted";
  } catch (const ESchedulerError& Error) {
    EXPECT_STREQ(Error.what(), "Invalid field name");
  }
  EXPECT_THROW(E->GetCustomFieldValue("NoSuchField"), ESchedulerError);
}

TEST_F(StorageTest, ChangedOccurrencesShareFieldsWithTheirPattern) {
  TcxSchedulerEvent* Pattern = DailyPattern();
  Pattern->SetCustomFieldValue("ShutdownTimeOut", 30);
  TcxSchedulerEvent* Changed = Exception(Pattern, 2, EventTypeCustom, "changed");
  int TimeOut = Storage.FindCustomField("ShutdownTimeOut");

  // Setting a changed occurrence to the pattern's own value stores Null, so the getter falls back
  // to the pattern and follows it: 30, then 60 after the pattern changes.
  Changed->SetCustomFieldValue("ShutdownTimeOut", 30);
  EXPECT_TRUE(VarIsNull(Changed->GetStoredCustomFieldValue(TimeOut)));
  EXPECT_EQ(Changed->GetCustomFieldValue("ShutdownTimeOut").toInt(), 30);
  Pattern->SetCustomFieldValue("ShutdownTimeOut", 60);
  EXPECT_EQ(Changed->GetCustomFieldValue("ShutdownTimeOut").toInt(), 60);
  // Equal after conversion: a qint8 60 against the pattern's int 60.
  Changed->SetCustomFieldValue("ShutdownTimeOut", QVariant::fromValue(qint8(60)));
  EXPECT_TRUE(VarIsNull(Changed->GetStoredCustomFieldValue(TimeOut)));
  // A different value, 45, is stored, and it no longer follows the pattern, which goes to 90.
  Changed->SetCustomFieldValue("ShutdownTimeOut", 45);
  EXPECT_EQ(Changed->GetCustomFieldValue("ShutdownTimeOut").toInt(), 45);
  Pattern->SetCustomFieldValue("ShutdownTimeOut", 90);
  EXPECT_EQ(Changed->GetCustomFieldValue("ShutdownTimeOut").toInt(), 45);

  // An unshared field is always the event's own.
  Changed->SetCustomFieldValue("ServerID", 1);
  // Index 0 is "ServerID"; unshared, it stores the int even though it equals the pattern's 1.
  EXPECT_EQ(VarType(Changed->GetStoredCustomFieldValue(0)), varInteger);
  // A simple event stores what it is given.
  TcxSchedulerEvent* Simple = Post("simple", 0, 0);
  Simple->SetCustomFieldValue("ShutdownTimeOut", 90);
  EXPECT_EQ(Simple->GetStoredCustomFieldValue(TimeOut).toInt(), 90);
}

TEST_F(StorageTest, DeletingAChangedOccurrenceLeavesADeletedOne) {
  TcxSchedulerEvent* Pattern = DailyPattern();
  TcxSchedulerEvent* Changed = Exception(Pattern, 2, EventTypeCustom, "changed");
  Changed->MoveTo(At(2025, 3, 5, 14));
  Recorder.Log.clear();
  // The first Delete only turns the changed occurrence into a deleted one and keeps its index,
  // giving a modified notice.
  Changed->Delete();
  EXPECT_EQ(Changed->GetEventType(), EventTypeException);
  EXPECT_EQ(Changed->GetRecurrenceIndex(), 2);
  EXPECT_THAT(Recorder.Log, ::testing::ElementsAre("modified changed", "changed"));
  // The second Delete removes it entirely, leaving only the pattern, so all five occurrences list
  // again.
  Changed->Delete();
  EXPECT_EQ(Storage.GetEventCount(), 1);
  EXPECT_EQ(List(At(2025, 3, 1), At(2025, 4, 1)).size(), 5u);
}

TEST_F(StorageTest, DeletingAPatternTakesItsExceptionsFirst) {
  TcxSchedulerEvent* Pattern = DailyPattern();
  Exception(Pattern, 1, EventTypeException, "deleted");
  Exception(Pattern, 2, EventTypeCustom, "changed");
  TcxSchedulerEvent* Other = Post("other", 0, 0);
  Recorder.Log.clear();
  Pattern->Delete();
  // Exceptions are deleted before their pattern, each with its own notice, followed by a single
  // changed.
  EXPECT_THAT(Recorder.Log, ::testing::ElementsAre("deleted deleted", "deleted changed", "deleted daily", "changed"));
  ASSERT_EQ(Storage.GetEventCount(), 1);
  EXPECT_EQ(Storage.GetEvent(0), Other);
}

TEST_F(StorageTest, MovingKeepsTheDurationAndMovesASeries) {
  TcxSchedulerEvent* E = Post("e", At(2025, 3, 3, 9), At(2025, 3, 3, 9, 30));
  E->SetReminderMinutesBeforeStart(15);
  // The 30-minute length is kept across midnight, giving a 00:15 finish. The reminder date follows
  // at 15 minutes before the new start, 23:30.
  E->MoveTo(At(2025, 3, 10, 23, 45));
  EXPECT_DOUBLE_EQ(E->GetFinish(), At(2025, 3, 11, 0, 15));
  EXPECT_DOUBLE_EQ(E->GetReminderDate(), At(2025, 3, 10, 23, 30));

  TcxSchedulerEvent* Pattern = DailyPattern(2);
  // With Count 2 the series moves whole to 1 and 2 April, and no occurrence stays in March.
  Pattern->MoveTo(At(2025, 4, 1, 7));
  EXPECT_EQ(List(At(2025, 3, 1), At(2025, 5, 1)),
            (std::vector<TListed>{{QDate(2025, 3, 10), 23 * 60 + 45, 0, -1},
                                  {QDate(2025, 4, 1), 7 * 60, 2, 0},
                                  {QDate(2025, 4, 2), 7 * 60, 2, 1}}));
}

TEST_F(StorageTest, RowStoreLoadsAndRefusalsAreUndone) {
  TMemoryRows Rows;
  QVariantMap Row{{"ID", 7},
                  {"ParentID", QVariant()},
                  {"EventType", 1},
                  {"Start", At(2025, 3, 3, 9)},
                  {"Finish", At(2025, 3, 3, 9)},
                  {"Caption", "loaded"},
                  {"Options", 2},
                  {"RecurrenceIndex", QVariant()},
                  {"RecurrenceInfo", QByteArray("V=1;Kind=Daily;Periodicity=1;DayType=0;Index=1;Days=;Count=3;Finish=;Dismiss=")},
                  {"ReminderDate", QVariant()},
                  {"ReminderMinutes", 0},
                  {"ServerID", qlonglong(41)},
                  {"ActionType", QVariant()}};
  Rows.Rows[7] = Row;
  // Bind loads the rows, keeps ID 7, and converts "ServerID" from qlonglong to the declared int
  // kind. The recurrence text has Count=3, so three occurrences list.
  Storage.Bind(&Rows);
  ASSERT_EQ(Storage.GetEventCount(), 1);
  TcxSchedulerEvent* Loaded = Storage.GetEventByID(7);
  ASSERT_NE(Loaded, nullptr);
  EXPECT_EQ(Loaded->GetCaption(), "loaded");
  EXPECT_TRUE(Loaded->GetReminder());
  EXPECT_EQ(VarType(Loaded->GetCustomFieldValue("ServerID")), varInteger);  // the declared kind
  EXPECT_TRUE(VarIsNull(Loaded->GetCustomFieldValue("ActionType")));
  EXPECT_EQ(List(At(2025, 3, 1), At(2025, 4, 1)).size(), 3u);

  // Insert: the row store's id; refused, the event stays unposted.
  TcxSchedulerEvent* E = Post("new", 0, 0);
  // The ID comes from the row store's counter.
  EXPECT_EQ(E->GetID(), 100);
  Rows.FailInsert = true;
  TcxSchedulerEvent* Refused = Storage.CreateEvent();
  // After a refused insert the event is not posted and the count stays 2.
  EXPECT_THROW(Refused->Post(), std::runtime_error);
  EXPECT_FALSE(Refused->IsPosted());
  EXPECT_EQ(Storage.GetEventCount(), 2);

  // Update: refused, the values of the bracket's begin return, no notice.
  Recorder.Log.clear();
  Rows.FailUpdate = true;
  E->BeginEditing();
  E->SetCaption("renamed");
  // A refused update makes EndEditing throw, restores the bracket-start caption, leaves the
  // bracket closed and sends no notice.
  EXPECT_THROW(E->EndEditing(), std::runtime_error);
  EXPECT_EQ(E->GetCaption(), "new");
  EXPECT_FALSE(E->IsEditing());
  EXPECT_TRUE(Recorder.Log.empty());
  Rows.FailUpdate = false;
  // With updates allowed again, a single change reaches the row.
  E->SetCaption("renamed");
  EXPECT_EQ(Rows.Rows[100]["Caption"].toString(), "renamed");

  // Delete: refused, the event stays; inside an update bracket the error
  // comes out where the caller closes the bracket.
  Rows.FailDelete = true;
  Storage.BeginUpdate();
  EXPECT_THROW(E->Delete(), std::runtime_error);
  Storage.EndUpdate();
  // After the refused delete the event is still found by its ID.
  EXPECT_EQ(Storage.GetEventByID(100), E);
  Rows.FailDelete = false;
  E->Delete();
  EXPECT_EQ(Rows.Rows.count(100), 0u);

  // Unbinding empties the storage.
  Storage.Bind(nullptr);
  EXPECT_EQ(Storage.GetEventCount(), 0);
}

TEST_F(StorageTest, PeriodListsShowSimpleEventsAndOccurrencesInOrder) {
  TcxSchedulerEvent* Pattern = DailyPattern();
  Pattern->SetCustomFieldValue("ServerID", 9);
  Pattern->SetCustomFieldValue("ShutdownTimeOut", 30);
  // Events overlapping the period are listed from their real start, so this one shows on 2 March.
  Post("before", At(2025, 3, 2, 23), At(2025, 3, 3, 1));    // ends inside
  // Ties in start time keep storage order, so it follows the 4 March occurrence.
  Post("same time", At(2025, 3, 4, 9), At(2025, 3, 4, 9));  // after the pattern in storage order
  // Ending exactly at From, it is left out. "zero at to" starts exactly at To and is also left
  // out, while "zero at from" is listed.
  Post("ends at from", At(2025, 3, 2, 22), At(2025, 3, 3, 0));
  Post("zero at to", At(2025, 3, 8), At(2025, 3, 8));
  Post("zero at from", At(2025, 3, 3), At(2025, 3, 3));
  // Types in this list: 0 is a simple event and 2 an occurrence; simple events have index -1.
  EXPECT_EQ(List(At(2025, 3, 3), At(2025, 3, 8)), (std::vector<TListed>{{QDate(2025, 3, 2), 23 * 60, 0, -1},
                                                                        {QDate(2025, 3, 3), 0, 0, -1},
                                                                        {QDate(2025, 3, 3), 9 * 60, 2, 0},
                                                                        {QDate(2025, 3, 4), 9 * 60, 2, 1},
                                                                        {QDate(2025, 3, 4), 9 * 60, 0, -1},
                                                                        {QDate(2025, 3, 5), 9 * 60, 2, 2},
                                                                        {QDate(2025, 3, 6), 9 * 60, 2, 3},
                                                                        {QDate(2025, 3, 7), 9 * 60, 2, 4}}));
  // Occurrences show their pattern's values, "ServerID" too, and cannot be
  // changed.
  TSchedulerEventList Events;
  // The period from 5 to 6 March holds only the occurrence of 5 March.
  Storage.GetEvents(Events, At(2025, 3, 5), At(2025, 3, 6));
  ASSERT_EQ(Events.GetCount(), 1);
  TcxSchedulerEvent* Occurrence = Events.GetEvent(0);
  EXPECT_EQ(Occurrence->GetCaption(), "daily");
  EXPECT_EQ(Occurrence->GetCustomFieldValue("ServerID").toInt(), 9);
  EXPECT_EQ(Occurrence->GetCustomFieldValue("ShutdownTimeOut").toInt(), 30);
  EXPECT_EQ(Occurrence->GetPattern(), Pattern);
  EXPECT_EQ(Occurrence->GetParentID().toInt(), Pattern->GetID());
  // Occurrences are read-only; changing one throws.
  EXPECT_THROW(Occurrence->SetCaption("x"), ESchedulerError);
}

TEST_F(StorageTest, AnOccurrenceThatBeganBeforeThePeriodIsListed) {
  // Count -1 gives a series that still runs in April.
  TcxSchedulerEvent* Pattern = DailyPattern(-1);
  Pattern->SetStart(At(2025, 3, 3, 22));
  // Each occurrence lasts 28 hours, so the one from 22:00 on 8 April, index 36 counted from 3
  // March, runs until 02:00 on 10 April and still overlaps the period.
  Pattern->SetFinish(At(2025, 3, 5, 2));  // 28 hours
  EXPECT_EQ(List(At(2025, 4, 10), At(2025, 4, 10, 12)),
            (std::vector<TListed>{{QDate(2025, 4, 8), 22 * 60, 2, 36}, {QDate(2025, 4, 9), 22 * 60, 2, 37}}));
}

TEST_F(StorageTest, ExceptionsReplaceTheirOccurrences) {
  TcxSchedulerEvent* Pattern = DailyPattern();
  // Index 1, 4 March, becomes a deleted occurrence and vanishes from the list.
  Exception(Pattern, 1, EventTypeException, "deleted");
  const double From = At(2025, 3, 1), To = At(2025, 4, 1);
  EXPECT_EQ(List(From, To), (std::vector<TListed>{{QDate(2025, 3, 3), 540, 2, 0},
                                                  {QDate(2025, 3, 5), 540, 2, 2},
                                                  {QDate(2025, 3, 6), 540, 2, 3},
                                                  {QDate(2025, 3, 7), 540, 2, 4}}));
  TcxSchedulerEvent* Changed = Exception(Pattern, 2, EventTypeCustom, "changed");
  Changed->SetCustomFieldValue("ServerID", 12);
  // The changed occurrence lists in place of index 2 at 14:00 (840), as type 4.
  Changed->MoveTo(At(2025, 3, 5, 14));
  EXPECT_EQ(List(From, To), (std::vector<TListed>{{QDate(2025, 3, 3), 540, 2, 0},
                                                  {QDate(2025, 3, 5), 840, 4, 2},
                                                  {QDate(2025, 3, 6), 540, 2, 3},
                                                  {QDate(2025, 3, 7), 540, 2, 4}}));
  // Patterns and deleted occurrences are never listed themselves.
  TSchedulerEventList Events;
  Storage.GetEvents(Events, From, To);
  for (int i = 0; i < Events.GetCount(); ++i) {
    EXPECT_NE(Events.GetEvent(i), Pattern);
    EXPECT_NE(Events.GetEvent(i)->GetEventType(), EventTypeException);
  }
}

TEST_F(StorageTest, ClearRemovesEverythingWithNotices) {
  TcxSchedulerEvent* Pattern = DailyPattern();
  Exception(Pattern, 2, EventTypeCustom, "changed");
  Recorder.Log.clear();
  Storage.Clear();
  EXPECT_EQ(Storage.GetEventCount(), 0);
  // Clear deletes the exception before its pattern, with one changed at the end.
  EXPECT_THAT(Recorder.Log, ::testing::ElementsAre("deleted changed", "deleted daily", "changed"));
}

}  // namespace
