/*
 * A scrolling calendar that shows tasks from a storage in four views: day columns with time rows,
 * one week, several weeks or a month, and a horizontal time line. The tasks of the shown span are
 * read lazily into FEvents (EnsureEvents). EnsureLayout then lays them out as item rectangles in
 * body coordinates, which painting, hit testing, keyboard walking and automation all share. Span,
 * size and storage changes mark both caches stale. The selection is kept as keys, so it outlives a
 * rebuilt event list. Mouse, key, drag and context-menu input goes through HitTest and the owner's
 * On... callbacks. The view can be saved to and restored from a layout ini section.
 */
#include "widgets/SchedulerControl.h"

#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "widgets/ImageList.h"
#include "widgets/LayoutIni.h"
#include "widgets/SchedulerViewLayout.h"

#include "SchedulerStorageWalk.h"

namespace {

// The height of one caption row. The time grid stacks two of them.
constexpr int HeaderHeight = 22;

// The longest of the formats in which every one of the dates fits Width (the
// last one when none does): a narrow calendar shortens its captions, all
// alike, instead of cutting them.
QString FittingFormat(const QFontMetrics& Metrics, int Width, const QList<QDate>& Dates,
                      std::initializer_list<const char*> Formats) {
  // Each format is assigned before it is tested, so when none fits, the last one is returned. With
  // {"d MMM", "d"} and a cell too narrow for "31 Dec", every date is shown as "d".
  QString chosen;
  for (const char* format : Formats) {
    chosen = QLatin1String(format);
    const bool fits = std::all_of(Dates.begin(), Dates.end(), [&](const QDate& Date) {
      return Metrics.horizontalAdvance(QLocale().toString(Date, chosen)) <= Width;
    });
    if (fits) break;
  }
  return chosen;
}
// The width of the Day view's time ruler, left of the day columns.
constexpr int RulerWidth = 56;
// The height of one time-scale slot in the Day view. At 30 minutes, a day is 48 rows, or 1056 px.
constexpr int RowHeight = 22;
// The height of one task line in a week cell. The day number takes the first line.
constexpr int LineHeight = 19;
// The height of one lane in the time line.
constexpr int LaneHeight = 24;
constexpr int PictureSize = 16;
constexpr int TimeLinePictureArea = 18;
// The most room a time-line bar takes for its name; a longer one is cut.
constexpr int MaxTimeLineNameRoom = 240;

// The whole pixels a text takes (its advance rounded up, so that it is
// never elided in that room).
int TextWidth(const QFontMetricsF& Metrics, const QString& Text) { return int(std::ceil(Metrics.horizontalAdvance(Text))); }
// ShowDays keeps at most this many days, and RestoreState rejects a larger DayCount.
constexpr int MaxDayCount = 42;
// ShowWeeks clamps its week count to this, and RestoreState rejects a larger WeekCount.
constexpr int MaxWeekCount = 26;

const QString SectionName = QStringLiteral("Scheduler");

// Every control now alive. DragSource turns a pointer read from drag data back into a control only
// when the pointer is in this set.
QSet<const TSchedulerControl*>& LiveControls() {
  static QSet<const TSchedulerControl*> Controls;
  return Controls;
}

// The scheduler time value of midnight at the start of Day.
double DayStart(int Day) { return SchedulerTimeToOle(MakeSchedulerTime(Day, 0)); }

QString DateText(int Day) { return DayToDate(Day).toString(QStringLiteral("dd.MM.yyyy")); }

QString DateTimeText(double Ole) {
  const TSchedulerTime time = OleToSchedulerTime(Ole);
  return DateText(SchedulerDay(time)) + QLatin1Char(' ') +
         QTime::fromMSecsSinceStartOfDay(SchedulerTimeOfDay(time)).toString(QStringLiteral("hh:mm:ss"));
}

// Of two palette colours, the one that stands out more on Background.
QColor ContrastOf(const QColor& Background, const QColor& A, const QColor& B) {
  const int lightness = Background.lightness();
  return std::abs(A.lightness() - lightness) >= std::abs(B.lightness() - lightness) ? A : B;
}

}  // namespace

// One drawn bar. Event indexes FEvents. In the week views, a task that spans several days has one
// item for each day cell it fills.
struct TSchedulerControl::TItem {
  int Event = -1;
  QRect Rect;  // body coordinates (before scrolling)
  int Day = 0;
};

// The control starts on today, both as the only day column and as the first day of the other
// views. The navigation buttons stay hidden until UpdateNavigationButtons finds tasks beyond an
// empty span.
TSchedulerControl::TSchedulerControl(QWidget* Parent)
    : QAbstractScrollArea(Parent), FEvents(std::make_unique<TSchedulerEventList>()) {
  LiveControls().insert(this);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  viewport()->setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  FPrevious = new QToolButton(viewport());
  FPrevious->setObjectName(QStringLiteral("PreviousTask"));
  FPrevious->setText(tr("Previous Appointment"));
  FPrevious->hide();
  FNext = new QToolButton(viewport());
  FNext->setObjectName(QStringLiteral("NextTask"));
  FNext->setText(tr("Next Appointment"));
  FNext->hide();
  connect(FPrevious, &QToolButton::clicked, this, [this] { NavigationClicked(-1); });
  connect(FNext, &QToolButton::clicked, this, [this] { NavigationClicked(1); });
  const int today = DateToDay(QDate::currentDate());
  FDays = {today};
  FFirstDay = today;
}

// Leaving LiveControls means drag data that names this control no longer resolves to it.
TSchedulerControl::~TSchedulerControl() {
  LiveControls().remove(this);
  if (FStorage) FStorage->RemoveListener(this);
}

// These names are written by SaveState and matched back by RestoreState. Automation row 0 shows
// them too.
QString TSchedulerControl::ViewName(TSchedulerViewKind View) {
  switch (View) {
    case TSchedulerViewKind::Day: return QStringLiteral("Day");
    case TSchedulerViewKind::Week: return QStringLiteral("Week");
    case TSchedulerViewKind::Weeks: return QStringLiteral("Weeks");
    case TSchedulerViewKind::TimeGrid: return QStringLiteral("TimeGrid");
  }
  return QString();
}

// The selection keys point into the old storage's events, so they are dropped. SpanChanged then
// reads the new storage's tasks.
void TSchedulerControl::SetStorage(TcxSchedulerStorage* Storage) {
  if (FStorage == Storage) return;
  if (FStorage) FStorage->RemoveListener(this);
  FStorage = Storage;
  if (FStorage) FStorage->AddListener(this);
  FSelection.clear();
  SpanChanged();
}

// ---- Views -------------------------------------------------------------

void TSchedulerControl::ShowDays(const QList<int>& Days) {
  // The list is sorted, duplicates are removed, and it is cut to the first MaxDayCount days. {5,
  // 3, 5} becomes {3, 5}. An empty list changes nothing.
  QList<int> days = Days;
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  if (days.isEmpty()) return;
  if (days.size() > MaxDayCount) days.resize(MaxDayCount);
  const bool entering = FView != TSchedulerViewKind::Day;
  FView = TSchedulerViewKind::Day;
  FDays = days;
  FMonthMode = false;
  SpanChanged();
  // Only on entering the Day view does it scroll to the work start. At 8:00 with 30-minute rows,
  // that is 480 / 30 = 16 rows, or 352 px.
  if (entering) verticalScrollBar()->setValue(FWorkStart.msecsSinceStartOfDay() / 60000 / FTimeScale * RowHeight);
}

void TSchedulerControl::ShowWeek(int Day) {
  FView = TSchedulerViewKind::Week;
  // Snaps Day back to the start of its week under the current first day of the week.
  FFirstDay = StartOfWeek(Day, FFirstDayOfWeek);
  FWeekCount = 1;
  FMonthMode = false;
  SpanChanged();
}

void TSchedulerControl::ShowWeeks(int Day, int WeekCount) {
  FView = TSchedulerViewKind::Weeks;
  FFirstDay = StartOfWeek(Day, FFirstDayOfWeek);
  FWeekCount = std::clamp(WeekCount, 1, MaxWeekCount);
  FMonthMode = false;
  SpanChanged();
}

void TSchedulerControl::ShowMonth(int Day) {
  // Supplies the first day and the number of weeks that cover Day's month. FMonthMode then tints
  // days of other months and is saved with the state.
  const TMonthWeeks weeks = MonthWeeks(Day, FFirstDayOfWeek);
  FView = TSchedulerViewKind::Weeks;
  FFirstDay = weeks.FirstDay;
  FWeekCount = weeks.WeekCount;
  FMonthMode = true;
  SpanChanged();
}

void TSchedulerControl::ShowTimeGrid(int Day) {
  const bool entering = FView != TSchedulerViewKind::TimeGrid;
  FView = TSchedulerViewKind::TimeGrid;
  FFirstDay = Day;
  FMonthMode = false;
  SpanChanged();
  // A day wider than the view opens at the start of work.
  if (entering) horizontalScrollBar()->setValue(FWorkStart.hour() * FUnitWidth);
}

void TSchedulerControl::GoToDate(int Day) {
  switch (FView) {
    case TSchedulerViewKind::Day: {
      QList<int> days;
      // The Day view keeps its column count, with consecutive days starting at Day.
      for (int i = 0; i < FDays.size(); ++i) days.append(Day + i);
      ShowDays(days);
      break;
    }
    case TSchedulerViewKind::Week: ShowWeek(Day); break;
    case TSchedulerViewKind::Weeks: ShowWeeks(Day, FWeekCount); break;
    case TSchedulerViewKind::TimeGrid: ShowTimeGrid(Day); break;
  }
}

QList<int> TSchedulerControl::ShownDays() const {
  if (FView == TSchedulerViewKind::Day) return FDays;
  // In the time grid, the day count follows the viewport width, so resizing changes the span.
  const int count = FView == TSchedulerViewKind::TimeGrid
                        ? TimeGridDayCount(viewport()->width(), FUnitWidth)
                        : FWeekCount * 7;
  QList<int> days;
  days.reserve(count);
  for (int i = 0; i < count; ++i) days.append(FFirstDay + i);
  return days;
}

int TSchedulerControl::FirstShownDay() const { return FView == TSchedulerViewKind::Day ? FDays.first() : FFirstDay; }

int TSchedulerControl::LastShownDay() const {
  switch (FView) {
    case TSchedulerViewKind::Day: return FDays.last();
    case TSchedulerViewKind::TimeGrid: return FFirstDay + TimeGridDayCount(viewport()->width(), FUnitWidth) - 1;
    default: return FFirstDay + FWeekCount * 7 - 1;
  }
}

// The span is half-open: it runs from the first day's midnight to the midnight after the last day.
double TSchedulerControl::SpanStart() const { return DayStart(FirstShownDay()); }
double TSchedulerControl::SpanFinish() const { return DayStart(LastShownDay() + 1); }

// Outside the time grid, this is the span start. In it, the time is the hour at the scroll
// position: a scroll of 250 with 50 px units gives hour 5. It is then pulled back to the start of
// any bar that crosses the left edge, but never before the span start.
double TSchedulerControl::FirstVisibleTime() const {
  if (FView != TSchedulerViewKind::TimeGrid) return SpanStart();
  const int across = horizontalScrollBar()->value();
  TSchedulerTime first = MakeSchedulerTime(FFirstDay, 0) + TSchedulerTime(across / std::max(1, FUnitWidth)) * 3600000;
  // A bar that reaches in from the left (one widened to its name) shows its
  // task from the task's start.
  EnsureLayout();
  for (const TItem& item : FItems)
    if (item.Rect.left() < across && item.Rect.right() >= across)
      first = std::min(first, std::max(OleToSchedulerTime(FEvents->GetEvent(item.Event)->GetStart()),
                                       MakeSchedulerTime(FFirstDay, 0)));
  return SchedulerTimeToOle(first);
}

double TSchedulerControl::LastVisibleTime() const {
  if (FView != TSchedulerViewKind::TimeGrid) return SpanFinish();
  // The hours up to the view's right edge, at least one. Scroll 100 plus width 400 with 50 px
  // units gives 10 hours. The result is capped at the span end.
  const TSchedulerTime hours =
      std::max(1, (horizontalScrollBar()->value() + viewport()->width()) / std::max(1, FUnitWidth));
  const TSchedulerTime end = MakeSchedulerTime(LastShownDay() + 1, 0);
  return SchedulerTimeToOle(std::min(end, MakeSchedulerTime(FFirstDay, 0) + hours * 3600000));
}

// ---- Settings ----------------------------------------------------------

void TSchedulerControl::SetWorkDays(std::uint8_t Days) {
  // One bit per DayOfWeek value, tested as 1u << DayOfWeek(day). Bits above the seventh are
  // dropped.
  FWorkDays = Days & 0x7F;
  viewport()->update();
}

void TSchedulerControl::SetFirstDayOfWeek(int Day) {
  Day = std::clamp(Day, 0, 6);
  if (FFirstDayOfWeek == Day) return;
  FFirstDayOfWeek = Day;
  // Each view is shown again so that its weeks start on the new day. In month mode, a day one week
  // in is passed instead of the first shown day, which can lie in the previous month.
  if (FView == TSchedulerViewKind::Week) ShowWeek(FFirstDay);
  else if (FView == TSchedulerViewKind::Weeks && FMonthMode) ShowMonth(FFirstDay + 7);
  else if (FView == TSchedulerViewKind::Weeks) ShowWeeks(FFirstDay, FWeekCount);
}

void TSchedulerControl::SetWorkTime(const QTime& Start, const QTime& Finish) {
  // An invalid time falls back to 8:00 for the start and 17:00 for the finish.
  FWorkStart = Start.isValid() ? Start : QTime(8, 0);
  FWorkFinish = Finish.isValid() ? Finish : QTime(17, 0);
  viewport()->update();
}

void TSchedulerControl::SetTimeScale(int Minutes) {
  Minutes = std::clamp(Minutes, 1, 60);
  if (FTimeScale == Minutes) return;
  // Keeps the minute at the top. Scroll 352 at 30 minutes is row 16, or 480 minutes. At a
  // 15-minute scale, that is row 32, so the scroll becomes 704.
  const int row = verticalScrollBar()->value() / RowHeight;
  const int minutes = row * FTimeScale;
  FTimeScale = Minutes;
  FLayoutValid = false;
  // The rows change height in time: the same time stays at the top.
  EnsureLayout();
  if (FView == TSchedulerViewKind::Day) verticalScrollBar()->setValue(minutes / FTimeScale * RowHeight);
  viewport()->update();
}

void TSchedulerControl::SetTimeGridUnitWidth(int Pixels) {
  // Clamped to 4 to 2000 px per hour. Outside the time grid, the width is only stored.
  Pixels = std::clamp(Pixels, 4, 2000);
  if (FUnitWidth == Pixels) return;
  // Keeps the hour at the left edge. Scroll 400 at 40 px is hour 10. At 60 px, that becomes a
  // scroll of 600.
  const int hour = horizontalScrollBar()->value() / FUnitWidth;
  FUnitWidth = Pixels;
  if (FView != TSchedulerViewKind::TimeGrid) return;
  // The same hour stays at the left.
  SpanChanged();
  horizontalScrollBar()->setValue(hour * FUnitWidth);
}

// With no scheme colour, this is the palette's Base colour. On a light skin, the scheme colour is
// used as it is.
QColor TSchedulerControl::GetContentColor() const {
  const QColor base = palette().color(QPalette::Base);
  if (!FContentColor.isValid()) return base;
  // On a skin whose content is dark (light text on it), the scheme's colour
  // tints that content: the calendar stays dark and its texts readable.
  if (base.lightness() >= palette().color(QPalette::Text).lightness()) return FContentColor;
  constexpr int Tint = 20;  // percent of the scheme's colour
  // Each channel is 80% base and 20% scheme colour: base 40 with scheme 200 gives (40·80 + 200·20)
  // / 100 = 72.
  auto mix = [](int Base, int Scheme) { return (Base * (100 - Tint) + Scheme * Tint) / 100; };
  return QColor(mix(base.red(), FContentColor.red()), mix(base.green(), FContentColor.green()),
                mix(base.blue(), FContentColor.blue()));
}

void TSchedulerControl::SetContentColor(const QColor& Color) {
  FContentColor = Color;
  viewport()->update();
}

void TSchedulerControl::SetEventImages(const TImageList* Images) {
  FImages = Images;
  viewport()->update();
}

void TSchedulerControl::SetNavigationButtonTexts(const QString& Previous, const QString& Next) {
  FPrevious->setText(Previous);
  FNext->setText(Next);
  // The buttons are resized to their new texts. UpdateNavigationButtons positions them from that
  // size.
  FPrevious->adjustSize();
  FNext->adjustSize();
}

// ---- Events of the span ------------------------------------------------

void TSchedulerControl::Invalidate() {
  // Both caches go stale together, because the items index into the event list.
  FEventsValid = false;
  FLayoutValid = false;
  viewport()->update();
  // One follow-up for a burst of storage notices, as before. It now runs
  // whether or not a paint read the tasks again meanwhile: the buttons and
  // the selection follow every change of the tasks, as they follow a change
  // of the span.
  if (FFollowPosted) return;
  FFollowPosted = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        FFollowPosted = false;
        FollowEvents();
      },
      Qt::QueuedConnection);
}

// Keys that name the deleted object are dropped at once, ahead of the queued follow-up.
// SelectionChanged is emitted only if the selection shrank.
void TSchedulerControl::EventDeleted(TcxSchedulerEvent* Event) {
  const auto before = FSelection.size();
  std::erase_if(FSelection, [Event](const TSelectionKey& Key) { return Key.Source == Event; });
  Invalidate();
  if (FSelection.size() != before) emit SelectionChanged();
}

// A change of what is shown: the tasks are read again, the selection and buttons follow, and the
// owner is told the days changed.
void TSchedulerControl::SpanChanged() {
  Refresh();
  emit ShownDaysChanged();
}

void TSchedulerControl::Refresh() {
  FEventsValid = false;
  FLayoutValid = false;
  FollowEvents();
}

void TSchedulerControl::FollowEvents() {
  // Tasks read by a paint since the change are kept (and with them the
  // events a caller may still hold).
  EnsureLayout();
  // Tasks that left the span leave the selection.
  std::vector<TSelectionKey> kept;
  for (const TSelectionKey& key : FSelection) {
    bool found = false;
    // A key stays only while some event of the new list carries the same key.
    for (int i = 0; i < FEvents->GetCount() && !found; ++i) found = KeyOf(FEvents->GetEvent(i)) == key;
    if (found) kept.push_back(key);
  }
  const bool dropped = kept.size() != FSelection.size();
  FSelection = std::move(kept);
  UpdateNavigationButtons();
  viewport()->update();
  if (dropped) emit SelectionChanged();
}

// A const method that fills the cached event list. A fresh list makes the layout stale, because
// item indexes refer to it.
void TSchedulerControl::EnsureEvents() const {
  if (FEventsValid) return;
  FEvents->Clear();
  if (FStorage) FStorage->GetEvents(*FEvents, SpanStart(), SpanFinish());
  FEventsValid = true;
  FLayoutValid = false;
}

int TSchedulerControl::GetEventCount() const {
  EnsureEvents();
  return FEvents->GetCount();
}

TcxSchedulerEvent* TSchedulerControl::GetEvent(int Index) const {
  EnsureEvents();
  return FEvents->GetEvent(Index);
}

// Computed occurrences are keyed by their pattern and recurrence index, because their objects are
// made anew on each read. Every other event is keyed by its own pointer, with index -1.
TSchedulerControl::TSelectionKey TSchedulerControl::KeyOf(const TcxSchedulerEvent* Event) {
  if (Event->IsComputedOccurrence()) return {Event->GetPattern(), Event->GetRecurrenceIndex()};
  return {Event, -1};
}

// Matches either the same object or the same key, so an occurrence object from before a reload
// still finds its counterpart in the new list.
int TSchedulerControl::FindEventIndex(const TcxSchedulerEvent* Event) const {
  if (!Event) return -1;
  EnsureEvents();
  const TSelectionKey key = KeyOf(Event);
  for (int i = 0; i < FEvents->GetCount(); ++i)
    if (FEvents->GetEvent(i) == Event || KeyOf(FEvents->GetEvent(i)) == key) return i;
  return -1;
}

// ---- Selection ---------------------------------------------------------

QList<TcxSchedulerEvent*> TSchedulerControl::SelectedEvents() const {
  // Results follow selection order. Keys without an event in the current span are left out.
  EnsureEvents();
  QList<TcxSchedulerEvent*> events;
  for (const TSelectionKey& key : FSelection)
    for (int i = 0; i < FEvents->GetCount(); ++i)
      if (KeyOf(FEvents->GetEvent(i)) == key) {
        events.append(FEvents->GetEvent(i));
        break;
      }
  return events;
}

// Counts only the selected tasks found in the span, not every stored key.
int TSchedulerControl::SelectedEventCount() const { return int(SelectedEvents().size()); }

bool TSchedulerControl::IsEventSelected(const TcxSchedulerEvent* Event) const {
  return Event && std::find(FSelection.begin(), FSelection.end(), KeyOf(Event)) != FSelection.end();
}

void TSchedulerControl::SetSelection(std::vector<TSelectionKey> Keys) {
  // The same keys in the same order count as no change, and no signal is sent.
  if (Keys == FSelection) return;
  FSelection = std::move(Keys);
  viewport()->update();
  emit SelectionChanged();
}

void TSchedulerControl::SelectEvent(TcxSchedulerEvent* Event, bool Add) {
  if (!Event) return;
  // Without Add, the new key replaces the selection. With Add, it is appended unless it is already
  // there.
  std::vector<TSelectionKey> keys = Add ? FSelection : std::vector<TSelectionKey>();
  const TSelectionKey key = KeyOf(Event);
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  SetSelection(std::move(keys));
}

void TSchedulerControl::UnselectEvent(TcxSchedulerEvent* Event) {
  if (!Event) return;
  std::vector<TSelectionKey> keys = FSelection;
  std::erase(keys, KeyOf(Event));
  SetSelection(std::move(keys));
}

void TSchedulerControl::ClearEventSelection() { SetSelection({}); }

void TSchedulerControl::SelectCells(double Start, double Finish) {
  // The range is stored in order. An unchanged range sends no signal. Painting treats it as
  // half-open, from start up to but not including finish.
  if (Finish < Start) std::swap(Start, Finish);
  if (Start == FCellStart && Finish == FCellFinish) return;
  FCellStart = Start;
  FCellFinish = Finish;
  viewport()->update();
  emit CellSelectionChanged();
}

// Scrolls so that the task's first bar is in sight. The week views do not scroll, and a task
// without a bar changes nothing.
void TSchedulerControl::MakeEventVisible(TcxSchedulerEvent* Event) {
  const int index = FindEventIndex(Event);
  if (index < 0) return;
  EnsureLayout();
  const int item = FItemOfEvent[size_t(index)];
  if (item < 0 || FView == TSchedulerViewKind::Week || FView == TSchedulerViewKind::Weeks) return;
  const QRect rect = FItems[size_t(item)].Rect;
  if (FView == TSchedulerViewKind::TimeGrid) {
    QScrollBar* across = horizontalScrollBar();
    // Scrolls when the left edge is off the view, or within 20 px of its right side, and leaves a
    // 20 px margin on the left.
    if (rect.left() < across->value() || rect.left() > across->value() + viewport()->width() - 20)
      across->setValue(rect.left() - 20);
  }
  QScrollBar* bar = verticalScrollBar();
  const int body = viewport()->height() - ContentArea().top();
  if (rect.top() < bar->value()) bar->setValue(rect.top());
  else if (rect.bottom() > bar->value() + body) bar->setValue(rect.bottom() - body + 1);
}

// ---- Layout ------------------------------------------------------------

QRect TSchedulerControl::ContentArea() const {
  // The Day view keeps a ruler at the left and one caption row. The time grid has two caption
  // rows, for days and hours. The week views have one.
  const QRect all = viewport()->rect();
  switch (FView) {
    case TSchedulerViewKind::Day: return all.adjusted(RulerWidth, HeaderHeight, 0, 0);
    case TSchedulerViewKind::TimeGrid: return all.adjusted(0, 2 * HeaderHeight, 0, 0);
    default: return all.adjusted(0, HeaderHeight, 0, 0);
  }
}

// From body coordinates to the viewport's.
QPoint TSchedulerControl::Offset() const {
  // The week views never scroll. In the time grid, a horizontal scroll of 300 gives x = -300, and
  // y = 44 minus the vertical value.
  const QRect area = ContentArea();
  const bool scrolls = FView == TSchedulerViewKind::Day || FView == TSchedulerViewKind::TimeGrid;
  const int across = FView == TSchedulerViewKind::TimeGrid ? horizontalScrollBar()->value() : 0;
  return QPoint(area.left() - across, area.top() - (scrolls ? verticalScrollBar()->value() : 0));
}

// A const method that rebuilds the items from the current events and view. Afterwards,
// FItemOfEvent maps each event index to its lowest item index, or to -1 when the event has no
// item, as for tasks hidden behind a "+N" mark.
void TSchedulerControl::EnsureLayout() const {
  EnsureEvents();
  if (FLayoutValid) return;
  FItems.clear();
  FMore.clear();
  FItemOfEvent.assign(size_t(FEvents->GetCount()), -1);
  switch (FView) {
    case TSchedulerViewKind::Day: LayOutDayView(); break;
    case TSchedulerViewKind::TimeGrid: LayOutTimeGrid(); break;
    default: LayOutWeeks(); break;
  }
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItemOfEvent[size_t(FItems[i].Event)] < 0) FItemOfEvent[size_t(FItems[i].Event)] = int(i);
  FLayoutValid = true;
  // The scroll ranges follow the new content size.
  UpdateScrollBars();
}

void TSchedulerControl::LayOutDayView() const {
  const QRect area = ContentArea();
  const int columns = int(FDays.size());
  const int columnWidth = std::max(1, area.width() / columns);
  // The whole day's height. At a 30-minute scale, that is 48 rows of 22 px, or 1056 px.
  FContentSize = QSize(area.width(), 24 * 60 / FTimeScale * RowHeight);
  // Events by day column; the list is in order of start.
  for (int c = 0; c < columns; ++c) {
    const TSchedulerTime dayStart = MakeSchedulerTime(FDays[c], 0);
    const TSchedulerTime dayEnd = dayStart + MSecsPerDay;
    std::vector<int> events;
    std::vector<TSchedulerTime> starts, finishes;
    for (int i = 0; i < FEvents->GetCount(); ++i) {
      const TcxSchedulerEvent* event = FEvents->GetEvent(i);
      const TSchedulerTime start = OleToSchedulerTime(event->GetStart());
      TSchedulerTime finish = OleToSchedulerTime(event->GetFinish());
      // The list is in start order, so the first event that starts after this day ends the search
      // for this column.
      if (start >= dayEnd) break;
      // A short task still takes one row.
      finish = std::max(finish, start + TSchedulerTime(FTimeScale) * 60000);
      if (finish <= dayStart) continue;
      events.push_back(i);
      starts.push_back(std::max(start, dayStart));
      finishes.push_back(std::min(finish, dayEnd));
    }
    int lanes = 0;
    const std::vector<int> lane = LayOutLanes(starts, finishes, lanes);
    const int laneWidth = std::max(1, (columnWidth - 4) / std::max(1, lanes));
    for (size_t k = 0; k < events.size(); ++k) {
      // Start 9:15 at a 30-minute scale: 555 minutes × 22 / 30 gives 407 px.
      const TSchedulerTime top = (starts[k] - dayStart) * RowHeight / (TSchedulerTime(FTimeScale) * 60000);
      const TSchedulerTime bottom = (finishes[k] - dayStart) * RowHeight / (TSchedulerTime(FTimeScale) * 60000);
      TItem item;
      item.Event = events[k];
      item.Day = FDays[c];
      item.Rect = QRect(c * columnWidth + 2 + lane[k] * laneWidth, int(top), laneWidth - 1,
                        std::max(int(bottom - top), RowHeight / 2) - 1);
      FItems.push_back(item);
    }
  }
}

void TSchedulerControl::LayOutWeeks() const {
  const QRect area = ContentArea();
  const int rows = FWeekCount;
  const int cellWidth = std::max(1, area.width() / 7);
  const int cellHeight = std::max(1, area.height() / rows);
  // The task lines that fit below the day number: a cell 100 px tall holds (100 - 19 - 2) / 19 = 4
  // lines.
  const int capacity = std::max(0, (cellHeight - LineHeight - 2) / LineHeight);
  FContentSize = area.size();
  const int cells = rows * 7;
  FMore.assign(size_t(cells), 0);
  std::vector<int> counts(size_t(cells), 0);
  for (int i = 0; i < FEvents->GetCount(); ++i) {
    const TcxSchedulerEvent* event = FEvents->GetEvent(i);
    const TSchedulerTime start = OleToSchedulerTime(event->GetStart());
    const TSchedulerTime finish = OleToSchedulerTime(event->GetFinish());
    const int firstDay = std::max(SchedulerDay(start), FFirstDay);
    // The finish is exclusive, so a task that ends at midnight does not reach the next day. A task
    // with no length shows on its start day. Both ends are clipped to the shown cells.
    const int lastDay = std::min(finish > start ? SchedulerDay(finish - 1) : SchedulerDay(start), FFirstDay + cells - 1);
    for (int day = firstDay; day <= lastDay; ++day) {
      const int cell = day - FFirstDay;
      // Every task of the day is counted, even past the cell's capacity. The overflow feeds the
      // "+N" mark.
      const int line = counts[size_t(cell)]++;
      if (line >= capacity) continue;
      TItem item;
      item.Event = i;
      item.Day = day;
      // A pixel clear of the day's lines on either side.
      item.Rect = QRect((cell % 7) * cellWidth + 2, (cell / 7) * cellHeight + LineHeight + 1 + line * LineHeight,
                        cellWidth - 3, LineHeight - 2);
      FItems.push_back(item);
    }
  }
  for (int cell = 0; cell < cells; ++cell) FMore[size_t(cell)] = DayCellFill(counts[size_t(cell)], capacity).More;
}

void TSchedulerControl::LayOutTimeGrid() const {
  const QRect area = ContentArea();
  const int days = TimeGridDayCount(area.width(), FUnitWidth);
  const TSchedulerTime spanStart = MakeSchedulerTime(FFirstDay, 0);
  const TSchedulerTime spanEnd = spanStart + days * MSecsPerDay;
  const TSchedulerTime hourMs = 3600000;
  const QFontMetricsF metrics(font());
  std::vector<TSchedulerTime> starts, finishes;
  starts.reserve(size_t(FEvents->GetCount()));
  finishes.reserve(size_t(FEvents->GetCount()));
  for (int i = 0; i < FEvents->GetCount(); ++i) {
    TcxSchedulerEvent* event = FEvents->GetEvent(i);
    // Bars start no earlier than the span.
    const TSchedulerTime start = std::max(OleToSchedulerTime(event->GetStart()), spanStart);
    // A bar is at least one hour wide and as wide as its name (up to a
    // limit), so that the name can be read; the lanes keep bars apart.
    TSchedulerEventDrawInfo info;
    info.View = FView;
    info.PictureAreaWidth = TimeLinePictureArea;
    // The owner may change the picture area or add a picture, so the layout reserves the same room
    // the painting will use.
    if (OnCustomDrawEvent) OnCustomDrawEvent(event, info);
    const int nameRoom = std::min(TextWidth(metrics, event->GetCaption()), MaxTimeLineNameRoom) + 8 +
                         std::max(0, info.PictureAreaWidth - std::max(0, info.PictureShift)) +
                         (info.Picture.isNull() ? 0 : EventBarGap + PictureSize + 1);
    // A name room of 120 px at 40 px per hour gives 120 × 3600000 / 40 + 1 = 10800001 ms, which is
    // more than the one-hour minimum.
    const TSchedulerTime least = std::max(hourMs, TSchedulerTime(nameRoom) * hourMs / std::max(1, FUnitWidth) + 1);
    const TSchedulerTime finish = std::min(std::max(OleToSchedulerTime(event->GetFinish()), start + least), spanEnd);
    starts.push_back(start);
    finishes.push_back(std::max(finish, start + 1));
  }
  int lanes = 0;
  const std::vector<int> lane = LayOutLanes(starts, finishes, lanes);
  // Whole days of 24 unit widths across. The height comes from the lanes, with 4 px spare.
  FContentSize = QSize(days * 24 * FUnitWidth, lanes * LaneHeight + 4);
  FItems.reserve(starts.size());
  for (size_t i = 0; i < starts.size(); ++i) {
    // 2.5 hours after the span start at 40 px per hour gives 100 px.
    const int left = int((starts[i] - spanStart) * FUnitWidth / hourMs);
    const int right = int((finishes[i] - spanStart) * FUnitWidth / hourMs);
    TItem item;
    item.Event = int(i);
    item.Day = SchedulerDay(starts[i]);
    item.Rect = QRect(left + 1, 2 + lane[i] * LaneHeight, std::max(2, right - left - 2), LaneHeight - 3);
    FItems.push_back(item);
  }
}

// Only the time grid scrolls sideways, and the week views never scroll up or down. Each range is
// the content size less the visible body, and never below zero.
void TSchedulerControl::UpdateScrollBars() const {
  QScrollBar* bar = verticalScrollBar();
  QScrollBar* across = horizontalScrollBar();
  if (FView == TSchedulerViewKind::TimeGrid) {
    across->setPageStep(std::max(1, viewport()->width()));
    across->setSingleStep(std::max(1, FUnitWidth));
    across->setRange(0, std::max(0, FContentSize.width() - viewport()->width()));
  } else {
    across->setRange(0, 0);
  }
  if (FView == TSchedulerViewKind::Week || FView == TSchedulerViewKind::Weeks) {
    bar->setRange(0, 0);
    return;
  }
  const int body = viewport()->height() - ContentArea().top();
  bar->setPageStep(std::max(1, body));
  bar->setSingleStep(FView == TSchedulerViewKind::Day ? RowHeight : LaneHeight);
  bar->setRange(0, std::max(0, FContentSize.height() - body));
}

// An event's first item. Null when the event is not in the span or has no bar.
const TSchedulerControl::TItem* TSchedulerControl::ItemOf(const TcxSchedulerEvent* Event) const {
  const int index = FindEventIndex(Event);
  if (index < 0) return nullptr;
  EnsureLayout();
  const int item = FItemOfEvent[size_t(index)];
  return item < 0 ? nullptr : &FItems[size_t(item)];
}

// In viewport coordinates, clipped to the content area. Empty when the bar is scrolled away,
// hidden or missing.
QRect TSchedulerControl::EventRect(const TcxSchedulerEvent* Event) const {
  const TItem* item = ItemOf(Event);
  return item ? item->Rect.translated(Offset()).intersected(ContentArea()) : QRect();
}

// The number behind a day cell's "+N" mark. Zero outside the week views and for days outside the
// shown weeks.
int TSchedulerControl::HiddenEventCount(int Day) const {
  if (FView != TSchedulerViewKind::Week && FView != TSchedulerViewKind::Weeks) return 0;
  EnsureLayout();
  const int cell = Day - FFirstDay;
  return cell >= 0 && size_t(cell) < FMore.size() ? FMore[size_t(cell)] : 0;
}

// ---- Hit testing -------------------------------------------------------

double TSchedulerControl::TimeAt(const QPoint& Position, bool* HitAtTime, int* Day) const {
  const QRect area = ContentArea();
  const QPoint body = Position - Offset();
  *HitAtTime = false;
  switch (FView) {
    case TSchedulerViewKind::Day: {
      if (Position.x() < area.left()) return -1;
      const int columnWidth = std::max(1, area.width() / int(FDays.size()));
      const int column = std::clamp(body.x() / columnWidth, 0, int(FDays.size()) - 1);
      *Day = FDays[column];
      if (Position.y() < area.top()) return DayStart(*Day);
      const int slot = std::clamp(body.y() / RowHeight, 0, 24 * 60 / FTimeScale - 1);
      *HitAtTime = true;
      return SchedulerTimeToOle(MakeSchedulerTime(*Day, slot * FTimeScale * 60000));
    }
    case TSchedulerViewKind::TimeGrid: {
      const int days = TimeGridDayCount(area.width(), FUnitWidth);
      const int x = Position.x() + horizontalScrollBar()->value();
      const int hour = std::clamp(x / std::max(1, FUnitWidth), 0, days * 24 - 1);
      *Day = FFirstDay + hour / 24;
      *HitAtTime = true;
      return SchedulerTimeToOle(MakeSchedulerTime(FFirstDay, 0) + TSchedulerTime(hour) * 3600000);
    }
    default: {
      if (Position.y() < area.top()) return -1;
      const int cellWidth = std::max(1, area.width() / 7);
      const int cellHeight = std::max(1, area.height() / FWeekCount);
      const int column = std::clamp(body.x() / cellWidth, 0, 6);
      const int row = std::clamp(body.y() / cellHeight, 0, FWeekCount - 1);
      *Day = FFirstDay + row * 7 + column;
      return DayStart(*Day);
    }
  }
}

// Bars are searched from the last to the first, so the bar drawn on top wins. Only points in the
// content area can hit a task.
TSchedulerHitInfo TSchedulerControl::HitTest(const QPoint& Position) const {
  TSchedulerHitInfo hit;
  if (!viewport()->rect().contains(Position)) return hit;
  EnsureLayout();
  if (ContentArea().contains(Position)) {
    const QPoint body = Position - Offset();
    for (auto item = FItems.rbegin(); item != FItems.rend(); ++item)
      if (item->Rect.contains(body)) {
        hit.Event = FEvents->GetEvent(item->Event);
        break;
      }
  }
  const QRect area = ContentArea();
  hit.HitAtTimeRuler = FView == TSchedulerViewKind::Day && Position.x() < area.left() && Position.y() >= area.top();
  bool atTime = false;
  int day = 0;
  const double time = TimeAt(Position, &atTime, &day);
  if (time != -1) {
    hit.HitAtDay = true;
    hit.Day = day;
    hit.Time = time;
    hit.HitAtTime = atTime;
  }
  return hit;
}

// ---- Painting ----------------------------------------------------------

void TSchedulerControl::paintEvent(QPaintEvent* Event) {
  QPainter painter(viewport());
  Paint(painter, Event->rect());
}

// The same painting as on screen, into an image the size of the viewport.
void TSchedulerControl::RenderTo(QImage& Image) {
  Image = QImage(viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  Image.fill(palette().color(QPalette::Window));
  QPainter painter(&Image);
  Paint(painter, viewport()->rect());
}

void TSchedulerControl::Paint(QPainter& Painter, const QRect& Clip) const {
  EnsureLayout();
  Painter.fillRect(Clip, GetContentColor());
  switch (FView) {
    case TSchedulerViewKind::Day: PaintDayView(Painter, Clip); break;
    case TSchedulerViewKind::TimeGrid: PaintTimeGrid(Painter, Clip); break;
    default: PaintWeeks(Painter, Clip); break;
  }
}

// Paints only the rows the clip reaches. Rows are filled by work time, off time or cell selection.
// The ruler and captions are painted last, so they cover bars scrolled under them.
void TSchedulerControl::PaintDayView(QPainter& Painter, const QRect& Clip) const {
  const QPalette& pal = palette();
  const QRect area = ContentArea();
  const int columns = int(FDays.size());
  const int columnWidth = std::max(1, area.width() / columns);
  const QPoint offset = Offset();
  const int rows = 24 * 60 / FTimeScale;
  // Only the rows the clip reaches.
  const int firstRow = std::max(0, (Clip.top() - offset.y()) / RowHeight);
  const int lastRow = std::min(rows - 1, (Clip.bottom() - offset.y()) / RowHeight);
  const int workFrom = FWorkStart.msecsSinceStartOfDay() / 60000;
  const int workTo = FWorkFinish.msecsSinceStartOfDay() / 60000;
  const QColor content = GetContentColor();
  const QColor offTime = content.darker(112);
  const TSchedulerTime cellStart = OleToSchedulerTime(FCellStart);
  const TSchedulerTime cellFinish = OleToSchedulerTime(FCellFinish);
  Painter.save();
  Painter.setClipRect(area.intersected(Clip));
  for (int c = 0; c < columns; ++c) {
    const bool workDay = FWorkDays & (1u << DayOfWeek(FDays[c]));
    for (int row = firstRow; row <= lastRow; ++row) {
      const QRect cell(offset.x() + c * columnWidth, offset.y() + row * RowHeight, columnWidth, RowHeight);
      const int minute = row * FTimeScale;
      const TSchedulerTime time = MakeSchedulerTime(FDays[c], minute * 60000);
      // Work rows on work days take the content colour; every other row is darker. A selected cell
      // overrides both.
      QColor fill = workDay && minute >= workFrom && minute < workTo ? content : offTime;
      if (time >= cellStart && time < cellFinish) fill = pal.color(QPalette::Highlight).lighter(160);
      Painter.fillRect(cell, fill);
      Painter.setPen(pal.color(QPalette::Midlight));
      Painter.drawLine(cell.bottomLeft(), cell.bottomRight());
    }
    Painter.setPen(pal.color(QPalette::Mid));
    Painter.drawLine(offset.x() + c * columnWidth, area.top(), offset.x() + c * columnWidth, area.bottom());
  }
  for (const TItem& item : FItems)
    if (item.Rect.translated(offset).intersects(Clip)) PaintEvent(Painter, item);
  Painter.restore();
  // The ruler and the day captions stay put.
  Painter.fillRect(QRect(0, area.top(), RulerWidth, area.height()), pal.color(QPalette::Button));
  Painter.setPen(pal.color(QPalette::ButtonText));
  for (int row = firstRow; row <= lastRow; ++row) {
    const int minute = row * FTimeScale;
    // At a scale of 30 minutes or more, only whole hours are labelled. Below that, every row is:
    // 8:00 shows "08:00" and 8:15 shows ":15".
    if (minute % 60 != 0 && FTimeScale >= 30) continue;
    const QRect label(2, offset.y() + row * RowHeight, RulerWidth - 6, RowHeight);
    // Labels scrolled wholly above the body are skipped.
    if (label.bottom() < area.top()) continue;
    Painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter,
                     QTime(minute / 60, minute % 60).toString(minute % 60 ? QStringLiteral(":mm") : QStringLiteral("hh:mm")));
  }
  Painter.fillRect(QRect(0, 0, viewport()->width(), HeaderHeight), pal.color(QPalette::Button));
  QList<QDate> dates;
  for (int c = 0; c < columns; ++c) dates.append(DayToDate(FDays[c]));
  const QString format =
      FittingFormat(Painter.fontMetrics(), columnWidth - 4, dates, {"dddd, d MMMM", "ddd, d MMM", "d MMM", "d"});
  for (int c = 0; c < columns; ++c) {
    const QRect header(area.left() + c * columnWidth, 0, columnWidth, HeaderHeight);
    Painter.setPen(pal.color(QPalette::Mid));
    Painter.drawRect(header.adjusted(0, 0, -1, -1));
    Painter.setPen(pal.color(QPalette::ButtonText));
    Painter.drawText(header, Qt::AlignCenter, QLocale().toString(dates[c], format));
  }
}

void TSchedulerControl::PaintWeeks(QPainter& Painter, const QRect& Clip) const {
  const QPalette& pal = palette();
  const QRect area = ContentArea();
  const int cellWidth = std::max(1, area.width() / 7);
  const int cellHeight = std::max(1, area.height() / FWeekCount);
  const QPoint offset = Offset();
  // The month of the middle shown day counts as the shown month. In month mode, days of other
  // months are tinted darker.
  const int middleMonth = DayToDate(FFirstDay + FWeekCount * 7 / 2).month();
  const TSchedulerTime cellStart = OleToSchedulerTime(FCellStart);
  const TSchedulerTime cellFinish = OleToSchedulerTime(FCellFinish);
  Painter.fillRect(QRect(0, 0, viewport()->width(), HeaderHeight), pal.color(QPalette::Button));
  QList<QDate> week;
  for (int c = 0; c < 7; ++c) week.append(DayToDate(FFirstDay + c));
  const QString dayFormat = FittingFormat(Painter.fontMetrics(), cellWidth - 4, week, {"dddd", "ddd"});
  for (int c = 0; c < 7; ++c) {
    const QRect header(area.left() + c * cellWidth, 0, cellWidth, HeaderHeight);
    Painter.setPen(pal.color(QPalette::Mid));
    Painter.drawRect(header.adjusted(0, 0, -1, -1));
    Painter.setPen(pal.color(QPalette::ButtonText));
    Painter.drawText(header, Qt::AlignCenter, QLocale().toString(week[c], dayFormat));
  }
  for (int cell = 0; cell < FWeekCount * 7; ++cell) {
    const QRect rect(offset.x() + (cell % 7) * cellWidth, offset.y() + (cell / 7) * cellHeight, cellWidth, cellHeight);
    if (!rect.intersects(Clip)) continue;
    const int day = FFirstDay + cell;
    const QDate date = DayToDate(day);
    const TSchedulerTime dayTime = MakeSchedulerTime(day, 0);
    QColor fill = FMonthMode && date.month() != middleMonth ? GetContentColor().darker(108) : GetContentColor();
    if (dayTime >= cellStart && dayTime < cellFinish) fill = pal.color(QPalette::Highlight).lighter(160);
    Painter.fillRect(rect, fill);
    Painter.setPen(pal.color(QPalette::Mid));
    Painter.drawRect(rect.adjusted(0, 0, -1, -1));
    const QRect label = rect.adjusted(4, 1, -4, 0);
    Painter.setPen(pal.color(QPalette::Text));
    // The first cell and each month's first day also name their month. Other cells show only the
    // day number.
    Painter.drawText(QRect(label.left(), label.top(), label.width(), LineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     date.day() == 1 || cell == 0
                         ? QLocale().toString(date, FittingFormat(Painter.fontMetrics(), label.width(), {date},
                                                                  {"d MMMM", "d MMM", "d"}))
                         : QString::number(date.day()));
    const int more = FMore[size_t(cell)];
    if (more > 0)
      Painter.drawText(QRect(label.left(), label.top(), label.width(), LineHeight), Qt::AlignRight | Qt::AlignVCenter,
                       QStringLiteral("+%1").arg(more));
  }
  for (const TItem& item : FItems)
    if (item.Rect.translated(offset).intersects(Clip)) PaintEvent(Painter, item);
}

// Paints the hour columns the clip reaches, then the bars, then the day and hour captions on top.
void TSchedulerControl::PaintTimeGrid(QPainter& Painter, const QRect& Clip) const {
  const QPalette& pal = palette();
  const QRect area = ContentArea();
  const int days = TimeGridDayCount(area.width(), FUnitWidth);
  const QPoint offset = Offset();
  const int across = -offset.x();
  const int firstHour = std::max(0, (Clip.left() + across) / std::max(1, FUnitWidth));
  const int lastHour = std::min(days * 24 - 1, (Clip.right() + across) / std::max(1, FUnitWidth));
  const int workFrom = FWorkStart.msecsSinceStartOfDay() / 3600000;
  // The work finish is rounded up to a whole hour and the start rounded down: 8:30 to 17:30 marks
  // hours 8 through 17 as work.
  const int workTo = (FWorkFinish.msecsSinceStartOfDay() + 3599999) / 3600000;
  const QColor content = GetContentColor();
  const TSchedulerTime cellStart = OleToSchedulerTime(FCellStart);
  const TSchedulerTime cellFinish = OleToSchedulerTime(FCellFinish);
  for (int hour = firstHour; hour <= lastHour; ++hour) {
    const int day = FFirstDay + hour / 24;
    const int h = hour % 24;
    const bool work = (FWorkDays & (1u << DayOfWeek(day))) && h >= workFrom && h < workTo;
    const QRect column(hour * FUnitWidth - across, area.top(), FUnitWidth, area.height());
    const TSchedulerTime time = MakeSchedulerTime(day, h * 3600000);
    QColor fill = work ? content : content.darker(112);
    if (time >= cellStart && time < cellFinish) fill = pal.color(QPalette::Highlight).lighter(160);
    Painter.fillRect(column, fill);
    Painter.setPen(pal.color(h == 0 ? QPalette::Mid : QPalette::Midlight));
    Painter.drawLine(column.topLeft(), column.bottomLeft());
  }
  Painter.save();
  Painter.setClipRect(area.intersected(Clip));
  // Only the lanes the clip reaches; items are in order of start, so the
  // loop cannot stop early, but it draws nothing outside.
  const QRect bodyClip = Clip.translated(-offset);
  for (const TItem& item : FItems)
    if (item.Rect.intersects(bodyClip)) PaintEvent(Painter, item);
  Painter.restore();
  // Days as major units, hours as minor ones.
  Painter.fillRect(QRect(0, 0, viewport()->width(), 2 * HeaderHeight), pal.color(QPalette::Button));
  Painter.setPen(pal.color(QPalette::ButtonText));
  for (int d = 0; d < days; ++d) {
    const QRect major(d * 24 * FUnitWidth - across, 0, 24 * FUnitWidth, HeaderHeight);
    if (!major.intersects(Clip)) continue;
    Painter.setPen(pal.color(QPalette::Mid));
    Painter.drawRect(major.adjusted(0, 0, -1, -1));
    Painter.setPen(pal.color(QPalette::ButtonText));
    // The day's name stays in sight while its day is scrolled.
    const QRect label = major.intersected(viewport()->rect());
    Painter.drawText(label, Qt::AlignCenter,
                     QLocale().toString(DayToDate(FFirstDay + d),
                                        FittingFormat(Painter.fontMetrics(), label.width() - 4, {DayToDate(FFirstDay + d)},
                                                      {"dddd, d MMMM yyyy", "ddd, d MMM yyyy", "d MMM", "d"})));
  }
  for (int hour = firstHour; hour <= lastHour; ++hour) {
    const QRect minor(hour * FUnitWidth - across, HeaderHeight, FUnitWidth, HeaderHeight);
    Painter.setPen(pal.color(QPalette::Mid));
    Painter.drawRect(minor.adjusted(0, 0, -1, -1));
    Painter.setPen(pal.color(QPalette::ButtonText));
    // Hour numbers are drawn only when a unit is at least 30 px wide.
    if (FUnitWidth >= 30) Painter.drawText(minor, Qt::AlignCenter, QStringLiteral("%1:00").arg(hour % 24));
  }
}

// Works out the pieces of a bar as the painting, the bar text and automation all use them. Left
// begins after the picture area, less any shift. Pictures are the owner's picture, then the
// recurrence, changed-occurrence and reminder images, with null ones removed. In the week views,
// the start time is shown on the task's start day unless it is midnight. LayOutEventBar decides
// how many pictures and whether the time fit the room, and the name is elided to the width left.
TSchedulerControl::TBarParts TSchedulerControl::BarParts(const TItem& Item, TcxSchedulerEvent* Event,
                                                        const TSchedulerEventDrawInfo& Info) const {
  TBarParts parts;
  const QRect rect = Item.Rect.translated(Offset());
  parts.Left = rect.left() + 2 + std::max(0, Info.PictureAreaWidth - std::max(0, Info.PictureShift));
  // A time line bar that begins left of the view keeps its name in sight.
  const int edge = ContentArea().left();
  const bool reachesIn = FView == TSchedulerViewKind::TimeGrid && rect.left() < edge;
  if (!Info.Picture.isNull()) parts.Pictures.push_back(Info.Picture);
  if (FImages) {
    const int type = Event->GetEventType();
    if (type == EventTypeOccurrence) parts.Pictures.push_back(FImages->GetImage(SchedulerImageRecurrence));
    if (type == EventTypeCustom) parts.Pictures.push_back(FImages->GetImage(SchedulerImageBreakRecurrence));
    if (Event->GetReminder()) parts.Pictures.push_back(FImages->GetImage(SchedulerImageReminder));
  }
  std::erase_if(parts.Pictures, [](const QImage& Picture) { return Picture.isNull(); });
  const QFontMetricsF metrics(font());
  int timeWidth = 0;
  if (FView == TSchedulerViewKind::Week || FView == TSchedulerViewKind::Weeks) {
    const TSchedulerTime start = OleToSchedulerTime(Event->GetStart());
    if (SchedulerDay(start) == Item.Day && SchedulerTimeOfDay(start) != 0) {
      if (FImages) parts.Clock = FImages->GetImage(SchedulerImageClockWhite);
      parts.Time = QTime::fromMSecsSinceStartOfDay(SchedulerTimeOfDay(start)).toString(QStringLiteral("hh:mm"));
      timeWidth = (parts.Clock.isNull() ? 0 : PictureSize + 1) + TextWidth(metrics, parts.Time);
    }
  }
  const QString caption = Event->GetCaption();
  if (reachesIn)
    parts.Left = EventBarNameLeft(parts.Left, rect.right() - 1, edge + parts.Left - rect.left());
  const int room = rect.right() - 1 - parts.Left;
  parts.Layout = LayOutEventBar(room, TextWidth(metrics, caption), int(parts.Pictures.size()), PictureSize + 1,
                                timeWidth);
  parts.Name = metrics.elidedText(caption, Qt::ElideRight, parts.Layout.NameWidth);
  return parts;
}

// The bar's text as painted. A name with two pictures and a start time reads like "Lunch [2]
// 12:30". Empty when the task has no bar.
QString TSchedulerControl::EventBarText(const TcxSchedulerEvent* Event) const {
  const TItem* item = ItemOf(Event);
  if (!item) return QString();
  TcxSchedulerEvent* event = FEvents->GetEvent(item->Event);
  TSchedulerEventDrawInfo info;
  info.View = FView;
  info.PictureAreaWidth = FView == TSchedulerViewKind::TimeGrid ? TimeLinePictureArea : 0;
  if (OnCustomDrawEvent) OnCustomDrawEvent(event, info);
  const TBarParts parts = BarParts(*item, event, info);
  QString text = parts.Name;
  if (parts.Layout.Pictures) text += QStringLiteral(" [%1]").arg(parts.Layout.Pictures);
  if (parts.Layout.Time) text += QLatin1Char(' ') + parts.Time;
  return text;
}

// Draws the fill, a border that is 2 px in the highlight colour when selected, and then the name,
// pictures, clock and time from left to right, clipped inside the border.
void TSchedulerControl::PaintEvent(QPainter& Painter, const TItem& Item) const {
  const QPalette& pal = palette();
  TcxSchedulerEvent* event = FEvents->GetEvent(Item.Event);
  TSchedulerEventDrawInfo info;
  info.View = FView;
  info.LabelColor = pal.color(QPalette::AlternateBase);
  info.PictureAreaWidth = FView == TSchedulerViewKind::TimeGrid ? TimeLinePictureArea : 0;
  if (OnCustomDrawEvent) OnCustomDrawEvent(event, info);
  const QRect rect = Item.Rect.translated(Offset());
  Painter.fillRect(rect, info.LabelColor);
  const bool selected = IsEventSelected(event);
  Painter.setPen(QPen(pal.color(selected ? QPalette::Highlight : QPalette::Dark), selected ? 2 : 1));
  Painter.drawRect(rect.adjusted(0, 0, -1, -1));
  Painter.save();
  Painter.setClipRect(rect.adjusted(1, 1, -1, -1), Qt::IntersectClip);
  const TBarParts parts = BarParts(Item, event, info);
  const int top = rect.top();
  const int lineHeight = std::min(rect.height(), LineHeight);
  const int pictureTop = top + std::max(1, (lineHeight - PictureSize) / 2);
  // Whichever of Text and Base differs more in lightness from the owner's label colour.
  Painter.setPen(ContrastOf(info.LabelColor, pal.color(QPalette::Text), pal.color(QPalette::Base)));
  int x = parts.Left;
  Painter.drawText(QRect(x, top, parts.Layout.NameWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, parts.Name);
  x += parts.Layout.NameWidth + EventBarGap;
  for (int i = 0; i < parts.Layout.Pictures; ++i) {
    Painter.drawImage(QRect(x, pictureTop, PictureSize, PictureSize), parts.Pictures[size_t(i)]);
    x += PictureSize + 1;
  }
  if (parts.Layout.Time) {
    if (!parts.Clock.isNull()) {
      Painter.drawImage(QRect(x, pictureTop, PictureSize, PictureSize), parts.Clock);
      x += PictureSize + 1;
    }
    Painter.drawText(QRect(x, top, rect.right() - x, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, parts.Time);
  }
  Painter.restore();
}

// ---- Navigation buttons ------------------------------------------------

bool TSchedulerControl::AdjacentTaskDay(int Direction, int& Day) const {
  if (!FStorage) return false;
  // Tasks up to ten years away.
  const TSchedulerStorageWalk walk(*FStorage);
  const std::optional<TSchedulerTime> start =
      Direction < 0 ? walk.PreviousStart(MakeSchedulerTime(FirstShownDay(), 0),
                                         MakeSchedulerTime(FirstShownDay() - 3650, 0))
                    : walk.NextStart(MakeSchedulerTime(LastShownDay() + 1, 0), MakeSchedulerTime(LastShownDay() + 3651, 0));
  if (!start) return false;
  Day = SchedulerDay(*start);
  return true;
}

void TSchedulerControl::UpdateNavigationButtons() {
  int day = 0;
  // Both buttons stay hidden while the span shows any task. Each one then appears only when a task
  // exists in its direction.
  const bool empty = GetEventCount() == 0;
  const bool previous = empty && AdjacentTaskDay(-1, day);
  const bool next = empty && AdjacentTaskDay(1, day);
  const QRect area = ContentArea();
  FPrevious->adjustSize();
  FNext->adjustSize();
  FPrevious->move(area.left() + 4, area.center().y() - FPrevious->height() / 2);
  FNext->move(area.right() - FNext->width() - 4, area.center().y() - FNext->height() / 2);
  FPrevious->setVisible(previous);
  FNext->setVisible(next);
}

void TSchedulerControl::NavigationClicked(int Direction) {
  int day = 0;
  if (!AdjacentTaskDay(Direction, day)) return;
  // A next task on day 130, seen from a first shown day of 100, gives an interval of 30. The owner
  // may handle the move itself; otherwise the view goes there.
  const int interval = day - FirstShownDay();
  bool handled = false;
  if (OnNavigationButtonClick) OnNavigationButtonClick(interval, handled);
  if (!handled) GoToDate(FirstShownDay() + interval);
}

// ---- Input -------------------------------------------------------------

bool TSchedulerControl::event(QEvent* Event) {
  // The automation channel aims drops and context menus at the control
  // itself; they belong to the viewport.
  const QPoint shift = viewport()->geometry().topLeft();
  switch (Event->type()) {
    case QEvent::Show:
      // The Day view first shows the work day's start at the top.
      if (!FWorkStartShown) {
        FWorkStartShown = true;
        EnsureLayout();
        if (FView == TSchedulerViewKind::Day)
          verticalScrollBar()->setValue(FWorkStart.msecsSinceStartOfDay() / 60000 / FTimeScale * RowHeight);
      }
      break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* move = static_cast<QDragMoveEvent*>(Event);
      DragMoveAt(move, move->position().toPoint() - shift);
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(Event);
      DropAt(drop, drop->position().toPoint() - shift);
      return true;
    }
    case QEvent::ContextMenu: {
      auto* menu = static_cast<QContextMenuEvent*>(Event);
      // Keyboard menus go on to contextMenuEvent.
      if (menu->reason() == QContextMenuEvent::Keyboard) break;
      PressAt(menu->pos() - shift, Qt::RightButton, menu->modifiers());
      ShowContextMenuAt(menu->pos() - shift);
      return true;
    }
    default:
      break;
  }
  return QAbstractScrollArea::event(Event);
}

bool TSchedulerControl::viewportEvent(QEvent* Event) {
  if (Event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(Event);
    // The hint text comes from OnGetEventHintText or the task's message. OnShowEventHint may show
    // it itself by returning true. A blank text hides the tip.
    const TSchedulerHitInfo hit = HitTest(help->pos());
    if (!hit.Event) {
      QToolTip::hideText();
      return true;
    }
    QString text = OnGetEventHintText ? OnGetEventHintText(hit.Event) : hit.Event->GetMessage();
    if (!OnShowEventHint || !OnShowEventHint(hit.Event, text, help->globalPos())) {
      if (text.trimmed().isEmpty()) QToolTip::hideText();
      else QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(text), viewport());
    }
    return true;
  }
  return QAbstractScrollArea::viewportEvent(Event);
}

void TSchedulerControl::resizeEvent(QResizeEvent* Event) {
  // The time grid's day count follows the width, so there the tasks are read again. The other
  // views only lay out again.
  QAbstractScrollArea::resizeEvent(Event);
  // The time line shows as many whole days as now fit.
  if (FView == TSchedulerViewKind::TimeGrid) {
    SpanChanged();
    return;
  }
  FLayoutValid = false;
  EnsureLayout();
  UpdateNavigationButtons();
}

// Nothing is moved pixel-wise. Painting reads the scroll values through Offset.
void TSchedulerControl::scrollContentsBy(int, int) { viewport()->update(); }

// Records the press for a later drag or cell drag. A press on a task sets the task selection. A
// press on a day clears it and selects cells: one time-scale slot in the Day view, one hour in the
// time grid, or a whole day.
void TSchedulerControl::PressAt(const QPoint& Position, Qt::MouseButton Button, Qt::KeyboardModifiers Modifiers) {
  const TSchedulerHitInfo hit = HitTest(Position);
  FPressPosition = Position;
  FPressOnEvent = hit.Event != nullptr;
  FPressTime = hit.HitAtDay ? hit.Time : 0;
  FSelectingCells = false;
  if (hit.Event) {
    if (Button == Qt::RightButton) {
      // A right click keeps a selection the task belongs to.
      if (!IsEventSelected(hit.Event)) SelectEvent(hit.Event);
    } else if (Modifiers & Qt::ControlModifier) {
      if (IsEventSelected(hit.Event)) UnselectEvent(hit.Event);
      else SelectEvent(hit.Event, true);
    } else if (!IsEventSelected(hit.Event)) {
      SelectEvent(hit.Event);
    }
    return;
  }
  if (!hit.HitAtDay) return;
  ClearEventSelection();
  const TSchedulerTime length = hit.HitAtTime ? (FView == TSchedulerViewKind::Day ? TSchedulerTime(FTimeScale) * 60000 : 3600000)
                                      : MSecsPerDay;
  const TSchedulerTime start = OleToSchedulerTime(hit.Time);
  // A right click inside the selected cells keeps them, so their menu applies to them.
  if (Button == Qt::RightButton && OleToSchedulerTime(FCellStart) <= start && start < OleToSchedulerTime(FCellFinish))
    return;
  // Shift extends from the anchor in either direction. With anchor 9:00 at a 30-minute scale,
  // Shift-clicking 11:00 selects 9:00 to 11:30.
  if ((Modifiers & Qt::ShiftModifier) && FCellFinish > FCellStart) {
    const TSchedulerTime anchor = OleToSchedulerTime(FCellAnchor);
    SelectCells(SchedulerTimeToOle(std::min(anchor, start)),
                SchedulerTimeToOle(std::max(anchor + length, start + length)));
  } else {
    FCellAnchor = hit.Time;
    SelectCells(hit.Time, SchedulerTimeToOle(start + length));
  }
  FSelectingCells = Button == Qt::LeftButton;
}

void TSchedulerControl::mousePressEvent(QMouseEvent* Event) {
  setFocus(Qt::MouseFocusReason);
  PressAt(Event->position().toPoint(), Event->button(), Event->modifiers());
}

void TSchedulerControl::mouseMoveEvent(QMouseEvent* Event) {
  if (!(Event->buttons() & Qt::LeftButton)) return;
  const QPoint position = Event->position().toPoint();
  if (FPressOnEvent) {
    // A drag of the selection starts only after the platform's drag distance. It carries the press
    // time, so a drop can move the tasks by the difference.
    if ((position - FPressPosition).manhattanLength() < QApplication::startDragDistance()) return;
    FPressOnEvent = false;
    auto* drag = new QDrag(this);
    drag->setMimeData(SelectionMimeData());
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    return;
  }
  if (FSelectingCells) {
    const TSchedulerHitInfo hit = HitTest(position);
    if (!hit.HitAtDay) return;
    const TSchedulerTime length = hit.HitAtTime ? (FView == TSchedulerViewKind::Day ? TSchedulerTime(FTimeScale) * 60000 : 3600000)
                                        : MSecsPerDay;
    const TSchedulerTime anchor = OleToSchedulerTime(FCellAnchor);
    const TSchedulerTime at = OleToSchedulerTime(hit.Time);
    // The cell range always covers both the anchor cell and the cell under the mouse.
    SelectCells(SchedulerTimeToOle(std::min(anchor, at)), SchedulerTimeToOle(std::max(anchor, at) + length));
  }
}

void TSchedulerControl::mouseReleaseEvent(QMouseEvent* Event) {
  FSelectingCells = false;
  if (FPressOnEvent && Event->button() == Qt::LeftButton && !(Event->modifiers() & Qt::ControlModifier)) {
    // A plain click on a task of a larger selection selects it alone.
    const TSchedulerHitInfo hit = HitTest(Event->position().toPoint());
    if (hit.Event) SelectEvent(hit.Event);
  }
  FPressOnEvent = false;
}

void TSchedulerControl::mouseDoubleClickEvent(QMouseEvent* Event) {
  // The second press of a double-click selects as any press does (as the
  // default handling, a second press, did before).
  mousePressEvent(Event);
  if (Event->button() != Qt::LeftButton || (Event->modifiers() & Qt::ControlModifier)) return;
  const TSchedulerHitInfo hit = HitTest(Event->position().toPoint());
  if (!hit.Event) return;
  // The task alone, as the click's release would select it; the editor
  // takes the mouse, so no drag follows from this press.
  SelectEvent(hit.Event);
  FPressOnEvent = false;
  if (OnEditEvent) OnEditEvent(hit.Event);
}

void TSchedulerControl::contextMenuEvent(QContextMenuEvent* Event) {
  if (Event->reason() == QContextMenuEvent::Keyboard) {
    ShowKeyboardContextMenu();
    return;
  }
  // A right click, as before: it selects what it hits and asks for its menu.
  PressAt(Event->pos(), Qt::RightButton, Event->modifiers());
  ShowContextMenuAt(Event->pos());
}

void TSchedulerControl::ShowContextMenuAt(const QPoint& Position) {
  if (OnContextMenu) OnContextMenu(Position, HitTest(Position));
}

void TSchedulerControl::ShowKeyboardContextMenu() {
  if (!OnContextMenu) return;
  // The task acted on is the most recently added key of the selection.
  TcxSchedulerEvent* task = KeyboardEvent();
  QPoint position = ContentArea().center();
  if (task) {
    MakeEventVisible(task);
    // Below the head of the task's bar, where the task is seen.
    const QRect rect = EventRect(task);
    // At most 16 px in from the bar's left end, on its bottom edge.
    if (!rect.isEmpty()) position = QPoint(rect.left() + std::min(rect.width() / 2, 16), rect.bottom());
  }
  TSchedulerHitInfo hit = HitTest(position);
  // The task's menu for the selected task, the time cells' menu without
  // one, whatever else lies under the point.
  hit.Event = task;
  hit.HitAtTimeRuler = false;
  OnContextMenu(position, hit);
}

// The event of the last key in the selection, or null when that key is not in the current span.
TcxSchedulerEvent* TSchedulerControl::KeyboardEvent() const {
  if (FSelection.empty()) return nullptr;
  EnsureEvents();
  for (int i = 0; i < FEvents->GetCount(); ++i)
    if (KeyOf(FEvents->GetEvent(i)) == FSelection.back()) return FEvents->GetEvent(i);
  return nullptr;
}

// The next or previous task, in list order, that has a bar in sight. With no current task, it
// starts at the first or last task.
TcxSchedulerEvent* TSchedulerControl::AdjacentEventInSight(bool Next) const {
  EnsureLayout();
  const int count = FEvents->GetCount();
  // A task is in sight when one of its drawn parts is.
  const QRect area = ContentArea();
  const QPoint offset = Offset();
  std::vector<bool> inSight(size_t(count), false);
  for (const TItem& item : FItems)
    if (item.Rect.translated(offset).intersects(area)) inSight[size_t(item.Event)] = true;
  // The list is in order of start.
  const int current = FindEventIndex(KeyboardEvent());
  const int step = Next ? 1 : -1;
  for (int i = current >= 0 ? current + step : (Next ? 0 : count - 1); i >= 0 && i < count; i += step)
    if (inSight[size_t(i)]) return FEvents->GetEvent(i);
  return nullptr;
}

bool TSchedulerControl::focusNextPrevChild(bool Next) {
  // Tab and Shift+Tab walk the tasks in sight while the calendar has the
  // focus; past the last (or before the first) the focus moves on.
  if (hasFocus())
    if (TcxSchedulerEvent* event = AdjacentEventInSight(Next)) {
      SelectEvent(event);
      MakeEventVisible(event);
      return true;
    }
  return QAbstractScrollArea::focusNextPrevChild(Next);
}

void TSchedulerControl::keyPressEvent(QKeyEvent* Event) {
  bool handled = false;
  if (OnKeyDown) OnKeyDown(Event, handled);
  if (handled) {
    Event->accept();
    return;
  }
  // The owner's keys come first, as before; the other keys go on to the
  // scroll area as before.
  const Qt::KeyboardModifiers modifiers = Event->modifiers() & ~Qt::KeypadModifier;
  const int key = Event->key();
  // Enter edits only when exactly one task is selected. The keypad modifier is ignored, so the
  // keypad's Enter counts too.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
    const QList<TcxSchedulerEvent*> selected = SelectedEvents();
    if (selected.size() == 1) {
      Event->accept();
      if (OnEditEvent) OnEditEvent(selected.first());
      return;
    }
  }
  // The Menu key, or Shift+F10, opens the keyboard context menu.
  if ((key == Qt::Key_Menu && modifiers == Qt::NoModifier) || (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
    Event->accept();
    ShowKeyboardContextMenu();
    return;
  }
  QAbstractScrollArea::keyPressEvent(Event);
}

// ---- Drag and drop -----------------------------------------------------

QString TSchedulerControl::DragMimeType() { return QStringLiteral("application/x-dusklane-scheduler-tasks"); }

// The first field of the drag data is the sending control's pointer. It is returned only while
// that control is still alive; other data gives null.
TSchedulerControl* TSchedulerControl::DragSource(const QMimeData* Data) {
  if (!Data || !Data->hasFormat(DragMimeType())) return nullptr;
  QDataStream in(Data->data(DragMimeType()));
  quintptr control = 0;
  in >> control;
  auto* source = reinterpret_cast<const TSchedulerControl*>(control);
  return LiveControls().contains(source) ? const_cast<TSchedulerControl*>(source) : nullptr;
}

QMimeData* TSchedulerControl::SelectionMimeData() const {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  // The layout is the control, the press time and the key count, then the source pointer and index
  // of each key. DropAt reads the fields in the same order.
  out << quintptr(this) << FPressTime << quint32(FSelection.size());
  for (const TSelectionKey& key : FSelection) out << quintptr(key.Source) << qint32(key.Index);
  auto* data = new QMimeData;
  data->setData(DragMimeType(), bytes);
  return data;
}

void TSchedulerControl::dragEnterEvent(QDragEnterEvent* Event) { DragMoveAt(Event, Event->position().toPoint()); }
void TSchedulerControl::dragMoveEvent(QDragMoveEvent* Event) { DragMoveAt(Event, Event->position().toPoint()); }
void TSchedulerControl::dropEvent(QDropEvent* Event) { DropAt(Event, Event->position().toPoint()); }

// This control's own drag is accepted over any day. For other drags, OnDragOver decides.
void TSchedulerControl::DragMoveAt(QDragMoveEvent* Event, const QPoint& Position) {
  const TSchedulerHitInfo hit = HitTest(Position);
  if (DragSource(Event->mimeData()) == this) {
    if (hit.HitAtDay) Event->acceptProposedAction();
    else Event->ignore();
    return;
  }
  bool accept = false;
  if (OnDragOver) OnDragOver(Event, hit, Event->source(), accept);
  if (accept) Event->acceptProposedAction();
  else Event->ignore();
}

void TSchedulerControl::DropAt(QDropEvent* Event, const QPoint& Position) {
  const TSchedulerHitInfo hit = HitTest(Position);
  // A drop from elsewhere goes to OnDragDrop and is always accepted.
  if (DragSource(Event->mimeData()) != this) {
    if (OnDragDrop) OnDragDrop(Event, hit, Event->source());
    Event->acceptProposedAction();
    return;
  }
  if (!hit.HitAtDay) {
    Event->ignore();
    return;
  }
  QDataStream in(Event->mimeData()->data(DragMimeType()));
  quintptr control = 0;
  double pressTime = 0;
  quint32 count = 0;
  in >> control >> pressTime >> count;
  // The offset from the press time to the drop time: pressed at 9:00 and dropped at 11:00 moves
  // each task's start by two hours.
  const TSchedulerTime delta = OleToSchedulerTime(hit.Time) - OleToSchedulerTime(pressTime);
  QList<TSchedulerDraggedEvent> dragged;
  EnsureEvents();
  // Keys whose task is not in the current span are skipped. Reading stops at the first stream
  // error.
  for (quint32 k = 0; k < count && in.status() == QDataStream::Ok; ++k) {
    quintptr source = 0;
    qint32 index = -1;
    in >> source >> index;
    const TSelectionKey key{reinterpret_cast<const TcxSchedulerEvent*>(source), index};
    for (int i = 0; i < FEvents->GetCount(); ++i)
      if (KeyOf(FEvents->GetEvent(i)) == key) {
        TcxSchedulerEvent* event = FEvents->GetEvent(i);
        dragged.append({event, SchedulerTimeToOle(OleToSchedulerTime(event->GetStart()) + delta)});
        break;
      }
  }
  // Ctrl or a copy action makes a copy. A move by zero is not reported to the owner.
  const bool copy = (Event->modifiers() & Qt::ControlModifier) || Event->dropAction() == Qt::CopyAction;
  Event->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
  Event->accept();
  if (!dragged.isEmpty() && (delta != 0 || copy) && OnEventsDragged) OnEventsDragged(dragged, copy);
}

// ---- State -------------------------------------------------------------

void TSchedulerControl::SaveState(TLayoutIni& Ini) const {
  // Only the view, day count, week count and month mode are saved; the shown dates are not.
  TLayoutIni::Section& section = Ini.Add(SectionName);
  section.Set(QStringLiteral("View"), ViewName(FView));
  section.Set(QStringLiteral("DayCount"), int(FDays.size()));
  section.Set(QStringLiteral("WeekCount"), FWeekCount);
  section.Set(QStringLiteral("MonthMode"), FMonthMode ? 1 : 0);
}

void TSchedulerControl::RestoreState(const TLayoutIni& Ini) {
  const TLayoutIni::Section* section = Ini.Find(SectionName);
  if (!section) return;
  // Everything is checked before anything changes.
  const QString name = section->Text(QStringLiteral("View"), ViewName(FView));
  std::optional<TSchedulerViewKind> view;
  for (TSchedulerViewKind kind : {TSchedulerViewKind::Day, TSchedulerViewKind::Week, TSchedulerViewKind::Weeks,
                                  TSchedulerViewKind::TimeGrid})
    if (ViewName(kind) == name) view = kind;
  if (!view) throw ELayoutError(QStringLiteral("[%1] View: unknown view \"%2\"").arg(SectionName, name));
  const int dayCount = section->Int(QStringLiteral("DayCount"), int(FDays.size()));
  const int weekCount = section->Int(QStringLiteral("WeekCount"), FWeekCount);
  const bool monthMode = section->Bool(QStringLiteral("MonthMode"), FMonthMode);
  if (dayCount < 1 || dayCount > MaxDayCount)
    throw ELayoutError(QStringLiteral("[%1] DayCount out of range").arg(SectionName));
  if (weekCount < 1 || weekCount > MaxWeekCount)
    throw ELayoutError(QStringLiteral("[%1] WeekCount out of range").arg(SectionName));
  // The restored view opens at the current first shown day. Month mode uses the span's middle day
  // to choose its month.
  const int first = FirstShownDay();
  switch (*view) {
    case TSchedulerViewKind::Day: {
      QList<int> days;
      for (int i = 0; i < dayCount; ++i) days.append(first + i);
      ShowDays(days);
      break;
    }
    case TSchedulerViewKind::Week: ShowWeek(first); break;
    case TSchedulerViewKind::Weeks:
      if (monthMode) ShowMonth((first + LastShownDay()) / 2);
      else ShowWeeks(first, weekCount);
      break;
    case TSchedulerViewKind::TimeGrid: ShowTimeGrid(first); break;
  }
}

QByteArray TSchedulerControl::SaveStateBytes() const {
  TLayoutIni ini;
  SaveState(ini);
  return ini.Serialize();
}

void TSchedulerControl::RestoreStateBytes(const QByteArray& Bytes) {
  const TLayoutIni ini = TLayoutIni::Parse(Bytes);
  // Bytes without the section are rejected here, whereas RestoreState alone would ignore them.
  if (!ini.Find(SectionName)) throw ELayoutError(QStringLiteral("no [%1] section").arg(SectionName));
  RestoreState(ini);
}

// ---- Automation --------------------------------------------------------

int TSchedulerControl::AutomationRowCount() const { return 1 + GetEventCount(); }

QStringList TSchedulerControl::AutomationRowCells(int Row) const {
  if (Row == 0)
    return {QStringLiteral("view"), ViewName(FView), DateText(FirstShownDay()), DateText(LastShownDay())};
  const TcxSchedulerEvent* event = GetEvent(Row - 1);
  return {event->GetCaption(), DateTimeText(event->GetStart()),
          IsEventSelected(event) ? QStringLiteral("selected") : QString()};
}

QList<TUiAutomationCutText> TSchedulerControl::AutomationCutTexts() const {
  QList<TUiAutomationCutText> cut;
  EnsureLayout();
  const QRect area = ContentArea();
  const QPoint offset = Offset();
  const QFontMetricsF metrics(font());
  for (const TItem& item : FItems) {
    const QRect rect = item.Rect.translated(offset).intersected(area);
    if (rect.isEmpty()) continue;
    TcxSchedulerEvent* event = FEvents->GetEvent(item.Event);
    TSchedulerEventDrawInfo info;
    info.View = FView;
    info.PictureAreaWidth = FView == TSchedulerViewKind::TimeGrid ? TimeLinePictureArea : 0;
    if (OnCustomDrawEvent) OnCustomDrawEvent(event, info);
    const TBarParts parts = BarParts(item, event, info);
    // The name as drawn, and what of its room lies inside the view.
    const int has = std::min(parts.Left + parts.Layout.NameWidth, rect.right()) - std::max(parts.Left, rect.left());
    if (auto entry = UiAutomationFirstWordCut(event->GetCaption(), parts.Name, metrics, has)) cut.append(*entry);
  }
  return cut;
}

int TSchedulerControl::AutomationCurrentRow() const {
  const QList<TcxSchedulerEvent*> selected = SelectedEvents();
  if (selected.isEmpty()) return -1;
  const int index = FindEventIndex(selected.first());
  // The first selected task's row, counted from 1. The result is -1 when nothing is selected.
  return index < 0 ? -1 : index + 1;
}

void TSchedulerControl::AutomationSelectRow(int Row) {
  if (Row < 1 || Row > GetEventCount()) return;
  TcxSchedulerEvent* event = GetEvent(Row - 1);
  SelectEvent(event);
  MakeEventVisible(event);
  // Sets the press time as a press on the bar would, at the time under the bar's centre. When the
  // bar is not in sight, it falls back to the task's day start. A drag from AutomationMimeData
  // then moves relative to that time.
  FPressTime = DayStart(SchedulerDay(OleToSchedulerTime(event->GetStart())));
  bool atTime = false;
  int day = 0;
  const QRect rect = EventRect(event);
  if (!rect.isEmpty()) {
    const double time = TimeAt(rect.center(), &atTime, &day);
    if (time != -1) FPressTime = time;
  }
}

QRect TSchedulerControl::AutomationRowRect(int Row) const {
  const QPoint shift = viewport()->geometry().topLeft();
  // In control coordinates. An out-of-range row gives the whole viewport.
  if (Row < 1 || Row > GetEventCount()) return viewport()->geometry();
  const TcxSchedulerEvent* event = GetEvent(Row - 1);
  QRect rect = EventRect(event);
  if (rect.isEmpty()) {
    // A task behind a "+N" mark: its day cell.
    const int day = SchedulerDay(OleToSchedulerTime(event->GetStart()));
    const QRect area = ContentArea();
    if (FView == TSchedulerViewKind::Week || FView == TSchedulerViewKind::Weeks) {
      const int cell = std::clamp(day - FFirstDay, 0, FWeekCount * 7 - 1);
      const int cellWidth = std::max(1, area.width() / 7);
      const int cellHeight = std::max(1, area.height() / FWeekCount);
      rect = QRect(area.left() + (cell % 7) * cellWidth, area.top() + (cell / 7) * cellHeight, cellWidth, cellHeight);
    } else {
      // Outside the week views, a task without a visible bar maps to the whole content area.
      rect = area;
    }
  }
  return rect.translated(shift);
}

QMimeData* TSchedulerControl::AutomationMimeData(int Row) const {
  // Carries the whole selection, not only the given row, which serves only as a range check.
  if (Row < 1 || Row > GetEventCount()) return nullptr;
  return SelectionMimeData();
}
