/*
 * Date and layout arithmetic for the scheduler views, on whole day numbers and pixel widths, with
 * no widget state. The week helpers find week starts, week numbers under three first-week rules,
 * and the rows of weeks a month spans. The rest split a cell's event count into shown and hidden
 * ones, fit day columns into a width, put overlapping spans into lanes, and decide what fits in an
 * event bar.
 */
#include "widgets/SchedulerViewLayout.h"

#include <QDate>

#include <algorithm>
#include <functional>
#include <queue>
#include <set>

namespace {

int FirstDayOfYear(int Year) { return DateToDay(QDate(Year, 1, 1)); }

// The first day of week 1 of Year.
int FirstWeekStart(int Year, int FirstDayOfWeek, TFirstWeekOfYear Rule) {
  const int january1 = FirstDayOfYear(Year);
  const int start = StartOfWeek(january1, FirstDayOfWeek);
  switch (Rule) {
    case TFirstWeekOfYear::Jan1:
      return start;
    case TFirstWeekOfYear::FirstFullWeek:
      // January 1 starts week 1 only when it is itself a first day of the week. Otherwise week 1
      // starts at the next week start.
      return start == january1 ? start : start + 7;
    case TFirstWeekOfYear::FirstFourDays:
      // The week holding January 1 is week 1 when at least four of its days are in the new year.
      // If January 1 is the third day of its week, 7 - 2 = 5 days remain, so that week counts.
      return 7 - (january1 - start) >= 4 ? start : start + 7;
  }
  return start;
}

}  // namespace

// The double modulo keeps the step back in 0..6 even when % turns negative. DayOfWeek 1 with first
// day 3 gives (-2 % 7 + 7) % 7 = 5.
int StartOfWeek(int Day, int FirstDayOfWeek) { return Day - ((DayOfWeek(Day) - FirstDayOfWeek) % 7 + 7) % 7; }

int WeekNumber(int Day, int FirstDayOfWeek, TFirstWeekOfYear Rule) {
  const int year = DayToDate(Day).year();
  int first = FirstWeekStart(year, FirstDayOfWeek, Rule);
  // A day before week 1 of its year falls in the last week of the year before. A day on or after
  // next year's week 1 counts from that start.
  if (Day < first) {
    first = FirstWeekStart(year - 1, FirstDayOfWeek, Rule);
  } else {
    const int next = FirstWeekStart(year + 1, FirstDayOfWeek, Rule);
    if (Day >= next) first = next;
  }
  return (Day - first) / 7 + 1;
}

TMonthWeeks MonthWeeks(int Day, int FirstDayOfWeek) {
  const QDate date = DayToDate(Day);
  const int first = DateToDay(QDate(date.year(), date.month(), 1));
  const int last = first + date.daysInMonth() - 1;
  TMonthWeeks weeks;
  weeks.FirstDay = StartOfWeek(first, FirstDayOfWeek);
  // Counts week rows from the week of the 1st through the week of the last day, both included.
  weeks.WeekCount = (StartOfWeek(last, FirstDayOfWeek) - weeks.FirstDay) / 7 + 1;
  return weeks;
}

QList<int> WorkWeekDays(int Day, std::uint8_t WorkDays, int FirstDayOfWeek) {
  QList<int> days;
  // Only the low seven bits count, with bit n for DayOfWeek n. With none set, the whole week from
  // DayOfWeek 0 is returned and FirstDayOfWeek is ignored.
  if ((WorkDays & 0x7F) == 0) {
    const int sunday = StartOfWeek(Day, 0);
    for (int i = 0; i < 7; ++i) days.append(sunday + i);
    return days;
  }
  const int start = StartOfWeek(Day, FirstDayOfWeek);
  for (int i = 0; i < 7; ++i)
    if (WorkDays & (1u << DayOfWeek(start + i))) days.append(start + i);
  return days;
}

TDayCellFill DayCellFill(int Count, int Capacity) {
  TDayCellFill fill;
  // Negative counts and capacities count as zero. Count 7 with Capacity 5 gives Shown 5 and More
  // 2.
  fill.Shown = std::clamp(Count, 0, std::max(Capacity, 0));
  fill.More = std::max(Count, 0) - fill.Shown;
  return fill;
}

int TimeGridDayCount(int Width, int UnitWidth) {
  if (UnitWidth <= 0) return 1;
  // Whole days of 24 units that fit in the width, at least one. Width 1000 with units of 20 gives
  // 1000 / 480 = 2.
  return std::max(1, Width / (24 * UnitWidth));
}

// Each span takes the lowest free lane, and a lane comes free once its finish is at or before the
// next start. Starts should ascend for lanes not to overlap. The spans [0,10), [5,15), [10,20) get
// lanes 0, 1, 0, and LaneCount ends at 2.
std::vector<int> LayOutLanes(const std::vector<TSchedulerTime>& Starts, const std::vector<TSchedulerTime>& Finishes,
                             int& LaneCount) {
  std::vector<int> lanes(Starts.size(), 0);
  // Busy lanes by the time they come free; free lanes in order.
  using TBusy = std::pair<TSchedulerTime, int>;
  std::priority_queue<TBusy, std::vector<TBusy>, std::greater<TBusy>> busy;
  std::set<int> free;
  LaneCount = 0;
  for (size_t i = 0; i < Starts.size(); ++i) {
    while (!busy.empty() && busy.top().first <= Starts[i]) {
      free.insert(busy.top().second);
      busy.pop();
    }
    int lane;
    if (free.empty()) {
      lane = LaneCount++;
    } else {
      lane = *free.begin();
      free.erase(free.begin());
    }
    lanes[i] = lane;
    // A span of no length still takes its lane for a moment.
    busy.emplace(std::max(Finishes[i], Starts[i] + 1), lane);
  }
  return lanes;
}

TEventBarLayout LayOutEventBar(int Width, int NameWidth, int PictureCount, int PictureWidth, int TimeWidth) {
  TEventBarLayout bar;
  bar.NameWidth = std::clamp(NameWidth, 0, std::max(Width, 0));
  // Nothing else is placed unless the whole name fits.
  if (bar.NameWidth < NameWidth) return bar;
  int rest = Width - NameWidth - (NameWidth > 0 ? EventBarGap : 0);
  while (bar.Pictures < PictureCount && rest >= PictureWidth) {
    rest -= PictureWidth;
    ++bar.Pictures;
  }
  // The time is shown only when every picture fit and the room left still holds it.
  bar.Time = TimeWidth > 0 && bar.Pictures == PictureCount && rest >= TimeWidth;
  return bar;
}

// A bar that starts before Edge and runs past it has its name pinned at Edge, so the text stays in
// view.
int EventBarNameLeft(int Left, int Right, int Edge) { return Left < Edge && Right > Edge ? Edge : Left; }
