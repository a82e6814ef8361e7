/*
 * Reads, writes and checks recurrence rules, and walks the days on which a rule's occurrences
 * fall. TSchedulerRecurrenceInfo is stored as text of nine "key=value" parts joined by ';' in a
 * fixed order: FromText reads them back and ends with Validate, and ToText writes the same order.
 * TSchedulerOccurrenceCalculator keeps a cursor (FPeriod, FWeekDay, FDay, FIndex) that Next moves
 * on: NextCandidate yields days in increasing order, and NextDay drops those before the start day.
 * SkipTo can jump the cursor forward once, before the first Next. RecurrenceFinishDay runs a
 * calculator to the end to find a counted rule's last day.
 */
#include "scheduler/SchedulerRecurrence.h"

#include <QList>

#include <algorithm>
#include <array>
#include <limits>

namespace {

// The position of a name is its TSchedulerRecurrenceKind value: FromText turns the position into
// the kind and ToText indexes by the kind, so this order must follow the enum.
const std::array<const char*, 4> KindNames = {"Daily", "Weekly", "Monthly", "Yearly"};
// Bit d of Days stands for DayNames[d], so Sunday is bit 0, as in DayOfWeek.
const std::array<const char*, 7> DayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Values[i] in FromText is the part at position i, so this is also the one order the text may
// have.
const std::array<const char*, 9> KeyNames = {"V",     "Kind",  "Periodicity", "DayType", "Index",
                                             "Days",  "Count", "Finish",      "Dismiss"};

// No date gives an empty value, which ReadDate reads back as no date.
QByteArray DateText(const std::optional<int>& Day) {
  if (!Day) return {};
  return DayToDate(*Day).toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
}

// A decimal integer of at most nine digits with an optional minus sign.
bool ReadInt(const QByteArray& Text, int& Value) {
  int Pos = Text.startsWith('-') ? 1 : 0;
  // At most nine digits keep toInt within int range. A lone "-", an empty value, "+5" and " 5" are
  // all rejected.
  if (Text.size() == Pos || Text.size() - Pos > 9) return false;
  for (int i = Pos; i < Text.size(); ++i)
    if (Text[i] < '0' || Text[i] > '9') return false;
  Value = Text.toInt();
  return true;
}

bool ReadDate(const QByteArray& Text, std::optional<int>& Day) {
  if (Text.isEmpty()) {
    Day.reset();
    return true;
  }
  // The shape is checked before parsing, so only zero-padded four-two-two dates pass. fromString
  // then rejects dates that do not exist, such as 2023-02-30.
  if (Text.size() != 10 || Text[4] != '-' || Text[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (Text[i] < '0' || Text[i] > '9') return false;
  QDate Date = QDate::fromString(QString::fromLatin1(Text), QStringLiteral("yyyy-MM-dd"));
  if (!Date.isValid()) return false;
  Day = DateToDay(Date);
  return true;
}

// A missing date counts as in range.
bool InOleRange(const std::optional<int>& Day) { return !Day || (*Day >= OleFirstDay && *Day <= OleLastDay); }

bool IsWeekend(int Day) {
  int Dow = DayOfWeek(Day);
  return Dow == 0 || Dow == 6;
}

}  // namespace

ERecurrenceInfoError::ERecurrenceInfoError(const QString& FieldName)
    : std::runtime_error(QStringLiteral("Invalid recurrence information: %1").arg(FieldName).toStdString()),
      Field(FieldName) {}

// Count -1 means no end, 0 means the rule ends on FinishDate, and a positive Count is the number
// of occurrences. A yearly rule keeps its month in Periodicity, hence 1 to 12. A weekly rule needs
// at least one day bit.
void TSchedulerRecurrenceInfo::Validate() const {
  int MaxPeriodicity = Kind == TSchedulerRecurrenceKind::Yearly ? 12 : 999;
  if (Periodicity < 1 || Periodicity > MaxPeriodicity) throw ERecurrenceInfoError("Periodicity");
  if (DayType < 0 || DayType > RecurrenceDayTypeSaturday) throw ERecurrenceInfoError("DayType");
  int MaxIndex = DayType == RecurrenceDayTypeDayOfMonth ? 31 : RecurrenceIndexLast;
  if (Index < 1 || Index > MaxIndex) throw ERecurrenceInfoError("Index");
  if (Days > 0x7F || (Kind == TSchedulerRecurrenceKind::Weekly && Days == 0)) throw ERecurrenceInfoError("Days");
  if (Count < -1) throw ERecurrenceInfoError("Count");
  // A finish date must be present exactly when Count is 0.
  if ((Count == 0) != FinishDate.has_value() || !InOleRange(FinishDate)) throw ERecurrenceInfoError("Finish");
  if (!InOleRange(DismissDate)) throw ERecurrenceInfoError("Dismiss");
}

// For example, Days with the Monday and Wednesday bits and no dates give
// "…;Days=Mon,Wed;Count=-1;Finish=;Dismiss=".
QByteArray TSchedulerRecurrenceInfo::ToText() const {
  QByteArray DaysText;
  for (int d = 0; d < 7; ++d) {
    if (!(Days & (1u << d))) continue;
    if (!DaysText.isEmpty()) DaysText += ',';
    DaysText += DayNames[d];
  }
  QByteArray Text;
  Text += "V=1;Kind=";
  Text += KindNames[size_t(Kind)];
  Text += ";Periodicity=" + QByteArray::number(Periodicity);
  Text += ";DayType=" + QByteArray::number(DayType);
  Text += ";Index=" + QByteArray::number(Index);
  Text += ";Days=" + DaysText;
  Text += ";Count=" + QByteArray::number(Count);
  Text += ";Finish=" + DateText(FinishDate);
  Text += ";Dismiss=" + DateText(DismissDate);
  return Text;
}

TSchedulerRecurrenceInfo TSchedulerRecurrenceInfo::FromText(const QByteArray& Text) {
  QList<QByteArray> Parts = Text.split(';');
  std::array<QByteArray, KeyNames.size()> Values;
  for (size_t i = 0; i < KeyNames.size(); ++i) {
    QByteArray Prefix = QByteArray(KeyNames[i]) + '=';
    // A missing or misplaced key is reported under the name of the key expected at that position.
    if (qsizetype(i) >= Parts.size() || !Parts[i].startsWith(Prefix)) throw ERecurrenceInfoError(KeyNames[i]);
    Values[i] = Parts[i].mid(Prefix.size());
  }
  // Only more than nine parts get here. The first surplus key is reported, cut to 32 characters,
  // and a trailing ';' reports an empty name.
  if (Parts.size() != qsizetype(KeyNames.size()))
    throw ERecurrenceInfoError(QString::fromLatin1(Parts[KeyNames.size()].split('=').first().left(32)));

  TSchedulerRecurrenceInfo Info;
  // Only version 1 is read.
  if (Values[0] != "1") throw ERecurrenceInfoError("V");
  auto Kind = std::find_if(KindNames.begin(), KindNames.end(), [&](const char* Name) { return Values[1] == Name; });
  if (Kind == KindNames.end()) throw ERecurrenceInfoError("Kind");
  Info.Kind = TSchedulerRecurrenceKind(Kind - KindNames.begin());
  if (!ReadInt(Values[2], Info.Periodicity)) throw ERecurrenceInfoError("Periodicity");
  if (!ReadInt(Values[3], Info.DayType)) throw ERecurrenceInfoError("DayType");
  if (!ReadInt(Values[4], Info.Index)) throw ERecurrenceInfoError("Index");
  Info.Days = 0;
  // An empty Days value means no days. A name given twice only sets the same bit again.
  if (!Values[5].isEmpty()) {
    for (const QByteArray& Name : Values[5].split(',')) {
      auto Day = std::find_if(DayNames.begin(), DayNames.end(), [&](const char* N) { return Name == N; });
      if (Day == DayNames.end()) throw ERecurrenceInfoError("Days");
      Info.Days |= std::uint8_t(1u << (Day - DayNames.begin()));
    }
  }
  if (!ReadInt(Values[6], Info.Count)) throw ERecurrenceInfoError("Count");
  if (!ReadDate(Values[7], Info.FinishDate)) throw ERecurrenceInfoError("Finish");
  if (!ReadDate(Values[8], Info.DismissDate)) throw ERecurrenceInfoError("Dismiss");
  // Validation runs last, so no text yields a rule whose numbers are out of range.
  Info.Validate();
  return Info;
}

TSchedulerOccurrenceCalculator::TSchedulerOccurrenceCalculator(const TSchedulerRecurrenceInfo& Info,
                                                               double PatternStart, double PatternFinish)
    : FInfo(Info) {
  TSchedulerTime Start = OleToSchedulerTime(PatternStart);
  FStartDay = SchedulerDay(Start);
  FTimeOfDay = SchedulerTimeOfDay(Start);
  // A finish before the start gives a duration of 0, not a negative one.
  FDuration = std::max<TSchedulerTime>(0, OleToSchedulerTime(PatternFinish) - Start);
  FLastDay = SchedulerLastDay;
  // With Count 0 the walk ends on the finish date. Without one, value_or gives a last day before
  // the start, so the rule is empty.
  if (Info.Count == 0) FLastDay = std::min(FLastDay, Info.FinishDate.value_or(FStartDay - 1));
  // A rule that could never yield a day ends at once instead of looping.
  if (FStartDay < OleFirstDay || FStartDay > OleLastDay || Info.Periodicity < 1 ||
      (Info.Kind == TSchedulerRecurrenceKind::Yearly && Info.Periodicity > 12) || (Info.Kind == TSchedulerRecurrenceKind::Weekly && (Info.Days & 0x7F) == 0))
    FLastDay = FStartDay - 1;
}

// FIndex is the index of the occurrence last returned, so the next one gets FIndex + 1. With Count
// 3, indexes 0, 1 and 2 are produced and the fourth call returns false.
bool TSchedulerOccurrenceCalculator::Next() {
  if (FInfo.Count > 0 && FIndex + 1 >= FInfo.Count) return false;
  int Day;
  if (!NextDay(Day)) return false;
  ++FIndex;
  FDay = Day;
  FStarted = true;
  return true;
}

// SkipTo moves the cursor so that candidates start near Day, and counts the skipped occurrences
// into FIndex so that the indexes match those of a full walk. It does nothing after the first
// Next, for a Day not after the start, or for an ended rule.
void TSchedulerOccurrenceCalculator::SkipTo(int Day) {
  if (FStarted || Day <= FStartDay || FStartDay > FLastDay) return;
  Day = std::min(Day, SchedulerLastDay + 1);
  const int P = FInfo.Periodicity;
  std::int64_t Skipped = 0;  // occurrences of the periods passed over
  switch (FInfo.Kind) {
    case TSchedulerRecurrenceKind::Daily:
      // This counts the weekdays in [FStartDay, Day): five per whole week, then the rest one by
      // one. A Monday start with Span 10 gives 5 + 3 (Mon, Tue, Wed) = 8.
      if (FInfo.DayType == RecurrenceDayTypeWeekday) {
        const int Span = Day - FStartDay;
        Skipped = std::int64_t(Span / 7) * 5;
        for (int D = FStartDay + Span / 7 * 7; D < Day; ++D)
          if (!IsWeekend(D)) ++Skipped;
        // FStarted makes NextCandidate continue from FDay + 1, and it also turns any later SkipTo
        // into a no-op.
        FDay = Day - 1;  // the next candidate is Day
        FStarted = true;
      } else {
        // Candidates are FStartDay + k·P, and the first one at or after Day has k = ceil((Day −
        // FStartDay) / P). Start 100, P 3, Day 107 gives 6/3 + 1 = 3, so 100, 103 and 106 are
        // skipped and 109 comes next.
        Skipped = (Day - FStartDay - 1) / P + 1;
        FPeriod = Skipped;
      }
      break;
    case TSchedulerRecurrenceKind::Weekly: {
      const int FirstSunday = FStartDay - DayOfWeek(FStartDay);
      // Periods count P-week blocks from the Sunday of the start's week. Period 0 means Day lies
      // in the first block, so there is nothing to skip.
      const std::int64_t Period = std::int64_t((Day - FirstSunday) / 7) / P;
      if (Period == 0) return;
      int InFirst = 0;
      int PerPeriod = 0;
      for (int d = 0; d < 7; ++d) {
        if (!(FInfo.Days & (1u << d))) continue;
        ++PerPeriod;
        if (FirstSunday + d >= FStartDay) ++InFirst;
      }
      // Days of the first block that fall before the start are dropped by NextDay and get no
      // index, so only InFirst of that block counts. A Wednesday start with Mon and Fri, P 1, and
      // Day in the third week gives 1 + 1·2 = 3, so Monday of week three is index 3.
      Skipped = InFirst + (Period - 1) * PerPeriod;
      FPeriod = Period;
      FWeekDay = 0;
      break;
    }
    case TSchedulerRecurrenceKind::Monthly:
    case TSchedulerRecurrenceKind::Yearly: {
      // One occurrence per period; the first period's may fall before the start.
      const QDate First = DayToDate(FStartDay);
      const QDate Target = DayToDate(Day);
      const bool Monthly = FInfo.Kind == TSchedulerRecurrenceKind::Monthly;
      // A yearly rule has one occurrence a year, because its Periodicity is the month (see
      // NextCandidate).
      const std::int64_t Period =
          Monthly ? (std::int64_t(Target.year() - First.year()) * 12 + Target.month() - First.month()) / P
                  : Target.year() - First.year();
      if (Period == 0) return;
      // This checks whether the first period's occurrence lies on or after the start. Monthly on
      // the 10th, starting 20 January, with a target in April: Period 3, January's 10th is
      // dropped, so Skipped is 2 and April's occurrence gets index 2.
      const bool FirstCounts = DayInMonth(First.year(), Monthly ? First.month() : P) >= FStartDay;
      Skipped = Period - (FirstCounts ? 0 : 1);
      FPeriod = Period;
      break;
    }
  }
  // The clamp keeps a huge count within int. The next Next then yields index Skipped.
  FIndex = int(std::min<std::int64_t>(Skipped, std::numeric_limits<int>::max())) - 1;
}

// Ending sets FLastDay before FStartDay, so every later call returns false at its first test.
bool TSchedulerOccurrenceCalculator::NextDay(int& Day) {
  if (FStartDay > FLastDay) return false;
  // Candidates only grow; those before the start's date are skipped.
  do {
    if (!NextCandidate(Day) || Day > FLastDay) {
      FLastDay = FStartDay - 1;  // ended for good
      return false;
    }
  } while (Day < FStartDay);
  return true;
}

// Each kind yields its candidates in increasing day order.
bool TSchedulerOccurrenceCalculator::NextCandidate(int& Day) {
  const int P = FInfo.Periodicity;
  switch (FInfo.Kind) {
    case TSchedulerRecurrenceKind::Daily:
      if (FInfo.DayType == RecurrenceDayTypeWeekday) {
        // A weekday rule takes the day after the last one returned, or the start day, and then
        // passes over Saturday and Sunday.
        Day = FStarted ? FDay + 1 : FStartDay;
        while (IsWeekend(Day)) ++Day;
        return true;
      }
      {
        // The sum is 64-bit so that a large FPeriod cannot overflow before it is compared with
        // SchedulerLastDay.
        std::int64_t D = FStartDay + FPeriod++ * P;
        if (D > SchedulerLastDay) return false;
        Day = int(D);
        return true;
      }
    case TSchedulerRecurrenceKind::Weekly: {
      // The walk goes through set bits Sunday to Saturday within block FPeriod, then moves to the
      // next block. The constructor ends rules with no day bits, so NextDay never enters this loop
      // without one.
      const std::int64_t FirstSunday = FStartDay - DayOfWeek(FStartDay);
      for (;;) {
        while (FWeekDay < 7 && !(FInfo.Days & (1u << FWeekDay))) ++FWeekDay;
        if (FWeekDay < 7) {
          std::int64_t D = FirstSunday + 7 * FPeriod * P + FWeekDay++;
          if (D > SchedulerLastDay) return false;
          Day = int(D);
          return true;
        }
        FWeekDay = 0;
        ++FPeriod;
      }
    }
    case TSchedulerRecurrenceKind::Monthly: {
      QDate First = DayToDate(FStartDay);
      // Months are counted from year 0. A November 2024 start with P 3 and FPeriod 1 gives 2024·12
      // + 10 + 3, that is year 2025, month index 1, February 2025.
      std::int64_t Month = std::int64_t(First.year()) * 12 + (First.month() - 1) + FPeriod++ * P;
      if (Month / 12 > 4000) return false;
      Day = DayInMonth(int(Month / 12), int(Month % 12) + 1);
      return true;
    }
    case TSchedulerRecurrenceKind::Yearly: {
      std::int64_t Year = DayToDate(FStartDay).year() + FPeriod++;
      if (Year > 4000 || P < 1 || P > 12) return false;
      // Periodicity is the month.
      Day = DayInMonth(int(Year), P);
      return true;
    }
  }
  return false;
}

// The day of a month that the rule's DayType and Index choose.
int TSchedulerOccurrenceCalculator::DayInMonth(int Year, int Month) const {
  // For day of month, Index is cut to the month's length, so 31 in February 2023 gives the 28th. A
  // weekday type gives the Index-th such weekday, or the last one.
  const QDate FirstDate(Year, Month, 1);
  const int First = DateToDay(FirstDate);
  const int Length = FirstDate.daysInMonth();
  const int Last = First + Length - 1;
  const int Index = FInfo.Index;
  const int DayType = FInfo.DayType;
  if (DayType == RecurrenceDayTypeDayOfMonth) return First + std::min(Index, Length) - 1;
  if (DayType >= RecurrenceDayTypeSunday) {
    const int WeekDay = DayType - RecurrenceDayTypeSunday;
    // Step back from the month's last day to the wanted weekday. If the last day is a Tuesday (2)
    // and Friday (5) is wanted, (2 − 5 + 7) % 7 = 4 days back.
    if (Index >= RecurrenceIndexLast) return Last - (DayOfWeek(Last) - WeekDay + 7) % 7;
    // A month starting on Thursday (4) with Monday (1) wanted gives (1 − 4 + 7) % 7 = 4, so the
    // first Monday is the 5th. Each further Index adds a week.
    return First + (WeekDay - DayOfWeek(First) + 7) % 7 + 7 * (Index - 1);
  }
  // Any day type other than weekday or weekend day matches every day.
  auto Matches = [DayType](int Day) {
    if (DayType == RecurrenceDayTypeWeekday) return !IsWeekend(Day);
    if (DayType == RecurrenceDayTypeWeekendDay) return IsWeekend(Day);
    return true;
  };
  if (Index >= RecurrenceIndexLast) {
    int Day = Last;
    while (!Matches(Day)) --Day;
    return Day;
  }
  // This counts forward until the Index-th matching day.
  int Day = First;
  for (int Seen = 0;; ++Day) {
    if (Matches(Day) && ++Seen == Index) return Day;
  }
}

// Count 0 returns the stored finish date, and a negative Count has no end. A positive Count walks
// every occurrence, and a rule that yields none returns no day.
std::optional<int> RecurrenceFinishDay(const TSchedulerRecurrenceInfo& Info, double PatternStart,
                                       double PatternFinish) {
  if (Info.Count == 0) return Info.FinishDate;
  if (Info.Count < 0) return std::nullopt;
  TSchedulerOccurrenceCalculator Calculator(Info, PatternStart, PatternFinish);
  std::optional<int> Day;
  while (Calculator.Next()) Day = Calculator.Day();
  return Day;
}
