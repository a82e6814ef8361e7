/*
 * Draws one or more month grids side by side and lets the user pick a day, a dragged or
 * shift-extended range, or a whole week, reporting each finished pick through SelectionChanged.
 * Days are plain day numbers converted with DayToDate and DateToDay. FFirstMonth, the first day of
 * the leftmost month, fixes every block's place, and MonthCount follows the widget's width. Days
 * the storage walk reports busy are cached for the shown grids and drawn bold; changing the
 * storage, the months shown or the width clears that cache through InvalidateBold, and the next
 * IsBold call rebuilds it.
 */
#include "widgets/SchedulerDateNavigator.h"

#include "SchedulerStorageWalk.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>

namespace {

// Pixel sizes of one day cell, of a month's title bar, and of the space round each month block.
constexpr int CellWidth = 24;
constexpr int CellHeight = 18;
constexpr int TitleHeight = 22;
constexpr int Margin = 6;
// Every month grid is six weeks tall: a 31-day month whose first day falls in the last column
// needs 6 + 31 = 37 cells, so all six rows.
constexpr int GridRows = 6;

// Returns the day number of the first of the month that holds Day.
int MonthStart(int Day) {
  const QDate date = DayToDate(Day);
  return DateToDay(QDate(date.year(), date.month(), 1));
}

}  // namespace

TSchedulerDateNavigator::TSchedulerDateNavigator(QWidget* Parent) : QWidget(Parent) {
  // Starts with today selected and as the anchor, and with today's month leftmost.
  const int today = DateToDay(QDate::currentDate());
  FFirstMonth = MonthStart(today);
  FSelFirst = FSelLast = FAnchor = today;
  setFocusPolicy(Qt::StrongFocus);
}

TSchedulerDateNavigator::~TSchedulerDateNavigator() {
  // Unregisters from the storage before the widget goes away.
  if (FStorage) FStorage->RemoveListener(this);
}

void TSchedulerDateNavigator::SetStorage(TcxSchedulerStorage* Storage) {
  // The same storage again changes nothing, and its listener registration stays as it is.
  if (FStorage == Storage) return;
  if (FStorage) FStorage->RemoveListener(this);
  FStorage = Storage;
  if (FStorage) FStorage->AddListener(this);
  // The cached busy days belong to the old storage, so the cache is dropped.
  InvalidateBold();
}

// One month's width: seven day columns, plus a week-number column when shown, and a margin on each
// side; 180 pixels without week numbers, 204 with them.
int TSchedulerDateNavigator::BlockWidth() const { return (FShowWeekNumbers ? 8 : 7) * CellWidth + 2 * Margin; }
// Title, day-name row and six week rows, plus margins: 22 + 7 × 18 + 12 = 160 pixels.
int TSchedulerDateNavigator::BlockHeight() const { return TitleHeight + (GridRows + 1) * CellHeight + 2 * Margin; }

// As many whole blocks as fit across, but at least one: 400 pixels without week numbers shows 400
// / 180 = 2 months, and 100 pixels still shows one.
int TSchedulerDateNavigator::MonthCount() const { return std::max(1, width() / BlockWidth()); }

// Day number of the first of the month Index months after FFirstMonth; a negative Index goes back,
// and MonthOf(MonthCount()) is the first month not shown.
int TSchedulerDateNavigator::MonthOf(int Index) const {
  return DateToDay(DayToDate(FFirstMonth).addMonths(Index));
}

// First cell of month Index's grid: the start of the week, counted from FFirstDayOfWeek, that
// holds the month's first day, so it may fall in the month before.
int TSchedulerDateNavigator::GridStart(int Index) const { return StartOfWeek(MonthOf(Index), FFirstDayOfWeek); }

// The day before the first unshown month, that is the last day of the rightmost month.
int TSchedulerDateNavigator::ShownLastDay() const { return MonthOf(MonthCount()) - 1; }

void TSchedulerDateNavigator::SetFirstDate(int Day) {
  const int month = MonthStart(Day);
  // A day in the current leftmost month leaves both the view and the bold cache untouched.
  if (month == FFirstMonth) return;
  FFirstMonth = month;
  InvalidateBold();
}

void TSchedulerDateNavigator::SetFirstDayOfWeek(int Day) {
  // Out-of-range values are pinned to 0..6, so 9 becomes 6.
  FFirstDayOfWeek = std::clamp(Day, 0, 6);
  update();
}

void TSchedulerDateNavigator::SetFirstWeekOfYear(TFirstWeekOfYear Rule) {
  FFirstWeekOfYear = Rule;
  update();
}

void TSchedulerDateNavigator::SetShowWeekNumbers(bool Show) {
  FShowWeekNumbers = Show;
  // Week numbers widen each block, which changes the size hint and possibly how many months fit.
  updateGeometry();
  InvalidateBold();
}

void TSchedulerDateNavigator::SetShowBoldDates(bool Show) {
  FShowBoldDates = Show;
  update();
}

void TSchedulerDateNavigator::SetSelection(int First, int Last) {
  // Arguments may come in either order; the earlier day becomes the anchor that a later
  // shift-click extends from.
  if (Last < First) std::swap(First, Last);
  FSelFirst = First;
  FSelLast = Last;
  FAnchor = First;
  // The month of the selection's middle comes into view (a month page
  // begins in the month before).
  const int middle = First + (Last - First) / 2;
  // Nothing scrolls while the middle day is already shown, and this method emits no
  // SelectionChanged.
  if (middle < ShownFirstDay() || middle > ShownLastDay()) SetFirstDate(middle);
  update();
}

// ---- Bold days ---------------------------------------------------------

std::vector<bool> TSchedulerDateNavigator::BoldDays(TcxSchedulerStorage& Storage, int First, int Last) {
  // Hands the busy-day lookup for First..Last to the storage walk.
  return TSchedulerStorageWalk(Storage).BusyDays(First, Last);
}

void TSchedulerDateNavigator::InvalidateBold() {
  // Only marks the cache stale and repaints; the rebuild waits for the next IsBold call.
  FBoldValid = false;
  update();
}

// Rebuilds lazily from the const paint path, so the cache fields it writes are changed from a
// const method.
void TSchedulerDateNavigator::EnsureBold() const {
  if (FBoldValid) return;
  FBoldFirst = GridStart(0);
  // The last cell of the rightmost grid, six rows of seven days after its start, so the cache also
  // covers the leading and trailing days of neighbouring months.
  const int last = GridStart(MonthCount() - 1) + GridRows * 7 - 1;
  // Without a storage the cache is empty, and every lookup falls outside it.
  FBold = FStorage ? BoldDays(*FStorage, FBoldFirst, last) : std::vector<bool>();
  FBoldValid = true;
}

bool TSchedulerDateNavigator::IsBold(int Day) const {
  // Checked before EnsureBold, so no lookup runs while bold dates are off or no storage is set.
  if (!FShowBoldDates || !FStorage) return false;
  EnsureBold();
  const int index = Day - FBoldFirst;
  // Days before FBoldFirst or past the cache's end count as not busy.
  return index >= 0 && size_t(index) < FBold.size() && FBold[size_t(index)];
}

// ---- Geometry ----------------------------------------------------------

QRect TSchedulerDateNavigator::DayRect(int Day) const {
  // Only the block whose month holds Day places it; a day outside every shown month yields an
  // empty rectangle.
  for (int m = 0; m < MonthCount(); ++m) {
    const int first = MonthOf(m);
    if (Day < first || Day >= MonthOf(m + 1)) continue;
    // If GridStart lies three days before the 1st, the 1st is cell 3 (row 0, column 3) and the
    // 10th is cell 12 (row 1, column 5).
    const int cell = Day - GridStart(m);
    const int left = m * BlockWidth() + Margin + (FShowWeekNumbers ? CellWidth : 0);
    // Grid rows start below the title and the day-name row: 6 + 22 + 18 = 46 pixels from the top.
    const int top = Margin + TitleHeight + CellHeight;
    return QRect(left + (cell % 7) * CellWidth, top + (cell / 7) * CellHeight, CellWidth, CellHeight);
  }
  return QRect();
}

int TSchedulerDateNavigator::DayAt(const QPoint& Position) const {
  // The block is chosen from x alone; the point must then also fall inside a day column and a grid
  // row.
  const int m = Position.x() / BlockWidth();
  if (m < 0 || m >= MonthCount()) return -1;
  const int left = m * BlockWidth() + Margin + (FShowWeekNumbers ? CellWidth : 0);
  const int top = Margin + TitleHeight + CellHeight;
  if (Position.x() < left || Position.y() < top) return -1;
  const int column = (Position.x() - left) / CellWidth;
  const int row = (Position.y() - top) / CellHeight;
  if (column >= 7 || row >= GridRows) return -1;
  const int day = GridStart(m) + row * 7 + column;
  // Cells of neighbouring months inside the grid cannot be hit, so a click there returns -1.
  return day >= MonthOf(m) && day < MonthOf(m + 1) ? day : -1;
}

int TSchedulerDateNavigator::WeekAt(const QPoint& Position) const {
  if (!FShowWeekNumbers) return -1;
  const int m = Position.x() / BlockWidth();
  if (m < 0 || m >= MonthCount()) return -1;
  // The week-number column is the block's first cell-wide column, left of the days.
  const int left = m * BlockWidth() + Margin;
  const int top = Margin + TitleHeight + CellHeight;
  if (Position.x() < left || Position.x() >= left + CellWidth || Position.y() < top) return -1;
  const int row = (Position.y() - top) / CellHeight;
  if (row >= GridRows) return -1;
  // The row's first grid cell may lie in the previous month; a week click selects seven days from
  // there.
  const int week = GridStart(m) + row * 7;
  // Only rows that hold a day of the month carry a number.
  return week < MonthOf(m + 1) ? week : -1;
}

// Both buttons are title-high squares in the title bar, at the left of the first block and at the
// right of the last.
QRect TSchedulerDateNavigator::PreviousButtonRect() const { return QRect(Margin, Margin, TitleHeight, TitleHeight); }

QRect TSchedulerDateNavigator::NextButtonRect() const {
  return QRect(MonthCount() * BlockWidth() - Margin - TitleHeight, Margin, TitleHeight, TitleHeight);
}

// The hints ask for a single month; a wider widget shows more of them.
QSize TSchedulerDateNavigator::sizeHint() const { return QSize(BlockWidth(), BlockHeight()); }
QSize TSchedulerDateNavigator::minimumSizeHint() const { return sizeHint(); }

// ---- Painting and input ------------------------------------------------

void TSchedulerDateNavigator::paintEvent(QPaintEvent* Event) {
  QPainter painter(this);
  const QPalette& pal = palette();
  painter.fillRect(Event->rect(), pal.color(QPalette::Base));
  QFont regular = font();
  QFont bold = font();
  bold.setBold(true);
  for (int m = 0; m < MonthCount(); ++m) {
    const QRect block(m * BlockWidth(), 0, BlockWidth(), BlockHeight());
    // Blocks outside the repaint area are skipped entirely.
    if (!block.intersects(Event->rect())) continue;
    const QRect title(block.left() + Margin, Margin, block.width() - 2 * Margin, TitleHeight);
    painter.fillRect(title, pal.color(QPalette::Button));
    painter.setPen(pal.color(QPalette::ButtonText));
    painter.setFont(regular);
    painter.drawText(title, Qt::AlignCenter, QLocale().toString(DayToDate(MonthOf(m)), QStringLiteral("MMMM yyyy")));
    // The previous arrow appears only in the leftmost title and the next arrow only in the
    // rightmost, where mousePressEvent catches the clicks.
    if (m == 0) painter.drawText(PreviousButtonRect(), Qt::AlignCenter, QStringLiteral("\u25C0"));
    if (m == MonthCount() - 1) painter.drawText(NextButtonRect(), Qt::AlignCenter, QStringLiteral("\u25B6"));
    const int left = block.left() + Margin + (FShowWeekNumbers ? CellWidth : 0);
    const int top = Margin + TitleHeight;
    painter.setPen(pal.color(QPalette::Text));
    // Names come from the grid's first row, so column c matches the day cells below it; only two
    // letters fit a cell.
    for (int c = 0; c < 7; ++c)
      painter.drawText(QRect(left + c * CellWidth, top, CellWidth, CellHeight), Qt::AlignCenter,
                       QLocale().dayName(DayToDate(GridStart(m) + c).dayOfWeek(), QLocale::ShortFormat).left(2));
    for (int row = 0; row < GridRows; ++row) {
      const int weekStart = GridStart(m) + row * 7;
      // Rows that start after the month ends are neither numbered nor drawn.
      if (weekStart >= MonthOf(m + 1)) break;
      if (FShowWeekNumbers) {
        painter.setFont(regular);
        // Muted beside the days, yet readable on light and dark skins.
        painter.setPen(pal.color(QPalette::PlaceholderText));
        // The first row may start in the previous month, so its number is taken from the month's
        // first day instead.
        painter.drawText(QRect(block.left() + Margin, top + (row + 1) * CellHeight, CellWidth, CellHeight),
                         Qt::AlignCenter,
                         QString::number(WeekNumber(std::max(weekStart, MonthOf(m)), FFirstDayOfWeek, FFirstWeekOfYear)));
      }
      for (int c = 0; c < 7; ++c) {
        const int day = weekStart + c;
        // Grid cells that belong to neighbouring months stay blank.
        if (day < MonthOf(m) || day >= MonthOf(m + 1)) continue;
        const QRect cell = DayRect(day);
        const bool selected = day >= FSelFirst && day <= FSelLast;
        if (selected) painter.fillRect(cell, pal.color(QPalette::Highlight));
        // On the first paint after an invalidation, IsBold rebuilds the cache here.
        painter.setFont(IsBold(day) ? bold : regular);
        painter.setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(cell, Qt::AlignCenter, QString::number(DayToDate(day).day()));
      }
    }
  }
  // The focus, as the style marks it, round the whole navigator.
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.backgroundColor = pal.color(QPalette::Base);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
}

// Both focus handlers repaint so that the focus frame appears or disappears.
void TSchedulerDateNavigator::focusInEvent(QFocusEvent* Event) {
  QWidget::focusInEvent(Event);
  update();
}

void TSchedulerDateNavigator::focusOutEvent(QFocusEvent* Event) {
  QWidget::focusOutEvent(Event);
  update();
}

void TSchedulerDateNavigator::mousePressEvent(QMouseEvent* Event) {
  // Only the left button acts; any other leaves the selection and the view unchanged.
  if (Event->button() != Qt::LeftButton) return;
  const QPoint position = Event->position().toPoint();
  if (PreviousButtonRect().contains(position)) {
    // The arrows scroll by one month, however many months are shown.
    FFirstMonth = MonthOf(-1);
    InvalidateBold();
    return;
  }
  if (NextButtonRect().contains(position)) {
    FFirstMonth = MonthOf(1);
    InvalidateBold();
    return;
  }
  const int week = WeekAt(position);
  // A week click selects seven days at once and reports them at once, without starting a drag.
  if (week >= 0) {
    FSelFirst = FAnchor = week;
    FSelLast = week + 6;
    update();
    emit SelectionChanged(FSelFirst, FSelLast);
    return;
  }
  const int day = DayAt(position);
  if (day < 0) return;
  // Shift keeps the anchor and spans to the clicked day; a plain click moves the anchor.
  if (Event->modifiers() & Qt::ShiftModifier) {
    FSelFirst = std::min(FAnchor, day);
    FSelLast = std::max(FAnchor, day);
  } else {
    FSelFirst = FSelLast = FAnchor = day;
  }
  // The selection is reported on release, not here.
  FDragging = true;
  update();
}

void TSchedulerDateNavigator::mouseMoveEvent(QMouseEvent* Event) {
  if (!FDragging) return;
  const int day = DayAt(Event->position().toPoint());
  // Moving over a margin or a neighbouring month's cell keeps the last range.
  if (day < 0) return;
  FSelFirst = std::min(FAnchor, day);
  FSelLast = std::max(FAnchor, day);
  update();
}

void TSchedulerDateNavigator::mouseReleaseEvent(QMouseEvent* Event) {
  // A release that ends no drag, or that comes from another button, emits nothing.
  if (!FDragging || Event->button() != Qt::LeftButton) return;
  FDragging = false;
  emit SelectionChanged(FSelFirst, FSelLast);
}

void TSchedulerDateNavigator::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  // A new width can change MonthCount, and with it the span the cache must cover.
  InvalidateBold();
}
