// The client preference group "Calendar Work Week": the working days and hours of the calendar and scheduler views.
#pragma once

#include <QString>

#include <bitset>
#include <cstdint>

#include "TBasePreferenceGroup_Unit.h"

class TPrefGroupCalendarWorkWeek : public TBasePreferenceGroup {
 public:
  TPrefGroupCalendarWorkWeek();
  QString GetName() const override { return QStringLiteral("Calendar Work Week"); }
  std::int32_t GetVersion() const override { return 1; }
};

// A set of week days, bit 0 Sunday to bit 6 Saturday.
using TWeekDays = std::bitset<7>;
// "WorkDays" stores the set's byte; reading takes the low byte back.
std::int32_t WorkDaysToInt(const TWeekDays& Days);
TWeekDays IntToWorkDays(std::int32_t Value);

// The user's locale's first day of the week, 0 Sunday to 6 Saturday.
std::int32_t LocaleFirstDayOfWeek();
// The user's locale's rule for the first week of the year: 0 the week of
// 1 January, 1 the first full week, 2 the first week with four days.
std::int32_t LocaleFirstWeekOfYear();
// The rule from the day of the year that week 1 must hold (1, 7 or 4);
// anything else counts as the week of 1 January.
std::int32_t FirstWeekOfYearFromWeekDay(int FirstWeekDay);
