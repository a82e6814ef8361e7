// The recurrence dialog of a scheduler event: what a new series starts
// with, a rule that comes back unchanged, edits, removal, the question
// before exceptions are dropped, and controls that never give a rule the
// scheduler refuses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>

#include <functional>

#include "RecurrenceRule.h"
#include "scheduler/SchedulerStorage.h"
#include "widgets/SchedulerRecurrenceEditor.h"

namespace {

// One bit per weekday, Sunday lowest and doubling each day; a rule's day mask is a sum of these
// bits.
constexpr std::uint8_t Sun = 1, Mon = 2, Wed = 8, Fri = 32, Sat = 64;
using K = TSchedulerRecurrenceKind;

using test::Rule;

// An editor that answers the exceptions question as told and counts it.
class TTestEditor : public TSchedulerRecurrenceEditor {
 public:
  using TSchedulerRecurrenceEditor::TSchedulerRecurrenceEditor;
  // Answer is what the exceptions question returns, and Asked counts how often it was put.
  bool Answer = true;
  int Asked = 0;

 protected:
  // Counting and returning Answer lets a test set the reply before pressing OK, with no user
  // needed.
  bool ConfirmExceptionsLoss() override {
    ++Asked;
    return Answer;
  }
};

class RecurrenceEditor : public ::testing::Test {
 protected:
  // A fixed English (UK) locale makes combo texts such as "last" and "Friday", and the 24-hour
  // time format, predictable; the old default is kept so TearDown can restore it.
  void SetUp() override {
    Saved = QLocale();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
  }
  void TearDown() override {
    // Clearing the factory sends the next test back to the default editor class, after
    // ShowRunsTheInstalledClass installs its own.
    SetRecurrenceEditorFactory({});
    QLocale::setDefault(Saved);
  }

  // An unposted event from Start lasting Hours, with Info as its rule.
  TcxSchedulerEvent* Event(double Start, double Hours = 0, const std::optional<TSchedulerRecurrenceInfo>& Info = {}) {
    TcxSchedulerEvent* E = Storage.CreateEvent();
    E->SetStart(Start);
    // Dates count in days, so Hours/24 converts hours; for example, 2 hours adds about 0.0833.
    E->SetFinish(Start + Hours / 24);
    // Only with a rule does the event become a pattern; otherwise it stays simple.
    if (Info) {
      E->SetEventType(EventTypePattern);
      E->SetRecurrenceInfo(*Info);
    }
    return E;
  }

  template <typename T>
  static T* Child(QWidget& Editor, const char* Name) {
    // The EXPECT names the missing child in the failure message.
    T* Found = Editor.findChild<T*>(QLatin1String(Name));
    EXPECT_NE(Found, nullptr) << Name;
    return Found;
  }
  static void Click(QWidget& Editor, const char* Name) { Child<QAbstractButton>(Editor, Name)->click(); }

  QLocale Saved;
  TcxSchedulerStorage Storage;
};

// Wednesday 10 December 2025, 14:15.
const double Wednesday = EncodeOleDate(2025, 12, 10, 14, 15);

TEST_F(RecurrenceEditor, ANewSeriesRecursWeeklyOnTheDayOfItsStartWithoutEnd) {
  TcxSchedulerEvent* E = Event(Wednesday, 1);
  // The second argument says whether the series has exceptions; with false, OK never asks the
  // question.
  TTestEditor Editor(*E, false);
  // Remove stays off because the event has no rule yet.
  EXPECT_FALSE(Child<QPushButton>(Editor, "btnRemove")->isEnabled());
  Click(Editor, "btnOk");

  EXPECT_EQ(Editor.result(), mrOk);
  EXPECT_TRUE(Editor.GetModified());
  EXPECT_EQ(E->GetEventType(), EventTypePattern);
  ASSERT_NE(E->GetRecurrenceInfo(), nullptr);
  // Weekly, every week, on Wednesday (the weekday of the start), with no count and no end.
  EXPECT_EQ(*E->GetRecurrenceInfo(), Rule(K::Weekly, 1, 0, 1, Wed));
  EXPECT_EQ(E->GetStart(), Wednesday);
  // The editor changed no date or time, so start and finish stay as they were.
  EXPECT_EQ(E->GetFinish(), Wednesday + 1.0 / 24);
}

TEST_F(RecurrenceEditor, EveryKindOfRuleComesBackUnchanged) {
  const int Start = DateToDay(QDate(2025, 12, 10));
  const TSchedulerRecurrenceInfo Rules[] = {
      Rule(K::Daily, 3),
      Rule(K::Daily, 1, RecurrenceDayTypeWeekday, 1, 0, 20),
      // A daily rule written with another day kind keeps it.
      Rule(K::Daily, 2, RecurrenceDayTypeDay, 4),
      Rule(K::Weekly, 2, 0, 1, Sun | Mon | Fri | Sat, 0, Start + 60),
      Rule(K::Monthly, 999, RecurrenceDayTypeDayOfMonth, 31),
      Rule(K::Monthly, 2, RecurrenceDayTypeWeekday, RecurrenceIndexLast),
      Rule(K::Monthly, 1, RecurrenceDayTypeSaturday, 3),
      Rule(K::Yearly, 2, RecurrenceDayTypeDayOfMonth, 29, 0, 1000),
      Rule(K::Yearly, 11, RecurrenceDayTypeSaturday - 1, RecurrenceIndexLast),
      // An end before the start gives no occurrence, but it is the rule.
      Rule(K::Daily, 1, 0, 1, 0, 0, Start - 5),
  };
  for (const TSchedulerRecurrenceInfo& Info : Rules) {
    SCOPED_TRACE(Info.ToText().toStdString());
    TSchedulerRecurrenceInfo WithDismiss = Info;
    // A dismiss date is added so that it must survive the round trip too.
    WithDismiss.DismissDate = Start - 1;
    // The start is 7.5 seconds after 14:15 (7.5/86400 of a day), although the time edit only shows
    // hours and minutes.
    TcxSchedulerEvent* E = Event(Wednesday + 7.5 / 86400, 0, WithDismiss);
    TTestEditor Editor(*E, false);
    EXPECT_TRUE(Child<QPushButton>(Editor, "btnRemove")->isEnabled());
    EXPECT_EQ(Editor.GetRecurrenceInfo(), WithDismiss);
    Click(Editor, "btnOk");
    EXPECT_EQ(Editor.result(), mrOk);
    // Nothing counts as modified when the rule and the start come back equal.
    EXPECT_FALSE(Editor.GetModified());
    EXPECT_EQ(*E->GetRecurrenceInfo(), WithDismiss);
    EXPECT_EQ(E->GetStart(), Wednesday + 7.5 / 86400);  // the seconds are kept
  }
}

TEST_F(RecurrenceEditor, EditsBecomeTheRuleAndTheStartKeepingTheDuration) {
  TcxSchedulerEvent* E = Event(Wednesday, 2, Rule(K::Daily, 1));
  TTestEditor Editor(*E, false);
  Click(Editor, "rbMonthly");
  Click(Editor, "rbMonthlyThe");
  auto* Index = Child<QComboBox>(Editor, "cbMonthlyIndex");
  // The test picks the last Friday of every second month, ending after 5 occurrences, with a new
  // start date and time.
  Index->setCurrentIndex(Index->findText(QStringLiteral("last")));
  auto* DayType = Child<QComboBox>(Editor, "cbMonthlyDayType");
  DayType->setCurrentIndex(DayType->findText(QStringLiteral("Friday")));
  Child<QSpinBox>(Editor, "seMonthlyThePeriodicity")->setValue(2);
  Click(Editor, "rbEndAfter");
  Child<QSpinBox>(Editor, "seCount")->setValue(5);
  Child<QTimeEdit>(Editor, "teStart")->setTime(QTime(6, 40));
  Child<QDateEdit>(Editor, "deStart")->setDate(QDate(2026, 1, 2));
  Click(Editor, "btnOk");

  EXPECT_TRUE(Editor.GetModified());
  EXPECT_EQ(*E->GetRecurrenceInfo(), Rule(K::Monthly, 2, RecurrenceDayTypeSaturday - 1, RecurrenceIndexLast, 0, 5));
  const double NewStart = EncodeOleDate(2026, 1, 2, 6, 40);
  EXPECT_DOUBLE_EQ(E->GetStart(), NewStart);
  // The finish moves with the start and keeps the 2 hours: NewStart + 2/24.
  EXPECT_DOUBLE_EQ(E->GetFinish(), NewStart + 2.0 / 24);
}

TEST_F(RecurrenceEditor, ThePatternsStartFromTheDayOfTheStart) {
  // Saturday 27 December 2025: the fourth Saturday of its month.
  TcxSchedulerEvent* E = Event(EncodeOleDate(2025, 12, 27, 9));
  struct TCase {
    const char* Kind;
    const char* Row;
    TSchedulerRecurrenceInfo Info;
  } Cases[] = {
      {"rbDaily", "rbDailyEvery", Rule(K::Daily, 1)},
      {"rbMonthly", "rbMonthlyDay", Rule(K::Monthly, 1, RecurrenceDayTypeDayOfMonth, 27)},
      {"rbMonthly", "rbMonthlyThe", Rule(K::Monthly, 1, RecurrenceDayTypeSaturday, 4)},
      {"rbYearly", "rbYearlyEvery", Rule(K::Yearly, 12, RecurrenceDayTypeDayOfMonth, 27)},
      {"rbYearly", "rbYearlyThe", Rule(K::Yearly, 12, RecurrenceDayTypeSaturday, 4)},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Row);
    // A fresh editor for each case keeps earlier clicks from carrying over.
    TTestEditor Editor(*E, false);
    Click(Editor, Case.Kind);
    Click(Editor, Case.Row);
    EXPECT_EQ(Editor.GetRecurrenceInfo(), Case.Info);
  }
}

TEST_F(RecurrenceEditor, RemoveRecurrenceMakesTheEventSimple) {
  TcxSchedulerEvent* E = Event(Wednesday, 0, Rule(K::Daily, 2));
  // Although the series has exceptions, Remove asks nothing, as Asked stays 0.
  TTestEditor Editor(*E, true);
  Click(Editor, "btnRemove");
  // mrAbort is what separates removal from an OK close.
  EXPECT_EQ(Editor.result(), mrAbort);
  EXPECT_TRUE(Editor.GetModified());
  EXPECT_EQ(E->GetEventType(), EventTypeSimple);
  EXPECT_EQ(E->GetRecurrenceInfo(), nullptr);
  EXPECT_EQ(E->GetStart(), Wednesday);
  EXPECT_EQ(Editor.Asked, 0);
}

TEST_F(RecurrenceEditor, OkAsksFirstWhenTheSeriesHasExceptions) {
  const TSchedulerRecurrenceInfo Before = Rule(K::Daily, 2);
  TcxSchedulerEvent* E = Event(Wednesday, 0, Before);
  TTestEditor Editor(*E, true);
  // Showing the editor makes isVisible tell whether OK closed it.
  Editor.show();
  Child<QSpinBox>(Editor, "seDailyPeriodicity")->setValue(4);

  // A refusal keeps the dialog open and leaves the event and GetModified untouched.
  Editor.Answer = false;
  Click(Editor, "btnOk");
  EXPECT_EQ(Editor.Asked, 1);
  EXPECT_TRUE(Editor.isVisible());  // still open, nothing applied
  EXPECT_FALSE(Editor.GetModified());
  EXPECT_EQ(*E->GetRecurrenceInfo(), Before);

  Editor.Answer = true;
  Click(Editor, "btnOk");
  EXPECT_EQ(Editor.Asked, 2);
  EXPECT_FALSE(Editor.isVisible());
  EXPECT_EQ(Editor.result(), mrOk);
  EXPECT_EQ(*E->GetRecurrenceInfo(), Rule(K::Daily, 4));

  // Without exceptions nothing is asked.
  TTestEditor Plain(*E, false);
  Click(Plain, "btnOk");
  EXPECT_EQ(Plain.Asked, 0);
}

TEST_F(RecurrenceEditor, TheControlsGiveOnlyRulesTheSchedulerAccepts) {
  TcxSchedulerEvent* E = Event(Wednesday);
  TTestEditor Editor(*E, false);
  // A week without days: OK is off and does nothing.
  Click(Editor, "rbWeekly");
  // Wednesday, the start's weekday, was the only day checked, so unchecking it leaves none.
  Child<QCheckBox>(Editor, "cbWednesday")->setChecked(false);
  EXPECT_FALSE(Child<QPushButton>(Editor, "btnOk")->isEnabled());
  Click(Editor, "btnOk");
  // A result of 0 means the dialog was never closed with any result.
  EXPECT_EQ(Editor.result(), 0);
  EXPECT_EQ(E->GetEventType(), EventTypeSimple);

  // The spin boxes stop at the limits, a year's day at its month's length.
  auto* Periodicity = Child<QSpinBox>(Editor, "seDailyPeriodicity");
  // The range is 1 to 999, the same 999 that the Monthly rule above uses.
  Periodicity->setValue(0);
  EXPECT_EQ(Periodicity->value(), 1);
  Periodicity->setValue(1000);
  EXPECT_EQ(Periodicity->value(), 999);
  Click(Editor, "rbYearly");
  auto* Month = Child<QComboBox>(Editor, "cbYearlyMonth");
  auto* Day = Child<QSpinBox>(Editor, "seYearlyDay");
  // Index 1 is February, which is capped at 29 to allow leap years; index 3 is April, capped at
  // 30.
  Month->setCurrentIndex(1);
  Day->setValue(31);
  EXPECT_EQ(Day->value(), 29);
  Month->setCurrentIndex(3);
  Day->setValue(31);
  EXPECT_EQ(Day->value(), 30);

  // The end date follows the start.
  Click(Editor, "rbEndBy");
  auto* End = Child<QDateEdit>(Editor, "deEnd");
  // An end before the start, 10 December, is pulled up to it, and moving the start later drags the
  // end along.
  End->setDate(QDate(2025, 12, 1));
  EXPECT_EQ(End->date(), QDate(2025, 12, 10));
  Child<QDateEdit>(Editor, "deStart")->setDate(QDate(2026, 2, 1));
  EXPECT_EQ(End->date(), QDate(2026, 2, 1));

  // Every choice of every row validates.
  for (const char* Kind : {"rbDaily", "rbMonthly", "rbYearly"}) {
    Click(Editor, Kind);
    for (const char* Combo : {"cbMonthlyIndex", "cbMonthlyDayType", "cbYearlyIndex", "cbYearlyDayType",
                              "cbYearlyMonth", "cbYearlyTheMonth"}) {
      auto* Box = Child<QComboBox>(Editor, Combo);
      for (int i = 0; i < Box->count(); ++i) {
        Box->setCurrentIndex(i);
        for (const char* Row : {"rbDailyEvery", "rbDailyWeekday", "rbMonthlyDay", "rbMonthlyThe", "rbYearlyEvery",
                                "rbYearlyThe"}) {
          Click(Editor, Row);
          SCOPED_TRACE(std::string(Kind) + " " + Combo + " " + std::to_string(i) + " " + Row);
          EXPECT_NO_THROW(Editor.GetRecurrenceInfo().Validate());
        }
      }
    }
  }
}

TEST_F(RecurrenceEditor, CancelLeavesTheEventAlone) {
  const TSchedulerRecurrenceInfo Before = Rule(K::Weekly, 1, 0, 1, Mon);
  TcxSchedulerEvent* E = Event(Wednesday, 0, Before);
  TTestEditor Editor(*E, true);
  Child<QSpinBox>(Editor, "seWeeklyPeriodicity")->setValue(3);
  Click(Editor, "btnCancel");
  EXPECT_FALSE(Editor.GetModified());
  EXPECT_EQ(*E->GetRecurrenceInfo(), Before);
  EXPECT_EQ(Editor.Asked, 0);
}

TEST_F(RecurrenceEditor, TheTimeEditFollowsTheLocalesClock) {
  TcxSchedulerEvent* E = Event(Wednesday);
  {
    TTestEditor Editor(*E, false);
    EXPECT_EQ(Child<QTimeEdit>(Editor, "teStart")->displayFormat(), QStringLiteral("HH:mm"));
  }
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  TTestEditor Editor(*E, false);
  // A US locale gives the 12-hour "h:mm AP" in place of "HH:mm".
  EXPECT_EQ(Child<QTimeEdit>(Editor, "teStart")->displayFormat(), QStringLiteral("h:mm AP"));
}

// Runs ShowRecurrenceEditor, pressing Button of the dialog once it shows.
TModalResult ShowAndPress(TcxSchedulerEvent& E, const char* Button, bool& Modified, QString* Class = nullptr) {
  // ShowRecurrenceEditor returns only after the dialog closes, so the press must come from a timer
  // that fires every 5 ms while it is open.
  QTimer Poll;
  QObject::connect(&Poll, &QTimer::timeout, [&] {
    for (QWidget* Window : QApplication::topLevelWidgets())
      if (auto* Editor = qobject_cast<TSchedulerRecurrenceEditor*>(Window); Editor && Editor->isVisible()) {
        // Stopping first means only one press happens, even though other editors may still be
        // listed.
        Poll.stop();
        // The class name comes from the meta-object, which is why TOtherEditor needs its own
        // Q_OBJECT.
        if (Class) *Class = QString::fromLatin1(Editor->metaObject()->className());
        Editor->findChild<QPushButton*>(QLatin1String(Button))->click();
      }
  });
  Poll.start(5);
  return ShowRecurrenceEditor(E, false, Modified);
}

// Q_OBJECT gives this class its own meta-object, generated into the .moc file included at the end.
class TOtherEditor : public TSchedulerRecurrenceEditor {
  Q_OBJECT
 public:
  using TSchedulerRecurrenceEditor::TSchedulerRecurrenceEditor;
};

TEST_F(RecurrenceEditor, ShowRunsTheInstalledClass) {
  TcxSchedulerEvent* E = Event(Wednesday);
  // Modified starts as true so the test can see Cancel set it to false.
  bool Modified = true;
  QString Class;
  EXPECT_EQ(ShowAndPress(*E, "btnCancel", Modified, &Class), mrCancel);
  EXPECT_FALSE(Modified);
  EXPECT_EQ(Class, QStringLiteral("TSchedulerRecurrenceEditor"));

  int Made = 0;
  // The factory receives the event, the exceptions flag and the parent, and each call is counted
  // in Made.
  SetRecurrenceEditorFactory([&](TcxSchedulerEvent& Event, bool HasExceptions, QWidget* Parent) {
    ++Made;
    return std::make_unique<TOtherEditor>(Event, HasExceptions, Parent);
  });
  EXPECT_EQ(ShowAndPress(*E, "btnOk", Modified, &Class), mrOk);
  EXPECT_TRUE(Modified);
  EXPECT_EQ(Class, QStringLiteral("TOtherEditor"));
  EXPECT_EQ(Made, 1);
  EXPECT_EQ(E->GetEventType(), EventTypePattern);
  // The factory is still installed here; Remove returns mrAbort and makes the event simple again.
  EXPECT_EQ(ShowAndPress(*E, "btnRemove", Modified), mrAbort);
  EXPECT_TRUE(Modified);
  EXPECT_EQ(E->GetEventType(), EventTypeSimple);
}

}  // namespace

// The application lives on main's stack: one left to static destruction
// outlives Qt's own per-thread font caches, and those are never freed.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

#include "RecurrenceEditor_test.moc"
