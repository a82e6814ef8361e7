// The recurrence text of the task pages in en_GB: the rule in words, the
// series' first and last dates and the task's time of day.
#include <gtest/gtest.h>

#include <QLocale>

#include "RecurrenceDescription_Unit.h"
#include "RecurrenceRule.h"
#include "scheduler/SchedulerStorage.h"

namespace {

// Weekday bits in the rules' day masks, counting from Sunday as bit 0, so that Mon | Wed | Fri is
// 2 + 8 + 32 = 42.
constexpr std::uint8_t Sun = 1, Mon = 2, Wed = 8, Fri = 32, Sat = 64;

// Each case runs under en_GB, which gives dates as 01/03/2025 and times as 09:00, and then puts
// back whatever default locale it found.
class RecurrenceDescription : public ::testing::Test {
 protected:
  void SetUp() override {
    // A default-constructed QLocale is the current default locale, so this keeps the locale the
    // case replaces.
    Saved = QLocale();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
  }
  // Restoring here also undoes the German locale that one case sets for itself, so later cases
  // still see the locale they expect.
  void TearDown() override { QLocale::setDefault(Saved); }
  QLocale Saved;
};

using test::Rule;

// Saturday 1 March 2025, 09:00.
const double Start = EncodeOleDate(2025, 3, 1, 9, 0);

// Each rule is described from the same start and finish, not all-day. Full chooses the sentence
// form, "Occurs … effective … at …."; without it the result is only the phrase.
TEST_F(RecurrenceDescription, EveryKindOfRuleInWords) {
  using K = TSchedulerRecurrenceKind;
  // One expectation: a rule, whether the full sentence is wanted, and the exact text it must give.
  struct TCase {
    TSchedulerRecurrenceInfo Info;
    bool Full;
    const char* Text;
  } Cases[] = {
      {Rule(K::Daily, 1, RecurrenceDayTypeWeekday, 1, 0, 5), true,
       "Occurs every weekday effective 01/03/2025 until 07/03/2025 at 09:00."},
      {Rule(K::Daily, 3), false, "every 3 days at 09:00"},
      {Rule(K::Daily, 1), false, "every day at 09:00"},
      {Rule(K::Weekly, 1, 0, 1, Mon | Wed | Fri), false, "every Monday, Wednesday and Friday at 09:00"},
      {Rule(K::Weekly, 2, 0, 1, Mon | Wed), false, "every 2 weeks on Monday and Wednesday at 09:00"},
      {Rule(K::Weekly, 1, 0, 1, Wed), false, "every Wednesday at 09:00"},
      // The list runs from Sunday to Saturday.
      {Rule(K::Weekly, 1, 0, 1, Sat | Mon | Sun), false, "every Sunday, Monday and Saturday at 09:00"},
      {Rule(K::Monthly, 1, RecurrenceDayTypeWeekday, RecurrenceIndexLast), false,
       "the last weekday of every month at 09:00"},
      {Rule(K::Monthly, 2, RecurrenceDayTypeSunday + 2, 2), false, "the second Tuesday of every 2 months at 09:00"},
      {Rule(K::Monthly, 3, RecurrenceDayTypeWeekendDay, 1), false, "the first weekend day of every 3 months at 09:00"},
      {Rule(K::Monthly, 1, RecurrenceDayTypeDayOfMonth, 15), false, "day 15 of every month at 09:00"},
      {Rule(K::Monthly, 6, RecurrenceDayTypeDayOfMonth, 31), false, "day 31 of every 6 months at 09:00"},
      {Rule(K::Yearly, 11, RecurrenceDayTypeSaturday - 1, RecurrenceIndexLast), false,
       "the last Friday of November at 09:00"},
      {Rule(K::Yearly, 2, RecurrenceDayTypeDay, 4), false, "the fourth day of February at 09:00"},
      {Rule(K::Yearly, 12, RecurrenceDayTypeDayOfMonth, 25), false, "every December 25 at 09:00"},
      // No end: no "until"; an end date: that date.
      {Rule(K::Daily, 3), true, "Occurs every 3 days effective 01/03/2025 at 09:00."},
      {Rule(K::Daily, 1, 0, 1, 0, 0, DateToDay(QDate(2025, 4, 30))), true,
       "Occurs every day effective 01/03/2025 until 30/04/2025 at 09:00."},
      // A count: the date of the last occurrence. Weeks count from the
      // start's week, whose Monday lies before the start: 10 and 24 March,
      // 7 April.
      {Rule(K::Weekly, 2, 0, 1, Mon, 3), true,
       "Occurs every 2 weeks on Monday effective 01/03/2025 until 07/04/2025 at 09:00."},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    // Filled in beforehand, so an appended result would fail the comparison and the description
    // must replace the text.
    QString Text = QStringLiteral("left over");
    EXPECT_TRUE(GetRecurrenceDescription(Case.Info, Start, Start, false, Case.Full, Text));
    EXPECT_EQ(Text.toStdString(), Case.Text);
  }
}

// An all-day task that lasts exactly one day, from Day to Day + 1, gets no "at" clause.
TEST_F(RecurrenceDescription, AnAllDayTaskOfOneDayHasNoTime) {
  const double Day = EncodeOleDate(2025, 3, 1);
  const TSchedulerRecurrenceInfo Info = Rule(TSchedulerRecurrenceKind::Daily, 2);
  QString Text;
  // The return value is not checked here; only the text matters.
  GetRecurrenceDescription(Info, Day, Day + 1, true, true, Text);
  EXPECT_EQ(Text.toStdString(), "Occurs every 2 days effective 01/03/2025.");
  // Two days long, or not all-day: the start time is told.
  GetRecurrenceDescription(Info, Day, Day + 2, true, false, Text);
  // Day has no time part, so the start time is told as 00:00.
  EXPECT_EQ(Text.toStdString(), "every 2 days at 00:00");
  GetRecurrenceDescription(Info, Day, Day + 1, false, false, Text);
  EXPECT_EQ(Text.toStdString(), "every 2 days at 00:00");
}

// The German default reaches the weekday name, Freitag, and the date form 01.03.25. The other
// words, November among them, stay English.
TEST_F(RecurrenceDescription, NamesAndFormsFollowTheDefaultLocale) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  QString Text;
  GetRecurrenceDescription(Rule(TSchedulerRecurrenceKind::Yearly, 11, RecurrenceDayTypeSaturday - 1, 1), Start,
                           Start, false, true, Text);
  EXPECT_EQ(Text.toStdString(), "Occurs the first Freitag of November effective 01.03.25 at 09:00.");
}

// The event form of the call takes the rule and the time of day from the event itself.
TEST_F(RecurrenceDescription, AnEventTellsItsRecurringTasksTimes) {
  TcxSchedulerStorage Storage;
  TcxSchedulerEvent* Pattern = Storage.CreateEvent();
  Pattern->SetStart(EncodeOleDate(2025, 3, 3, 7, 30));
  Pattern->SetFinish(EncodeOleDate(2025, 3, 3, 7, 30));
  Pattern->SetEventType(EventTypePattern);
  // A weekly rule on Mondays with a count of two, starting Monday 3 March, has occurrences on 3
  // and 10 March. Hence "until 10/03/2025".
  Pattern->SetRecurrenceInfo(Rule(TSchedulerRecurrenceKind::Weekly, 1, 0, 1, Mon, 2));
  // Post puts the pattern into the storage, so the changed occurrence below can refer to it.
  Pattern->Post();

  QString Text;
  ASSERT_TRUE(GetRecurrenceDescription(*Pattern, true, Text));
  EXPECT_EQ(Text.toStdString(), "Occurs every Monday effective 03/03/2025 until 10/03/2025 at 07:30.");

  // A changed occurrence moved to 18:00 still tells the series' 07:30.
  TcxSchedulerEvent* Changed = Storage.CreateEvent();
  // A custom event tied to the pattern at index 1, the 10 March occurrence.
  Changed->SetEventType(EventTypeCustom);
  Changed->SetPattern(Pattern);
  Changed->SetRecurrenceIndex(1);
  Changed->SetStart(EncodeOleDate(2025, 3, 10, 18, 0));
  Changed->SetFinish(EncodeOleDate(2025, 3, 10, 18, 0));
  Changed->Post();
  // The short form still takes 07:30 from the series, not the occurrence's own 18:00.
  ASSERT_TRUE(GetRecurrenceDescription(*Changed, false, Text));
  EXPECT_EQ(Text.toStdString(), "every Monday at 07:30");

  // An event with no recurrence at all.
  TcxSchedulerEvent* Simple = Storage.CreateEvent();
  Simple->SetStart(Start);
  Simple->SetFinish(Start);
  Simple->Post();
  Text = QStringLiteral("left over");
  // With no rule to describe, the call fails and empties the text it was given.
  EXPECT_FALSE(GetRecurrenceDescription(*Simple, true, Text));
  EXPECT_TRUE(Text.isEmpty());
}

}  // namespace
