// Times of the scheduler: OLE automation dates in local wall-clock time.
//
// An OLE date counts days from 30 December 1899; its fraction is the time of
// day. Before that day the integral part counts backwards while the fraction
// still counts forwards (-1.25 is 29 December 1899, 06:00). All arithmetic
// works on whole days plus milliseconds of the day, so a task at 09:00 stays
// at 09:00 across a change of daylight-saving time.
#pragma once

#include <QDate>

#include <cstdint>
#include <functional>

// The last day any walk over occurrences reaches: 31 December 3999.
constexpr int SchedulerLastDay = 767010;
// The OLE range of dates: 1 January 100 to 31 December 9999.
constexpr int OleFirstDay = -657434;
constexpr int OleLastDay = 2958465;

constexpr std::int64_t MSecsPerDay = 86400000;

// A point in time as days since 30 December 1899 and the milliseconds of
// that day, packed on one line: Day * MSecsPerDay + MSec. Ordered by time.
using TSchedulerTime = std::int64_t;

TSchedulerTime OleToSchedulerTime(double Value);
double SchedulerTimeToOle(TSchedulerTime Time);

inline TSchedulerTime MakeSchedulerTime(int Day, int MSec) { return std::int64_t(Day) * MSecsPerDay + MSec; }
// The day of a time (rounded towards the past, also before 1899).
inline int SchedulerDay(TSchedulerTime Time) {
  return int(Time >= 0 ? Time / MSecsPerDay : -((-Time + MSecsPerDay - 1) / MSecsPerDay));
}
inline int SchedulerTimeOfDay(TSchedulerTime Time) { return int(Time - std::int64_t(SchedulerDay(Time)) * MSecsPerDay); }

// The calendar date of a day number and back.
QDate DayToDate(int Day);
int DateToDay(const QDate& Date);
// 0 Sunday to 6 Saturday.
inline int DayOfWeek(int Day) { return ((Day + 6) % 7 + 7) % 7; }

// An OLE date from a calendar date and a time of day.
double EncodeOleDate(int Year, int Month, int Day, int Hour = 0, int Minute = 0, int Second = 0, int MSec = 0);

// The scheduler's clock: the local wall-clock time now as an OLE date. Tests
// replace it; an empty function restores the system clock.
double SchedulerNow();
void SetSchedulerClock(std::function<double()> Clock);
