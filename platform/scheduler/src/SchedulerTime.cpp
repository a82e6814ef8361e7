#include "scheduler/SchedulerTime.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 JulianDayOfOleZero = 2415019;  // 30 December 1899

std::function<double()>& Clock() {
  static std::function<double()> Instance;
  return Instance;
}

}  // namespace

TSchedulerTime OleToSchedulerTime(double Value) {
  // Far outside the OLE range nothing is scheduled; keep the arithmetic
  // defined for any double a peer may send.
  if (!std::isfinite(Value)) Value = 0;
  Value = std::clamp(Value, -10000000.0, 10000000.0);
  double Days = std::trunc(Value);
  std::int64_t MSec = std::llround(std::fabs(Value - Days) * double(MSecsPerDay));
  std::int64_t Day = std::int64_t(Days);
  if (MSec >= MSecsPerDay) {
    // Rounding reached the next midnight, which is the next day on either
    // side of day 0 since the fraction always counts forwards.
    MSec -= MSecsPerDay;
    Day += 1;
  }
  return Day * MSecsPerDay + MSec;
}

double SchedulerTimeToOle(TSchedulerTime Time) {
  int Day = SchedulerDay(Time);
  double Fraction = double(SchedulerTimeOfDay(Time)) / double(MSecsPerDay);
  return Day >= 0 ? Day + Fraction : Day - Fraction;
}

QDate DayToDate(int Day) { return QDate::fromJulianDay(JulianDayOfOleZero + Day); }

int DateToDay(const QDate& Date) { return int(Date.toJulianDay() - JulianDayOfOleZero); }

double EncodeOleDate(int Year, int Month, int Day, int Hour, int Minute, int Second, int MSec) {
  int Days = DateToDay(QDate(Year, Month, Day));
  return SchedulerTimeToOle(MakeSchedulerTime(Days, ((Hour * 60 + Minute) * 60 + Second) * 1000 + MSec));
}

double SchedulerNow() {
  if (Clock()) return Clock()();
  QDateTime Now = QDateTime::currentDateTime();
  return SchedulerTimeToOle(MakeSchedulerTime(DateToDay(Now.date()), Now.time().msecsSinceStartOfDay()));
}

void SetSchedulerClock(std::function<double()> NewClock) { Clock() = std::move(NewClock); }
