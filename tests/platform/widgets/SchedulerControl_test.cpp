// The calendar control and the date navigator: the day arithmetic of the
// views, spans and paging, "+N" marks, selection and hit information, drags
// of tasks and drops from other widgets, the state, automation rows, the
// previous/next task buttons as the tasks change, the gestures that open a
// task, and the navigator's choices and bold days.
#include <QMimeData>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <functional>

#include "ViewsTestSupport.h"
#include "gtest/gtest.h"
#include "widgets/ImageList.h"
#include "widgets/LayoutIni.h"
#include "widgets/SchedulerControl.h"
#include "widgets/SchedulerDateNavigator.h"
#include "widgets/SchedulerViewLayout.h"

namespace {

int D(int Year, int Month, int Day) { return DateToDay(QDate(Year, Month, Day)); }

constexpr int Sunday = 0;
constexpr int Monday = 1;

TcxSchedulerEvent* AddTask(TcxSchedulerStorage& Storage, const QString& Caption, int Day, int Hour, int Minute = 0,
                           int Minutes = 30) {
  TcxSchedulerEvent* event = Storage.CreateEvent();
  const double start = SchedulerTimeToOle(MakeSchedulerTime(Day, (Hour * 60 + Minute) * 60000));
  event->SetStart(start);
  event->SetFinish(start + Minutes / 1440.0);
  event->SetCaption(Caption);
  event->Post();
  return event;
}

// Ten Mondays at 9:00 from 3 March 2025 (until 5 May), occurrence Deleted
// deleted and occurrence Moved moved to the Wednesday after its Monday.
TcxSchedulerEvent* AddMondays(TcxSchedulerStorage& Storage, int Deleted, int Moved) {
  const int first = DateToDay(QDate(2025, 3, 3));
  TcxSchedulerEvent* weekly = AddTask(Storage, "weekly", first, 9);
  weekly->SetEventType(EventTypePattern);
  TSchedulerRecurrenceInfo info;
  info.Kind = TSchedulerRecurrenceKind::Weekly;
  info.Days = 1 << 1;
  info.Count = 10;
  weekly->SetRecurrenceInfo(info);
  const struct {
    const char* Caption;
    int Type;
    int Index;
    int Day;
  } changes[] = {{"deleted", EventTypeException, Deleted, first + 7 * Deleted},
                 {"moved", EventTypeCustom, Moved, first + 7 * Moved + 2}};
  for (const auto& change : changes) {
    TcxSchedulerEvent* event = AddTask(Storage, change.Caption, change.Day, 9);
    event->SetEventType(change.Type);
    event->SetPattern(weekly);
    event->SetRecurrenceIndex(change.Index);
  }
  return weekly;
}

TcxSchedulerEvent* Find(const TSchedulerControl& Control, const QString& Caption) {
  for (int i = 0; i < Control.GetEventCount(); ++i)
    if (Control.GetEvent(i)->GetCaption() == Caption) return Control.GetEvent(i);
  return nullptr;
}

QStringList Captions(const QList<TcxSchedulerEvent*>& Events) {
  QStringList captions;
  for (const TcxSchedulerEvent* event : Events) captions.append(event->GetCaption());
  return captions;
}

class SchedulerControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    Control = std::make_unique<TSchedulerControl>();
    Control->resize(1000, 700);
    Control->SetFirstDayOfWeek(Monday);
    Control->SetStorage(&Storage);
    Control->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Control.get()));
  }
  void TearDown() override { Control.reset(); }

  QWidget* Viewport() const { return Control->viewport(); }
  QPoint Center(const QString& Caption) const { return Control->EventRect(Find(*Control, Caption)).center(); }

  TcxSchedulerStorage Storage;
  std::unique_ptr<TSchedulerControl> Control;
};

}  // namespace

// ---- Day arithmetic ----------------------------------------------------

struct WeekNumberCase {
  int Day;
  int FirstDayOfWeek;
  TFirstWeekOfYear Rule;
  int Expected;
};

class WeekNumberTest : public ::testing::TestWithParam<WeekNumberCase> {};

TEST_P(WeekNumberTest, NumbersTheWeekByTheRuleOfTheYear) {
  const WeekNumberCase& c = GetParam();
  EXPECT_EQ(WeekNumber(c.Day, c.FirstDayOfWeek, c.Rule), c.Expected) << DayToDate(c.Day).toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rules, WeekNumberTest,
    ::testing::Values(
        // Friday 1 January 2021, weeks from Monday.
        WeekNumberCase{D(2021, 1, 1), Monday, TFirstWeekOfYear::Jan1, 1},
        WeekNumberCase{D(2021, 1, 1), Monday, TFirstWeekOfYear::FirstFourDays, 53},
        WeekNumberCase{D(2021, 1, 1), Monday, TFirstWeekOfYear::FirstFullWeek, 52},
        WeekNumberCase{D(2021, 1, 3), Monday, TFirstWeekOfYear::FirstFullWeek, 52},
        WeekNumberCase{D(2021, 1, 4), Monday, TFirstWeekOfYear::FirstFullWeek, 1},
        WeekNumberCase{D(2021, 1, 4), Monday, TFirstWeekOfYear::FirstFourDays, 1},
        WeekNumberCase{D(2021, 1, 4), Monday, TFirstWeekOfYear::Jan1, 2},
        // The last days of a year can belong to week 1 of the next.
        WeekNumberCase{D(2024, 12, 31), Monday, TFirstWeekOfYear::FirstFourDays, 1},
        WeekNumberCase{D(2024, 12, 31), Monday, TFirstWeekOfYear::Jan1, 1},
        WeekNumberCase{D(2024, 12, 30), Monday, TFirstWeekOfYear::FirstFullWeek, 53},
        // Weeks from Sunday: 1 January 2021 is in the week of Sunday 27 December.
        WeekNumberCase{D(2021, 1, 2), Sunday, TFirstWeekOfYear::Jan1, 1},
        WeekNumberCase{D(2021, 1, 3), Sunday, TFirstWeekOfYear::Jan1, 2},
        WeekNumberCase{D(2021, 1, 3), Sunday, TFirstWeekOfYear::FirstFullWeek, 1}));

TEST(SchedulerViewLayoutTest, MonthWeeksRunFromTheWeekOfThe1stToTheWeekOfTheLastDay) {
  // February 2025: Saturday the 1st to Friday the 28th.
  TMonthWeeks weeks = MonthWeeks(D(2025, 2, 15), Monday);
  EXPECT_EQ(weeks.FirstDay, D(2025, 1, 27));
  EXPECT_EQ(weeks.WeekCount, 5);
  // February 2026 starts on a Sunday and fills four weeks from Sunday.
  weeks = MonthWeeks(D(2026, 2, 10), Sunday);
  EXPECT_EQ(weeks.FirstDay, D(2026, 2, 1));
  EXPECT_EQ(weeks.WeekCount, 4);
  // June 2025 from Monday reaches into a sixth week (Monday 30 June).
  weeks = MonthWeeks(D(2025, 6, 1), Monday);
  EXPECT_EQ(weeks.FirstDay, D(2025, 5, 26));
  EXPECT_EQ(weeks.WeekCount, 6);
}

TEST(SchedulerViewLayoutTest, WorkWeekIsTheWorkDaysOfTheWeekOrSundayToSaturday) {
  const int wednesday = D(2025, 3, 5);
  QList<int> expected;
  for (int d = D(2025, 3, 3); d <= D(2025, 3, 7); ++d) expected.append(d);
  EXPECT_EQ(WorkWeekDays(wednesday, 62, Monday), expected);
  expected.clear();
  for (int d = D(2025, 3, 2); d <= D(2025, 3, 8); ++d) expected.append(d);
  EXPECT_EQ(WorkWeekDays(wednesday, 0, Monday), expected);
  // Saturday and Sunday as work days, weeks from Monday: the Sunday after.
  EXPECT_EQ(WorkWeekDays(wednesday, 0x41, Monday), (QList<int>{D(2025, 3, 8), D(2025, 3, 9)}));
  EXPECT_EQ(WorkWeekDays(wednesday, 0x41, Sunday), (QList<int>{D(2025, 3, 2), D(2025, 3, 8)}));
}

TEST(SchedulerViewLayoutTest, DayCellShowsWhatFitsAndCountsTheRest) {
  struct Case {
    int Count, Capacity, Shown, More;
  };
  for (const Case c : {Case{3, 5, 3, 0}, Case{5, 5, 5, 0}, Case{7, 5, 5, 2}, Case{4, 0, 0, 4}, Case{0, 3, 0, 0}}) {
    const TDayCellFill fill = DayCellFill(c.Count, c.Capacity);
    EXPECT_EQ(fill.Shown, c.Shown) << c.Count << "/" << c.Capacity;
    EXPECT_EQ(fill.More, c.More) << c.Count << "/" << c.Capacity;
  }
}

TEST(SchedulerViewLayoutTest, LanesGoToTheLowestFreeLane) {
  int count = 0;
  const std::vector<int> lanes = LayOutLanes({0, 5, 10, 12, 20, 20}, {10, 15, 20, 13, 25, 20}, count);
  EXPECT_EQ(lanes, (std::vector<int>{0, 1, 0, 2, 0, 1}));
  EXPECT_EQ(count, 3);
}

TEST(SchedulerViewLayoutTest, TimeLineShowsTheWholeDaysThatFit) {
  EXPECT_EQ(TimeGridDayCount(1280, 25), 2);
  EXPECT_EQ(TimeGridDayCount(1280, 50), 1);
  EXPECT_EQ(TimeGridDayCount(1280, 300), 1);
  EXPECT_EQ(TimeGridDayCount(1200, 25), 2);
  EXPECT_EQ(TimeGridDayCount(1199, 25), 1);
}

TEST(SchedulerViewLayoutTest, ANameStaysInSightOfABarThatBeginsLeftOfTheView) {
  struct Case {
    const char* Name;
    int Left, Right, Edge, Expected;
  };
  // Less of the bar in sight than its name needs: the head stays at the
  // edge, never a tail pushed out of it.
  for (const Case c : {Case{"BarInSight", 40, 300, 0, 40}, Case{"ReachesFarIn", -200, 300, 0, 0},
                       Case{"EndsNearTheEdge", -200, 60, 0, 0}, Case{"ShorterThanItsName", -50, 30, 0, 0},
                       Case{"EdgeAfterAHeader", -20, 400, 30, 30}, Case{"EndsBeforeTheEdge", -200, -10, 0, -200}})
    EXPECT_EQ(EventBarNameLeft(c.Left, c.Right, c.Edge), c.Expected) << c.Name;
}

// ---- Spans -------------------------------------------------------------

TEST_F(SchedulerControlTest, MonthModeShowsTheMonthsWeeksAndAsksForThatSpanOnly) {
  AddTask(Storage, "before", D(2024, 12, 29), 9);
  AddTask(Storage, "first", D(2024, 12, 30), 9);
  AddTask(Storage, "last", D(2025, 2, 2), 23, 0, 59);
  AddTask(Storage, "after", D(2025, 2, 3), 0);
  Control->ShowMonth(D(2025, 1, 15));
  EXPECT_EQ(Control->GetView(), TSchedulerViewKind::Weeks);
  EXPECT_TRUE(Control->IsMonthMode());
  EXPECT_EQ(Control->FirstShownDay(), D(2024, 12, 30));
  EXPECT_EQ(Control->LastShownDay(), D(2025, 2, 2));
  EXPECT_EQ(Control->ShownWeekCount(), 5);
  QStringList captions;
  for (int i = 0; i < Control->GetEventCount(); ++i) captions.append(Control->GetEvent(i)->GetCaption());
  EXPECT_EQ(captions, (QStringList{"first", "last"}));
}

TEST_F(SchedulerControlTest, GoingToADateKeepsTheNumberOfShownDays) {
  const int start = D(2025, 3, 5);
  Control->ShowDays({start, start + 1, start + 2});
  QSignalSpy shown(Control.get(), &TSchedulerControl::ShownDaysChanged);
  Control->GoToDate(start + 3);
  EXPECT_EQ(Control->ShownDays(), (QList<int>{start + 3, start + 4, start + 5}));
  EXPECT_EQ(shown.count(), 1);
  // Days need not be consecutive; they are shown in order, each once.
  Control->ShowDays({start + 7, start, start + 7});
  EXPECT_EQ(Control->ShownDays(), (QList<int>{start, start + 7}));
  Control->ShowWeeks(D(2025, 3, 5), 2);
  Control->GoToDate(D(2025, 3, 20));
  EXPECT_EQ(Control->FirstShownDay(), D(2025, 3, 17));
  EXPECT_EQ(Control->LastShownDay(), D(2025, 3, 30));
  EXPECT_FALSE(Control->IsMonthMode());
}

TEST_F(SchedulerControlTest, TimeLineShowsTheDaysThatFitItsWidth) {
  Control->ShowTimeGrid(D(2025, 3, 5));
  Control->SetTimeGridUnitWidth(25);
  const int perDay = 24 * 25;
  Control->resize(Control->width() - Control->viewport()->width() + 2 * perDay + 10, 500);
  EXPECT_EQ(Control->ShownDays(), (QList<int>{D(2025, 3, 5), D(2025, 3, 6)}));
  Control->SetTimeGridUnitWidth(300);
  EXPECT_EQ(Control->ShownDays(), (QList<int>{D(2025, 3, 5)}));
  EXPECT_DOUBLE_EQ(Control->SpanFinish(), SchedulerTimeToOle(MakeSchedulerTime(D(2025, 3, 6), 0)));
}

// ---- Drawing what fits -------------------------------------------------

TEST_F(SchedulerControlTest, ADayCellThatCannotHoldItsTasksShowsAPlusNMark) {
  const int day = D(2025, 1, 15);
  for (int i = 0; i < 12; ++i) AddTask(Storage, QStringLiteral("t%1").arg(i, 2, 10, QChar('0')), day, 8 + i % 10, i);
  AddTask(Storage, "lonely", day + 1, 9);
  Control->ShowMonth(day);
  int drawn = 0;
  for (int i = 0; i < Control->GetEventCount(); ++i)
    if (Control->GetEvent(i)->GetCaption().startsWith('t') && !Control->EventRect(Control->GetEvent(i)).isEmpty())
      ++drawn;
  EXPECT_GT(drawn, 0);
  EXPECT_LT(drawn, 12);
  EXPECT_EQ(Control->HiddenEventCount(day), 12 - drawn);
  EXPECT_EQ(Control->HiddenEventCount(day + 1), 0);
  EXPECT_FALSE(Control->EventRect(Find(*Control, "lonely")).isEmpty());
  // Taller cells hold more.
  Control->ShowWeek(day);
  EXPECT_EQ(Control->HiddenEventCount(day), 0);
}

TEST_F(SchedulerControlTest, TheTimeLineDrawsOnlyTheVisibleLanes) {
  const int day = D(2025, 3, 5);
  for (int i = 0; i < 200; ++i) AddTask(Storage, QStringLiteral("lane%1").arg(i), day, 10);
  Control->ShowTimeGrid(day);
  QSet<QString> drawn;
  Control->OnCustomDrawEvent = [&](TcxSchedulerEvent* Event, TSchedulerEventDrawInfo&) { drawn.insert(Event->GetCaption()); };
  QImage image;
  Control->RenderTo(image);
  EXPECT_GT(drawn.size(), 0);
  EXPECT_LT(drawn.size(), 40);
  const int before = drawn.size();
  // Scrolled to the end, the last lane is drawn.
  Control->verticalScrollBar()->setValue(Control->verticalScrollBar()->maximum());
  drawn.clear();
  Control->RenderTo(image);
  EXPECT_TRUE(drawn.contains("lane199"));
  EXPECT_LE(drawn.size(), before + 1);
}

TEST_F(SchedulerControlTest, ADayWiderThanTheTimeLineScrollsAcross) {
  const int day = D(2025, 3, 5);
  AddTask(Storage, "late", day, 22);
  Control->SetTimeGridUnitWidth(100);
  Control->ShowTimeGrid(day);
  ASSERT_LT(Viewport()->width(), 14 * 100);
  // It opens at the start of work; 22:00 lies beyond the right edge.
  EXPECT_DOUBLE_EQ(Control->FirstVisibleTime(), SchedulerTimeToOle(MakeSchedulerTime(day, 8 * 3600000)));
  EXPECT_TRUE(Control->EventRect(Find(*Control, "late")).isEmpty());
  Control->MakeEventVisible(Find(*Control, "late"));
  const QRect rect = Control->EventRect(Find(*Control, "late"));
  ASSERT_FALSE(rect.isEmpty());
  const TSchedulerHitInfo hit = Control->HitTest(rect.center());
  ASSERT_NE(hit.Event, nullptr);
  EXPECT_DOUBLE_EQ(hit.Time, SchedulerTimeToOle(MakeSchedulerTime(day, 22 * 3600000)));
  EXPECT_DOUBLE_EQ(Control->LastVisibleTime(), SchedulerTimeToOle(MakeSchedulerTime(day + 1, 0)));
}

// The time line opens at 8:00. A task that began before, whose bar reaches
// into the view, keeps the head of its name at the left edge and counts from
// its start; one whose bar ends before the view leaves the first visible
// time at 8:00.
TEST_F(SchedulerControlTest, ATaskThatBeganBeforeTheVisibleHoursKeepsItsNameInSight) {
  struct Case {
    const char* Caption;
    int Hour, Minute, Minutes;
    bool Reaches;
  };
  const int day = D(2025, 3, 5);
  for (const Case c : {Case{"Monday wake-up PC1+PC2", 7, 30, 0, true}, Case{"Long backup of the lab", 5, 0, 300, true},
                       Case{"Early", 5, 0, 30, false}}) {
    Storage.Clear();
    TcxSchedulerEvent* task = AddTask(Storage, c.Caption, day, c.Hour, c.Minute, c.Minutes);
    Control->SetTimeGridUnitWidth(100);
    Control->ShowDays({day});
    Control->ShowTimeGrid(day);
    const double eight = SchedulerTimeToOle(MakeSchedulerTime(day, 8 * 3600000));
    ASSERT_EQ(Control->horizontalScrollBar()->value(), 800) << c.Caption;
    const QRect bar = Control->EventRect(Find(*Control, c.Caption));
    EXPECT_EQ(!bar.isEmpty(), c.Reaches) << c.Caption;
    EXPECT_DOUBLE_EQ(Control->FirstVisibleTime(), c.Reaches ? task->GetStart() : eight) << c.Caption;
    if (!c.Reaches) continue;
    // The head of the name at the edge, the rest as far as the bar's part
    // in sight has room for it.
    const QString text = Control->EventBarText(Find(*Control, c.Caption));
    const QString caption = QString::fromUtf8(c.Caption);
    EXPECT_TRUE(text == caption || (text.endsWith(QChar(0x2026)) && caption.startsWith(text.chopped(1))))
        << text.toStdString();
    EXPECT_TRUE(Control->AutomationCutTexts().isEmpty()) << c.Caption;
  }
}

// Scrolled on until less of the bar is in sight than its name needs, a
// bar that began left of the view still shows the head of its name at the
// left edge, cut at its end, not its tail.
TEST_F(SchedulerControlTest, AfterAScrollABarKeepsTheHeadOfItsNameAtTheLeftEdge) {
  const int day = D(2025, 3, 5);
  const QString caption = QStringLiteral("Monday wake-up PC1+PC2");
  AddTask(Storage, caption, day, 7, 30, 0);
  Control->SetTimeGridUnitWidth(100);
  Control->ShowDays({day});
  Control->ShowTimeGrid(day);
  QScrollBar* across = Control->horizontalScrollBar();
  ASSERT_EQ(across->value(), 800);
  const QRect opened = Control->EventRect(Find(*Control, "Monday wake-up PC1+PC2"));
  const int edge = opened.left() + 50;  // 8:00, half an hour after the task's start
  for (int inSight : {90, 60}) {
    across->setValue(800 + opened.right() - edge - inSight);
    const QRect bar = Control->EventRect(Find(*Control, "Monday wake-up PC1+PC2"));
    ASSERT_FALSE(bar.isEmpty()) << inSight;
    const QString text = Control->EventBarText(Find(*Control, "Monday wake-up PC1+PC2"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Mon")) && text.endsWith(QChar(0x2026))) << inSight << " " << text.toStdString();
  }
}

// Bars whose name has no room for its first word are listed for the check
// of cramped texts; those that show it are not.
TEST_F(SchedulerControlTest, BarsWithoutRoomForTheirFirstWordAreListed) {
  const int day = D(2025, 3, 5);
  AddTask(Storage, "Shutdown", day, 9);
  AddTask(Storage, "Maintenance window for the laboratory", day, 10);
  Control->ShowMonth(day);
  EXPECT_TRUE(Control->AutomationCutTexts().isEmpty());
  // A week a few letters wide.
  Control->resize(240, 700);
  QStringList texts;
  for (const TUiAutomationCutText& cut : Control->AutomationCutTexts()) {
    texts.append(cut.Text);
    EXPECT_GT(cut.Needs, cut.Has) << cut.Text.toStdString();
  }
  EXPECT_EQ(texts, (QStringList{"Shutdown", "Maintenance window for the laboratory"}));
}

// At every width of the month, a bar is listed exactly when its name as
// drawn lacks its first word: "Monda…", whose word alone would fit the
// room but not with the ellipsis after it, too.
TEST_F(SchedulerControlTest, ABarIsListedWhenItsDrawnNameLacksItsFirstWord) {
  const int day = D(2025, 3, 5);
  AddTask(Storage, "Monday wake-up", day, 9);
  Control->ShowMonth(day);
  int cutInsideTheWord = 0;
  for (int width = 200; width <= 700; ++width) {
    Control->resize(width, 700);
    const QString drawn = Control->EventBarText(Find(*Control, "Monday wake-up"));
    const bool listed = !Control->AutomationCutTexts().isEmpty();
    EXPECT_EQ(listed, !drawn.startsWith("Monday")) << width << " " << drawn.toStdString();
    if (drawn.startsWith(QStringLiteral("Monda\u2026"))) ++cutInsideTheWord;
  }
  EXPECT_GT(cutInsideTheWord, 0);
}

TEST_F(SchedulerControlTest, AChangeOfScaleKeepsTheTimeAtTheTopOrLeft) {
  const int day = D(2025, 3, 5);
  Control->ShowDays({day + 1});
  Control->ShowWeek(day);
  Control->ShowDays({day});
  // The Day view opens at the start of work, 8:00.
  auto topTime = [&] { return Control->HitTest(QPoint(Viewport()->width() / 2, 22 + 1)).Time; };
  EXPECT_DOUBLE_EQ(topTime(), SchedulerTimeToOle(MakeSchedulerTime(day, 8 * 3600000)));
  for (int scale : {5, 10, 15, 6}) {
    Control->SetTimeScale(scale);
    EXPECT_DOUBLE_EQ(topTime(), SchedulerTimeToOle(MakeSchedulerTime(day, 8 * 3600000))) << scale;
  }
  Control->SetTimeGridUnitWidth(100);
  Control->ShowTimeGrid(day);
  auto leftTime = [&] { return Control->HitTest(QPoint(1, Viewport()->height() / 2)).Time; };
  EXPECT_DOUBLE_EQ(leftTime(), SchedulerTimeToOle(MakeSchedulerTime(day, 8 * 3600000)));
  Control->SetTimeGridUnitWidth(300);
  EXPECT_DOUBLE_EQ(leftTime(), SchedulerTimeToOle(MakeSchedulerTime(day, 8 * 3600000)));
}

// A Day view shown for the first time starts at the work day's start, not
// at midnight, whatever was set before it showed.
TEST(SchedulerControlFirstShow, TheDayViewStartsAtTheWorkStart) {
  EnsureApplication();
  TcxSchedulerStorage storage;
  TSchedulerControl control;
  control.resize(800, 500);
  control.SetStorage(&storage);
  control.SetWorkTime(QTime(9, 30), QTime(18, 0));
  const int day = D(2025, 3, 5);
  control.ShowDays({day});
  control.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
  const double top = control.HitTest(QPoint(control.viewport()->width() / 2, 22 + 1)).Time;
  EXPECT_DOUBLE_EQ(top, SchedulerTimeToOle(MakeSchedulerTime(day, (9 * 60 + 30) * 60000)));
}

TEST_F(SchedulerControlTest, CustomDrawSetsLabelColourAndShiftsTimeLinePictures) {
  const int day = D(2025, 3, 5);
  AddTask(Storage, "a", day, 10);
  Control->ShowTimeGrid(day);
  Control->SetTimeGridUnitWidth(50);
  int area = -1;
  TSchedulerViewKind view = TSchedulerViewKind::Day;
  Control->OnCustomDrawEvent = [&](TcxSchedulerEvent*, TSchedulerEventDrawInfo& Info) {
    area = Info.PictureAreaWidth;
    view = Info.View;
    Info.LabelColor = QColor(0xFF, 0xD3, 0xA7);
    Info.PictureShift = Info.PictureAreaWidth;
  };
  QImage image;
  Control->RenderTo(image);
  EXPECT_EQ(view, TSchedulerViewKind::TimeGrid);
  EXPECT_GT(area, 0);
  const QRect rect = Control->EventRect(Find(*Control, "a"));
  EXPECT_EQ(image.pixelColor(rect.right() - 3, rect.bottom() - 3), QColor(0xFF, 0xD3, 0xA7));
}

// The calendar's colour scheme on a light skin is the colour itself; on a
// dark skin (light text on dark content) it only tints the dark content, so
// that the light texts stay readable.
TEST_F(SchedulerControlTest, TheSchemeColourTintsTheContentOfADarkSkin) {
  struct Case {
    const char* Name;
    QColor Base, Text;
    bool Dark;
  };
  const QColor scheme(0xFF, 0xFF, 0xD5);
  for (const Case c : {Case{"Light", QColor(Qt::white), QColor(0x1E, 0x39, 0x5B), false},
                       Case{"Dark", QColor(0x1F, 0x20, 0x23), QColor(0xE3, 0xE3, 0xE3), true}}) {
    QPalette palette = Control->palette();
    palette.setColor(QPalette::Base, c.Base);
    palette.setColor(QPalette::Text, c.Text);
    Control->setPalette(palette);
    Control->SetContentColor(QColor());
    EXPECT_EQ(Control->GetContentColor(), c.Base) << c.Name;
    Control->SetContentColor(scheme);
    const QColor content = Control->GetContentColor();
    if (!c.Dark) {
      EXPECT_EQ(content, scheme) << c.Name;
      continue;
    }
    EXPECT_LT(content.lightness(), 100) << c.Name;
    EXPECT_GT(c.Text.lightness() - content.lightness(), 120) << c.Name;
    // Still the scheme's hue: more red and green than blue.
    EXPECT_GT(content.red(), content.blue()) << c.Name;
  }
}

struct EventBarCase {
  const char* Name;
  int Width, NameWidth, Pictures, TimeWidth;
  TEventBarLayout Expected;
};

class EventBarTest : public ::testing::TestWithParam<EventBarCase> {};

TEST_P(EventBarTest, TheNameComesFirstThenWhatFitsWhole) {
  const EventBarCase& c = GetParam();
  const TEventBarLayout bar = LayOutEventBar(c.Width, c.NameWidth, c.Pictures, 17, c.TimeWidth);
  EXPECT_EQ(bar.NameWidth, c.Expected.NameWidth);
  EXPECT_EQ(bar.Pictures, c.Expected.Pictures);
  EXPECT_EQ(bar.Time, c.Expected.Time);
}

INSTANTIATE_TEST_SUITE_P(
    Bars, EventBarTest,
    ::testing::Values(EventBarCase{"Everything", 200, 80, 3, 40, {80, 3, true}},
                      EventBarCase{"NoRoomForTheTime", 150, 80, 3, 40, {80, 3, false}},
                      EventBarCase{"TwoPicturesFit", 120, 80, 3, 40, {80, 2, false}},
                      EventBarCase{"NameExactlyFits", 80, 80, 3, 40, {80, 0, false}},
                      EventBarCase{"NameCut", 50, 80, 3, 40, {50, 0, false}},
                      EventBarCase{"NoPictures", 130, 80, 0, 40, {80, 0, true}},
                      EventBarCase{"NothingToShow", -3, 80, 1, 0, {0, 0, false}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Month and time line at their usual widths: a task with every picture
// shows its whole name first; the pictures and the time give way.
TEST_F(SchedulerControlTest, ATasksNameComesBeforeItsPicturesAndStaysWhole) {
  TImageList images(16, 16);
  for (int i = 0; i < 5; ++i) {
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(QColor::fromHsv(i * 60, 200, 200));
    images.Add(picture);
  }
  Control->SetEventImages(&images);
  Control->OnCustomDrawEvent = [&](TcxSchedulerEvent*, TSchedulerEventDrawInfo& Info) {
    Info.Picture = images.GetImage(0);
    Info.PictureShift = Info.PictureAreaWidth;
  };
  const int day = D(2025, 3, 5);
  const QString name = "Monday wake-up";
  TcxSchedulerEvent* task = AddTask(Storage, name, day, 7, 30);
  task->SetReminder(true);
  task->Post();
  Control->ShowMonth(day);
  const QString month = Control->EventBarText(Find(*Control, name));
  EXPECT_TRUE(month.startsWith(name + " [")) << month.toStdString();
  Control->resize(560, 700);
  const QString narrow = Control->EventBarText(Find(*Control, name));
  EXPECT_TRUE(narrow.startsWith("Monday")) << narrow.toStdString();
  EXPECT_FALSE(narrow.contains("07:30")) << narrow.toStdString();
  Control->resize(1000, 700);
  // The time line at 25 pixels an hour: a half-hour task's bar is as wide
  // as its name.
  Control->ShowTimeGrid(day);
  Control->SetTimeGridUnitWidth(25);
  const QString shutdown = "Evening Shutdown";
  AddTask(Storage, shutdown, day, 18);
  AddTask(Storage, "Next", day, 18, 45);
  EXPECT_TRUE(Control->EventBarText(Find(*Control, shutdown)).startsWith(shutdown))
      << Control->EventBarText(Find(*Control, shutdown)).toStdString();
  EXPECT_GE(Control->EventRect(Find(*Control, shutdown)).width(), Control->fontMetrics().horizontalAdvance(shutdown));
  EXPECT_FALSE(Control->EventRect(Find(*Control, shutdown)).intersects(Control->EventRect(Find(*Control, "Next"))));
}

// ---- Selection and hit information -------------------------------------

TEST_F(SchedulerControlTest, ClicksSelectTasksAndCells) {
  const int day = D(2025, 3, 5);
  AddTask(Storage, "a", day, 9);
  AddTask(Storage, "b", day + 1, 9);
  AddTask(Storage, "c", day + 2, 9);
  Control->ShowWeek(day);
  QSignalSpy tasks(Control.get(), &TSchedulerControl::SelectionChanged);
  QSignalSpy cells(Control.get(), &TSchedulerControl::CellSelectionChanged);
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, Center("a"));
  EXPECT_EQ(Captions(Control->SelectedEvents()), QStringList{"a"});
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::ControlModifier, Center("c"));
  EXPECT_EQ(Captions(Control->SelectedEvents()), (QStringList{"a", "c"}));
  // A right click on a selected task keeps the selection...
  QTest::mousePress(Viewport(), Qt::RightButton, {}, Center("c"));
  QTest::mouseRelease(Viewport(), Qt::RightButton, {}, Center("c"));
  EXPECT_EQ(Captions(Control->SelectedEvents()), (QStringList{"a", "c"}));
  // ...on another it selects that one alone.
  QTest::mousePress(Viewport(), Qt::RightButton, {}, Center("b"));
  QTest::mouseRelease(Viewport(), Qt::RightButton, {}, Center("b"));
  EXPECT_EQ(Captions(Control->SelectedEvents()), QStringList{"b"});
  // Ctrl+click takes a task out again.
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::ControlModifier, Center("b"));
  EXPECT_EQ(Control->SelectedEventCount(), 0);
  EXPECT_EQ(tasks.count(), 4);
  // A click on a free part of a day selects that day's cell.
  const QRect cellOfA = Control->EventRect(Find(*Control, "a"));
  const QPoint free(cellOfA.center().x(), Viewport()->height() - 5);
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, free);
  EXPECT_EQ(cells.count(), 1);
  EXPECT_DOUBLE_EQ(Control->SelectedCellStart(), SchedulerTimeToOle(MakeSchedulerTime(day, 0)));
  EXPECT_DOUBLE_EQ(Control->SelectedCellFinish(), SchedulerTimeToOle(MakeSchedulerTime(day + 1, 0)));
  // Shift+click on the day of c widens it.
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(Center("c").x(), free.y()));
  EXPECT_DOUBLE_EQ(Control->SelectedCellFinish(), SchedulerTimeToOle(MakeSchedulerTime(day + 3, 0)));
}

TEST_F(SchedulerControlTest, HitInformationNamesTaskDayAndTime) {
  const int day = D(2025, 3, 5);
  AddTask(Storage, "ten", day + 1, 10);
  Control->ShowDays({day, day + 1});
  Control->SetTimeScale(30);
  const QRect rect = Control->EventRect(Find(*Control, "ten"));
  ASSERT_FALSE(rect.isEmpty());
  TSchedulerHitInfo hit = Control->HitTest(rect.center());
  ASSERT_NE(hit.Event, nullptr);
  EXPECT_EQ(hit.Event->GetCaption(), "ten");
  EXPECT_TRUE(hit.HitAtTime);
  EXPECT_EQ(hit.Day, day + 1);
  EXPECT_DOUBLE_EQ(hit.Time, SchedulerTimeToOle(MakeSchedulerTime(day + 1, 10 * 3600000)));
  // Thirty minutes below, on the first day: a time cell without a task.
  hit = Control->HitTest(QPoint(rect.center().x() - rect.width() - 30, rect.center().y() + 22));
  EXPECT_EQ(hit.Event, nullptr);
  EXPECT_EQ(hit.Day, day);
  EXPECT_DOUBLE_EQ(hit.Time, SchedulerTimeToOle(MakeSchedulerTime(day, 10 * 3600000 + 1800000)));
  // Week views hit whole days.
  Control->ShowWeek(day);
  hit = Control->HitTest(QPoint(Control->EventRect(Find(*Control, "ten")).center().x(), Viewport()->height() - 3));
  EXPECT_FALSE(hit.HitAtTime);
  EXPECT_EQ(hit.Day, day + 1);
  EXPECT_DOUBLE_EQ(hit.Time, SchedulerTimeToOle(MakeSchedulerTime(day + 1, 0)));
}

TEST_F(SchedulerControlTest, ContextMenuRequestsCarryTheHitAndSelectFirst) {
  const int day = D(2025, 3, 5);
  AddTask(Storage, "a", day, 9);
  Control->ShowWeek(day);
  TSchedulerHitInfo seen;
  int calls = 0;
  Control->OnContextMenu = [&](const QPoint&, const TSchedulerHitInfo& Hit) {
    seen = Hit;
    ++calls;
  };
  const QPoint point = Center("a");
  QContextMenuEvent menu(QContextMenuEvent::Mouse, point, Viewport()->mapToGlobal(point));
  QCoreApplication::sendEvent(Viewport(), &menu);
  ASSERT_EQ(calls, 1);
  ASSERT_NE(seen.Event, nullptr);
  EXPECT_EQ(seen.Event->GetCaption(), "a");
  EXPECT_EQ(Captions(Control->SelectedEvents()), QStringList{"a"});
}

TEST_F(SchedulerControlTest, ASelectionFollowsTheStorageAndLeavesWithTheSpan) {
  const int day = D(2025, 3, 5);
  TcxSchedulerEvent* a = AddTask(Storage, "a", day, 9);
  AddTask(Storage, "b", day, 10);
  Control->ShowWeek(day);
  Control->SelectEvent(Find(*Control, "a"));
  Control->SelectEvent(Find(*Control, "b"), true);
  QSignalSpy spy(Control.get(), &TSchedulerControl::SelectionChanged);
  QSignalSpy shown(Control.get(), &TSchedulerControl::ShownDaysChanged);
  a->Delete();
  EXPECT_EQ(Captions(Control->SelectedEvents()), QStringList{"b"});
  EXPECT_EQ(spy.count(), 1);
  // The storage's change is taken in once the notices are over; the shown
  // days stay.
  QCoreApplication::processEvents();
  EXPECT_EQ(shown.count(), 0);
  Control->ShowWeek(day + 7);
  EXPECT_EQ(Control->SelectedEventCount(), 0);
  EXPECT_EQ(spy.count(), 2);
  Control->ShowWeek(day);
  EXPECT_EQ(Control->SelectedEventCount(), 0);
}

TEST_F(SchedulerControlTest, OccurrencesOfASeriesAreSelectedOneByOne) {
  const int day = D(2025, 3, 3);
  TcxSchedulerEvent* pattern = AddTask(Storage, "daily", day, 9);
  pattern->SetEventType(EventTypePattern);
  TSchedulerRecurrenceInfo info;
  info.Kind = TSchedulerRecurrenceKind::Daily;
  info.Count = 5;
  pattern->SetRecurrenceInfo(info);
  Control->ShowWeek(day);
  ASSERT_EQ(Control->GetEventCount(), 5);
  Control->SelectEvent(Control->GetEvent(2));
  ASSERT_EQ(Control->SelectedEventCount(), 1);
  EXPECT_EQ(Control->SelectedEvents().first()->GetRecurrenceIndex(), 2);
  EXPECT_FALSE(Control->IsEventSelected(Control->GetEvent(1)));
  // A change of the storage builds the occurrences anew; the choice stays.
  AddTask(Storage, "other", day, 12);
  EXPECT_EQ(Control->SelectedEvents().first()->GetRecurrenceIndex(), 2);
}

// ---- Drag and drop -----------------------------------------------------

namespace {

void Drop(QWidget* Target, const QPoint& Point, const QMimeData* Data, Qt::KeyboardModifiers Modifiers) {
  const Qt::DropAction action = Modifiers & Qt::ControlModifier ? Qt::CopyAction : Qt::MoveAction;
  QDragEnterEvent enter(Point, Qt::CopyAction | Qt::MoveAction, Data, Qt::LeftButton, Modifiers);
  enter.setDropAction(action);
  QCoreApplication::sendEvent(Target, &enter);
  QDragMoveEvent move(Point, Qt::CopyAction | Qt::MoveAction, Data, Qt::LeftButton, Modifiers);
  move.setDropAction(action);
  QCoreApplication::sendEvent(Target, &move);
  QDropEvent drop(QPointF(Point), Qt::CopyAction | Qt::MoveAction, Data, Qt::LeftButton, Modifiers);
  drop.setDropAction(action);
  QCoreApplication::sendEvent(Target, &drop);
}

}  // namespace

TEST_F(SchedulerControlTest, DraggedTasksComeAsCopiesWithNewStartsAndTheStorageStays) {
  const int day = D(2025, 3, 5);
  AddTask(Storage, "a", day, 9, 15);
  AddTask(Storage, "b", day, 11);
  Control->ShowWeek(day);
  QList<TSchedulerDraggedEvent> dragged;
  bool copy = true;
  int calls = 0;
  Control->OnEventsDragged = [&](const QList<TSchedulerDraggedEvent>& Events, bool Copy) {
    dragged = Events;
    copy = Copy;
    ++calls;
  };
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, Center("a"));
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::ControlModifier, Center("b"));
  // Pressed on a (of the two selected), dropped two days later.
  QTest::mousePress(Viewport(), Qt::LeftButton, {}, Center("a"));
  EXPECT_EQ(Captions(Control->SelectedEvents()), (QStringList{"a", "b"}));
  std::unique_ptr<QMimeData> data(Control->SelectionMimeData());
  const QPoint target = Center("a") + QPoint(2 * (Viewport()->width() / 7), 0);
  Drop(Viewport(), target, data.get(), Qt::NoModifier);
  ASSERT_EQ(calls, 1);
  EXPECT_FALSE(copy);
  ASSERT_EQ(dragged.size(), 2);
  EXPECT_EQ(dragged[0].Event->GetCaption(), "a");
  EXPECT_DOUBLE_EQ(dragged[0].NewStart, SchedulerTimeToOle(MakeSchedulerTime(day + 2, (9 * 60 + 15) * 60000)));
  EXPECT_EQ(dragged[1].Event->GetCaption(), "b");
  EXPECT_DOUBLE_EQ(dragged[1].NewStart, SchedulerTimeToOle(MakeSchedulerTime(day + 2, 11 * 3600000)));
  // Ctrl copies; the storage is never touched.
  Drop(Viewport(), target, data.get(), Qt::ControlModifier);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(copy);
  EXPECT_DOUBLE_EQ(Find(*Control, "a")->GetStart(), SchedulerTimeToOle(MakeSchedulerTime(day, (9 * 60 + 15) * 60000)));
  // Dropped where it was, a move is no change.
  Drop(Viewport(), Center("a"), data.get(), Qt::NoModifier);
  EXPECT_EQ(calls, 2);
}

TEST_F(SchedulerControlTest, DropsFromOtherWidgetsComeWithHitAndSource) {
  const int day = D(2025, 3, 5);
  AddTask(Storage, "a", day, 9);
  Control->ShowDays({day});
  QMimeData data;
  data.setText("machines");
  bool accept = false;
  TSchedulerHitInfo over, dropped;
  int drops = 0;
  Control->OnDragOver = [&](QDragMoveEvent*, const TSchedulerHitInfo& Hit, QObject*, bool& Accept) {
    over = Hit;
    Accept = accept;
  };
  Control->OnDragDrop = [&](QDropEvent*, const TSchedulerHitInfo& Hit, QObject*) {
    dropped = Hit;
    ++drops;
  };
  QDragEnterEvent refused(Center("a"), Qt::CopyAction, &data, Qt::LeftButton, {});
  QCoreApplication::sendEvent(Viewport(), &refused);
  EXPECT_FALSE(refused.isAccepted());
  ASSERT_NE(over.Event, nullptr);
  accept = true;
  Drop(Viewport(), Center("a"), &data, Qt::NoModifier);
  ASSERT_EQ(drops, 1);
  ASSERT_NE(dropped.Event, nullptr);
  EXPECT_EQ(dropped.Event->GetCaption(), "a");
  // On a free time cell: the cell's time.
  const QRect rect = Control->EventRect(Find(*Control, "a"));
  Drop(Viewport(), QPoint(rect.center().x(), rect.center().y() + 22 * 4), &data, Qt::NoModifier);
  ASSERT_EQ(drops, 2);
  EXPECT_EQ(dropped.Event, nullptr);
  EXPECT_TRUE(dropped.HitAtTime);
  EXPECT_DOUBLE_EQ(dropped.Time, SchedulerTimeToOle(MakeSchedulerTime(day, 11 * 3600000)));
}

// ---- State and automation ----------------------------------------------

TEST_F(SchedulerControlTest, StateTravelsAsIniTextAndADamagedSectionIsRefused) {
  const int day = D(2025, 3, 5);
  Control->ShowDays({day, day + 1, day + 2});
  const QByteArray bytes = Control->SaveStateBytes();
  EXPECT_TRUE(bytes.contains("[Scheduler]"));
  Control->ShowMonth(day);
  Control->RestoreStateBytes(bytes);
  EXPECT_EQ(Control->GetView(), TSchedulerViewKind::Day);
  EXPECT_EQ(Control->ShownDays().size(), 3);

  Control->ShowMonth(day);
  TLayoutIni ini;
  Control->SaveState(ini);
  Control->ShowDays({day});
  Control->RestoreState(ini);
  EXPECT_TRUE(Control->IsMonthMode());
  EXPECT_EQ(Control->FirstShownDay(), D(2025, 2, 24));

  for (const char* damaged : {"[Scheduler]\nView=Sideways\n", "[Scheduler]\nView=Day\nDayCount=x\n",
                              "[Scheduler]\nView=Day\nDayCount=0\n", "[Scheduler]\nView=Weeks\nMonthMode=2\n",
                              "[Other]\nView=Day\n", "View=Day\n"}) {
    Control->ShowWeek(day);
    EXPECT_THROW(Control->RestoreStateBytes(damaged), ELayoutError) << damaged;
    EXPECT_EQ(Control->GetView(), TSchedulerViewKind::Week) << damaged;
  }
}

TEST_F(SchedulerControlTest, AutomationRowsShowViewSpanAndTasksAndTakeASelection) {
  const int day = D(2025, 3, 5);
  AddTask(Storage, "a", day, 9);
  AddTask(Storage, "b", day + 1, 14, 30);
  Control->ShowWeek(day);
  ASSERT_EQ(Control->AutomationRowCount(), 3);
  EXPECT_EQ(Control->AutomationRowCells(0), (QStringList{"view", "Week", "03.03.2025", "09.03.2025"}));
  EXPECT_EQ(Control->AutomationRowCells(2), (QStringList{"b", "06.03.2025 14:30:00", ""}));
  EXPECT_EQ(Control->AutomationCurrentRow(), -1);
  Control->AutomationSelectRow(2);
  EXPECT_EQ(Captions(Control->SelectedEvents()), QStringList{"b"});
  EXPECT_EQ(Control->AutomationRowCells(2).last(), "selected");
  EXPECT_EQ(Control->AutomationCurrentRow(), 2);
  // The row's rectangle is where the task is drawn, in the control's coordinates.
  const QRect rect = Control->AutomationRowRect(2);
  EXPECT_EQ(Control->HitTest(rect.center() - Viewport()->geometry().topLeft()).Event->GetCaption(), "b");
}

TEST_F(SchedulerControlTest, TaskButtonsAppearOverAnEmptySpanAndGiveTheInterval) {
  const int day = D(2025, 3, 5);
  AddTask(Storage, "later", day + 10, 9);
  Control->ShowDays({day});
  Control->SetNavigationButtonTexts("Previous Task", "Next Task");
  EXPECT_FALSE(Control->PreviousTaskButton()->isVisible());
  ASSERT_TRUE(Control->NextTaskButton()->isVisible());
  EXPECT_EQ(Control->NextTaskButton()->text(), "Next Task");
  int interval = 0;
  Control->OnNavigationButtonClick = [&](int Interval, bool& Handled) {
    interval = Interval;
    Handled = false;
  };
  QTest::mouseClick(Control->NextTaskButton(), Qt::LeftButton);
  EXPECT_EQ(interval, 10);
  EXPECT_EQ(Control->ShownDays(), QList<int>{day + 10});
  EXPECT_FALSE(Control->NextTaskButton()->isVisible());
  Control->ShowDays({day + 20});
  EXPECT_TRUE(Control->PreviousTaskButton()->isVisible());
  Control->OnNavigationButtonClick = [&](int Interval, bool& Handled) {
    interval = Interval;
    Handled = true;
  };
  QTest::mouseClick(Control->PreviousTaskButton(), Qt::LeftButton);
  EXPECT_EQ(interval, -10);
  EXPECT_EQ(Control->ShownDays(), QList<int>{day + 20});
}

TEST_F(SchedulerControlTest, TaskButtonsFindOccurrencesOfSeriesAndPassOverDeletedOnes) {
  // The last Monday deleted, the one before moved to 30 April.
  AddMondays(Storage, 9, 8);
  int interval = 0;
  Control->OnNavigationButtonClick = [&](int Interval, bool& Handled) {
    interval = Interval;
    Handled = true;
  };
  struct Case {
    int Shown;
    bool Previous;
    int PreviousInterval;
    bool Next;
    int NextInterval;
  };
  for (const Case c : {// Before the series: its first Monday is next.
                       Case{D(2025, 2, 20), false, 0, true, 11},
                       // A Tuesday inside it: the Monday before and the one after.
                       Case{D(2025, 3, 18), true, -1, true, 6},
                       // After its end, years later: the moved one, not the deleted Monday.
                       Case{D(2027, 6, 1), true, D(2025, 4, 30) - D(2027, 6, 1), false, 0},
                       // The day after the moved one: the deleted Monday is no task.
                       Case{D(2025, 5, 1), true, -1, false, 0}}) {
    SCOPED_TRACE(DayToDate(c.Shown).toString(Qt::ISODate).toStdString());
    Control->ShowDays({c.Shown});
    ASSERT_EQ(Control->GetEventCount(), 0);
    EXPECT_EQ(Control->PreviousTaskButton()->isVisible(), c.Previous);
    EXPECT_EQ(Control->NextTaskButton()->isVisible(), c.Next);
    if (c.Previous) {
      QTest::mouseClick(Control->PreviousTaskButton(), Qt::LeftButton);
      EXPECT_EQ(interval, c.PreviousInterval);
    }
    if (c.Next) {
      QTest::mouseClick(Control->NextTaskButton(), Qt::LeftButton);
      EXPECT_EQ(interval, c.NextInterval);
    }
  }
}

TEST_F(SchedulerControlTest, HintsShowTheTextPlainUnlessTheOwnerShowsThem) {
  const int day = D(2025, 3, 5);
  TcxSchedulerEvent* a = AddTask(Storage, "a", day, 9);
  a->SetMessage("<b>not bold</b>");
  Control->ShowWeek(day);
  QString text;
  Control->OnShowEventHint = [&](TcxSchedulerEvent*, const QString& Text, const QPoint&) {
    text = Text;
    return true;
  };
  const QPoint point = Center("a");
  QHelpEvent help(QEvent::ToolTip, point, Viewport()->mapToGlobal(point));
  QCoreApplication::sendEvent(Viewport(), &help);
  EXPECT_EQ(text, "<b>not bold</b>");
  Control->OnGetEventHintText = [](TcxSchedulerEvent*) { return QStringLiteral("from hook"); };
  QCoreApplication::sendEvent(Viewport(), &help);
  EXPECT_EQ(text, "from hook");
}

// ---- Date navigator ----------------------------------------------------

class DateNavigatorTest : public ::testing::Test {
 protected:
  // The navigator is a member, made with the fixture: the application must
  // be there before it.
  static void SetUpTestSuite() { EnsureApplication(); }
  void SetUp() override {
    Navigator.SetFirstDayOfWeek(Monday);
    Navigator.resize(Navigator.sizeHint().width() * 2 + 10, Navigator.sizeHint().height());
    Navigator.SetFirstDate(D(2025, 3, 1));
    Navigator.SetStorage(&Storage);
    Navigator.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Navigator));
  }
  TcxSchedulerStorage Storage;
  TSchedulerDateNavigator Navigator;
};

// Week numbers stand out from the content on a dark skin too.
TEST_F(DateNavigatorTest, WeekNumbersAreReadableOnADarkSkin) {
  QPalette palette = Navigator.palette();
  const QColor base(0x1F, 0x20, 0x23);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::Text, QColor(0xE3, 0xE3, 0xE3));
  palette.setColor(QPalette::Mid, QColor(0x24, 0x25, 0x28));
  palette.setColor(QPalette::PlaceholderText, QColor(0x88, 0x89, 0x8B));
  Navigator.setPalette(palette);
  Navigator.SetShowWeekNumbers(true);
  const QImage image = Navigator.grab().toImage();
  // The week number left of Monday 10 March.
  const QRect day = Navigator.DayRect(D(2025, 3, 10));
  const QRect week(day.left() - day.width(), day.top(), day.width(), day.height());
  int most = 0;
  for (int y = week.top(); y <= week.bottom(); ++y)
    for (int x = week.left(); x <= week.right(); ++x)
      most = std::max(most, image.pixelColor(x, y).lightness() - base.lightness());
  EXPECT_GT(most, 80);
}

TEST_F(DateNavigatorTest, MonthsStandSideBySideAsTheWidthAllows) {
  EXPECT_EQ(Navigator.MonthCount(), 2);
  EXPECT_EQ(Navigator.ShownLastDay(), D(2025, 4, 30));
  EXPECT_TRUE(Navigator.DayRect(D(2025, 4, 10)).left() > Navigator.DayRect(D(2025, 3, 31)).right());
  Navigator.resize(Navigator.sizeHint().width() * 3, Navigator.height());
  EXPECT_EQ(Navigator.MonthCount(), 3);
  Navigator.resize(10, Navigator.height());
  EXPECT_EQ(Navigator.MonthCount(), 1);
}

TEST_F(DateNavigatorTest, ADayARangeOrAWeekIsChosen) {
  QSignalSpy spy(&Navigator, &TSchedulerDateNavigator::SelectionChanged);
  const QPoint day5 = Navigator.DayRect(D(2025, 3, 5)).center();
  const QPoint day12 = Navigator.DayRect(D(2025, 3, 12)).center();
  QTest::mouseClick(&Navigator, Qt::LeftButton, {}, day5);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.last(), (QList<QVariant>{D(2025, 3, 5), D(2025, 3, 5)}));
  QTest::mouseClick(&Navigator, Qt::LeftButton, Qt::ShiftModifier, day12);
  EXPECT_EQ(spy.last(), (QList<QVariant>{D(2025, 3, 5), D(2025, 3, 12)}));
  // A drag from the 12th back to the 5th.
  QTest::mousePress(&Navigator, Qt::LeftButton, {}, day12);
  QMouseEvent move(QEvent::MouseMove, day5, Navigator.mapToGlobal(day5), Qt::NoButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(&Navigator, &move);
  QTest::mouseRelease(&Navigator, Qt::LeftButton, {}, day5);
  EXPECT_EQ(spy.count(), 3);
  EXPECT_EQ(spy.last(), (QList<QVariant>{D(2025, 3, 5), D(2025, 3, 12)}));
  // The number of the week of the 12th: Monday 10 to Sunday 16 March.
  const QRect cell = Navigator.DayRect(D(2025, 3, 12));
  QTest::mouseClick(&Navigator, Qt::LeftButton, {}, QPoint(cell.left() - 2 * cell.width() - cell.width() / 2, cell.center().y()));
  EXPECT_EQ(spy.last(), (QList<QVariant>{D(2025, 3, 10), D(2025, 3, 16)}));
  EXPECT_EQ(Navigator.SelectionFirst(), D(2025, 3, 10));
  // Setting the selection tells no one.
  Navigator.SetSelection(D(2025, 4, 1), D(2025, 4, 2));
  EXPECT_EQ(spy.count(), 4);
}

TEST_F(DateNavigatorTest, DaysWithATaskAreBoldWhileBoldDatesShow) {
  AddTask(Storage, "a", D(2025, 3, 5), 9);
  AddTask(Storage, "overnight", D(2025, 4, 7), 23, 0, 120);
  EXPECT_TRUE(Navigator.IsBold(D(2025, 3, 5)));
  EXPECT_FALSE(Navigator.IsBold(D(2025, 3, 6)));
  EXPECT_TRUE(Navigator.IsBold(D(2025, 4, 7)));
  EXPECT_TRUE(Navigator.IsBold(D(2025, 4, 8)));
  EXPECT_FALSE(Navigator.IsBold(D(2025, 4, 9)));
  Navigator.SetShowBoldDates(false);
  EXPECT_FALSE(Navigator.IsBold(D(2025, 3, 5)));
  EXPECT_EQ(TSchedulerDateNavigator::BoldDays(Storage, D(2025, 3, 4), D(2025, 3, 6)),
            (std::vector<bool>{false, true, false}));
}

TEST_F(DateNavigatorTest, WeekNumbersFollowTheRule) {
  Navigator.SetFirstDate(D(2021, 1, 1));
  Navigator.SetFirstWeekOfYear(TFirstWeekOfYear::FirstFourDays);
  // The first row of January 2021 holds Friday the 1st: week 53 by this rule.
  const QRect first = Navigator.DayRect(D(2021, 1, 1));
  const QPoint numberOfFirstRow(first.left() - 4 * first.width() - first.width() / 2, first.center().y());
  EXPECT_EQ(Navigator.WeekAt(numberOfFirstRow), D(2020, 12, 28));
  EXPECT_EQ(WeekNumber(D(2021, 1, 1), Navigator.GetFirstDayOfWeek(), Navigator.GetFirstWeekOfYear()), 53);
}

TEST_F(DateNavigatorTest, BoldDaysAgreeWithTheOccurrencesOfTheStorage) {
  // The third Monday deleted, the fifth moved to 2 April.
  AddMondays(Storage, 2, 4);
  // Three days running, each lasting into the next day.
  TcxSchedulerEvent* daily = AddTask(Storage, "daily", D(2025, 5, 10), 22, 0, 26 * 60);
  daily->SetEventType(EventTypePattern);
  TSchedulerRecurrenceInfo every;
  every.Count = 3;
  daily->SetRecurrenceInfo(every);
  AddTask(Storage, "instant", D(2025, 3, 25), 12, 0, 0);
  AddTask(Storage, "midnight", D(2025, 3, 26), 23, 0, 60);

  const int first = D(2025, 2, 20);
  const int last = D(2025, 6, 1);
  std::vector<bool> expected(size_t(last - first + 1), false);
  for (int day = first; day <= last; ++day) {
    TSchedulerEventList list;
    Storage.GetEvents(list, SchedulerTimeToOle(MakeSchedulerTime(day, 0)), SchedulerTimeToOle(MakeSchedulerTime(day + 1, 0)));
    expected[size_t(day - first)] = list.GetCount() > 0;
  }
  const std::vector<bool> bold = TSchedulerDateNavigator::BoldDays(Storage, first, last);
  for (int day = first; day <= last; ++day)
    EXPECT_EQ(bold[size_t(day - first)], expected[size_t(day - first)]) << DayToDate(day).toString(Qt::ISODate).toStdString();
  // The cases the storage speaks of.
  EXPECT_FALSE(bold[size_t(D(2025, 3, 17) - first)]);
  EXPECT_FALSE(bold[size_t(D(2025, 3, 31) - first)]);
  EXPECT_TRUE(bold[size_t(D(2025, 4, 2) - first)]);
  EXPECT_TRUE(bold[size_t(D(2025, 5, 13) - first)]);
  EXPECT_FALSE(bold[size_t(D(2025, 5, 14) - first)]);
  EXPECT_FALSE(bold[size_t(D(2025, 3, 27) - first)]);
  // A window that starts inside a long occurrence.
  EXPECT_EQ(TSchedulerDateNavigator::BoldDays(Storage, D(2025, 5, 13), D(2025, 5, 14)), (std::vector<bool>{true, false}));
}

// ---- Following the tasks and the keyboard --------------------------------

// Every change of the tasks brings the buttons and the selection up to date,
// also when a paint read the changed tasks before the follow-up ran: made,
// moved away, moved back and deleted, with a paint first each time.
TEST_F(SchedulerControlTest, TheButtonsAndTheSelectionFollowEveryChangeOfTheTasks) {
  const int day = D(2025, 3, 5);
  Control->ShowDays({day});
  QSignalSpy selection(Control.get(), &TSchedulerControl::SelectionChanged);
  auto change = [&](const std::function<void()>& Change) {
    Change();
    Viewport()->repaint();
    QCoreApplication::processEvents();
  };
  TcxSchedulerEvent* later = nullptr;
  change([&] { later = AddTask(Storage, "later", day + 3, 9); });
  EXPECT_FALSE(Control->PreviousTaskButton()->isVisible());
  EXPECT_TRUE(Control->NextTaskButton()->isVisible());
  TcxSchedulerEvent* today = nullptr;
  change([&] { today = AddTask(Storage, "today", day, 9); });
  EXPECT_FALSE(Control->NextTaskButton()->isVisible());
  Control->SelectEvent(today);
  selection.clear();
  // Moved to the day before: the selection loses it, the buttons show.
  change([&] { today->MoveTo(today->GetStart() - 1); });
  EXPECT_EQ(Control->SelectedEventCount(), 0);
  EXPECT_EQ(selection.count(), 1);
  EXPECT_TRUE(Control->PreviousTaskButton()->isVisible());
  EXPECT_TRUE(Control->NextTaskButton()->isVisible());
  // Back on the shown day it is not selected again.
  change([&] { today->MoveTo(today->GetStart() + 1); });
  EXPECT_FALSE(Control->IsEventSelected(Find(*Control, "today")));
  EXPECT_FALSE(Control->NextTaskButton()->isVisible());
  change([&] { today->Delete(); });
  EXPECT_FALSE(Control->PreviousTaskButton()->isVisible());
  EXPECT_TRUE(Control->NextTaskButton()->isVisible());
  change([&] { later->Delete(); });
  EXPECT_FALSE(Control->NextTaskButton()->isVisible());
}

// The gestures that open a task reach the owner with the task; the others
// open nothing.
TEST_F(SchedulerControlTest, ADoubleClickOrReturnOnTheSelectedTaskAsksToOpenIt) {
  const int day = D(2025, 3, 5);
  AddTask(Storage, "a", day, 9);
  AddTask(Storage, "b", day, 11);
  Control->ShowDays({day});
  QStringList opened;
  Control->OnEditEvent = [&](TcxSchedulerEvent* Event) { opened << Event->GetCaption(); };
  QTest::mouseDClick(Viewport(), Qt::LeftButton, {}, Center("b"));
  EXPECT_EQ(opened, QStringList{"b"});
  EXPECT_EQ(Captions(Control->SelectedEvents()), QStringList{"b"});
  // A double-click on a free cell, Return with no task or with two.
  opened.clear();
  QTest::mouseDClick(Viewport(), Qt::LeftButton, {}, Center("a") + QPoint(0, 120));
  EXPECT_EQ(Control->SelectedEventCount(), 0);
  QTest::keyClick(Control.get(), Qt::Key_Return);
  Control->SelectEvent(Find(*Control, "a"));
  Control->SelectEvent(Find(*Control, "b"), true);
  QTest::keyClick(Control.get(), Qt::Key_Return);
  EXPECT_TRUE(opened.isEmpty()) << opened.join(',').toStdString();
  Control->SelectEvent(Find(*Control, "a"));
  QTest::keyClick(Control.get(), Qt::Key_Return);
  QTest::keyClick(Control.get(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(opened, (QStringList{"a", "a"}));
}
