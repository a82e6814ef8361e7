// The calendar control: the events of a scheduler storage in one of four
// views, drawn on a scroll area.
//
//   Day       a list of days (not necessarily consecutive) with a time
//             ruler at the time scale; work time is shaded.
//   Week      seven day cells.
//   Weeks     n weeks of day cells; month mode shows the weeks from the one
//             holding the 1st to the one holding the month's last day.
//   TimeGrid  a time line: hours of the unit width as minor units, days as
//             major units; the whole days that fit, at least one.
//
// The control asks the storage for the shown span only and draws only what
// is visible; there is no widget per task. It never changes the storage:
// drags of tasks and drops from other widgets go to the owner's handlers.
// It offers no in-place editing, sizing, resources or clipboard; a task is
// opened by a double-click or by Return, which the owner handles.
//
// Keys: Tab and Shift+Tab select the next and previous task in sight in
// order of start (the focus moves on past the last and before the first);
// Return and Enter open the selected task; the Menu key and Shift+F10 ask
// for the menu of the selected task at that task, or that of the time
// cells when no task is selected.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <QTime>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "scheduler/SchedulerStorage.h"
#include "widgets/SchedulerViewLayout.h"
#include "widgets/UiAutomation.h"

class QDragMoveEvent;
class QDropEvent;
class QIODevice;
class QMimeData;
class QToolButton;
class TImageList;
class TLayoutIni;

enum class TSchedulerViewKind { Day, Week, Weeks, TimeGrid };

// The five pictures the control draws on tasks, by index in its list.
constexpr int SchedulerImageClockWhite = 0;  // a task's start time (week views)
constexpr int SchedulerImageClockBlack = 1;  // a task's finish time (week views)
constexpr int SchedulerImageRecurrence = 2;  // an occurrence of a series
constexpr int SchedulerImageBreakRecurrence = 3;  // a changed occurrence
constexpr int SchedulerImageReminder = 4;

// What lies under a point of the viewport.
struct TSchedulerHitInfo {
  // A task (an event of the shown span; valid until the storage changes).
  TcxSchedulerEvent* Event = nullptr;
  // A day cell or a time cell; Time is the cell's start.
  bool HitAtDay = false;
  int Day = 0;
  double Time = 0;
  // The cell is a time cell (Day view, time line), so Time carries a time
  // of day; in the week views it is the day.
  bool HitAtTime = false;
  // The time ruler of the Day view.
  bool HitAtTimeRuler = false;
};

// A task of a drag with the start it was dropped at.
struct TSchedulerDraggedEvent {
  TcxSchedulerEvent* Event = nullptr;
  double NewStart = 0;
};

// How one task is drawn; the custom-draw hook may change it.
struct TSchedulerEventDrawInfo {
  TSchedulerViewKind View = TSchedulerViewKind::Day;
  QColor LabelColor;
  QImage Picture;  // the task's own picture, before the standard ones
  // Width of the picture area at the left of a time-line bar; a positive
  // PictureShift moves the pictures and the text left by that much.
  int PictureAreaWidth = 0;
  int PictureShift = 0;
};

class TSchedulerControl : public QAbstractScrollArea, public IUiAutomationItems, private TSchedulerStorageListener {
  Q_OBJECT

 public:
  explicit TSchedulerControl(QWidget* Parent = nullptr);
  ~TSchedulerControl() override;

  void SetStorage(TcxSchedulerStorage* Storage);
  TcxSchedulerStorage* GetStorage() const { return FStorage; }

  // Views and what they show.
  TSchedulerViewKind GetView() const { return FView; }
  // The Day view with these days (sorted, each once).
  void ShowDays(const QList<int>& Days);
  // The Week view of the week holding Day.
  void ShowWeek(int Day);
  // The Weeks view: WeekCount weeks from the week holding Day.
  void ShowWeeks(int Day, int WeekCount);
  // The Weeks view in month mode for the month of Day.
  void ShowMonth(int Day);
  // The time line from Day.
  void ShowTimeGrid(int Day);
  // Goes to Day in the current view, keeping its size: the Day view shows
  // as many consecutive days from Day, the week views the weeks from the
  // one holding Day, the time line starts at Day.
  void GoToDate(int Day);
  // The shown days in order.
  QList<int> ShownDays() const;
  int FirstShownDay() const;
  int LastShownDay() const;
  int ShownWeekCount() const { return FWeekCount; }
  bool IsMonthMode() const { return FMonthMode; }
  // The span asked of the storage: from the first shown day to the day
  // after the last.
  double SpanStart() const;
  double SpanFinish() const;
  // The time line's first and last visible time.
  double FirstVisibleTime() const;
  double LastVisibleTime() const;

  // Settings.
  std::uint8_t GetWorkDays() const { return FWorkDays; }  // bit 0 Sunday .. bit 6 Saturday
  void SetWorkDays(std::uint8_t Days);
  int GetFirstDayOfWeek() const { return FFirstDayOfWeek; }  // 0 Sunday .. 6 Saturday
  void SetFirstDayOfWeek(int Day);
  QTime GetWorkStart() const { return FWorkStart; }
  QTime GetWorkFinish() const { return FWorkFinish; }
  void SetWorkTime(const QTime& Start, const QTime& Finish);
  int GetTimeScale() const { return FTimeScale; }  // minutes per row of the Day view
  void SetTimeScale(int Minutes);
  int GetTimeGridUnitWidth() const { return FUnitWidth; }  // pixels per hour of the time line
  void SetTimeGridUnitWidth(int Pixels);
  // The colour of the time cells: the one set, as a tint of the content on
  // a dark skin; the palette's base colour without one.
  QColor GetContentColor() const;
  void SetContentColor(const QColor& Color);
  // The five pictures (SchedulerImage...); the list stays the caller's.
  void SetEventImages(const TImageList* Images);
  void SetNavigationButtonTexts(const QString& Previous, const QString& Next);

  // The tasks of the shown span in order of start (valid until the storage
  // or the span changes).
  int GetEventCount() const;
  TcxSchedulerEvent* GetEvent(int Index) const;

  // Selection of tasks, in the order they were selected.
  QList<TcxSchedulerEvent*> SelectedEvents() const;
  int SelectedEventCount() const;
  bool IsEventSelected(const TcxSchedulerEvent* Event) const;
  void SelectEvent(TcxSchedulerEvent* Event, bool Add = false);
  void UnselectEvent(TcxSchedulerEvent* Event);
  void ClearEventSelection();
  // Scrolls so that the task shows.
  void MakeEventVisible(TcxSchedulerEvent* Event);
  // The selected time cells [start, finish); equal when none.
  double SelectedCellStart() const { return FCellStart; }
  double SelectedCellFinish() const { return FCellFinish; }
  void SelectCells(double Start, double Finish);

  // What lies under a point of the viewport.
  TSchedulerHitInfo HitTest(const QPoint& Position) const;
  // Where a task is drawn in the viewport (empty when it is not drawn).
  QRect EventRect(const TcxSchedulerEvent* Event) const;
  // What a task's bar shows: its name as drawn (ending in an ellipsis when
  // cut), " [n]" for the n pictures that follow it and the start time when
  // it follows them; empty when the task is not drawn.
  QString EventBarText(const TcxSchedulerEvent* Event) const;
  // The number behind the "+N" mark of a day cell of the week views.
  int HiddenEventCount(int Day) const;

  // The previous and next task buttons: shown while the span holds no task
  // and one lies before or after it.
  QToolButton* PreviousTaskButton() const { return FPrevious; }
  QToolButton* NextTaskButton() const { return FNext; }

  // State (view, day and week counts) in the section "Scheduler"; a damaged
  // section raises ELayoutError before anything changes.
  void SaveState(TLayoutIni& Ini) const;
  void RestoreState(const TLayoutIni& Ini);
  QByteArray SaveStateBytes() const;
  void RestoreStateBytes(const QByteArray& Bytes);

  // The tasks of a drag started here, from its data; null when it is not
  // from a live control.
  static TSchedulerControl* DragSource(const QMimeData* Data);
  static QString DragMimeType();
  // The drag data of the selected tasks.
  QMimeData* SelectionMimeData() const;

  // Draws into an image of the viewport's size (for measuring).
  void RenderTo(QImage& Image);

  // Hooks; each may be unset.
  std::function<void(TcxSchedulerEvent* Event, TSchedulerEventDrawInfo& Info)> OnCustomDrawEvent;
  std::function<QString(TcxSchedulerEvent* Event)> OnGetEventHintText;
  // Shows a task's hint itself (Global: where); false leaves it to the
  // control, which shows the hint text as plain text.
  std::function<bool(TcxSchedulerEvent* Event, const QString& Text, const QPoint& Global)> OnShowEventHint;
  // A previous or next task button: Interval is the days from the first
  // shown day to the task's day. Handled keeps the control from going there.
  std::function<void(int Interval, bool& Handled)> OnNavigationButtonClick;
  std::function<void(const QPoint& Position, const TSchedulerHitInfo& Hit)> OnContextMenu;
  // A drag of tasks dropped here; Copy with Ctrl.
  std::function<void(const QList<TSchedulerDraggedEvent>& Events, bool Copy)> OnEventsDragged;
  // Drops from other widgets.
  std::function<void(QDragMoveEvent* Event, const TSchedulerHitInfo& Hit, QObject* Source, bool& Accept)> OnDragOver;
  std::function<void(QDropEvent* Event, const TSchedulerHitInfo& Hit, QObject* Source)> OnDragDrop;
  std::function<void(QKeyEvent* Event, bool& Handled)> OnKeyDown;
  // A task is to be opened: a double-click on it, or Return (Enter) while
  // it is the one selected task.
  std::function<void(TcxSchedulerEvent* Event)> OnEditEvent;

  // IUiAutomationItems: row 0 is the view ("view", its name, first and last
  // shown day); then one row per task of the span (caption, start,
  // "selected" or "").
  int AutomationRowCount() const override;
  QStringList AutomationRowCells(int Row) const override;
  int AutomationCurrentRow() const override;
  void AutomationSelectRow(int Row) override;
  QRect AutomationRowRect(int Row) const override;
  QMimeData* AutomationMimeData(int Row) const override;
  // The bars in sight whose name lacks the room of its first word.
  QList<TUiAutomationCutText> AutomationCutTexts() const override;

  static QString ViewName(TSchedulerViewKind View);

 signals:
  void SelectionChanged();
  void CellSelectionChanged();
  void ShownDaysChanged();

 protected:
  bool event(QEvent* Event) override;
  bool viewportEvent(QEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  bool focusNextPrevChild(bool Next) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private:
  struct TItem;
  // The parts of a task's bar, laid out by LayOutEventBar.
  struct TBarParts {
    int Left = 0;  // where the name starts, in the viewport
    QString Name;  // as drawn
    std::vector<QImage> Pictures;
    QImage Clock;
    QString Time;
    TEventBarLayout Layout;
  };
  struct TSelectionKey {
    const TcxSchedulerEvent* Source = nullptr;  // the stored event (the pattern of an occurrence)
    int Index = -1;                             // recurrence index of an occurrence
    bool operator==(const TSelectionKey&) const = default;
  };

  // TSchedulerStorageListener
  void EventInserted(TcxSchedulerEvent*) override { Invalidate(); }
  void EventModified(TcxSchedulerEvent*) override { Invalidate(); }
  void EventDeleted(TcxSchedulerEvent* Event) override;
  void StorageChanged(TcxSchedulerStorage*) override { Invalidate(); }

  static TSelectionKey KeyOf(const TcxSchedulerEvent* Event);
  // The tasks changed: the list is read again when next needed, and once
  // the notices are through the buttons and the selection follow it.
  void Invalidate();
  // The span changed: Refresh, then ShownDaysChanged.
  void SpanChanged();
  // Selects the span's tasks anew; tasks that left it leave the selection.
  void Refresh();
  // Brings the buttons and the selection up to the span's tasks as they
  // are (read again only when they changed since they were last read).
  void FollowEvents();
  void EnsureEvents() const;
  void EnsureLayout() const;
  void LayOutDayView() const;
  void LayOutWeeks() const;
  void LayOutTimeGrid() const;
  void UpdateScrollBars() const;
  void UpdateNavigationButtons();
  int FindEventIndex(const TcxSchedulerEvent* Event) const;
  // The drawn item of a task (its first), null when it is not drawn.
  const TItem* ItemOf(const TcxSchedulerEvent* Event) const;
  QRect ContentArea() const;
  QPoint Offset() const;
  void Paint(QPainter& Painter, const QRect& Clip) const;
  void PaintDayView(QPainter& Painter, const QRect& Clip) const;
  void PaintWeeks(QPainter& Painter, const QRect& Clip) const;
  void PaintTimeGrid(QPainter& Painter, const QRect& Clip) const;
  void PaintEvent(QPainter& Painter, const TItem& Item) const;
  TBarParts BarParts(const TItem& Item, TcxSchedulerEvent* Event, const TSchedulerEventDrawInfo& Info) const;
  void PressAt(const QPoint& Position, Qt::MouseButton Button, Qt::KeyboardModifiers Modifiers);
  void ShowContextMenuAt(const QPoint& Position);
  // The Menu key or Shift+F10: the menu at the selected task, else that of
  // the time cells.
  void ShowKeyboardContextMenu();
  // The task the keyboard acts on: the one selected last, null for none.
  TcxSchedulerEvent* KeyboardEvent() const;
  // The next (or previous) task in sight after the keyboard's task; null
  // past the last (before the first).
  TcxSchedulerEvent* AdjacentEventInSight(bool Next) const;
  void DragMoveAt(QDragMoveEvent* Event, const QPoint& Position);
  void DropAt(QDropEvent* Event, const QPoint& Position);
  void NavigationClicked(int Direction);
  // The day of the nearest task before the span (-1) or after it (+1);
  // false when there is none within ten years.
  bool AdjacentTaskDay(int Direction, int& Day) const;
  double TimeAt(const QPoint& Position, bool* HitAtTime, int* Day) const;
  void SetSelection(std::vector<TSelectionKey> Keys);

  TcxSchedulerStorage* FStorage = nullptr;
  TSchedulerViewKind FView = TSchedulerViewKind::Day;
  QList<int> FDays;  // Day view
  int FFirstDay = 0;  // week views and time line
  int FWeekCount = 1;
  bool FMonthMode = false;
  std::uint8_t FWorkDays = 0x3E;
  int FFirstDayOfWeek = 0;
  QTime FWorkStart = QTime(8, 0);
  QTime FWorkFinish = QTime(17, 0);
  // Whether the first show scrolled the Day view to the work start.
  bool FWorkStartShown = false;
  int FTimeScale = 30;
  int FUnitWidth = 50;
  QColor FContentColor;
  const TImageList* FImages = nullptr;

  std::vector<TSelectionKey> FSelection;
  double FCellStart = 0;
  double FCellFinish = 0;
  double FCellAnchor = 0;

  // Built on demand.
  mutable std::unique_ptr<TSchedulerEventList> FEvents;
  mutable bool FEventsValid = false;
  mutable bool FLayoutValid = false;
  // A FollowEvents waits for the notices of a change to be through.
  bool FFollowPosted = false;
  mutable std::vector<TItem> FItems;
  mutable std::vector<int> FItemOfEvent;  // item index per event index, -1 when not drawn
  mutable std::vector<int> FMore;         // "+N" per day cell (week views)
  mutable QSize FContentSize;

  QToolButton* FPrevious;
  QToolButton* FNext;

  // A drag in progress.
  QPoint FPressPosition;
  double FPressTime = 0;
  bool FPressOnEvent = false;
  bool FSelectingCells = false;
};
