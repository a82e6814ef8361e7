// Reminders of the scheduler storage, with a clock driven by the test.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>
#include <vector>

#include "scheduler/SchedulerStorage.h"

namespace {

// Builds the OLE date the storage works in from calendar parts; omitted time parts mean midnight.
double At(int Y, int M, int D, int H = 0, int Min = 0, int S = 0) { return EncodeOleDate(Y, M, D, H, Min, S); }

// A copy of what the alert handler saw, taken at alert time, so tests can check it after the
// handler has dismissed or otherwise changed the event.
struct TAlert {
  std::string Caption;
  int Type;
  int Index;
  QDate Date;
  int ServerID;
};

class RemindersTest : public ::testing::Test {
 protected:
  // One QCoreApplication per suite, kept in a static so it lasts until exit; queued recalculation
  // needs it for processEvents. Argc and Argv are static too, because Qt requires them to outlive
  // the application object.
  static void SetUpTestSuite() {
    static int Argc = 1;
    static char Name[] = "reminders_test";
    static char* Argv[] = {Name, nullptr};
    static QCoreApplication App(Argc, Argv);
  }

  void SetUp() override {
    // The storage reads the time through this clock, so a test moves time by setting Now. TearDown
    // puts the default clock back.
    SetSchedulerClock([this] { return Now; });
    // Registered before any event exists, so Daily can set "ServerID" and the handler can read it.
    Storage.AddCustomField("ServerID", QMetaType::Int);
    Reminders = Storage.GetReminders();
    // Records every alert. While Dismiss is set, the handler also dismisses the reminder, which
    // turns off a simple event's reminder and moves a pattern's dismiss date. Handled is set on
    // every call.
    Reminders->SetOnAlert([this](TSchedulerReminder& Reminder, bool& Handled) {
      TcxSchedulerEvent* E = Reminder.GetEvent();
      Alerts.push_back({E->GetCaption().toStdString(), E->GetEventType(), E->GetRecurrenceIndex(),
                        DayToDate(SchedulerDay(OleToSchedulerTime(E->GetStart()))),
                        E->GetCustomFieldValue("ServerID").toInt()});
      if (Dismiss) Reminder.Dismiss();
      Handled = true;
    });
  }
  void TearDown() override { SetSchedulerClock(nullptr); }

  // Sets the clock and recalculates as the timer would.
  void Tick(double Time) {
    Now = Time;
    Reminders->Recalculate();
  }

  // A zero-length event at Start. Reminder decides whether the event takes part in alerts at all.
  TcxSchedulerEvent* Simple(const QString& Caption, double Start, bool Reminder) {
    TcxSchedulerEvent* E = Storage.CreateEvent();
    E->SetCaption(Caption);
    E->SetStart(Start);
    E->SetFinish(Start);
    E->SetReminder(Reminder);
    E->Post();
    return E;
  }

  // A reminding pattern with default recurrence; the tests expect one occurrence per day.
  // Dismissed sets the day up to which occurrences count as already handled; std::nullopt leaves
  // the default.
  TcxSchedulerEvent* Daily(double Start, std::optional<QDate> Dismissed) {
    TSchedulerRecurrenceInfo Info;
    if (Dismissed) Info.DismissDate = DateToDay(*Dismissed);
    TcxSchedulerEvent* E = Storage.CreateEvent();
    E->SetCaption("daily");
    E->SetEventType(EventTypePattern);
    E->SetStart(Start);
    E->SetFinish(Start);
    E->SetRecurrenceInfo(Info);
    E->SetReminder(true);
    E->SetCustomFieldValue("ServerID", 5);
    E->Post();
    return E;
  }

  // Tests set this before SetActive(true), because activation recalculates at once with the
  // current clock.
  double Now = 0;
  // Cleared only by AnUndismissedReminderStaysDue.
  bool Dismiss = true;
  TcxSchedulerStorage Storage;
  // Taken from Storage in SetUp; every test goes through it.
  TcxSchedulerStorageReminders* Reminders = nullptr;
  std::vector<TAlert> Alerts;
};

TEST_F(RemindersTest, ASimpleEventFiresOnceAtItsTime) {
  Now = At(2025, 3, 3, 8);
  TcxSchedulerEvent* E = Simple("simple", At(2025, 3, 3, 10), true);
  // Its reminder is off, so it never alerts although it starts at the same time as "simple".
  Simple("silent", At(2025, 3, 3, 10), false);
  Reminders->SetActive(true);
  // One second before the due time nothing fires.
  Tick(At(2025, 3, 3, 9, 59, 59));
  EXPECT_TRUE(Alerts.empty());
  EXPECT_EQ(Reminders->GetTimerInterval(), 1000);  // re-armed for the due time
  Tick(At(2025, 3, 3, 10));
  ASSERT_EQ(Alerts.size(), 1u);
  EXPECT_EQ(Alerts[0].Caption, "simple");
  EXPECT_EQ(Alerts[0].Type, EventTypeSimple);
  EXPECT_FALSE(E->GetReminder());  // dismissed
  // The reminder was dismissed at 10:00, so a later tick brings no second alert.
  Tick(At(2025, 3, 3, 11));
  EXPECT_EQ(Alerts.size(), 1u);
  EXPECT_EQ(Reminders->GetTimerInterval(), 60000);  // nothing due: at least every 60 s
}

TEST_F(RemindersTest, APatternFiresForItsLatestOccurrenceAndMovesItsDismissDate) {
  Now = At(2025, 3, 3, 8);
  // The dismiss date of 2 March marks occurrences up to that day as handled; at 08:00 on 3 March
  // the next one is not yet due.
  TcxSchedulerEvent* Pattern = Daily(At(2025, 2, 20, 9), QDate(2025, 3, 2));
  Reminders->SetActive(true);
  EXPECT_TRUE(Alerts.empty());
  Tick(At(2025, 3, 3, 9));
  ASSERT_EQ(Alerts.size(), 1u);
  EXPECT_EQ(Alerts[0].Type, EventTypeOccurrence);
  EXPECT_EQ(Alerts[0].Index, 11);  // 20 February is index 0
  EXPECT_EQ(Alerts[0].Date, QDate(2025, 3, 3));
  EXPECT_EQ(Alerts[0].ServerID, 5);
  EXPECT_EQ(Pattern->GetRecurrenceInfo()->DismissDate, DateToDay(QDate(2025, 3, 3)));
  // One minute before the 09:00 occurrence of 4 March.
  Tick(At(2025, 3, 4, 8, 59));
  EXPECT_EQ(Alerts.size(), 1u);
  Tick(At(2025, 3, 4, 9));
  ASSERT_EQ(Alerts.size(), 2u);
  EXPECT_EQ(Alerts[1].Date, QDate(2025, 3, 4));
}

TEST_F(RemindersTest, MissedOccurrencesGiveOneAlert) {
  Now = At(2025, 3, 3, 10);
  // The occurrences of 1, 2 and 3 March are all overdue when activated, yet only the latest, 3
  // March, produces an alert.
  Daily(At(2025, 2, 20, 9), QDate(2025, 2, 28));
  Reminders->SetActive(true);  // activation recalculates at once
  ASSERT_EQ(Alerts.size(), 1u);
  EXPECT_EQ(Alerts[0].Date, QDate(2025, 3, 3));
  // That alert moved the dismiss date to 3 March, so the next tick has nothing left.
  Tick(At(2025, 3, 3, 10, 1));
  EXPECT_EQ(Alerts.size(), 1u);
}

TEST_F(RemindersTest, ExceptionsAndInactiveReminders) {
  Now = At(2025, 3, 3, 8);
  TcxSchedulerEvent* Pattern = Daily(At(2025, 3, 3, 9), std::nullopt);
  auto MakeException = [&](int Index, int Type, double Start) {
    TcxSchedulerEvent* E = Storage.CreateEvent();
    E->Assign(*Pattern);
    E->SetPattern(Pattern);
    E->SetEventType(Type);
    E->SetRecurrenceIndex(Index);
    E->SetCaption(Type == EventTypeException ? "deleted" : "changed");
    E->MoveTo(Start);
    E->SetCustomFieldValue("ServerID", 6);
    E->Post();
  };
  // Index 0 is 3 March, turned into a deleted occurrence.
  MakeException(0, EventTypeException, At(2025, 3, 3, 9));
  // Index 1, 4 March, changed and moved to 14:00 on the same day.
  MakeException(1, EventTypeCustom, At(2025, 3, 4, 14));

  // Inactive: nothing, whatever the time.
  Tick(At(2025, 3, 5, 10));
  EXPECT_TRUE(Alerts.empty());
  EXPECT_EQ(Reminders->GetTimerInterval(), -1);

  // At 09:30 on 3 March the deleted occurrence would already be due.
  Now = At(2025, 3, 3, 9, 30);
  Reminders->SetActive(true);
  EXPECT_TRUE(Alerts.empty());  // the deleted occurrence of 3 March
  Tick(At(2025, 3, 4, 9, 30));
  EXPECT_TRUE(Alerts.empty());  // 4 March has moved to 14:00
  Tick(At(2025, 3, 4, 14));
  ASSERT_EQ(Alerts.size(), 1u);
  EXPECT_EQ(Alerts[0].Caption, "changed");
  EXPECT_EQ(Alerts[0].Type, EventTypeCustom);
  EXPECT_EQ(Alerts[0].ServerID, 6);
  // After deactivation no tick alerts, even with the changed occurrence's successors overdue.
  Reminders->SetActive(false);
  Tick(At(2025, 3, 6, 10));
  EXPECT_EQ(Alerts.size(), 1u);
}

TEST_F(RemindersTest, AChangeRecalculatesAfterTheOutermostBracket) {
  Now = At(2025, 3, 3, 12);
  Reminders->SetActive(true);
  Storage.BeginUpdate();
  Simple("past", At(2025, 3, 3, 10), true);
  // Processing events inside the bracket proves nothing was queued before EndUpdate.
  QCoreApplication::processEvents();
  EXPECT_TRUE(Alerts.empty());  // nothing while the bracket is open
  Storage.EndUpdate();
  EXPECT_TRUE(Alerts.empty());  // queued, not at once
  QCoreApplication::processEvents();
  ASSERT_EQ(Alerts.size(), 1u);
  EXPECT_EQ(Alerts[0].Caption, "past");
}

TEST_F(RemindersTest, AnUndismissedReminderStaysDue) {
  Dismiss = false;
  Now = At(2025, 3, 3, 12);
  Simple("again", At(2025, 3, 3, 10), true);
  Reminders->SetActive(true);
  // Without a dismissal the reminder stays due, so it alerts once at activation and again at the
  // tick, two alerts in total.
  Tick(At(2025, 3, 3, 12, 1));
  EXPECT_EQ(Alerts.size(), 2u);
}

}  // namespace
