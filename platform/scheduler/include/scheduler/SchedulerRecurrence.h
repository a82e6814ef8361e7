// Recurrence of a scheduler pattern: the rule, its text form and the
// calculator of its occurrences.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "scheduler/SchedulerTime.h"

enum class TSchedulerRecurrenceKind { Daily, Weekly, Monthly, Yearly };

// Day kinds of a monthly or yearly rule (DayType).
constexpr int RecurrenceDayTypeDayOfMonth = 0;  // day Index of the month
constexpr int RecurrenceDayTypeDay = 1;
constexpr int RecurrenceDayTypeWeekday = 2;     // Monday to Friday
constexpr int RecurrenceDayTypeWeekendDay = 3;  // Saturday and Sunday
constexpr int RecurrenceDayTypeSunday = 4;      // 4 to 10: Sunday to Saturday
constexpr int RecurrenceDayTypeSaturday = 10;
// Index 5 of an ordinal rule: the last such day of the month.
constexpr int RecurrenceIndexLast = 5;

// Refusal of a recurrence rule or text; Field names what was wrong.
class ERecurrenceInfoError : public std::runtime_error {
 public:
  explicit ERecurrenceInfoError(const QString& FieldName);
  QString Field;
};

// The rule of a series. Its start is the Start of its pattern.
struct TSchedulerRecurrenceInfo {
  TSchedulerRecurrenceKind Kind = TSchedulerRecurrenceKind::Daily;
  // Days, weeks or months between occurrences; for Yearly the month (1-12).
  int Periodicity = 1;
  // Daily: 2 every weekday. Monthly and yearly: 0 day Index of the month,
  // otherwise the Index-th (1-4) or last (5) day of this kind.
  int DayType = 0;
  int Index = 1;
  // Weekly: the days, bit 0 Sunday to bit 6 Saturday.
  std::uint8_t Days = 0;
  // -1 no end, n > 0 n occurrences, 0 until FinishDate (inclusive).
  int Count = -1;
  std::optional<int> FinishDate;   // day number, only with Count 0
  std::optional<int> DismissDate;  // day number: reminders of occurrences up to it are done

  // Throws ERecurrenceInfoError naming the first field out of range.
  void Validate() const;

  // The text form: "V=1;Kind=...;Periodicity=...;DayType=...;Index=...;
  // Days=...;Count=...;Finish=...;Dismiss=..." in this order, ASCII.
  QByteArray ToText() const;
  // Reads and validates a text; throws ERecurrenceInfoError.
  static TSchedulerRecurrenceInfo FromText(const QByteArray& Text);

  friend bool operator==(const TSchedulerRecurrenceInfo&, const TSchedulerRecurrenceInfo&) = default;
};

// The occurrences of a series in order: each with its index (from 0), its
// start and its finish. A series starts on the date of PatternStart; every
// occurrence has PatternStart's time of day and the pattern's duration. The
// walk steps by the period and ends at SchedulerLastDay at the latest.
class TSchedulerOccurrenceCalculator {
 public:
  TSchedulerOccurrenceCalculator(const TSchedulerRecurrenceInfo& Info, double PatternStart, double PatternFinish);

  // Moves to the next occurrence; false when the series has ended.
  bool Next();
  // Before the first Next(): passes over the whole periods that lie before
  // Day without walking them, keeping the indexes. The occurrences that
  // follow include every one on or after Day and may begin with a few
  // before it.
  void SkipTo(int Day);

  int Index() const { return FIndex; }
  int Day() const { return FDay; }
  TSchedulerTime Start() const { return MakeSchedulerTime(FDay, FTimeOfDay); }
  TSchedulerTime Finish() const { return Start() + FDuration; }
  double OccurrenceStart() const { return SchedulerTimeToOle(Start()); }
  double OccurrenceFinish() const { return SchedulerTimeToOle(Finish()); }

 private:
  bool NextDay(int& Day);
  bool NextCandidate(int& Day);
  int DayInMonth(int Year, int Month) const;

  TSchedulerRecurrenceInfo FInfo;
  int FStartDay;
  int FTimeOfDay;
  TSchedulerTime FDuration;
  int FLastDay;

  int FIndex = -1;
  int FDay = 0;
  // Walk state: the period counter (days, weeks or months from the start's).
  std::int64_t FPeriod = 0;
  int FWeekDay = 0;  // next day of the week to try (weekly)
  bool FStarted = false;
};

// The date of a series' last occurrence: the finish date with Count 0,
// the date of occurrence Count-1 with a count, none without an end (or when
// a counted series ends before its count by running past the last day).
std::optional<int> RecurrenceFinishDay(const TSchedulerRecurrenceInfo& Info, double PatternStart,
                                       double PatternFinish);
