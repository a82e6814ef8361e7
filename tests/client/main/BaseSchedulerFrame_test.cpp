// The scheduler frame base in this process on a schedule filled by the test:
// zoom levels, view changes and paging by the calendar's shown days, the
// layout text, the status texts, the navigator's choice against the
// selection, the Del shortcut's focus rule, the menus and the hints, and the
// calendar by mouse and keyboard: opening a task, walking the tasks with Tab,
// the menu keys and the task buttons as the tasks change.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <string>

#include "BaseScheduler_Frame.h"
#include "MainWindowStatusBar_Unit.h"
#include "UiDriveClient.h"
#include "widgets/UiAutomation.h"
#include "DialogTestSupport.h"
#include "SchedulerGoTo_Form.h"
#include "TBottomPanel_Frame.h"
#include "widgets/Button.h"
#include "TClientScheduleManager_Unit.h"
#include "widgets/LayoutIni.h"
#include "widgets/SchedulerDateNavigator.h"
#include "widgets/SchedulerViewLayout.h"

namespace {

// D turns a calendar date into the day number that the frame, the scheduler and the navigator all
// compare against, so the expectations read as dates; D(2025, 3, 5) is the day that the pinned
// clock makes today.
int D(int Year, int Month, int Day) { return DateToDay(QDate(Year, Month, Day)); }

// TTestFrame makes the frame act as if its data database were open, and it counts each call of
// SelectionChanged before passing it on to the base, so tests can see how often the selection
// handling really ran.
class TTestFrame : public TBaseSchedulerFrame {
 public:
  using TBaseSchedulerFrame::TBaseSchedulerFrame;
  // Tests zero this counter just before the step they measure, so earlier view changes and settles
  // do not add to it.
  int SelectionChanges = 0;

 protected:
  bool IsDataDatabaseOpen() const override { return true; }
  // The counter goes up before the base runs, so it counts every run, including one in which the
  // base handling does nothing.
  void SelectionChanged() override {
    ++SelectionChanges;
    TBaseSchedulerFrame::SelectionChanged();
  }
};

// Each test gets a fresh schedule manager, and a window with a line edit above the frame, which
// takes the spare height. The clock is pinned, so the starting anchor and every expected day are
// fixed.
class BaseSchedulerFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    // The clock reports noon on Wednesday 5 March 2025. The frame opens on that day, and the work
    // week and week cases below are counted from it. TearDown puts the default clock back.
    SetSchedulerClock([] { return EncodeOleDate(2025, 3, 5, 12); });
    Manager = std::make_unique<TClientScheduleManager>();
    Manager->Create();
    Window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(Window.get());
    // Outside is a focus target outside the calendar. The Del test uses it to show that the
    // shortcut needs the calendar's focus, and the Tab test uses it as the place the focus leaves
    // for.
    Outside = new QLineEdit(Window.get());
    Outside->setObjectName("Outside");
    layout->addWidget(Outside);
    Frame = new TTestFrame(Window.get(), Manager.get());
    layout->addWidget(Frame, 1);
    Frame->Create();
    Window->resize(1200, 800);
    Window->show();
    Window->activateWindow();
    // Key clicks and focus changes only land once the window is active, so setup stops here if it
    // never becomes active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
  }
  // The window goes first, and the frame with it, because the frame holds a pointer to the manager
  // that is destroyed next.
  void TearDown() override {
    Window.reset();
    Manager.reset();
    SetSchedulerClock({});
  }

  // Task makes, captions and posts an event that lasts half an hour, since 1/48 of a day in OLE
  // days is 30 minutes. For Hour 9 and Minute 30 the start is (9*60+30)*60000 = 34,200,000 ms into
  // the day.
  TcxSchedulerEvent* Task(int ID, const QString& Caption, int Day, int Hour, int Minute = 0) {
    TcxSchedulerEvent* event = Manager->GetStorageController()->CreateEvent(ID);
    const double start = SchedulerTimeToOle(MakeSchedulerTime(Day, (Hour * 60 + Minute) * 60000));
    event->SetCaption(Caption);
    event->SetStart(start);
    event->SetFinish(start + 1.0 / 48);
    event->Post();
    return event;
  }
  // Shown searches only the events the scheduler currently holds, so it returns nullptr for a task
  // outside the shown days. With duplicate captions, the first match wins.
  TcxSchedulerEvent* Shown(const QString& Caption) const {
    TSchedulerControl* scheduler = Frame->Scheduler();
    for (int i = 0; i < scheduler->GetEventCount(); ++i)
      if (scheduler->GetEvent(i)->GetCaption() == Caption) return scheduler->GetEvent(i);
    return nullptr;
  }
  QString Title() const { return Frame->GetStatusPanel()->TitleLabel()->text(); }
  // Records flattens every column's info rows into "caption value" strings, column by column, in
  // the status panel's order.
  QStringList Records() const {
    QStringList records;
    for (const auto& column : Frame->GetStatusPanel()->Columns())
      for (const auto& info : column->Infos)
        records << info->CaptionLabel()->text() + " " + info->ValueLabel()->text();
    return records;
  }
  QAction* Act(const char* Name) const { return Frame->Action(QString::fromLatin1(Name)); }
  // Lets the queued selection handling run.
  static void Settle() { QCoreApplication::processEvents(); }

  std::unique_ptr<TClientScheduleManager> Manager;
  std::unique_ptr<QWidget> Window;
  QLineEdit* Outside = nullptr;
  TTestFrame* Frame = nullptr;
};

}  // namespace

// The pinned clock, with no stored layout, gives the defaults: one shown day (today), the Day
// view, and zoom level 1, whose ruler action is 30 minutes.
TEST_F(BaseSchedulerFrameTest, StartsAtTodayInTheDayViewAtZoomLevelOne) {
  EXPECT_EQ(Frame->GetAnchorDate(), D(2025, 3, 5));
  EXPECT_EQ(Frame->GetActiveView(), svDay);
  EXPECT_EQ(Frame->Scheduler()->ShownDays(), QList<int>{D(2025, 3, 5)});
  EXPECT_EQ(Frame->GetZoomLevel(), 1);
  EXPECT_TRUE(Act("30Minutes")->isChecked());
  EXPECT_TRUE(Act("Day")->isChecked());
  EXPECT_EQ(Frame->Scheduler()->PreviousTaskButton()->text(), "Previous Task");
  EXPECT_EQ(Frame->Scheduler()->NextTaskButton()->text(), "Next Task");
}

// Each zoom level fixes the time scale in minutes, the grid unit width and the checked ruler
// action. Level 0 is 60 minutes at width 25, and level 5 is 5 minutes at width 300.
TEST_F(BaseSchedulerFrameTest, ZoomLevelsSetScaleUnitWidthAndRulerAction) {
  struct Case {
    int Level, Scale, Width;
    const char* Ruler;
  };
  for (const Case c : {Case{0, 60, 25, "60Minutes"}, Case{2, 15, 100, "15Minutes"}, Case{5, 5, 300, "5Minutes"}}) {
    Frame->SetZoomLevel(c.Level);
    EXPECT_EQ(Frame->Scheduler()->GetTimeScale(), c.Scale) << c.Level;
    EXPECT_EQ(Frame->Scheduler()->GetTimeGridUnitWidth(), c.Width) << c.Level;
    EXPECT_TRUE(Act(c.Ruler)->isChecked()) << c.Level;
  }
  // At the ends nothing changes.
  QSignalSpy zoom(Frame, &TBaseSchedulerFrame::ZoomLevelChanged);
  // The loop left the level at 5, the top, so ZoomIn changes nothing and emits nothing.
  Act("ZoomIn")->trigger();
  EXPECT_EQ(Frame->GetZoomLevel(), 5);
  // Going from 5 to 0 is the one change the spy counts. ZoomOut at 0 then does nothing, which is
  // why the count is 1.
  Frame->SetZoomLevel(0);
  Act("ZoomOut")->trigger();
  EXPECT_EQ(Frame->GetZoomLevel(), 0);
  EXPECT_EQ(zoom.count(), 1);
  Act("ZoomIn")->trigger();
  EXPECT_EQ(Frame->GetZoomLevel(), 1);
  // The ruler actions of the menu set the level too.
  Act("10Minutes")->trigger();
  // 10 minutes sits between 15 minutes (level 2) and 5 minutes (level 5), so its ruler action
  // selects level 3.
  EXPECT_EQ(Frame->GetZoomLevel(), 3);
}

// Week and Month have no time grid to zoom, so all three zoom actions are disabled there and
// enabled in the other views.
TEST_F(BaseSchedulerFrameTest, ZoomActionsServeOnlyTheDayWorkWeekAndTimeLineViews) {
  for (int view : {svDay, svWorkWeek, svWeek, svMonth, svTimeLine}) {
    Frame->ChangeView(view);
    const bool enabled = view != svWeek && view != svMonth;
    for (const char* name : {"ZoomIn", "ZoomOut", "ZoomLevel"}) EXPECT_EQ(Act(name)->isEnabled(), enabled) << view << name;
  }
}

TEST_F(BaseSchedulerFrameTest, ViewsShowTheAnchorDate) {
  std::vector<std::pair<int, int>> changes;
  // OnViewChanged receives the old and new view for each switch. The first pair starts from 0
  // because the frame opened in the Day view.
  Frame->OnViewChanged = [&](int Old, int New) { changes.emplace_back(Old, New); };
  Act("WorkWeek")->trigger();
  // With weeks from Sunday, the work week of Wednesday 5 March is Monday 3 to Friday 7.
  EXPECT_EQ(Frame->Scheduler()->ShownDays(), (QList<int>{D(2025, 3, 3), D(2025, 3, 4), D(2025, 3, 5), D(2025, 3, 6), D(2025, 3, 7)}));
  Act("Week")->trigger();
  EXPECT_EQ(Frame->Scheduler()->GetView(), TSchedulerViewKind::Week);
  Act("Month")->trigger();
  EXPECT_TRUE(Frame->Scheduler()->IsMonthMode());
  // 1 March 2025 is a Saturday, so the month grid begins on the Sunday before it, 23 February.
  EXPECT_EQ(Frame->Scheduler()->FirstShownDay(), D(2025, 2, 23));  // weeks from Sunday
  Act("TimeLine")->trigger();
  // The Time Line shows a single day, the anchor.
  EXPECT_EQ(Frame->Scheduler()->FirstShownDay(), D(2025, 3, 5));
  EXPECT_EQ(Frame->GetActiveView(), svTimeLine);
  EXPECT_TRUE(Act("TimeLine")->isChecked());
  EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}, {3, 4}}));
  // The navigator shows what the calendar shows.
  EXPECT_EQ(Frame->DateNavigator()->SelectionFirst(), D(2025, 3, 5));
}

// WorkDays is handed straight to SetWorkDays, and the sign of Direction picks Forward or Backward.
// The expected fields are the anchor after the move and the first and last shown days.
struct PagingCase {
  const char* Name;
  int View;
  int Anchor;
  int WorkDays;
  int Direction;
  int ExpectedAnchor;
  int ExpectedFirst;
  int ExpectedLast;
};

class BaseSchedulerFramePaging : public BaseSchedulerFrameTest, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(BaseSchedulerFramePaging, MovesByTheShownDays) {
  const PagingCase& c = GetParam();
  // The value 1 makes weeks start on Monday, as the expected work weeks (Mon 10 to Fri 14) and
  // weeks (Mon 10 to Sun 16) show.
  Frame->Scheduler()->SetFirstDayOfWeek(1);
  Frame->Scheduler()->SetWorkDays(std::uint8_t(c.WorkDays));
  Frame->SetAnchorDate(c.Anchor);
  Frame->ChangeView(c.View);
  // Showing three days in the Day view makes a page three days long: 5 to 7 March forward becomes
  // 8 to 10, with the anchor on 8 March.
  if (c.View == svDay) Frame->Scheduler()->ShowDays({c.Anchor, c.Anchor + 1, c.Anchor + 2});
  Act(c.Direction > 0 ? "Forward" : "Backward")->trigger();
  EXPECT_EQ(Frame->GetAnchorDate(), c.ExpectedAnchor);
  EXPECT_EQ(Frame->Scheduler()->FirstShownDay(), c.ExpectedFirst);
  EXPECT_EQ(Frame->Scheduler()->LastShownDay(), c.ExpectedLast);
  EXPECT_EQ(Frame->GetActiveView(), c.View);
}

// In Month, paging moves the anchor by a calendar month: 15 January becomes 15 February, shown
// from Mon 27 January to Sun 2 March. Going back from 15 July gives 15 June, and since 1 June 2025
// is a Sunday, the grid needs six Monday-weeks, 26 May to 6 July. With WorkDays 0, the work week
// shows Sunday 9 to Saturday 15. The Time Line moves by one day.
INSTANTIATE_TEST_SUITE_P(
    Table, BaseSchedulerFramePaging,
    ::testing::Values(
        PagingCase{"DayThreeDaysForward", svDay, D(2025, 3, 5), 62, 1, D(2025, 3, 8), D(2025, 3, 8), D(2025, 3, 10)},
        PagingCase{"DayThreeDaysBackward", svDay, D(2025, 3, 5), 62, -1, D(2025, 3, 2), D(2025, 3, 2), D(2025, 3, 4)},
        PagingCase{"WorkWeekForward", svWorkWeek, D(2025, 3, 5), 62, 1, D(2025, 3, 12), D(2025, 3, 10), D(2025, 3, 14)},
        PagingCase{"WorkWeekNoWorkDays", svWorkWeek, D(2025, 3, 5), 0, 1, D(2025, 3, 12), D(2025, 3, 9), D(2025, 3, 15)},
        PagingCase{"WeekForward", svWeek, D(2025, 3, 5), 62, 1, D(2025, 3, 12), D(2025, 3, 10), D(2025, 3, 16)},
        PagingCase{"MonthForward", svMonth, D(2025, 1, 15), 62, 1, D(2025, 2, 15), D(2025, 1, 27), D(2025, 3, 2)},
        PagingCase{"MonthBackwardIntoSixWeeks", svMonth, D(2025, 7, 15), 62, -1, D(2025, 6, 15), D(2025, 5, 26),
                   D(2025, 7, 6)},
        PagingCase{"TimeLineForward", svTimeLine, D(2025, 3, 5), 62, 1, D(2025, 3, 6), D(2025, 3, 6), D(2025, 3, 6)}),
    [](const ::testing::TestParamInfo<PagingCase>& Info) { return std::string(Info.param.Name); });

// With nothing selected, the title counts the tasks on the shown days, in the singular for one.
// One selected task shows its caption, with its location as the description. Several selected
// tasks show "N selected tasks".
TEST_F(BaseSchedulerFrameTest, StatusTextsDescribeTheSelection) {
  Task(1, "Backup", D(2025, 3, 5), 9, 30);
  Frame->ChangeView(svDay);
  EXPECT_EQ(Title(), "1 task");
  Task(2, "Reboot", D(2025, 3, 5), 11);
  // Adding a task updates the title through queued handling, so Settle must run before the title
  // is read.
  Settle();
  EXPECT_EQ(Title(), "2 tasks");
  // 6 March has no task, so the count drops to zero.
  Frame->SetAnchorDate(D(2025, 3, 6));
  Frame->ChangeView(svDay);
  EXPECT_EQ(Title(), "0 tasks");

  // The Month view puts both 5 March tasks in sight, so Shown can find them to select.
  Frame->ChangeView(svMonth);
  Shown("Backup")->SetLocation("Lab");
  Frame->Scheduler()->SelectEvent(Shown("Backup"));
  Settle();
  EXPECT_EQ(Title(), "Backup");
  EXPECT_EQ(Frame->GetStatusPanel()->DescriptionLabel()->text(), "Lab");
  EXPECT_EQ(Records(), QStringList{"Start Time: 09:30"});
  // The second argument adds to the existing selection instead of replacing it.
  Frame->Scheduler()->SelectEvent(Shown("Reboot"), true);
  Settle();
  EXPECT_EQ(Title(), "2 selected tasks");
  // Outside Month the one task has no record of its start.
  Frame->ChangeView(svWeek);
  Frame->Scheduler()->SelectEvent(Shown("Backup"));
  Settle();
  EXPECT_EQ(Title(), "Backup");
  EXPECT_TRUE(Records().isEmpty());
}

// The Time Line opens at the start of work: a task of 7:30, whose bar
// reaches into the view, is one of its tasks; one that ended long before
// is not.
TEST_F(BaseSchedulerFrameTest, TheTimeLineCountsATaskWhoseBarReachesIntoTheView) {
  // Tasks are moments: they end where they start.
  TcxSchedulerEvent* wake = Task(1, "Wake up PC1+PC2", D(2025, 3, 5), 7, 30);
  // A finish equal to the start makes the task zero-length, and Post stores the change.
  wake->SetFinish(wake->GetStart());
  wake->Post();
  // Night runs from 2:00 to 2:30, well before the start of the Time Line's opening view, so its
  // rectangle is empty and it is not counted.
  Task(2, "Night", D(2025, 3, 5), 2);
  Frame->ChangeView(svTimeLine);
  Settle();
  ASSERT_FALSE(Frame->Scheduler()->EventRect(Shown("Wake up PC1+PC2")).isEmpty());
  ASSERT_TRUE(Frame->Scheduler()->EventRect(Shown("Night")).isEmpty());
  EXPECT_EQ(Title(), "1 task");
}

// The main window's status bar over this frame: a status text longer than
// its room ends in an ellipsis, and the view buttons, the zoom and the
// progress keep the room of their texts.
TEST_F(BaseSchedulerFrameTest, ALongStatusTextGivesWayToTheViewButtonsAndTheProgress) {
  // The status bar parts are built around this frame inside a 1000-pixel-wide window, with a
  // status text far wider than its room and a progress bar that shows its text.
  QMainWindow window;
  window.setObjectName("window");
  QAction taskManagement(QStringLiteral("Open Task Management"), &window);
  const TMainWindowStatusBar::TParts parts = TMainWindowStatusBar::Create(&window, &taskManagement, Frame);
  parts.Text->setText(QStringLiteral("Retrieving the MAC addresses of the machines of WORKGROUP, one after another, ") +
                      QStringLiteral("from the first to the last of them..."));
  parts.Progress->setTextVisible(true);
  parts.Progress->setValue(41);
  window.resize(1000, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The automation state of the whole window is serialized to JSON, and CrampedTexts lists each
  // text that does not get room to show.
  const QJsonObject state = QJsonDocument::fromJson(SerializeUiAutomationWindowState(&window)).object();
  std::string cramped;
  // The lines are joined so that a failure prints every cramped text at once, and an empty string
  // means there are none.
  for (const std::string& line : uidrive::CrampedTexts(state)) cramped += line + "\n";
  EXPECT_EQ(cramped, "");
}

// Selecting three tasks in a row only queues the handling. Nothing runs until events are
// processed, and then it runs once for the whole burst.
TEST_F(BaseSchedulerFrameTest, ABurstOfSelectionChangesIsHandledOnce) {
  Task(1, "a", D(2025, 3, 5), 9);
  Task(2, "b", D(2025, 3, 5), 10);
  Task(3, "c", D(2025, 3, 5), 11);
  Frame->ChangeView(svDay);
  Settle();
  // Zeroed after the settle, so the handling queued by the view change is not counted.
  Frame->SelectionChanges = 0;
  Frame->Scheduler()->SelectEvent(Shown("a"));
  Frame->Scheduler()->SelectEvent(Shown("b"), true);
  Frame->Scheduler()->SelectEvent(Shown("c"), true);
  EXPECT_EQ(Frame->SelectionChanges, 0);
  Settle();
  EXPECT_EQ(Frame->SelectionChanges, 1);
  EXPECT_EQ(Title(), "3 selected tasks");
}

TEST_F(BaseSchedulerFrameTest, ANavigatorChoiceThatExcludesASelectedTaskUnselectsIt) {
  Task(1, "Wednesday", D(2025, 3, 5), 9);
  Task(2, "Thursday", D(2025, 3, 6), 9);
  // Weeks start on Monday, so the week containing Thursday 6 March begins on 3 March.
  Frame->Scheduler()->SetFirstDayOfWeek(1);
  Frame->ChangeView(svWeek);
  Frame->Scheduler()->SelectEvent(Shown("Wednesday"));
  Frame->Scheduler()->SelectEvent(Shown("Thursday"), true);
  Settle();
  // Thursday alone: the week stays, Wednesday's task leaves the selection.
  TSchedulerDateNavigator* navigator = Frame->DateNavigator();
  // A single day inside the shown week keeps the Week view but drops the selected tasks of other
  // days.
  QTest::mouseClick(navigator, Qt::LeftButton, {}, navigator->DayRect(D(2025, 3, 6)).center());
  Settle();
  EXPECT_EQ(Frame->GetActiveView(), svWeek);
  EXPECT_EQ(Frame->Scheduler()->FirstShownDay(), D(2025, 3, 3));
  ASSERT_EQ(Frame->Scheduler()->SelectedEventCount(), 1);
  EXPECT_EQ(Frame->Scheduler()->SelectedEvents().first()->GetCaption(), "Thursday");
  EXPECT_EQ(Title(), "Thursday");
  // A range in the Week view shows those days in the Day view.
  QTest::mouseClick(navigator, Qt::LeftButton, {}, navigator->DayRect(D(2025, 3, 10)).center());
  QTest::mouseClick(navigator, Qt::LeftButton, Qt::ShiftModifier, navigator->DayRect(D(2025, 3, 12)).center());
  EXPECT_EQ(Frame->GetActiveView(), svDay);
  EXPECT_EQ(Frame->Scheduler()->ShownDays(), (QList<int>{D(2025, 3, 10), D(2025, 3, 11), D(2025, 3, 12)}));
  EXPECT_EQ(Frame->GetAnchorDate(), D(2025, 3, 10));
}

// The Delete action's confirmation is answered No every time, so the task survives. What the test
// checks is whether the key reached the action at all.
TEST_F(BaseSchedulerFrameTest, DelDeletesOnlyWhileTheCalendarHasTheFocus) {
  Task(1, "a", D(2025, 3, 5), 9);
  Frame->ChangeView(svDay);
  Frame->Scheduler()->SelectEvent(Shown("a"));
  QSignalSpy deletes(Act("Delete"), &QAction::triggered);
  int boxes = 0;
  // answerNo counts each modal box and clicks its button named btNo.
  auto answerNo = [&boxes](QWidget* Box) {
    ++boxes;
    Box->findChild<QPushButton*>("btNo")->click();
  };
  {
    // The handler is scoped, so it watches only for boxes raised inside this block.
    test::OnModal watch(answerNo);
    Outside->setFocus();
    QTest::keyClick(Outside, Qt::Key_Delete);
    // The short wait gives a box that Del might have raised time to appear. None is expected while
    // focus is outside.
    QTest::qWait(30);
  }
  EXPECT_EQ(deletes.count(), 0);
  EXPECT_EQ(boxes, 0);
  EXPECT_NE(Shown("a"), nullptr);
  {
    test::OnModal watch(answerNo);
    Frame->Scheduler()->setFocus();
    // With the calendar focused, Del triggers the action once and raises one confirmation.
    QTest::keyClick(Frame->Scheduler(), Qt::Key_Delete);
  }
  EXPECT_EQ(deletes.count(), 1);
  EXPECT_EQ(boxes, 1);
  EXPECT_NE(Shown("a"), nullptr);
  // Leaving the calendar takes the shortcut away again.
  Outside->setFocus();
  // Leaving the calendar clears the Delete action's shortcut, so Del elsewhere does not reach it.
  EXPECT_TRUE(Act("Delete")->shortcut().isEmpty());
}

TEST_F(BaseSchedulerFrameTest, MenusOfferWhatFitsTheViewAndTheTask) {
  Task(1, "simple", D(2025, 3, 5), 9);
  // Series is a pattern with 5 occurrences from Monday 3 March at 14:00. Changed is a custom
  // occurrence of it, at index 1, placed on 4 March at 16:00.
  TcxSchedulerEvent* pattern = Task(2, "series", D(2025, 3, 3), 14);
  pattern->SetEventType(EventTypePattern);
  TSchedulerRecurrenceInfo info;
  info.Count = 5;
  pattern->SetRecurrenceInfo(info);
  TcxSchedulerEvent* changed = Task(3, "changed", D(2025, 3, 4), 16);
  changed->SetEventType(EventTypeCustom);
  changed->SetPattern(pattern);
  changed->SetRecurrenceIndex(1);
  Frame->Scheduler()->SetFirstDayOfWeek(1);
  Frame->ChangeView(svWeek);
  TSchedulerControl* scheduler = Frame->Scheduler();
  // The context-menu event goes straight to the viewport, with the point in viewport coordinates
  // and its global position.
  auto rightClick = [&](const QPoint& Point) {
    QContextMenuEvent menu(QContextMenuEvent::Mouse, Point, scheduler->viewport()->mapToGlobal(Point));
    QCoreApplication::sendEvent(scheduler->viewport(), &menu);
  };
  // entry finds a menu action by object name, or returns nullptr when the menu has none.
  auto entry = [](QMenu* Menu, const char* Name) {
    for (QAction* action : Menu->actions())
      if (action->objectName() == QLatin1String(Name)) return action;
    return static_cast<QAction*>(nullptr);
  };
  // A free part of Friday's cell.
  const QRect viewport = scheduler->viewport()->rect();
  // The test expects this point to fall in a free part of Friday's cell. The popup date of 7 March
  // checks that.
  const QPoint friday(viewport.width() * 9 / 14, viewport.bottom() - 4);
  rightClick(friday);
  ASSERT_TRUE(Frame->ContentMenu()->isVisible());
  EXPECT_TRUE(Act("GotoThisDay")->isVisible());
  EXPECT_TRUE(Act("GotoThisDay")->isEnabled());
  EXPECT_EQ(Frame->GetPopupDate(), D(2025, 3, 7));
  Frame->ContentMenu()->close();
  // GotoThisDay uses the popup date recorded by the right-click, so it opens the Day view on 7
  // March.
  Act("GotoThisDay")->trigger();
  EXPECT_EQ(Frame->GetActiveView(), svDay);
  EXPECT_EQ(scheduler->ShownDays(), QList<int>{D(2025, 3, 7)});
  // In the Day view, a right-click on the content hides GotoThisDay.
  rightClick(QPoint(viewport.width() / 2, viewport.bottom() - 4));
  ASSERT_TRUE(Frame->ContentMenu()->isVisible());
  EXPECT_FALSE(Act("GotoThisDay")->isVisible());
  Frame->ContentMenu()->close();

  // The week of 5 March is shown again, so all three tasks are in sight for their menus.
  Frame->SetAnchorDate(D(2025, 3, 5));
  Frame->ChangeView(svWeek);
  struct Case {
    const char* Caption;
    bool EditSeries;
    bool Restore;
  };
  // A plain task shows neither item. The pattern shows Edit Series. The changed occurrence shows
  // Edit Series and Restore Default State.
  for (const Case c : {Case{"simple", false, false}, Case{"series", true, false}, Case{"changed", true, true}}) {
    rightClick(scheduler->EventRect(Shown(c.Caption)).center());
    ASSERT_TRUE(Frame->EventMenu()->isVisible()) << c.Caption;
    EXPECT_EQ(entry(Frame->EventMenu(), "EditSeriesItem")->isVisible(), c.EditSeries) << c.Caption;
    EXPECT_EQ(entry(Frame->EventMenu(), "RestoreDefaultState")->isVisible(), c.Restore) << c.Caption;
    Frame->EventMenu()->close();
  }
  // The time ruler of the Day view has its own menu.
  Frame->ChangeView(svDay);
  // Ten pixels from the left edge lies in the Day view's time ruler, which opens its own menu
  // instead of the content menu.
  rightClick(QPoint(10, viewport.height() / 2));
  EXPECT_TRUE(Frame->TimeRulerMenu()->isVisible());
  Frame->TimeRulerMenu()->close();
}

TEST_F(BaseSchedulerFrameTest, LayoutTextKeepsZoomAndViewAndRefusesDamage) {
  QTemporaryDir folder;
  const QString file = folder.filePath("Scheduler.ini");
  // Zoom 4 and the Month view are saved, then changed. Loading must bring both back and check the
  // Month action.
  Frame->SetZoomLevel(4);
  Frame->ChangeView(svMonth);
  Frame->SaveToIniFile(file);
  Frame->SetZoomLevel(2);
  Frame->ChangeView(svDay);
  Frame->LoadFromIniFile(file);
  EXPECT_EQ(Frame->GetActiveView(), svMonth);
  EXPECT_EQ(Frame->GetZoomLevel(), 4);
  EXPECT_TRUE(Frame->Scheduler()->IsMonthMode());
  EXPECT_TRUE(Act("Month")->isChecked());

  // Without "[Additional]": zoom level 1 and the Day view.
  TLayoutIni withoutAdditional;
  // Only the "Scheduler" section is copied into a fresh layout, so the file loses its
  // "[Additional]" section.
  withoutAdditional.Add("Scheduler") = *TLayoutIni::ReadFile(file).Find("Scheduler");
  withoutAdditional.WriteFile(file);
  Frame->LoadFromIniFile(file);
  EXPECT_EQ(Frame->GetZoomLevel(), 1);
  EXPECT_TRUE(Act("30Minutes")->isChecked());
  EXPECT_EQ(Frame->GetActiveView(), svDay);
  EXPECT_EQ(Frame->Scheduler()->GetView(), TSchedulerViewKind::Day);

  // The stream form is the same text.
  Frame->ChangeView(svTimeLine);
  // The stream holds the same text as the file. ActiveView=4 is what the Time Line view writes.
  QBuffer stream;
  stream.open(QIODevice::ReadWrite);
  Frame->SaveToStream(&stream);
  EXPECT_TRUE(stream.data().contains("[Additional]"));
  EXPECT_TRUE(stream.data().contains("ActiveView=4"));
  Frame->ChangeView(svWeek);
  // The buffer is rewound, because saving left its position at the end.
  stream.seek(0);
  Frame->LoadFromStream(&stream);
  EXPECT_EQ(Frame->GetActiveView(), svTimeLine);

  // The damaged inputs are a zoom level out of range, a view that is not a number, an unknown View
  // value in the Scheduler section, and a key outside any section. Each one throws ELayoutError
  // and leaves the view and zoom as they were, Time Line and 1.
  for (const char* damaged : {"[Additional]\nZoomLevel=9\n", "[Additional]\nActiveView=x\n",
                              "[Scheduler]\nView=Upside\n[Additional]\nZoomLevel=3\n", "ZoomLevel=3\n"}) {
    QBuffer bad;
    bad.setData(damaged);
    bad.open(QIODevice::ReadOnly);
    EXPECT_THROW(Frame->LoadFromStream(&bad), ELayoutError) << damaged;
    EXPECT_EQ(Frame->GetActiveView(), svTimeLine) << damaged;
    EXPECT_EQ(Frame->GetZoomLevel(), 1) << damaged;
  }
}

TEST_F(BaseSchedulerFrameTest, TheNextTaskButtonMovesTheAnchorAndSelectsTheTask) {
  // The task lies ten days past today, out of sight, so the Next Task button shows. Clicking it
  // moves the anchor and the Day view to that day and selects the task.
  Task(1, "later", D(2025, 3, 15), 9);
  Frame->ChangeView(svDay);
  ASSERT_TRUE(Frame->Scheduler()->NextTaskButton()->isVisible());
  QTest::mouseClick(Frame->Scheduler()->NextTaskButton(), Qt::LeftButton);
  Settle();
  EXPECT_EQ(Frame->GetAnchorDate(), D(2025, 3, 15));
  EXPECT_EQ(Frame->Scheduler()->ShownDays(), QList<int>{D(2025, 3, 15)});
  ASSERT_NE(Frame->SelectedTask(), nullptr);
  EXPECT_EQ(Title(), "later");
}

// The frame stays in the Work Week view, but the scheduler shows the target's work week for a work
// day and its whole week for a Saturday. The anchor moves by the target's distance from Monday 3
// March: for the 19th that is 16 days, so 5 March becomes 21 March.
TEST_F(BaseSchedulerFrameTest, InTheWorkWeekTheTaskButtonsShowTheTargetsWorkWeekOrItsWholeWeek) {
  struct Case {
    const char* Name;
    int TaskDay;
    TSchedulerViewKind Kind;
    int First;
    int Last;
  };
  // From the work week of Wednesday 5 March 2025 (weeks from Sunday).
  for (const Case c : {Case{"work day", D(2025, 3, 19), TSchedulerViewKind::Day, D(2025, 3, 17), D(2025, 3, 21)},
                       Case{"Saturday", D(2025, 3, 22), TSchedulerViewKind::Week, D(2025, 3, 16), D(2025, 3, 22)}}) {
    SCOPED_TRACE(c.Name);
    // The storage is cleared for each case, so the only task is "target" and ID 1 can be reused.
    Manager->GetStorageController()->GetStorage()->Clear();
    Task(1, "target", c.TaskDay, 10);
    Frame->SetAnchorDate(D(2025, 3, 5));
    Frame->ChangeView(svWorkWeek);
    ASSERT_TRUE(Frame->Scheduler()->NextTaskButton()->isVisible());
    QTest::mouseClick(Frame->Scheduler()->NextTaskButton(), Qt::LeftButton);
    EXPECT_EQ(Frame->GetActiveView(), svWorkWeek);
    EXPECT_EQ(Frame->Scheduler()->GetView(), c.Kind);
    EXPECT_EQ(Frame->Scheduler()->FirstShownDay(), c.First);
    EXPECT_EQ(Frame->Scheduler()->LastShownDay(), c.Last);
    EXPECT_EQ(Frame->GetAnchorDate(), D(2025, 3, 5) + (c.TaskDay - D(2025, 3, 3)));
    ASSERT_NE(Frame->SelectedTask(), nullptr);
    EXPECT_EQ(Frame->SelectedTask()->GetCaption(), "target");
  }
}

// The OK run goes first. It is offered the anchor and the Day view, and it chooses 20 August with
// the view at index 3, Month, whose grid starts on Sunday 27 July. The Cancel run then finds those
// choices offered back and changes nothing.
TEST_F(BaseSchedulerFrameTest, GoToDateOffersTheAnchorAndMovesToTheChosenDayAndView) {
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    QString caption;
    QDate offered;
    QString offeredView;
    test::OnModal act([&](QWidget* Modal) {
      auto* form = qobject_cast<TSchedulerGoToForm*>(Modal);
      ASSERT_NE(form, nullptr);
      caption = form->windowTitle();
      offered = form->deDate->date();
      offeredView = form->cbView->currentText();
      form->deDate->setDate(QDate(2025, 8, 20));
      // Index 3 of the view box is the Month view, as the OK expectations show.
      form->cbView->setCurrentIndex(3);
      QTest::mouseClick(ok ? form->BottomPanel->btOk : form->BottomPanel->btCancel, Qt::LeftButton);
    });
    Act("GotoDate")->trigger();
    EXPECT_EQ(caption, "Go To Date");
    if (ok) {
      EXPECT_EQ(offered, QDate(2025, 3, 5));
      EXPECT_EQ(offeredView, "Day View");
      EXPECT_EQ(Frame->GetAnchorDate(), D(2025, 8, 20));
      EXPECT_EQ(Frame->GetActiveView(), svMonth);
      EXPECT_EQ(Frame->Scheduler()->FirstShownDay(), D(2025, 7, 27));
    } else {
      EXPECT_EQ(offered, QDate(2025, 8, 20));
      EXPECT_EQ(offeredView, "Month View");
      EXPECT_EQ(Frame->GetAnchorDate(), D(2025, 8, 20));
      EXPECT_EQ(Frame->GetActiveView(), svMonth);
    }
  }
}

// The content colour is read as blue-green-red, so 0x00FF0000, with its highest byte set, gives
// pure blue. clDefault restores the colour the scheduler had before.
TEST_F(BaseSchedulerFrameTest, ContentColoursAsTheSettingsKeepThemAreReadAsBlueGreenRed) {
  const QColor skin = Frame->Scheduler()->GetContentColor();
  Frame->SetContentColor(TColor(10998783));
  EXPECT_EQ(Frame->Scheduler()->GetContentColor(), QColor(0xFF, 0xD3, 0xA7));
  Frame->SetContentColor(TColor(0x00FF0000));
  EXPECT_EQ(Frame->Scheduler()->GetContentColor(), QColor(0, 0, 0xFF));
  Frame->SetContentColor(clDefault);
  EXPECT_EQ(Frame->Scheduler()->GetContentColor(), skin);
}

// The caption, with its location in parentheses, goes in bold. The text follows after a break, and
// each newline in it becomes a break too. All three parts are HTML-escaped, and a blank location
// or text is left out entirely.
TEST(SchedulerEventHint, TaskTextIsEscapedAndTheTitleStandsAloneWithoutText) {
  struct Case {
    const char* Caption;
    const char* Location;
    const char* Text;
    const char* Html;
  };
  for (const Case c :
       {Case{"Backup", "Lab", "Nightly", "<b>Backup (Lab)</b><br>Nightly"},
        Case{"Backup", "  ", " ", "<b>Backup</b>"},
        Case{"<i>x</i>", "a&b", "<script>\nline", "<b>&lt;i&gt;x&lt;/i&gt; (a&amp;b)</b><br>&lt;script&gt;<br>line"}}) {
    EXPECT_EQ(SchedulerEventHintHtml(c.Caption, c.Location, c.Text), QString::fromUtf8(c.Html)) << c.Caption;
  }
}

// ---- The calendar by mouse and keyboard -------------------------------------

// A double-click on a task, Return and Enter on the selected one open its
// editor as "Open" does; while "Open" is disabled nothing opens.
TEST_F(BaseSchedulerFrameTest, ADoubleClickOrReturnOnATaskOpensItsEditorWhileOpenIsEnabled) {
  Task(1, "Backup", D(2025, 3, 5), 9);
  Task(2, "Reboot", D(2025, 3, 5), 11);
  Frame->ChangeView(svDay);
  TSchedulerControl* scheduler = Frame->Scheduler();
  QStringList opened;
  // OnEditTask records the caption, with " series" added when the series editor is asked for.
  Frame->OnEditTask = [&](TcxSchedulerEvent* Event, bool EditSeries) {
    opened << Event->GetCaption() + (EditSeries ? " series" : "");
  };
  // Both positions are taken once, since none of the gestures moves a task.
  const QPoint reboot = scheduler->EventRect(Shown("Reboot")).center();
  const QPoint backup = scheduler->EventRect(Shown("Backup")).center();
  struct Case {
    const char* Gesture;
    std::function<void()> Run;
  };
  const Case cases[] = {
      {"double-click", [&] { QTest::mouseDClick(scheduler->viewport(), Qt::LeftButton, {}, reboot); }},
      {"Return", [&] {
         QTest::mouseClick(scheduler->viewport(), Qt::LeftButton, {}, reboot);
         QTest::keyClick(scheduler, Qt::Key_Return);
       }},
      {"Enter", [&] {
         QTest::mouseClick(scheduler->viewport(), Qt::LeftButton, {}, reboot);
         QTest::keyClick(scheduler, Qt::Key_Enter, Qt::KeypadModifier);
       }},
  };
  // Every gesture runs once with Open enabled and once with it disabled.
  for (const bool enabled : {true, false})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Gesture) + (enabled ? ", Open enabled" : ", Open disabled"));
      // Backup is clicked first, so each gesture has to select Reboot itself.
      QTest::mouseClick(scheduler->viewport(), Qt::LeftButton, {}, backup);
      Settle();
      Act("Open")->setEnabled(enabled);
      opened.clear();
      c.Run();
      Settle();
      EXPECT_EQ(opened, enabled ? QStringList{"Reboot"} : QStringList{});
      // Even with Open disabled, the gesture still selects Reboot. Only the editor stays shut.
      EXPECT_EQ(Title(), "Reboot");
    }
}

// Tab and Shift+Tab select the tasks in sight one after the other in order
// of start, the status following as after a click; past the last (before
// the first) the focus leaves the calendar.
TEST_F(BaseSchedulerFrameTest, TabAndShiftTabWalkTheTasksInSightInTimeOrderThenLeave) {
  // The tasks are made out of time order, so the walk has to sort them by start. Late, at 23:30,
  // lies outside the view, and tomorrow is not shown, so neither is visited.
  Task(1, "eleven", D(2025, 3, 5), 11);
  Task(2, "nine", D(2025, 3, 5), 9);
  Task(3, "half past ten", D(2025, 3, 5), 10, 30);
  Task(4, "late", D(2025, 3, 5), 23, 30);
  Task(5, "tomorrow", D(2025, 3, 6), 9);
  Frame->ChangeView(svDay);
  TSchedulerControl* scheduler = Frame->Scheduler();
  ASSERT_TRUE(scheduler->EventRect(Shown("late")).isEmpty()) << "the late task is to be out of sight";
  scheduler->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(scheduler->hasFocus());
  // press sends Tab to whichever widget holds the focus, because once the focus has left, the
  // calendar no longer receives keys. It reports "(left)" in that case.
  auto press = [&](Qt::KeyboardModifiers Modifiers) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Modifiers);
    Settle();
    Settle();
    return scheduler->hasFocus() ? Title() : QStringLiteral("(left)");
  };
  QStringList walked;
  for (int i = 0; i < 4; ++i) walked << press({});
  EXPECT_EQ(walked, (QStringList{"nine", "half past ten", "eleven", "(left)"}));
  // The walk back begins after "eleven", so its first step lands on "half past ten".
  scheduler->setFocus(Qt::BacktabFocusReason);
  walked.clear();
  for (int i = 0; i < 3; ++i) walked << press(Qt::ShiftModifier);
  EXPECT_EQ(walked, (QStringList{"half past ten", "nine", "(left)"}));
}

// The Menu key and Shift+F10 open the task menu at the selected task, and
// the time cells' menu when no task is selected.
TEST_F(BaseSchedulerFrameTest, TheMenuKeyAndShiftF10OpenTheMenuOfTheSelectedTaskAtIt) {
  Task(1, "Backup", D(2025, 3, 5), 9);
  Task(2, "Reboot", D(2025, 3, 5), 14);
  Frame->ChangeView(svDay);
  TSchedulerControl* scheduler = Frame->Scheduler();
  struct Case {
    const char* Name;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
  };
  for (const Case c : {Case{"Menu", Qt::Key_Menu, {}}, Case{"Shift+F10", Qt::Key_F10, Qt::ShiftModifier}}) {
    SCOPED_TRACE(c.Name);
    const QRect reboot = scheduler->EventRect(Shown("Reboot"));
    // Reboot is selected by a click before the key, so the task menu has a task to open at.
    QTest::mouseClick(scheduler->viewport(), Qt::LeftButton, {}, reboot.center());
    Settle();
    QTest::keyClick(scheduler, c.Key, c.Modifiers);
    ASSERT_TRUE(Frame->EventMenu()->isVisible());
    EXPECT_FALSE(Frame->ContentMenu()->isVisible());
    // The menu's position has to lie within Reboot's rectangle in global coordinates, with one
    // extra pixel allowed at the bottom.
    const QRect at(scheduler->viewport()->mapToGlobal(reboot.topLeft()), reboot.size());
    EXPECT_TRUE(at.adjusted(0, 0, 0, 1).contains(Frame->EventMenu()->pos()))
        << Frame->EventMenu()->pos().x() << "," << Frame->EventMenu()->pos().y();
    EXPECT_EQ(Title(), "Reboot");
    Frame->EventMenu()->close();
    // A free time cell: no task selected.
    QTest::mouseClick(scheduler->viewport(), Qt::LeftButton, {}, reboot.center() + QPoint(0, 3 * reboot.height()));
    Settle();
    ASSERT_EQ(scheduler->SelectedEventCount(), 0);
    QTest::keyClick(scheduler, c.Key, c.Modifiers);
    EXPECT_TRUE(Frame->ContentMenu()->isVisible());
    EXPECT_FALSE(Frame->EventMenu()->isVisible());
    Frame->ContentMenu()->close();
  }
}

// The Previous Task and Next Task buttons and the selection follow the tasks
// as they are made, moved and deleted, also when the calendar was painted
// before it heard of the change.
TEST_F(BaseSchedulerFrameTest, TheTaskButtonsFollowTasksMadeMovedAndDeleted) {
  TSchedulerControl* scheduler = Frame->Scheduler();
  // painted repaints the viewport at once and then processes events twice, so the calendar is
  // painted before or while it handles a change.
  auto painted = [&] {
    scheduler->viewport()->repaint();
    Settle();
    Settle();
  };
  struct Expected {
    const char* Step;
    const char* Title;
    bool Previous, Next;
  };
  auto expect = [&](const Expected& E) {
    SCOPED_TRACE(E.Step);
    EXPECT_EQ(Title(), E.Title);
    EXPECT_EQ(scheduler->PreviousTaskButton()->isVisible(), E.Previous);
    EXPECT_EQ(scheduler->NextTaskButton()->isVisible(), E.Next);
  };
  // At start: a task of next week comes with the schedule.
  painted();
  expect({"at start", "0 tasks", false, false});
  Task(1, "next week", D(2025, 3, 12), 9);
  painted();
  // Only a task out of sight exists, so the count stays zero and Next Task offers the way to it.
  expect({"a task of next week loaded", "0 tasks", false, true});
  // The only task of the shown day, made, selected, then deleted.
  Task(2, "today", D(2025, 3, 5), 9);
  painted();
  // With a task on the shown day, both buttons are hidden, even though the next-week task remains.
  expect({"a task of the day made", "1 task", false, false});
  QTest::mouseClick(scheduler->viewport(), Qt::LeftButton, {}, scheduler->EventRect(Shown("today")).center());
  Settle();
  expect({"the task of the day selected", "today", false, false});
  Frame->SelectionChanges = 0;
  // Deleting the selected task empties the selection, and the handling runs at least once.
  Shown("today")->Delete();
  painted();
  expect({"the task of the day deleted", "0 tasks", false, true});
  EXPECT_EQ(scheduler->SelectedEventCount(), 0);
  EXPECT_GE(Frame->SelectionChanges, 1);
  // Moved out of the day and back: it comes back unselected.
  TcxSchedulerEvent* moving = Task(3, "moving", D(2025, 3, 5), 10);
  painted();
  QTest::mouseClick(scheduler->viewport(), Qt::LeftButton, {}, scheduler->EventRect(Shown("moving")).center());
  Settle();
  expect({"another made and selected", "moving", false, false});
  // The start moves two whole days back, to 3 March, so Previous Task now has a target and Next
  // Task still has next week's.
  moving->MoveTo(moving->GetStart() - 2);
  painted();
  expect({"moved two days back", "0 tasks", true, true});
  // Returning to the day shows the task again, but not selected.
  moving->MoveTo(moving->GetStart() + 2);
  painted();
  expect({"moved back to the day", "1 task", false, false});
  EXPECT_EQ(scheduler->SelectedEventCount(), 0);
}
