// The schedule base: the storage controller, the schedule-manager
// singleton, the reminders' handled list, the passed-events list and the
// completion of a recurrence.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>

#include <string>
#include <vector>

#include "TBaseScheduleManager_Unit.h"
#include "TBaseScheduleStorageController_Unit.h"
#include "TSchedulerReminders_Unit.h"
#include "com/OleVariant.h"

namespace {

// Builds an OLE date value from its parts.
double At(int Y, int M, int D, int H = 0, int Min = 0) { return EncodeOleDate(Y, M, D, H, Min); }

// Three custom fields are always added. SessionID is added only on request, and CopyEvent fails
// without it. CreateReminders supplies TSchedulerReminders, which TTestController::GetReminders
// relies on.
class TTestStorage : public TcxSchedulerStorage {
 public:
  explicit TTestStorage(bool WithSessionID = true) {
    AddCustomField("ServerID", QMetaType::Int);
    AddCustomField("ActionType", QMetaType::Int, true);
    if (WithSessionID) AddCustomField("SessionID", QMetaType::QString, true);
    AddCustomField("ShutdownTimeOut", QMetaType::Int, true);
  }

 protected:
  std::unique_ptr<TcxSchedulerStorageReminders> CreateReminders() override {
    return std::make_unique<TSchedulerReminders>(*this);
  }
};

// Handled7 captures, at the moment of the alert, whether event 7 is still marked handled.
struct TAlert {
  int ServerID;
  int Type;
  bool Handled7;
};

class TTestController : public TBaseScheduleStorageController {
 public:
  explicit TTestController(std::unique_ptr<TcxSchedulerStorage> Storage)
      : TBaseScheduleStorageController(std::move(Storage)) {}

  // Records each alert, dismisses its reminder and reports it handled.
  void OnReminderAlert(TSchedulerReminder& Reminder, bool& Handled) override {
    TcxSchedulerEvent* E = Reminder.GetEvent();
    Alerts.push_back({E->GetCustomFieldValue("ServerID").toInt(), E->GetEventType(), GetReminders()->IsEventHandled(7)});
    Reminder.Dismiss();
    Handled = true;
  }
  // The static_cast holds only for storages whose CreateReminders returns TSchedulerReminders, as
  // TTestStorage's does.
  TSchedulerReminders* GetReminders() const { return static_cast<TSchedulerReminders*>(GetStorage()->GetReminders()); }

  std::vector<TAlert> Alerts;
};

// Collects the types of deleted events in the order the storage reports them.
class TDeletedNotices : public TSchedulerStorageListener {
 public:
  void EventDeleted(TcxSchedulerEvent* E) override { Deleted.push_back(E->GetEventType()); }
  std::vector<int> Deleted;
};

class ScheduleBaseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int Argc = 1;
    static char Name[] = "schedule_base_test";
    static char* Argv[] = {Name, nullptr};
    static QCoreApplication App(Argc, Argv);
  }
  // The scheduler clock reads the fixture's Now, so a test moves time by assigning Now. TearDown
  // removes the clock again.
  void SetUp() override { SetSchedulerClock([this] { return Now; }); }
  void TearDown() override { SetSchedulerClock(nullptr); }

  TcxSchedulerEvent* Simple(int ServerID, double Start, double Finish) {
    TcxSchedulerEvent* E = Controller.CreateEvent(ServerID);
    E->SetStart(Start);
    E->SetFinish(Finish);
    E->Post();
    return E;
  }

  // Builds a daily pattern. With Until, Count becomes 0 and the finish date ends the series.
  // Otherwise Count is used; the tests pass -1 for a series with no end.
  TcxSchedulerEvent* Pattern(int ServerID, double Start, double Finish, int Count,
                             std::optional<QDate> Until = std::nullopt) {
    TSchedulerRecurrenceInfo Info;
    Info.Kind = TSchedulerRecurrenceKind::Daily;
    Info.Count = Until ? 0 : Count;
    if (Until) Info.FinishDate = DateToDay(*Until);
    TcxSchedulerEvent* E = Controller.CreateEvent(ServerID);
    E->SetEventType(EventTypePattern);
    E->SetStart(Start);
    E->SetFinish(Finish);
    E->SetRecurrenceInfo(Info);
    E->Post();
    return E;
  }

  // Start dates, types and ServerIDs of [From, To).
  std::vector<std::string> Listed(double From, double To) {
    TSchedulerEventList List;
    Controller.GetStorage()->GetEvents(List, From, To);
    std::vector<std::string> Result;
    for (int i = 0; i < List.GetCount(); ++i) {
      TcxSchedulerEvent* E = List.GetEvent(i);
      TSchedulerTime S = OleToSchedulerTime(E->GetStart());
      Result.push_back(DayToDate(SchedulerDay(S)).toString("MMM d").toStdString() + " " +
                       QString::number(SchedulerTimeOfDay(S) / 3600000).toStdString() + "h type " +
                       std::to_string(E->GetEventType()) + " id " +
                       std::to_string(E->GetCustomFieldValue("ServerID").toInt()));
    }
    return Result;
  }

  double Now = At(2025, 3, 1, 12);
  TTestController Controller{std::make_unique<TTestStorage>()};
};

// Although the storage's default reminder is on with 15 minutes, the controller turns reminders
// off. Its new events have no reminder and stay unposted.
TEST_F(ScheduleBaseTest, ANewControllerLeavesRemindersInactiveWithoutDefaults) {
  auto Storage = std::make_unique<TTestStorage>();
  Storage->GetReminders()->SetDefaultReminder(true);
  Storage->GetReminders()->SetDefaultMinutesBeforeStart(15);
  TTestController Fresh(std::move(Storage));
  EXPECT_FALSE(Fresh.GetReminders()->GetActive());
  TcxSchedulerEvent* E = Fresh.CreateEvent(1);
  EXPECT_FALSE(E->GetReminder());
  EXPECT_EQ(E->GetReminderMinutesBeforeStart(), 0);
  EXPECT_FALSE(E->IsPosted());  // the caller posts
  EXPECT_EQ(VarType(E->GetCustomFieldValue("ServerID")), varInteger);
}

// Storage order is: the event without ServerID at 0, First at 1, the second 5 at 2, and 6 at 3. A
// ServerID of 0 matches nothing.
TEST_F(ScheduleBaseTest, FindEventByServerIDTakesTheFirstInStorageOrder) {
  Controller.GetStorage()->CreateEvent()->Post();  // no "ServerID" at all
  TcxSchedulerEvent* First = Simple(5, 0, 0);
  Simple(5, 0, 0);
  Simple(6, 0, 0);
  EXPECT_EQ(Controller.FindEventByServerID(5), First);
  EXPECT_EQ(Controller.FindEventByServerID(6), Controller.GetEvent(3));
  EXPECT_EQ(Controller.FindEventByServerID(7), nullptr);
  EXPECT_EQ(Controller.FindEventByServerID(0), nullptr);  // Null is no id
  EXPECT_EQ(Controller.GetEventByID(First->GetID()), First);
  EXPECT_EQ(Controller.GetEventCount(), 4);
}

// The copy keeps the pattern's 30-minute length, so 22:00 becomes 22:00–22:30. It gets a new
// braced upper-case GUID and is posted as a simple event with a reminder.
TEST_F(ScheduleBaseTest, CopyEventOfAPatternGivesAPostedSimpleEvent) {
  TcxSchedulerEvent* Source = Pattern(3, At(2025, 3, 3, 9), At(2025, 3, 3, 9, 30), 5);
  Source->SetCustomFieldValue("SessionID", "{00000000-0000-0000-0000-000000000001}");
  Source->SetCustomFieldValue("ShutdownTimeOut", 30);
  TcxSchedulerEvent* Copy = Controller.CopyEvent(Source, 40, At(2025, 4, 1, 22));
  EXPECT_TRUE(Copy->IsPosted());
  EXPECT_EQ(Copy->GetEventType(), EventTypeSimple);
  EXPECT_DOUBLE_EQ(Copy->GetStart(), At(2025, 4, 1, 22));
  EXPECT_DOUBLE_EQ(Copy->GetFinish(), At(2025, 4, 1, 22, 30));
  EXPECT_TRUE(Copy->GetReminder());
  EXPECT_EQ(Copy->GetCustomFieldValue("ServerID").toInt(), 40);
  EXPECT_EQ(Copy->GetCustomFieldValue("ShutdownTimeOut").toInt(), 30);
  QString Session = Copy->GetCustomFieldValue("SessionID").toString();
  EXPECT_TRUE(QRegularExpression("^\\{[0-9A-F-]{36}\\}$").match(Session).hasMatch()) << Session.toStdString();
  EXPECT_NE(Session, Source->GetCustomFieldValue("SessionID").toString());
  EXPECT_EQ(Source->GetEventType(), EventTypePattern);  // the source stays

  // A failing step closes the bracket and posts the copy all the same.
  TTestController NoSession(std::make_unique<TTestStorage>(false));
  TcxSchedulerEvent* Simple = NoSession.CreateEvent(1);
  Simple->Post();
  EXPECT_THROW(NoSession.CopyEvent(Simple, 2, At(2025, 4, 1)), ESchedulerError);
  ASSERT_EQ(NoSession.GetEventCount(), 2);
  EXPECT_FALSE(NoSession.GetEvent(1)->IsEditing());
  EXPECT_EQ(NoSession.GetEvent(1)->GetCustomFieldValue("ServerID").toInt(), 2);
  EXPECT_FALSE(NoSession.GetStorage()->IsUpdating());
}

// The pattern runs five days, indices 0 to 4 for Mar 3 to Mar 7. Deleting index 1 drops Mar 4.
// Moving index 2 shows Mar 5 at 14h as type 4 under its own id 11.
TEST_F(ScheduleBaseTest, OccurrenceExceptions) {
  TcxSchedulerEvent* Daily = Pattern(1, At(2025, 3, 3, 9), At(2025, 3, 3, 9), 5);
  const double From = At(2025, 3, 1), To = At(2025, 4, 1);
  TcxSchedulerEvent* Deleted = Controller.CreateDeletedOccurrence(Daily, 1, 10);
  EXPECT_EQ(Deleted->GetPattern(), Daily);
  EXPECT_THAT(Listed(From, To), ::testing::ElementsAre("Mar 3 9h type 2 id 1", "Mar 5 9h type 2 id 1",
                                                       "Mar 6 9h type 2 id 1", "Mar 7 9h type 2 id 1"));
  TcxSchedulerEvent* Moved = Controller.CreateMovedOccurrence(Daily, 2, 11, At(2025, 3, 5, 14));
  EXPECT_THAT(Listed(From, To), ::testing::ElementsAre("Mar 3 9h type 2 id 1", "Mar 5 14h type 4 id 11",
                                                       "Mar 6 9h type 2 id 1", "Mar 7 9h type 2 id 1"));
  EXPECT_EQ(Moved->GetRecurrenceIndex(), 2);

  // Mar 4 is index 1, which is deleted. Mar 8 falls beyond the five occurrences. Deleted is an
  // exception, not a pattern.
  EXPECT_EQ(Controller.CreateCustomOccurrence(Daily, 12, At(2025, 3, 4, 17)), nullptr);  // deleted
  EXPECT_EQ(Controller.CreateCustomOccurrence(Daily, 12, At(2025, 3, 8)), nullptr);      // no occurrence
  EXPECT_EQ(Controller.CreateCustomOccurrence(Deleted, 12, At(2025, 3, 6)), nullptr);   // not a pattern
  // Any time on Mar 6 picks index 3, and the start snaps to that occurrence's 9h.
  TcxSchedulerEvent* Custom = Controller.CreateCustomOccurrence(Daily, 12, At(2025, 3, 6, 23));
  ASSERT_NE(Custom, nullptr);
  EXPECT_TRUE(Custom->IsPosted());
  EXPECT_EQ(Custom->GetEventType(), EventTypeCustom);
  EXPECT_EQ(Custom->GetRecurrenceIndex(), 3);
  EXPECT_DOUBLE_EQ(Custom->GetStart(), At(2025, 3, 6, 9));
  EXPECT_EQ(Custom->GetPattern(), Daily);
  EXPECT_EQ(Custom->GetCustomFieldValue("ServerID").toInt(), 12);

  // Deleting a changed occurrence: once a deleted occurrence, twice gone.
  Controller.DeleteEvents({Custom});
  EXPECT_EQ(Custom->GetEventType(), EventTypeException);
  EXPECT_THAT(Listed(At(2025, 3, 6), At(2025, 3, 7)), ::testing::IsEmpty());
  Controller.DeleteEvents({Custom});
  EXPECT_THAT(Listed(At(2025, 3, 6), At(2025, 3, 7)), ::testing::ElementsAre("Mar 6 9h type 2 id 1"));

  // Restoring the default state keeps the pattern with all five.
  Controller.RemoveOccurrenceExceptions({Daily, Deleted, Moved});
  EXPECT_EQ(Controller.GetEventCount(), 1);
  EXPECT_EQ(Listed(From, To).size(), 5u);

  // Deleting a pattern: one notice per exception, then the pattern's.
  Controller.CreateDeletedOccurrence(Daily, 0, 13);
  Controller.CreateMovedOccurrence(Daily, 4, 14, At(2025, 3, 8, 9));
  TDeletedNotices Notices;
  Controller.GetStorage()->AddListener(&Notices);
  // The exception is named both on its own and through its pattern, yet it is reported only once.
  // Exceptions are reported before the pattern.
  Controller.DeleteEvents({Daily, Controller.GetEvent(1)});  // the exception listed too
  EXPECT_THAT(Notices.Deleted, ::testing::ElementsAre(EventTypeException, EventTypeCustom, EventTypePattern));
  EXPECT_EQ(Controller.GetEventCount(), 0);
  Controller.GetStorage()->RemoveListener(&Notices);
}

// Three runs fall on Mar 3, 4 and 5 at 9:00–9:30. The series is finished only once Now is after
// the last finish: 10:30 yes, 8:30 no.
TEST_F(ScheduleBaseTest, IsRecurrenceFinished) {
  TcxSchedulerEvent* Three = Pattern(1, At(2025, 3, 3, 9), At(2025, 3, 3, 9, 30), 3);  // last Mar 5 09:30
  Now = At(2025, 3, 5, 10, 30);
  EXPECT_TRUE(IsRecurrenceFinished(Three));
  Now = At(2025, 3, 5, 8, 30);
  EXPECT_FALSE(IsRecurrenceFinished(Three));
  Now = At(2025, 3, 3, 0);  // not after the start's midnight
  EXPECT_FALSE(IsRecurrenceFinished(Three));

  TcxSchedulerEvent* Endless = Pattern(2, At(2025, 3, 3, 9), At(2025, 3, 3, 9), -1);
  Now = At(2030, 1, 1);
  EXPECT_FALSE(IsRecurrenceFinished(Endless));

  // The Until date is inclusive: still running at 23:59 on Mar 10, finished from Mar 11.
  TcxSchedulerEvent* Until = Pattern(3, At(2025, 3, 3, 9), At(2025, 3, 3, 9), 0, QDate(2025, 3, 10));
  Now = At(2025, 3, 10, 23, 59);
  EXPECT_FALSE(IsRecurrenceFinished(Until));
  Now = At(2025, 3, 11);
  EXPECT_TRUE(IsRecurrenceFinished(Until));

  try {
    IsRecurrenceFinished(Simple(4, 0, 0));
    FAIL() << "no error";
  } catch (const std::exception& E) {
    EXPECT_STREQ(E.what(), "Cannot check recurrence completion for non pattern events.");
  }
}

// The requested period is ignored. The list runs from FirstDate up to, but not including, Now.
// That gives four events: the 1900 event, then the pattern's Mar 3, 4 and 5 9h occurrences. The
// event at exactly 12:00 is left out.
TEST_F(ScheduleBaseTest, ThePassedListSpansFromLongAgoToNow) {
  Now = At(2025, 3, 5, 12);
  Simple(1, At(1900, 1, 1, 9), At(1900, 1, 1, 9));
  Simple(2, At(2025, 3, 5, 12), At(2025, 3, 5, 12));  // now itself is not passed
  Pattern(3, At(2025, 3, 3, 9), At(2025, 3, 3, 9), -1);
  TPassedSchedulerEventsList Passed;
  Controller.GetStorage()->GetEvents(Passed, At(2025, 3, 4), At(2025, 3, 4, 1));  // the period is ignored
  ASSERT_EQ(Passed.GetCount(), 4);
  EXPECT_EQ(Passed.GetEvent(0)->GetCustomFieldValue("ServerID").toInt(), 1);
  EXPECT_EQ(Passed.GetEvent(3)->GetEventType(), EventTypeOccurrence);
  EXPECT_DOUBLE_EQ(Passed.GetEvent(3)->GetStart(), At(2025, 3, 5, 9));
  EXPECT_DOUBLE_EQ(TPassedSchedulerEventsList::FirstDate, -700000);
}

// The handled mark made before the change is still seen during the alert (Handled7 true) and is
// cleared afterwards. processEvents runs the recalculation that SetReminder queued.
TEST_F(ScheduleBaseTest, MarksLastUntilTheNextRecalculation) {
  Now = At(2025, 3, 3, 12);
  TcxSchedulerEvent* Past = Simple(7, At(2025, 3, 3, 10), At(2025, 3, 3, 10));
  TSchedulerReminders* Reminders = Controller.GetReminders();
  Reminders->SetActive(true);
  EXPECT_TRUE(Controller.Alerts.empty());  // no reminder yet
  Reminders->MarkEventHandled(7);
  EXPECT_TRUE(Reminders->IsEventHandled(7));
  Past->SetReminder(true);  // the change queues a recalculation
  QCoreApplication::processEvents();
  ASSERT_EQ(Controller.Alerts.size(), 1u);
  EXPECT_EQ(Controller.Alerts[0].ServerID, 7);
  EXPECT_TRUE(Controller.Alerts[0].Handled7);
  EXPECT_FALSE(Reminders->IsEventHandled(7));
  EXPECT_FALSE(Past->GetReminder());  // dismissed by the handler
}

TEST_F(ScheduleBaseTest, DismissingPassedOccurrencesKeepsTheSeries) {
  // Daily 08:00, ten runs, started five days ago, a deleted occurrence at
  // index 7; saved today at 09:00.
  const int Today = DateToDay(QDate(2025, 3, 10));
  // Indices 0 to 9 fall on days Today-5 through Today+4, and index 7 is Today+2.
  auto Make = [&] {
    TcxSchedulerEvent* Daily =
        Pattern(1, SchedulerTimeToOle(MakeSchedulerTime(Today - 5, 8 * 3600000)),
                SchedulerTimeToOle(MakeSchedulerTime(Today - 5, 8 * 3600000)), 10);
    Controller.CreateDeletedOccurrence(Daily, 7, 2);
    return Daily;
  };
  Now = SchedulerTimeToOle(MakeSchedulerTime(Today, 9 * 3600000));
  TcxSchedulerEvent* Daily = Make();
  const double Start = Daily->GetStart();
  // At 09:00 the dismiss date becomes Today-1, while start and count are left unchanged, so the
  // calculator still yields all ten occurrences.
  AdjustRecurrenceDismissDate(Daily);
  EXPECT_DOUBLE_EQ(Daily->GetStart(), Start);
  EXPECT_EQ(Daily->GetRecurrenceInfo()->Count, 10);
  EXPECT_EQ(Daily->GetRecurrenceInfo()->DismissDate, Today - 1);
  TSchedulerOccurrenceCalculator Calculator(*Daily->GetRecurrenceInfo(), Daily->GetStart(), Daily->GetFinish());
  int Count = 0;
  while (Calculator.Next()) {
    if (Calculator.Index() == 7) {
      EXPECT_EQ(Calculator.Day(), Today + 2);  // the deleted one names the same day
    }
    ++Count;
  }
  EXPECT_EQ(Count, 10);

  // Saved at 07:00 the day before yesterday; an earlier dismiss date never
  // moves back; a later one stays.
  Now = SchedulerTimeToOle(MakeSchedulerTime(Today, 7 * 3600000));
  // At 07:00 the same series gets Today-2. Adjusting Daily again at this earlier time keeps its
  // Today-1.
  TcxSchedulerEvent* Early = Make();
  AdjustRecurrenceDismissDate(Early);
  EXPECT_EQ(Early->GetRecurrenceInfo()->DismissDate, Today - 2);
  AdjustRecurrenceDismissDate(Daily);
  EXPECT_EQ(Daily->GetRecurrenceInfo()->DismissDate, Today - 1);

  // Nothing when the series starts later or has run out.
  TcxSchedulerEvent* Future = Pattern(3, SchedulerTimeToOle(MakeSchedulerTime(Today + 1, 0)),
                                      SchedulerTimeToOle(MakeSchedulerTime(Today + 1, 0)), 10);
  // A series starting Today+1 gets no dismiss date. Neither does one started at Today-5 whose
  // three runs ended at Today-3.
  AdjustRecurrenceDismissDate(Future);
  EXPECT_FALSE(Future->GetRecurrenceInfo()->DismissDate.has_value());
  TcxSchedulerEvent* Done = Pattern(4, SchedulerTimeToOle(MakeSchedulerTime(Today - 5, 0)),
                                    SchedulerTimeToOle(MakeSchedulerTime(Today - 5, 0)), 3);
  AdjustRecurrenceDismissDate(Done);
  EXPECT_FALSE(Done->GetRecurrenceInfo()->DismissDate.has_value());
}

// --- the schedule-manager singleton ----------------------------------------

std::vector<std::string> g_events;

// Records whether a controller exists at creation and at destruction. This destructor runs before
// the base one, so the controller is still present then.
class TTestScheduleManager : public TBaseScheduleManager {
 public:
  ~TTestScheduleManager() override {
    g_events.push_back(GetStorageController() ? "manager freed, controller alive" : "manager freed");
  }
  // The base Create runs first and builds the controller through CreateStorageController.
  void Create() override {
    TBaseScheduleManager::Create();
    g_events.push_back(GetStorageController() ? "created with controller" : "created");
  }

 protected:
  std::unique_ptr<TBaseScheduleStorageController> CreateStorageController() override {
    return std::make_unique<TTestController>(std::make_unique<TTestStorage>());
  }
};

// With no class set, CreateInstance throws and no singleton is left. The class is cleared again at
// the end, so later tests start without one.
TEST(ScheduleManager, SingletonFromTheRegisteredClass) {
  SetScheduleManagerClass(nullptr);
  EXPECT_THROW(TBaseScheduleManager::CreateInstance(), std::logic_error);
  EXPECT_EQ(GetScheduleManager(), nullptr);

  RegisterScheduleManagerClass<TTestScheduleManager>();
  TBaseScheduleManager* Manager = TBaseScheduleManager::CreateInstance();
  EXPECT_EQ(GetScheduleManager(), Manager);
  EXPECT_NE(dynamic_cast<TTestScheduleManager*>(Manager), nullptr);
  ASSERT_NE(Manager->GetStorageController(), nullptr);
  EXPECT_FALSE(Manager->GetStorageController()->GetStorage()->GetReminders()->GetActive());
  TBaseScheduleManager::DestroyInstance();
  EXPECT_EQ(GetScheduleManager(), nullptr);
  EXPECT_THAT(g_events, ::testing::ElementsAre("created with controller", "manager freed, controller alive"));
  SetScheduleManagerClass(nullptr);
}

}  // namespace
