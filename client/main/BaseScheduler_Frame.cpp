/*
 * Hosts a calendar control beside a date navigator, with a side panel and a status panel, and
 * keeps an anchor date and a view mode (day, work week, week, month or time line) from which it
 * redraws both controls. Each move of the views runs inside a TNavigatingScope, so the navigator's
 * selection signal, raised by SyncNavigator, does not feed back into NavigatorSelectionChanged.
 * Actions are found by a name built from their captions. Task commands go to the schedule manager.
 * Selection changes are merged into one queued refresh of the status panel and the actions. A
 * layout stores the calendar's own state plus zoom and view in an "Additional" section, and
 * loading checks those two values before it changes anything.
 */
#include "BaseScheduler_Frame.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QSplitter>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

#include "ClientSchedulePayloads_Unit.h"
#include "EditTask_Unit.h"
#include "GraphicUtils_Unit.h"
#include "MessageBox_Form.h"
#include "Preferences_Form.h"
#include "SchedulerFrameCommands_Unit.h"
#include "SchedulerGoTo_Form.h"
#include "TClientDatabaseManager_Unit.h"
#include "TClientScheduleManager_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "widgets/LayoutIni.h"
#include "widgets/SchedulerDateNavigator.h"
#include "widgets/SchedulerViewLayout.h"

// SetZoomLevel indexes this table 0..5 and reads each entry's TimeScale, UnitWidth and
// RulerCaption. The caption, stripped by SchedulerActionName, names the entry's action: "15
// Minutes" becomes "15Minutes".
const TSchedulerZoomLevel SchedulerZoomLevels[6] = {{60, 25, "60 Minutes"}, {30, 50, "30 Minutes"},
                                                     {15, 100, "15 Minutes"}, {10, 150, "10 Minutes"},
                                                     {6, 250, "6 Minutes"},   {5, 300, "5 Minutes"}};

namespace {

// The layout section that holds ZoomLevel and ActiveView, next to the calendar's own sections.
const QString AdditionalSection = QStringLiteral("Additional");
// Actions with this "category" property are enabled only while the data database is open; see
// UpdateActions.
const QString EventCategory = QStringLiteral("EventPopupMenu");

// The calendar view that shows a view mode.
TSchedulerViewKind KindOf(int View) {
  // svWorkWeek falls to Day because ShowWorkWeek displays the work week as a list of days.
  // ApplyLayout compares the restored calendar against this kind.
  switch (View) {
    case svWeek: return TSchedulerViewKind::Week;
    case svMonth: return TSchedulerViewKind::Weeks;
    case svTimeLine: return TSchedulerViewKind::TimeGrid;
    default: return TSchedulerViewKind::Day;
  }
}

// Set while the frame itself moves the views.
class TNavigatingScope {
 public:
  // Saves the flag's old value and restores it on exit. Nested scopes therefore keep the flag set
  // until the outermost one ends.
  explicit TNavigatingScope(bool& Flag) : FFlag(Flag), FOld(Flag) { FFlag = true; }
  ~TNavigatingScope() { FFlag = FOld; }

 private:
  bool& FFlag;
  bool FOld;
};

}  // namespace

// Keeps only letters and digits: "60 Minutes" gives "60Minutes". The result is both the action's
// object name and its key in FActions.
QString SchedulerActionName(const QString& Caption) {
  QString name;
  for (const QChar c : Caption)
    if (c.isLetterOrNumber()) name.append(c);
  return name;
}

// The title is the caption plus " (location)" when the location is not blank, escaped as a whole
// and made bold. Non-blank text follows with its newlines turned into <br>. For example, "Scan",
// "Lab", "a\nb" gives <b>Scan (Lab)</b><br>a<br>b.
QString SchedulerEventHintHtml(const QString& Caption, const QString& Location, const QString& Text) {
  QString title = Caption;
  if (!Location.trimmed().isEmpty()) title += QStringLiteral(" (%1)").arg(Location);
  const QString bold = QStringLiteral("<b>%1</b>").arg(title.toHtmlEscaped());
  if (Text.trimmed().isEmpty()) return bold;
  return bold + QStringLiteral("<br>") + Text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

// A null Manager falls back to ClientScheduleManager(), which may itself be null, so the task
// commands check FManager. Controls must exist before the actions, and the actions before
// SetZoomLevel and SetViewState, which use Action() results without a null check.
TBaseSchedulerFrame::TBaseSchedulerFrame(QWidget* Owner, TClientScheduleManager* Manager)
    : QFrame(Owner), FManager(Manager ? Manager : ClientScheduleManager()) {
  setObjectName(QStringLiteral("BaseSchedulerFrame"));
  CreateControls();
  TSchedulerFrameCommands::CreateActions(this);
  TSchedulerFrameCommands::CreateMenus(this);

  FScheduler->OnContextMenu = [this](const QPoint& Position, const TSchedulerHitInfo& Hit) {
    SchedulerContextMenu(Position, Hit);
  };
  FScheduler->OnNavigationButtonClick = [this](int Interval, bool& Handled) { NavigationButtonClicked(Interval, Handled); };
  // A double-click on a task, or Return on the selected one: what "Open"
  // does, and nothing while "Open" is disabled.
  FScheduler->OnEditEvent = [this](TcxSchedulerEvent* Event) {
    if (Action(QStringLiteral("Open"))->isEnabled()) OpenTaskEditor(Event, false);
  };
  FScheduler->OnEventsDragged = [this](const QList<TSchedulerDraggedEvent>& Events, bool Copy) {
    EventsDragged(Events, Copy);
  };
  // A task without a message yields a single space, which SchedulerEventHintHtml treats as blank,
  // so the hint shows only the bold title.
  FScheduler->OnGetEventHintText = [](TcxSchedulerEvent* Event) {
    const QString message = Event->GetMessage();
    return message.isEmpty() ? QStringLiteral(" ") : message;
  };
  FScheduler->OnShowEventHint = [this](TcxSchedulerEvent* Event, const QString& Text, const QPoint& Global) {
    return ShowEventHint(Event, Text, Global);
  };
  // Selection changes go through the queued PostSelectionChanged, while cell selection changes
  // refresh the status at once.
  connect(FScheduler, &TSchedulerControl::SelectionChanged, this, [this] { PostSelectionChanged(); });
  connect(FScheduler, &TSchedulerControl::CellSelectionChanged, this, [this] { RefreshStatus(); });
  connect(FNavigator, &TSchedulerDateNavigator::SelectionChanged, this,
          [this](int First, int Last) { NavigatorSelectionChanged(First, Last); });
  // The filter moves the Delete shortcut onto the calendar while it has focus.
  FScheduler->installEventFilter(this);
  OnEditTask = [](TcxSchedulerEvent* Event, bool EditSeries) { EditTask(Event, EditSeries); };
  // The dialog works in OLE dates, so the day number goes through midnight of that day and back. A
  // false return (cancel) leaves Date and View untouched.
  OnGoToDate = [this](TSchedulerControl* Scheduler, int& Date, int& View) {
    double date = SchedulerTimeToOle(MakeSchedulerTime(Date, 0));
    if (!TSchedulerGoToForm::Execute(Scheduler, date, View, this)) return false;
    Date = SchedulerDay(OleToSchedulerTime(date));
    return true;
  };

  // FActiveView is set before SetViewState(svDay), so OnViewChanged is not called for this first
  // state. Zoom level 1 is the 30-minute entry.
  FAnchorDate = Today();
  FActiveView = svDay;
  SetZoomLevel(1);
  {
    TNavigatingScope scope(FNavigating);
    FScheduler->ShowDays({FAnchorDate});
  }
  SetViewState(svDay);
  // Without a storage controller FStorage stays null, and the time-grid task count falls back to
  // the control's event count.
  if (FManager && FManager->GetStorageController()) {
    FStorage = FManager->GetStorageController()->GetStorage();
    FScheduler->SetStorage(FStorage);
    FNavigator->SetStorage(FStorage);
    FStorage->AddListener(this);
  }
  SyncNavigator();
}

// The calendar beside the date navigator, the panel of controls at the
// right, and the details pane below.
void TBaseSchedulerFrame::CreateControls() {
  // The three widgets are created without parents; the layouts and the splitter below take them
  // in.
  FScheduler = new TSchedulerControl;
  FScheduler->setObjectName(QStringLiteral("Scheduler"));
  FNavigator = new TSchedulerDateNavigator;
  FNavigator->setObjectName(QStringLiteral("DateNavigator"));
  FSchedulerControls = new QWidget;
  FSchedulerControls->setObjectName(QStringLiteral("pnlSchedulerControls"));

  auto* area = new QWidget;
  auto* areaLayout = new QHBoxLayout(area);
  areaLayout->setContentsMargins(0, 0, 0, 0);
  areaLayout->addWidget(FScheduler, 1);
  auto* side = new QVBoxLayout;
  side->addWidget(FNavigator);
  side->addStretch(1);
  areaLayout->addLayout(side);

  FSplitter = new QSplitter(Qt::Horizontal);
  FSplitter->setObjectName(QStringLiteral("splSchedulerControls"));
  FSplitter->setHandleWidth(8);
  FSplitter->addWidget(area);
  FSplitter->addWidget(FSchedulerControls);
  FSplitter->setStretchFactor(0, 1);
  FSplitter->setStretchFactor(1, 0);
  // The 800 and 185 widths are only a start. The stretch factors give all extra width to the
  // calendar area, not to the control panel.
  FSplitter->setSizes({800, 185});

  FStatusPanel = new TStatusPanel(this, &EventStatusImages);
  FStatusPanel->setObjectName(QStringLiteral("StatusPanel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(FSplitter, 1);
  layout->addWidget(FStatusPanel);

  // The calendar's own pictures.
  for (const char* name : {"SCHEDULER_Event_ClockWhite_17", "SCHEDULER_Event_ClockBlack_17",
                           "SCHEDULER_Event_Recurrence_17", "SCHEDULER_Event_BreakRecurrence_17",
                           "SCHEDULER_Event_Reminder_17"})
    if (AddResourceToImageList(&FEventImages, QString::fromLatin1(name)) < 0) FEventImages.AddEmpty();
  // Each of the five pictures takes a slot even when its resource fails to load, by adding an
  // empty image, so the pictures after it keep their positions.
  FScheduler->SetEventImages(&FEventImages);
  FScheduler->SetNavigationButtonTexts(tr("Previous Task"), tr("Next Task"));
}

// Panels are detached only if Create attached them. The storage listener is removed and both
// controls are unbound from the storage before the members go.
TBaseSchedulerFrame::~TBaseSchedulerFrame() {
  if (FCreated) DetachPanels(FStatusPanel);
  if (FStorage) FStorage->RemoveListener(this);
  FScheduler->SetStorage(nullptr);
  FNavigator->SetStorage(nullptr);
}

// Runs once; later calls return at once. FCreated also tells the destructor to detach the panels.
void TBaseSchedulerFrame::Create() {
  if (FCreated) return;
  FCreated = true;
  AttachPanels(FStatusPanel);
  UpdateActions();
  RefreshStatus();
}

int TBaseSchedulerFrame::Today() const { return SchedulerDay(OleToSchedulerTime(SchedulerNow())); }

// ---- Actions and menus -------------------------------------------------

QAction* TBaseSchedulerFrame::AddAction(const QString& Caption, const QString& Category, std::function<void()> Run) {
  // The object name comes from the caption and is the FActions key. Adding the action to the frame
  // makes its shortcut work within the frame's window.
  auto* action = new QAction(Caption, this);
  action->setObjectName(SchedulerActionName(Caption));
  action->setProperty("category", Category);
  connect(action, &QAction::triggered, this, [Run = std::move(Run)] { Run(); });
  addAction(action);
  FActions.insert(action->objectName(), action);
  return action;
}

QAction* TBaseSchedulerFrame::Action(const QString& Name) const { return FActions.value(Name, nullptr); }

// On a task, EditSeriesItem shows only for a single selected recurring task, and
// RestoreDefaultState only for a single selected custom task. On the time ruler its own menu
// opens. Elsewhere the content menu opens, remembering a clicked day in FPopupDate for
// GoToThisDay.
void TBaseSchedulerFrame::SchedulerContextMenu(const QPoint& Position, const TSchedulerHitInfo& Hit) {
  const QPoint global = FScheduler->viewport()->mapToGlobal(Position);
  if (Hit.Event) {
    TcxSchedulerEvent* task = SelectedTask();
    const bool recurring = task && IsRecurringTask(task);
    for (QAction* entry : FEventMenu->actions()) {
      if (entry->objectName() == QLatin1String("EditSeriesItem")) entry->setVisible(recurring);
      if (entry->objectName() == QLatin1String("RestoreDefaultState"))
        entry->setVisible(task && task->GetEventType() == EventTypeCustom);
    }
    FEventMenu->popup(global);
    return;
  }
  if (Hit.HitAtTimeRuler) {
    FTimeRulerMenu->popup(global);
    return;
  }
  // "Go to This Day" only where a day is more than a column of hours.
  QAction* thisDay = Action(QStringLiteral("GotoThisDay"));
  const TSchedulerViewKind kind = FScheduler->GetView();
  thisDay->setVisible(kind != TSchedulerViewKind::Day && kind != TSchedulerViewKind::TimeGrid);
  thisDay->setEnabled(Hit.HitAtDay);
  if (Hit.HitAtDay) FPopupDate = Hit.Day;
  FContentMenu->popup(global);
}

void TBaseSchedulerFrame::UpdateActions() {
  // NewTask, NewRecurringTask and every EventPopupMenu-category action follow whether the data
  // database is open.
  const bool open = IsDataDatabaseOpen();
  Action(QStringLiteral("NewTask"))->setEnabled(open);
  Action(QStringLiteral("NewRecurringTask"))->setEnabled(open);
  for (QAction* action : std::as_const(FActions))
    if (action->property("category").toString() == EventCategory) action->setEnabled(open);
}

bool TBaseSchedulerFrame::IsDataDatabaseOpen() const {
  TClientDatabaseManager* databases = ClientDatabaseManager();
  return databases && databases->GetDataDatabase() && databases->GetDataDatabase()->IsOpen();
}

// Delete is bound only while the calendar has focus and is cleared when it loses focus. The event
// is passed on, not consumed.
bool TBaseSchedulerFrame::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FScheduler) {
    QAction* remove = Action(QStringLiteral("Delete"));
    if (Event->type() == QEvent::FocusIn) remove->setShortcut(QKeySequence(Qt::Key_Delete));
    else if (Event->type() == QEvent::FocusOut) remove->setShortcut(QKeySequence());
  }
  return QFrame::eventFilter(Watched, Event);
}

// ---- Zoom and views ----------------------------------------------------

void TBaseSchedulerFrame::SetZoomLevel(int Level) {
  // An out-of-range level is clamped, so 7 becomes 5 (5 minutes). Only the time line refreshes its
  // status, because there the task count depends on the visible time range.
  Level = std::clamp(Level, 0, 5);
  FZoomLevel = Level;
  FScheduler->SetTimeScale(SchedulerZoomLevels[Level].TimeScale);
  FScheduler->SetTimeGridUnitWidth(SchedulerZoomLevels[Level].UnitWidth);
  Action(SchedulerActionName(QString::fromLatin1(SchedulerZoomLevels[Level].RulerCaption)))->setChecked(true);
  emit ZoomLevelChanged(Level);
  if (FActiveView == svTimeLine) RefreshStatus();
}

// OnViewChanged gets the old and new mode only on a real change. The names array is indexed by
// View, so View must be 0..4 in the order svDay..svTimeLine, which ChangeView clamps and
// ApplyLayout checks. Zoom is enabled only for Day, WorkWeek and TimeLine.
void TBaseSchedulerFrame::SetViewState(int View) {
  if (OnViewChanged && View != FActiveView) OnViewChanged(FActiveView, View);
  FActiveView = View;
  static const char* names[] = {"Day", "WorkWeek", "Week", "Month", "TimeLine"};
  Action(QString::fromLatin1(names[View]))->setChecked(true);
  const bool zoom = View == svDay || View == svWorkWeek || View == svTimeLine;
  for (const char* name : {"ZoomIn", "ZoomOut", "ZoomLevel"}) Action(QString::fromLatin1(name))->setEnabled(zoom);
}

void TBaseSchedulerFrame::ShowWorkWeek(int Date) {
  // The control's work-day mask and first day of the week decide which days around Date are shown.
  FScheduler->ShowDays(WorkWeekDays(Date, FScheduler->GetWorkDays(), FScheduler->GetFirstDayOfWeek()));
}

// Redraws the anchor date in the chosen mode inside the scope, then points the navigator at the
// shown range before the actions and status follow.
void TBaseSchedulerFrame::ChangeView(int View) {
  View = std::clamp(View, svDay, svTimeLine);
  {
    TNavigatingScope scope(FNavigating);
    switch (View) {
      case svDay: FScheduler->ShowDays({FAnchorDate}); break;
      case svWorkWeek: ShowWorkWeek(FAnchorDate); break;
      case svWeek: FScheduler->ShowWeek(FAnchorDate); break;
      case svMonth: FScheduler->ShowMonth(FAnchorDate); break;
      case svTimeLine: FScheduler->ShowTimeGrid(FAnchorDate); break;
    }
    SyncNavigator();
  }
  SetViewState(View);
  RefreshStatus();
}

// offset is the anchor's distance from the first shown day. In Day mode with 3 days shown from day
// 100 and the anchor at 101, Direction 1 moves the anchor to 104 and shows days from 103, keeping
// its place. Weeks step 7 days. Month steps calendar months, and a view of under 4 weeks steps to
// the anchor's whole-week start (offset 10 gives 7).
void TBaseSchedulerFrame::Page(int Direction) {
  const QList<int> shown = FScheduler->ShownDays();
  if (shown.isEmpty()) return;
  {
    TNavigatingScope scope(FNavigating);
    const int offset = FAnchorDate - shown.first();
    const int count = int(shown.size());
    switch (FActiveView) {
      case svDay:
        FAnchorDate += Direction * count;
        FScheduler->GoToDate(FAnchorDate - offset);
        break;
      case svWorkWeek:
        FAnchorDate += Direction * 7;
        ShowWorkWeek(FAnchorDate);
        break;
      case svWeek:
        FAnchorDate += Direction * 7;
        FScheduler->GoToDate(FAnchorDate);
        break;
      case svMonth:
        FAnchorDate = DateToDay(DayToDate(FAnchorDate).addMonths(Direction));
        if (FScheduler->ShownWeekCount() < 4) FScheduler->GoToDate(FAnchorDate - offset / 7 * 7);
        else FScheduler->ShowMonth(FAnchorDate);
        break;
      case svTimeLine:
        FAnchorDate += Direction * count;
        FScheduler->ShowTimeGrid(FAnchorDate);
        break;
    }
    SyncNavigator();
  }
  RefreshStatus();
}

void TBaseSchedulerFrame::SyncNavigator() {
  // Callers run this inside a TNavigatingScope, so the signal it triggers is ignored.
  FNavigator->SetSelection(FScheduler->FirstShownDay(), FScheduler->LastShownDay());
}

// The anchor stays if it lies inside the new selection, otherwise it moves to the first day. At
// most 42 days (six weeks) are listed. The mode follows the calendar's current kind: in Weeks a
// 14-day selection shows (13)/7+1 = 2 weeks, and a single day in work-week mode shows that day's
// work week.
void TBaseSchedulerFrame::NavigatorSelectionChanged(int First, int Last) {
  if (FNavigating) return;
  if (FAnchorDate < First || FAnchorDate > Last) FAnchorDate = First;
  const bool single = First == Last;
  int view = FActiveView;
  {
    TNavigatingScope scope(FNavigating);
    QList<int> days;
    for (int day = First; day <= Last && days.size() < 42; ++day) days.append(day);
    switch (FScheduler->GetView()) {
      case TSchedulerViewKind::TimeGrid:
        FScheduler->ShowTimeGrid(First);
        view = svTimeLine;
        break;
      case TSchedulerViewKind::Weeks:
        if (single) FScheduler->ShowMonth(First);
        else FScheduler->ShowWeeks(First, (Last - First) / 7 + 1);
        view = svMonth;
        break;
      case TSchedulerViewKind::Week:
        if (single) {
          FScheduler->ShowWeek(First);
          view = svWeek;
        } else {
          FScheduler->ShowDays(days);
          view = svDay;
        }
        break;
      case TSchedulerViewKind::Day:
        if (single && FActiveView == svWorkWeek) {
          ShowWorkWeek(First);
          view = svWorkWeek;
        } else if (single && FActiveView == svWeek) {
          FScheduler->ShowWeek(First);
          view = svWeek;
        } else {
          FScheduler->ShowDays(days);
          view = svDay;
        }
        break;
    }
  }
  SetViewState(view);
  // Tasks that start outside the chosen days leave the selection.
  StatusUpdateSuspended = true;
  bool unselected = false;
  for (TcxSchedulerEvent* event : FScheduler->SelectedEvents()) {
    const int day = SchedulerDay(OleToSchedulerTime(event->GetStart()));
    if (day < First || day > Last) {
      FScheduler->UnselectEvent(event);
      unselected = true;
    }
  }
  StatusUpdateSuspended = false;
  if (unselected) SelectionChanged();
  RefreshStatus();
}

// Interval comes from the previous/next task buttons. The target day is the first shown day plus
// Interval, and the anchor moves by the same amount. In work-week mode a target on a work day (its
// bit set in the mask) shows its work week, any other day the full week. Handled tells the control
// the move is done. With nothing selected, the first event starting on the target day is selected.
void TBaseSchedulerFrame::NavigationButtonClicked(int Interval, bool& Handled) {
  const int target = FScheduler->FirstShownDay() + Interval;
  FAnchorDate += Interval;
  {
    TNavigatingScope scope(FNavigating);
    if (FActiveView == svWorkWeek) {
      if (FScheduler->GetWorkDays() & (1u << DayOfWeek(target))) ShowWorkWeek(target);
      else FScheduler->ShowWeek(target);
    } else {
      FScheduler->GoToDate(target);
    }
    SyncNavigator();
  }
  Handled = true;
  if (FScheduler->SelectedEventCount() == 0)
    for (int i = 0; i < FScheduler->GetEventCount(); ++i) {
      TcxSchedulerEvent* event = FScheduler->GetEvent(i);
      if (SchedulerDay(OleToSchedulerTime(event->GetStart())) == target) {
        FScheduler->SelectEvent(event);
        break;
      }
    }
  RefreshStatus();
}

// ---- Content menu actions ----------------------------------------------

void TBaseSchedulerFrame::NewTask(bool Recurring) {
  // The temporary event covers the selected cells, or is zero-length at midnight of the first
  // shown day when no range is selected. A recurring task repeats weekly on its start weekday:
  // DayOfWeek 3 gives Days 8. The editor opens on the series, and the event is deleted once the
  // editor returns.
  if (!FManager) return;
  TcxSchedulerEvent* event = FManager->CreateControlEvent();
  double start = FScheduler->SelectedCellStart();
  double finish = FScheduler->SelectedCellFinish();
  if (finish <= start) {
    start = SchedulerTimeToOle(MakeSchedulerTime(FScheduler->FirstShownDay(), 0));
    finish = start;
  }
  event->SetStart(start);
  event->SetFinish(finish);
  if (Recurring) {
    TSchedulerRecurrenceInfo info;
    info.Kind = TSchedulerRecurrenceKind::Weekly;
    info.Days = std::uint8_t(1u << DayOfWeek(SchedulerDay(OleToSchedulerTime(start))));
    event->SetEventType(EventTypePattern);
    event->SetRecurrenceInfo(info);
  }
  OpenTaskEditor(event, Recurring);
  event->Delete();
}

void TBaseSchedulerFrame::GoToThisDay() {
  {
    TNavigatingScope scope(FNavigating);
    FAnchorDate = FPopupDate;
    FScheduler->ShowDays({FPopupDate});
  }
  ChangeView(svDay);
}

void TBaseSchedulerFrame::GoToToday() {
  {
    TNavigatingScope scope(FNavigating);
    FAnchorDate = Today();
    // The month layout is kept only when more than 3 weeks are shown, the same threshold Page
    // uses.
    if (FActiveView == svMonth && FScheduler->ShownWeekCount() > 3) FScheduler->ShowMonth(FAnchorDate);
    else if (FActiveView == svWorkWeek) ShowWorkWeek(FAnchorDate);
    else FScheduler->GoToDate(FAnchorDate);
    SyncNavigator();
  }
  RefreshStatus();
}

void TBaseSchedulerFrame::GoToDate() {
  if (!OnGoToDate) return;
  // The dialog starts on the start of the selected cell range if there is one, otherwise on the
  // anchor. A cancel leaves everything as it was.
  int date = FScheduler->SelectedCellFinish() > FScheduler->SelectedCellStart()
                 ? SchedulerDay(OleToSchedulerTime(FScheduler->SelectedCellStart()))
                 : FAnchorDate;
  int view = FActiveView;
  if (!OnGoToDate(FScheduler, date, view)) return;
  {
    TNavigatingScope scope(FNavigating);
    FAnchorDate = date;
    FScheduler->GoToDate(date);
  }
  ChangeView(view);
}

// ---- Event actions -----------------------------------------------------

QList<TcxSchedulerEvent*> TBaseSchedulerFrame::SelectedInReverse() const {
  QList<TcxSchedulerEvent*> events = FScheduler->SelectedEvents();
  std::reverse(events.begin(), events.end());
  return events;
}

TcxSchedulerEvent* TBaseSchedulerFrame::SelectedTask() const {
  const QList<TcxSchedulerEvent*> events = FScheduler->SelectedEvents();
  // Null unless exactly one task is selected.
  return events.size() == 1 ? events.first() : nullptr;
}

void TBaseSchedulerFrame::OpenTaskEditor(TcxSchedulerEvent* Event, bool EditSeries) {
  // Both an event and an editor callback are needed. The selected count is compared because
  // editing can change the schedule, and SelectionChanged runs only when the count moved.
  if (!Event || !OnEditTask) return;
  const int before = FScheduler->SelectedEventCount();
  OnEditTask(Event, EditSeries);
  if (FScheduler->SelectedEventCount() != before) SelectionChanged();
}

void TBaseSchedulerFrame::DeleteTasks() {
  const QList<TcxSchedulerEvent*> selected = SelectedInReverse();
  if (selected.isEmpty() || !FManager) return;
  // Kept as values across the question, whose loop may see the schedule
  // change (which frees computed occurrences and deleted tasks).
  const QList<TTaskTarget> targets = TaskTargetsOf(selected);
  if (!ConfirmRemoval(QStringLiteral("BASEAPP_Delete_32"), selected.size() > 1, tr("tasks"), tr("task"))) return;
  std::list<TSchedulerEventList> lists;
  // The targets are turned back into events after the question. Any not found anymore come back
  // null and are removed. lists lives until DeleteSelectedTasks returns.
  QList<TcxSchedulerEvent*> events = FindTaskEvents(*FManager->GetStorageController(), targets, lists);
  events.removeAll(nullptr);
  FManager->DeleteSelectedTasks(events);
  SelectionChanged();
  RefreshStatus();
}

void TBaseSchedulerFrame::RestoreDefaultState() {
  if (!FManager) return;
  FManager->RestoreTasksDefaultState(SelectedInReverse());
  SelectionChanged();
  RefreshStatus();
}

void TBaseSchedulerFrame::EventsDragged(const QList<TSchedulerDraggedEvent>& Events, bool Copy) {
  // Copy or move per the drag. As with editing, the status and actions refresh only if the
  // selected count changed.
  if (!FManager) return;
  QList<TDraggedTask> tasks;
  for (const TSchedulerDraggedEvent& event : Events) tasks.append({event.Event, event.NewStart});
  const int before = FScheduler->SelectedEventCount();
  if (Copy) FManager->CopyTasks(tasks);
  else FManager->MoveSelectedTasks(tasks);
  if (FScheduler->SelectedEventCount() != before) SelectionChanged();
}

void TBaseSchedulerFrame::SelectTask(TcxSchedulerEvent* Event) {
  if (!Event) return;
  // Read first: going to the day makes the view compute its occurrences
  // again, and an occurrence it had computed is gone then.
  const bool stored = !Event->IsComputedOccurrence();
  // A server id below 0 matches nothing, so only the same stored event can be found then.
  const int serverID = TaskServerID(Event);
  const double start = Event->GetStart();
  const int day = SchedulerDay(OleToSchedulerTime(start));
  {
    TNavigatingScope scope(FNavigating);
    FAnchorDate = day;
    FScheduler->GoToDate(day);
    SyncNavigator();
  }
  // The shown event of the task (an occurrence shows its pattern's values).
  for (int i = 0; i < FScheduler->GetEventCount(); ++i) {
    TcxSchedulerEvent* shown = FScheduler->GetEvent(i);
    // A stored task matches itself. A computed occurrence is found again by server id and exact
    // start time, since its old object is gone.
    if ((stored && shown == Event) ||
        (serverID >= 0 && TaskServerID(shown) == serverID && shown->GetStart() == start)) {
      FScheduler->SelectEvent(shown);
      FScheduler->MakeEventVisible(shown);
      break;
    }
  }
  RefreshStatus();
}

// ---- Selection and status ----------------------------------------------

void TBaseSchedulerFrame::PostSelectionChanged() {
  // One call for a burst of selection changes.
  if (FSelectionPosted) return;
  // Only the first call of a burst queues work, and later calls return until it runs. When it runs
  // it skips SelectionChanged if StatusUpdateSuspended is set at that moment.
  FSelectionPosted = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        FSelectionPosted = false;
        if (!StatusUpdateSuspended) SelectionChanged();
      },
      Qt::QueuedConnection);
}

void TBaseSchedulerFrame::SelectionChanged() {
  RefreshStatus();
  UpdateActions();
}

void TBaseSchedulerFrame::StorageEventModified() {
  // The status refreshes on a storage change only with no manager, or while the loader is idle or
  // done, not during loading.
  if (!FManager || FManager->GetLoadState() == slsIdle || FManager->GetLoadState() == slsLoaded) RefreshStatus();
}

void TBaseSchedulerFrame::RefreshStatus() {
  int image = 0;
  QList<TStatusPanelInfoRecord> records;
  QString subtitle, title;
  GetStatusInfo(FScheduler, image, records, subtitle, title);
  FStatusPanel->SetImageIndex(image);
  FStatusPanel->SetInfo(title, subtitle, &records);
}

void TBaseSchedulerFrame::GetStatusInfo(TSchedulerControl* Control, int& ImageIndex,
                                        QList<TStatusPanelInfoRecord>& Records, QString& Subtitle, QString& Title) {
  // One selected task shows its caption and location, plus its start time (hh:mm) in month mode.
  // Several show their count. With none, the count is of events. In the time grid it counts
  // storage events from 1/86400 of a day before the first visible time to 2 days after the last.
  ImageIndex = 0;
  const QList<TcxSchedulerEvent*> selected = Control->SelectedEvents();
  if (selected.size() == 1) {
    TcxSchedulerEvent* task = selected.first();
    Title = task->GetCaption();
    Subtitle = task->GetLocation();
    if (FActiveView == svMonth) {
      const int time = SchedulerTimeOfDay(OleToSchedulerTime(task->GetStart()));
      Records.append({tr("Start Time:"), QTime::fromMSecsSinceStartOfDay(time).toString(QStringLiteral("hh:mm"))});
    }
    return;
  }
  if (selected.size() > 1) {
    Title = tr("%1 selected tasks").arg(selected.size());
    return;
  }
  int count = Control->GetEventCount();
  if (Control->GetView() == TSchedulerViewKind::TimeGrid && FStorage) {
    TSchedulerEventList list;
    FStorage->GetEvents(list, Control->FirstVisibleTime() - 1.0 / 86400, Control->LastVisibleTime() + 2);
    count = list.GetCount();
  }
  Title = count == 1 ? tr("%1 task").arg(count) : tr("%1 tasks").arg(count);
}

// Both are empty here; Create and the destructor call them with the status panel.
void TBaseSchedulerFrame::AttachPanels(TStatusPanel*) {}
void TBaseSchedulerFrame::DetachPanels(TStatusPanel*) {}

void TBaseSchedulerFrame::SetContentColor(const QColor& Color) { FScheduler->SetContentColor(Color); }
void TBaseSchedulerFrame::SetContentColor(TColor Color) { FScheduler->SetContentColor(TColorToQColor(Color)); }

// isHidden reports the panel's own hidden state even while the frame itself is not shown.
bool TBaseSchedulerFrame::GetShowDetailsPane() const { return !FStatusPanel->isHidden(); }
void TBaseSchedulerFrame::SetShowDetailsPane(bool Show) { FStatusPanel->setVisible(Show); }

bool TBaseSchedulerFrame::ShowEventHint(TcxSchedulerEvent* Event, const QString& Text, const QPoint& Global) {
  // Shows the hint as a tooltip over the calendar's viewport and reports it shown.
  QToolTip::showText(Global, SchedulerEventHintHtml(Event->GetCaption(), Event->GetLocation(), Text),
                     FScheduler->viewport());
  return true;
}

bool TBaseSchedulerFrame::AskOccurrenceOrSeries(TcxSchedulerEvent* Event, TRecurrenceSelectionMode Mode,
                                                bool& OccurrenceOnly) {
  // Anything but an occurrence needs no question: true, and the whole task. With rule 0 or no
  // preferences manager the dialog asks, and Cancel returns false. Otherwise rule 1 means the
  // occurrence only, and any other value the series.
  OccurrenceOnly = false;
  if (!Event) return false;
  if (Event->GetEventType() != EventTypeOccurrence) return true;
  TPreferencesManager* preferences = TPreferencesManager::GetInstance();
  const int rule = preferences ? preferences->GetIntegerPreference(QStringLiteral("Task Modification Confirmations"),
                                                                   QStringLiteral("ReccurrenceModification"))
                               : 0;
  if (rule == 0) {
    const TRecurrenceSelectionAnswer answer = TSchedulerRecurrenceSelectionDialog::Ask(Mode, Event->GetCaption(), this);
    if (answer == TRecurrenceSelectionAnswer::Cancel) return false;
    OccurrenceOnly = answer == TRecurrenceSelectionAnswer::Occurrence;
    return true;
  }
  OccurrenceOnly = rule == 1;
  return true;
}

// ---- Layouts -----------------------------------------------------------

TLayoutIni TBaseSchedulerFrame::LayoutOf() const {
  // The calendar's own sections, plus Additional with the zoom level and the mode.
  TLayoutIni ini;
  FScheduler->SaveState(ini);
  TLayoutIni::Section& additional = ini.Add(AdditionalSection);
  additional.Set(QStringLiteral("ZoomLevel"), FZoomLevel);
  additional.Set(QStringLiteral("ActiveView"), FActiveView);
  return ini;
}

void TBaseSchedulerFrame::ApplyLayout(const TLayoutIni& Ini) {
  // A missing Additional section keeps zoom 1 and Day mode. Out-of-range values throw before
  // anything changes.
  int zoom = 1;
  int view = svDay;
  if (const TLayoutIni::Section* additional = Ini.Find(AdditionalSection)) {
    zoom = additional->Int(QStringLiteral("ZoomLevel"), 1);
    view = additional->Int(QStringLiteral("ActiveView"), svDay);
    if (zoom < 0 || zoom > 5) throw ELayoutError(QStringLiteral("[Additional] ZoomLevel out of range"));
    if (view < svDay || view > svTimeLine) throw ELayoutError(QStringLiteral("[Additional] ActiveView out of range"));
  }
  {
    TNavigatingScope scope(FNavigating);
    // Raises before any change when the calendar's section is damaged.
    FScheduler->RestoreState(Ini);
  }
  SetZoomLevel(zoom);
  // When the restored kind matches, work-week and month layouts are redrawn from the anchor and
  // the navigator is synced. Otherwise ChangeView redraws the mode outright.
  if (FScheduler->GetView() != KindOf(view)) {
    // A calendar section that does not fit the view mode (or none).
    ChangeView(view);
    return;
  }
  {
    TNavigatingScope scope(FNavigating);
    if (view == svWorkWeek) ShowWorkWeek(FAnchorDate);
    else if (view == svMonth && FScheduler->ShownWeekCount() > 3) FScheduler->ShowMonth(FAnchorDate);
    SyncNavigator();
  }
  SetViewState(view);
  RefreshStatus();
}

// Write the layout to, or read it from, a stream or an ini file; loading throws like ApplyLayout.
void TBaseSchedulerFrame::SaveToStream(QIODevice* Stream) const { LayoutOf().WriteStream(Stream); }
void TBaseSchedulerFrame::LoadFromStream(QIODevice* Stream) { ApplyLayout(TLayoutIni::ReadStream(Stream)); }
void TBaseSchedulerFrame::SaveToIniFile(const QString& FileName) const { LayoutOf().WriteFile(FileName); }
void TBaseSchedulerFrame::LoadFromIniFile(const QString& FileName) { ApplyLayout(TLayoutIni::ReadFile(FileName)); }

namespace {

// A QPointer, so it reads as null once the registered frame is destroyed.
QPointer<TBaseSchedulerFrame> RegisteredView;

}  // namespace

// One registered view at a time; a new call replaces the old one, and null clears it.
void RegisterScheduleView(TBaseSchedulerFrame* View) { RegisteredView = View; }

TBaseSchedulerFrame* RegisteredScheduleView() { return RegisteredView.data(); }
