/*
 * Defines the "Calendar Work Week" group's parameters and defaults, with helpers that convert
 * between the stored integer and a bitset of days and read the user's locale for the first weekday
 * and the week numbering rule.
 */
#include "TPrefGroupCalendarWorkWeek_Unit.h"

#include <QLocale>

#include <langinfo.h>
#include <locale.h>

TPrefGroupCalendarWorkWeek::TPrefGroupCalendarWorkWeek() {
  // 62 sets bits 1 to 5, Monday to Friday, with Sunday as bit 0.
  AddIntegerParameter(QStringLiteral("WorkDays"), 62);
  AddIntegerParameter(QStringLiteral("FirstDayOfWeek"), LocaleFirstDayOfWeek());
  AddIntegerParameter(QStringLiteral("FirstWeekOfYear"), LocaleFirstWeekOfYear());
  // Times are fractions of a day: 8 / 24 is 08:00 and 17 / 24 is 17:00.
  AddFloatParameter(QStringLiteral("StartWorkTime"), 8.0 / 24.0);
  AddFloatParameter(QStringLiteral("EndWorkTime"), 17.0 / 24.0);
}

std::int32_t WorkDaysToInt(const TWeekDays& Days) { return static_cast<std::int32_t>(Days.to_ulong()); }

TWeekDays IntToWorkDays(std::int32_t Value) { return TWeekDays(static_cast<unsigned long>(Value & 0xFF)); }

// The modulo turns Qt's Sunday 7 into 0 and leaves Monday 1 to Saturday 6 as they are.
std::int32_t LocaleFirstDayOfWeek() {
  // Qt counts Monday 1 to Sunday 7.
  return static_cast<std::int32_t>(QLocale().firstDayOfWeek()) % 7;
}

std::int32_t FirstWeekOfYearFromWeekDay(int FirstWeekDay) {
  switch (FirstWeekDay) {
    case 7:
      return 1;
    case 4:
      return 2;
    default:
      return 0;
  }
}

std::int32_t LocaleFirstWeekOfYear() {
  // The empty name takes the LC_TIME setting from the environment; if no locale object can be
  // made, the rule falls back to 0.
  locale_t time = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  if (!time) return 0;
  const char* week = nl_langinfo_l(_NL_TIME_WEEK_1STWEEK, time);
  // The first byte is read as a number; a null result counts as 0, which maps to the week of 1
  // January.
  const int day = week ? static_cast<unsigned char>(week[0]) : 0;
  // The text belongs to the locale object, so it is read before the object is freed.
  freelocale(time);
  return FirstWeekOfYearFromWeekDay(day);
}
