// Day arithmetic and layout rules of the calendar views and the date
// navigator, apart from any widget: weeks, week numbers, the span of a
// month, the room of a day cell and the lanes of the time line. Days are
// the scheduler's day numbers (SchedulerTime.h); days of the week count 0
// Sunday to 6 Saturday.
#pragma once

#include <QList>

#include <cstdint>
#include <vector>

#include "scheduler/SchedulerTime.h"

// Week numbering ("FirstWeekOfYear"): week 1 is the week holding 1 January,
// the first full week of the year, or the first week with at least four
// days of the year.
enum class TFirstWeekOfYear { Jan1 = 0, FirstFullWeek = 1, FirstFourDays = 2 };

// The first day of the week that holds Day.
int StartOfWeek(int Day, int FirstDayOfWeek);
// The number of the week holding Day (1 to 53); a day before the first
// week of its year belongs to the last week of the year before.
int WeekNumber(int Day, int FirstDayOfWeek, TFirstWeekOfYear Rule);

// The weeks that show a month: from the week holding its 1st to the week
// holding its last day.
struct TMonthWeeks {
  int FirstDay = 0;
  int WeekCount = 0;
};
TMonthWeeks MonthWeeks(int Day, int FirstDayOfWeek);

// The days the work week around Day shows: the work days (bit 0 Sunday to
// bit 6 Saturday) of the week holding Day that begins on FirstDayOfWeek;
// with no work day, the seven days Sunday to Saturday of the week holding
// Day.
QList<int> WorkWeekDays(int Day, std::uint8_t WorkDays, int FirstDayOfWeek);

// What a day cell of the week views shows of Count tasks when Capacity
// lines fit: the tasks drawn and the number behind its "+N" mark.
struct TDayCellFill {
  int Shown = 0;
  int More = 0;
};
TDayCellFill DayCellFill(int Count, int Capacity);

// The whole days a time line of Width pixels shows with hours of UnitWidth
// pixels; at least one.
int TimeGridDayCount(int Width, int UnitWidth);

// Lanes for spans [Start, Finish) given in order of start: each span gets
// the lowest lane free at its start. Answers the lane of each span and the
// number of lanes in LaneCount.
std::vector<int> LayOutLanes(const std::vector<TSchedulerTime>& Starts, const std::vector<TSchedulerTime>& Finishes,
                             int& LaneCount);

// What a task's bar of Width pixels shows, left to right: its name first,
// whole when it fits and cut short with an ellipsis otherwise; then, after
// a gap, its pictures in order and last its start time (a clock picture and
// the time), each only while it fits whole after what comes before.
struct TEventBarLayout {
  int NameWidth = 0;   // the room of the name; less than it needs: elided
  int Pictures = 0;    // how many of the pictures follow it
  bool Time = false;   // whether the start time follows them
};
constexpr int EventBarGap = 4;
TEventBarLayout LayOutEventBar(int Width, int NameWidth, int PictureCount, int PictureWidth, int TimeWidth);

// Where the name of a bar from Left to Right starts when the view begins
// at Edge: a bar that begins left of it and reaches into the view keeps
// the head of its name at the edge, as calendars do, however little of the
// bar is left (the name then ends in an ellipsis).
int EventBarNameLeft(int Left, int Right, int Edge);
