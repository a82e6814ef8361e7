// Recurrence rules: the occurrences they give, their text form and the
// refusal of malformed texts; synchronised rules against libical.
#include <gtest/gtest.h>

#include <libical/ical.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "scheduler/SchedulerRecurrence.h"

namespace {

using Kind = TSchedulerRecurrenceKind;

// One bit per weekday with Sunday as bit 0. IcalDays and the weekly oracle loop both use 1 << d
// with d = 0 for Sunday, so they rely on this order.
constexpr std::uint8_t Sun = 1, Mon = 2, Tue = 4, Wed = 8, Thu = 16, Fri = 32, Sat = 64;

// Count and FinishDate keep the defaults of TSchedulerRecurrenceInfo. Index defaults to 1 and Days
// to no days.
TSchedulerRecurrenceInfo Rule(Kind K, int Periodicity, int DayType = 0, int Index = 1, std::uint8_t Days = 0) {
  TSchedulerRecurrenceInfo Info;
  Info.Kind = K;
  Info.Periodicity = Periodicity;
  Info.DayType = DayType;
  Info.Index = Index;
  Info.Days = Days;
  return Info;
}

TSchedulerRecurrenceInfo WithCount(TSchedulerRecurrenceInfo Info, int Count) {
  Info.Count = Count;
  return Info;
}

// A Count of 0 marks a rule that ends on a date. The refusal table shows that Count=0 with an
// empty Finish is refused and blamed on Finish.
TSchedulerRecurrenceInfo Until(TSchedulerRecurrenceInfo Info, QDate Finish) {
  Info.Count = 0;
  Info.FinishDate = DateToDay(Finish);
  return Info;
}

double At(QDate Date, int Hour, int Minute = 0) {
  return EncodeOleDate(Date.year(), Date.month(), Date.day(), Hour, Minute);
}

struct TOccurrence {
  int Index;
  QDate Date;
  int StartMinute;   // minute of the day
  int FinishMinute;  // minute of the day
};

// Steps the calculator from the series start until Next() returns false or Limit occurrences are
// gathered, so a rule with no end stops at Limit. FinishMinute is measured from the midnight of
// the occurrence's day, not from its start. For example, a 9:00 start lasting 30 minutes gives
// StartMinute 540 and FinishMinute 570.
std::vector<TOccurrence> Expand(const TSchedulerRecurrenceInfo& Info, double Start, double Finish, int Limit = 1000) {
  std::vector<TOccurrence> Result;
  TSchedulerOccurrenceCalculator Calculator(Info, Start, Finish);
  while (int(Result.size()) < Limit && Calculator.Next()) {
    Result.push_back({Calculator.Index(), DayToDate(Calculator.Day()),
                      SchedulerTimeOfDay(Calculator.Start()) / 60000,
                      int((Calculator.Finish() - MakeSchedulerTime(Calculator.Day(), 0)) / 60000)});
  }
  return Result;
}

QDate D(int Y, int M, int Day) { return QDate(Y, M, Day); }

struct TCase {
  const char* Name;
  QDate Start;
  TSchedulerRecurrenceInfo Info;
  std::vector<QDate> Expected;
};

// A function-local static, so the oracle test can find rows by name. Some starts are not
// occurrences. "weekly wed" starts on Monday 3 March and first occurs on Wednesday 5 March. "every
// 2 months day 10" starts on 15 January, so its first occurrence is 10 March. For yearly rules,
// Periodicity holds the month. A day past the month's end falls on its last day, as day 31 gives
// 28 February and 29 February gives 28 February in 2025. DayType 6 is Tuesday and 9 is Friday,
// since the day of the week is 1 << (DayType - 4). Index 5 means last.
const std::vector<TCase>& Cases() {
  static const std::vector<TCase> Table = {
      {"daily", D(2025, 3, 3), WithCount(Rule(Kind::Daily, 1), 3), {D(2025, 3, 3), D(2025, 3, 4), D(2025, 3, 5)}},
      {"every 3 days", D(2025, 3, 3), Until(Rule(Kind::Daily, 3), D(2025, 3, 12)),
       {D(2025, 3, 3), D(2025, 3, 6), D(2025, 3, 9), D(2025, 3, 12)}},
      {"every weekday", D(2025, 3, 1), WithCount(Rule(Kind::Daily, 1, 2), 5),
       {D(2025, 3, 3), D(2025, 3, 4), D(2025, 3, 5), D(2025, 3, 6), D(2025, 3, 7)}},
      {"weekly wed", D(2025, 3, 3), WithCount(Rule(Kind::Weekly, 1, 0, 1, Wed), 3),
       {D(2025, 3, 5), D(2025, 3, 12), D(2025, 3, 19)}},
      {"every 2 weeks mon wed", D(2025, 3, 5), WithCount(Rule(Kind::Weekly, 2, 0, 1, Mon | Wed), 5),
       {D(2025, 3, 5), D(2025, 3, 17), D(2025, 3, 19), D(2025, 3, 31), D(2025, 4, 2)}},
      {"weekly tue thu", D(2025, 3, 3), Until(Rule(Kind::Weekly, 1, 0, 1, Tue | Thu), D(2025, 3, 13)),
       {D(2025, 3, 4), D(2025, 3, 6), D(2025, 3, 11), D(2025, 3, 13)}},
      {"monthly day 31", D(2025, 1, 31), WithCount(Rule(Kind::Monthly, 1, 0, 31), 4),
       {D(2025, 1, 31), D(2025, 2, 28), D(2025, 3, 31), D(2025, 4, 30)}},
      {"every 2 months day 10", D(2025, 1, 15), WithCount(Rule(Kind::Monthly, 2, 0, 10), 3),
       {D(2025, 3, 10), D(2025, 5, 10), D(2025, 7, 10)}},
      {"first weekday", D(2025, 3, 1), WithCount(Rule(Kind::Monthly, 1, 2, 1), 4),
       {D(2025, 3, 3), D(2025, 4, 1), D(2025, 5, 1), D(2025, 6, 2)}},
      {"last weekday", D(2025, 5, 1), Until(Rule(Kind::Monthly, 1, 2, 5), D(2025, 8, 31)),
       {D(2025, 5, 30), D(2025, 6, 30), D(2025, 7, 31), D(2025, 8, 29)}},
      {"second tuesday", D(2025, 3, 1), WithCount(Rule(Kind::Monthly, 1, 6, 2), 3),
       {D(2025, 3, 11), D(2025, 4, 8), D(2025, 5, 13)}},
      {"last day", D(2024, 1, 15), WithCount(Rule(Kind::Monthly, 1, 1, 5), 3),
       {D(2024, 1, 31), D(2024, 2, 29), D(2024, 3, 31)}},
      {"first weekend day", D(2025, 3, 3), WithCount(Rule(Kind::Monthly, 1, 3, 1), 2), {D(2025, 4, 5), D(2025, 5, 3)}},
      {"yearly feb 29", D(2024, 1, 1), WithCount(Rule(Kind::Yearly, 2, 0, 29), 3),
       {D(2024, 2, 29), D(2025, 2, 28), D(2026, 2, 28)}},
      {"yearly last fri of nov", D(2025, 1, 1), WithCount(Rule(Kind::Yearly, 11, 9, 5), 2),
       {D(2025, 11, 28), D(2026, 11, 27)}},
      {"yearly mar 15", D(2025, 4, 1), WithCount(Rule(Kind::Yearly, 3, 0, 15), 2), {D(2026, 3, 15), D(2027, 3, 15)}},
  };
  return Table;
}

// Every row runs once as a zero-length event and once as a 30-minute event. Indexes must count up
// from 0 with no gaps. The text form must parse back to an equal rule and then print the same
// bytes again.
TEST(Recurrence, TableOfPatterns) {
  for (const TCase& Case : Cases()) {
    SCOPED_TRACE(Case.Name);
    for (int Duration : {0, 30}) {
      std::vector<TOccurrence> Got = Expand(Case.Info, At(Case.Start, 9), At(Case.Start, 9, Duration));
      ASSERT_EQ(Got.size(), Case.Expected.size());
      for (size_t i = 0; i < Got.size(); ++i) {
        EXPECT_EQ(Got[i].Index, int(i));
        EXPECT_EQ(Got[i].Date, Case.Expected[i]);
        EXPECT_EQ(Got[i].StartMinute, 9 * 60);
        EXPECT_EQ(Got[i].FinishMinute, 9 * 60 + Duration);
      }
    }
    QByteArray Text = Case.Info.ToText();
    EXPECT_EQ(TSchedulerRecurrenceInfo::FromText(Text), Case.Info) << Text.constData();
    EXPECT_EQ(TSchedulerRecurrenceInfo::FromText(Text).ToText(), Text);
  }
}

TEST(Recurrence, NoEndStopsAtTheLastDay) {
  // A yearly rule on 31 December starting in 3990 has ten occurrences, 3990 through 3999, because
  // SchedulerLastDay is 31 December 3999.
  TSchedulerRecurrenceInfo Info = Rule(Kind::Yearly, 12, 0, 31);
  std::vector<TOccurrence> Got = Expand(Info, At(D(3990, 1, 1), 9), At(D(3990, 1, 1), 9));
  ASSERT_EQ(Got.size(), 10u);
  EXPECT_EQ(Got.back().Date, D(3999, 12, 31));
  EXPECT_EQ(DateToDay(D(3999, 12, 31)), SchedulerLastDay);

  // Every 999 days from a start near the end: one occurrence, then none.
  Got = Expand(Rule(Kind::Daily, 999), At(D(3999, 6, 1), 9), At(D(3999, 6, 1), 9));
  // 999 days after 1 June 3999 lies past SchedulerLastDay.
  EXPECT_EQ(Got.size(), 1u);
}

// Passing over periods gives the same occurrences from that day on, with
// the same indexes, as walking every one.
TEST(Recurrence, SkippingPeriodsKeepsTheIndexes) {
  // The fixed seed makes a failing round reproducible.
  std::mt19937 Random(7);
  auto Pick = [&](int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(Random); };
  for (int Round = 0; Round < 3000; ++Round) {
    TSchedulerRecurrenceInfo Info;
    Info.Kind = Kind(Pick(0, 3));
    Info.Periodicity = Info.Kind == Kind::Yearly ? Pick(1, 12) : Pick(1, 5);
    // Daily rules get DayType 0 or 2 only. Index and Days are drawn for every kind, so the fields
    // a kind ignores are random too.
    Info.DayType = Info.Kind == Kind::Daily ? (Pick(0, 1) ? 2 : 0) : Pick(0, 10);
    Info.Index = Info.DayType == 0 ? Pick(1, 31) : Pick(1, 5);
    Info.Days = std::uint8_t(Pick(1, 127));
    // About one round in three has a count from 1 to 300; the rest have no end.
    Info.Count = Pick(0, 2) == 0 ? Pick(1, 300) : -1;
    const QDate StartDate = D(2024, 1, 1).addDays(Pick(0, 400));
    const double Start = At(StartDate, Pick(0, 23)), Finish = Start + Pick(0, 3) / 24.0;
    // The target day ranges from 10 days before the start to 3000 days after it, so some rounds
    // skip to a day before the series begins.
    const int Day = DateToDay(StartDate) + Pick(-10, 3000);

    std::vector<std::pair<int, int>> Walked, Skipped;
    TSchedulerOccurrenceCalculator Full(Info, Start, Finish);
    // The reference walks every occurrence from the start and keeps up to 40 of those on or after
    // Day.
    while (Full.Next() && int(Walked.size()) < 40)
      if (Full.Day() >= Day) Walked.push_back({Full.Index(), Full.Day()});
    TSchedulerOccurrenceCalculator Skipping(Info, Start, Finish);
    // SkipTo may stop short of Day. Occurrences it still yields before Day are ignored, but at
    // most 31 are allowed, so a skip that falls far short fails.
    Skipping.SkipTo(Day);
    int Before = 0;
    while (Skipping.Next() && int(Skipped.size()) < 40) {
      if (Skipping.Day() >= Day)
        Skipped.push_back({Skipping.Index(), Skipping.Day()});
      else
        ASSERT_LE(++Before, 31) << "too many occurrences before the day";
    }
    // The pairs hold both the index and the day, so a skip that numbers occurrences differently
    // fails even when the dates agree.
    ASSERT_EQ(Skipped, Walked) << Info.ToText().constData() << " from " << StartDate.toString(Qt::ISODate).toStdString()
                               << " skip to " << DayToDate(Day).toString(Qt::ISODate).toStdString();
  }
}

// Every 2 days with a count of 3 from 3 March gives 3, 5 and 7 March, so the series finishes on 7
// March. A rule with an end date finishes on that date. A rule with no end has no finish day.
TEST(Recurrence, FinishDayOfASeries) {
  double Start = At(D(2025, 3, 3), 9);
  EXPECT_EQ(RecurrenceFinishDay(WithCount(Rule(Kind::Daily, 2), 3), Start, Start), DateToDay(D(2025, 3, 7)));
  EXPECT_EQ(RecurrenceFinishDay(Until(Rule(Kind::Daily, 1), D(2025, 4, 1)), Start, Start), DateToDay(D(2025, 4, 1)));
  EXPECT_FALSE(RecurrenceFinishDay(Rule(Kind::Daily, 1), Start, Start).has_value());
}

// Before day 0 (30 December 1899), the whole part counts days backwards while the fraction still
// adds time forwards. So -1.25 (06:00 on day -1) comes before -1.5 (12:00 on day -1), and -0.5 is
// noon on day 0.
TEST(Recurrence, NegativeDatesFollowTheOleRule) {
  // -1.25: 29 December 1899, 06:00.
  TSchedulerTime T = OleToSchedulerTime(-1.25);
  EXPECT_EQ(DayToDate(SchedulerDay(T)), D(1899, 12, 29));
  EXPECT_EQ(SchedulerTimeOfDay(T), 6 * 3600 * 1000);
  EXPECT_DOUBLE_EQ(SchedulerTimeToOle(T), -1.25);
  EXPECT_LT(OleToSchedulerTime(-1.25), OleToSchedulerTime(-1.5));
  EXPECT_EQ(SchedulerTimeOfDay(OleToSchedulerTime(-0.5)), 12 * 3600 * 1000);
  EXPECT_EQ(SchedulerDay(OleToSchedulerTime(-0.5)), 0);
  // Rounding to the next midnight moves to the next day on both sides.
  EXPECT_EQ(OleToSchedulerTime(-1.9999999999), MakeSchedulerTime(0, 0));
  EXPECT_EQ(OleToSchedulerTime(4.9999999999), MakeSchedulerTime(5, 0));
}

// A canonical text lists every field in a fixed order, empty values included, with days as
// comma-joined names and dates in ISO form. Parsing it and printing it again must give identical
// bytes.
TEST(RecurrenceText, CanonicalTextsRoundTrip) {
  for (const char* Text : {
           "V=1;Kind=Daily;Periodicity=1;DayType=2;Index=1;Days=;Count=5;Finish=;Dismiss=",
           "V=1;Kind=Monthly;Periodicity=1;DayType=2;Index=5;Days=;Count=0;Finish=2025-08-31;Dismiss=",
           "V=1;Kind=Weekly;Periodicity=2;DayType=0;Index=1;Days=Mon,Wed;Count=5;Finish=;Dismiss=2025-03-04",
       }) {
    EXPECT_EQ(TSchedulerRecurrenceInfo::FromText(Text).ToText(), QByteArray(Text));
  }
  TSchedulerRecurrenceInfo Weekly = TSchedulerRecurrenceInfo::FromText(
      "V=1;Kind=Weekly;Periodicity=2;DayType=0;Index=1;Days=Mon,Wed;Count=5;Finish=;Dismiss=2025-03-04");
  EXPECT_EQ(Weekly.Kind, Kind::Weekly);
  EXPECT_EQ(Weekly.Days, Mon | Wed);
  EXPECT_EQ(Weekly.DismissDate, DateToDay(D(2025, 3, 4)));
}

// Each row edits one field of a valid text, and FromText must throw ERecurrenceInfoError naming
// that field. Removing Index is blamed on Index, and an unknown trailing field is named. Kind
// names are case-sensitive. Dismiss dates of 0099-12-31 and 10000-01-01 are both refused.
TEST(RecurrenceText, RefusalsNameTheField) {
  const QByteArray Good = "V=1;Kind=Weekly;Periodicity=2;DayType=0;Index=1;Days=Mon,Wed;Count=5;Finish=;Dismiss=";
  struct TRefusal {
    const char* From;
    const char* To;
    const char* Field;
  };
  const std::vector<TRefusal> Refusals = {
      {"Periodicity=2", "Periodicity=0", "Periodicity"},
      {"Periodicity=2", "Periodicity=1000", "Periodicity"},
      {"Periodicity=2", "Periodicity=x", "Periodicity"},
      {"DayType=0", "DayType=11", "DayType"},
      {"DayType=0", "DayType=-1", "DayType"},
      {"Index=1", "Index=32", "Index"},
      {"Days=Mon,Wed", "Days=", "Days"},
      {"Days=Mon,Wed", "Days=Mon,Xyz", "Days"},
      {"Count=5", "Count=-2", "Count"},
      {"Count=5", "Count=0", "Finish"},
      {"Count=5", "Count=99999999999", "Count"},
      {"Finish=", "Finish=2025-02-30", "Finish"},
      {"Dismiss=", "Dismiss=10000-01-01", "Dismiss"},
      {"Dismiss=", "Dismiss=0099-12-31", "Dismiss"},
      {"V=1", "V=2", "V"},
      {"Kind=Weekly", "Kind=Hourly", "Kind"},
      {"Kind=Weekly", "Kind=weekly", "Kind"},
      {";Index=1", "", "Index"},
      {"Dismiss=", "Dismiss=;Extra=1", "Extra"},
  };
  for (const TRefusal& R : Refusals) {
    QByteArray Text = Good;
    // Without this check, a From that does not occur in Good would leave the text valid, and the
    // row would fail only as "accepted".
    ASSERT_TRUE(Text.contains(R.From));
    Text.replace(R.From, R.To);
    SCOPED_TRACE(Text.constData());
    try {
      TSchedulerRecurrenceInfo::FromText(Text);
      ADD_FAILURE() << "accepted";
    } catch (const ERecurrenceInfoError& E) {
      EXPECT_EQ(E.Field, QString::fromLatin1(R.Field));
    }
  }
  // Index 1-5 for an ordinal day; yearly months 1-12.
  EXPECT_THROW(TSchedulerRecurrenceInfo::FromText(
                   "V=1;Kind=Monthly;Periodicity=1;DayType=2;Index=6;Days=;Count=-1;Finish=;Dismiss="),
               ERecurrenceInfoError);
  EXPECT_THROW(TSchedulerRecurrenceInfo::FromText(
                   "V=1;Kind=Yearly;Periodicity=13;DayType=0;Index=1;Days=;Count=-1;Finish=;Dismiss="),
               ERecurrenceInfoError);
  // Empty text is refused as well.
  EXPECT_THROW(TSchedulerRecurrenceInfo::FromText(""), ERecurrenceInfoError);
}

// --- libical as an oracle for rules whose start is an occurrence ---------

std::vector<QDate> IcalDates(const std::string& RRule, QDate Start, int Limit) {
  // DTSTART is set to 9:00 on Start as a date-time, the same hour that Expand is given. Dates are
  // collected until libical returns a null time or Limit is reached. If the iterator cannot be
  // created, the result is empty, and the callers' size checks then fail.
  icalrecurrencetype Recurrence = icalrecurrencetype_from_string(RRule.c_str());
  icaltimetype DtStart = icaltime_null_time();
  DtStart.year = Start.year();
  DtStart.month = Start.month();
  DtStart.day = Start.day();
  DtStart.hour = 9;
  DtStart.is_date = 0;
  icalrecur_iterator* It = icalrecur_iterator_new(Recurrence, DtStart);
  std::vector<QDate> Result;
  if (!It) return Result;
  for (icaltimetype T = icalrecur_iterator_next(It); !icaltime_is_null_time(T) && int(Result.size()) < Limit;
       T = icalrecur_iterator_next(It))
    Result.push_back(QDate(T.year, T.month, T.day));
  icalrecur_iterator_free(It);
  return Result;
}

// Turns the Days bit set into libical's comma-separated BYDAY names, Sunday first. For example,
// Mon | Wed (2 | 8) gives "MO,WE".
std::string IcalDays(std::uint8_t Days) {
  static const char* Names[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  std::string Result;
  for (int d = 0; d < 7; ++d) {
    if (!(Days & (1 << d))) continue;
    if (!Result.empty()) Result += ',';
    Result += Names[d];
  }
  return Result;
}

// The day part of a monthly or yearly rule.
std::string IcalDayPart(int DayType, int Index) {
  // Index 5 means last, which RFC 5545 writes as -1. DayType 1 becomes a month day, so Index 5
  // gives BYMONTHDAY=-1, the last day. Weekday and weekend-day types pick from their set with
  // BYSETPOS. A single day of the week gets an ordinal prefix, so DayType 6 with Index 2 gives
  // "BYDAY=2TU".
  int SetPos = Index == 5 ? -1 : Index;
  switch (DayType) {
    case 0:
      return "BYMONTHDAY=" + std::to_string(Index);
    case 1:
      return "BYMONTHDAY=" + std::to_string(SetPos);
    case 2:
      return "BYDAY=MO,TU,WE,TH,FR;BYSETPOS=" + std::to_string(SetPos);
    case 3:
      return "BYDAY=SA,SU;BYSETPOS=" + std::to_string(SetPos);
    default:
      return "BYDAY=" + std::to_string(SetPos) + IcalDays(std::uint8_t(1 << (DayType - 4)));
  }
}

// The first occurrence on or after From is the synchronised start.
QDate FirstOccurrence(const TSchedulerRecurrenceInfo& Info, QDate From) {
  // The oracle compares only rules whose start is an occurrence, so the first occurrence from
  // From, which must exist, becomes the start given to both sides.
  TSchedulerOccurrenceCalculator Calculator(Info, At(From, 9), At(From, 9));
  EXPECT_TRUE(Calculator.Next());
  return DayToDate(Calculator.Day());
}

void ExpectSameAsIcal(const TSchedulerRecurrenceInfo& Info, QDate Start, const std::string& RRule) {
  SCOPED_TRACE(RRule + " from " + Start.toString(Qt::ISODate).toStdString());
  const int Limit = 500;
  std::vector<QDate> Expected = IcalDates(RRule, Start, Limit);
  // Both sides must reach 500 occurrences, so only rules with no end are compared here.
  ASSERT_EQ(Expected.size(), size_t(Limit));
  std::vector<TOccurrence> Got = Expand(Info, At(Start, 9), At(Start, 9), Limit);
  ASSERT_EQ(Got.size(), size_t(Limit));
  for (int i = 0; i < Limit; ++i) {
    // Stops at the first differing date and reports its position.
    ASSERT_EQ(Got[size_t(i)].Date, Expected[size_t(i)]) << "occurrence " << i;
  }
}

// The rows of the table whose start is an occurrence, with their ends.
TEST(RecurrenceOracle, SynchronisedRowsOfTheTable) {
  // These rows already start on an occurrence, so their ends can be written as COUNT and UNTIL.
  // With WKST=SU, periods of two weeks count from the week beginning Sunday 2 March, which makes
  // 17 and 19 March follow 5 March. UNTIL at 23:59:59 keeps the 9:00 occurrence on 12 March.
  const std::vector<std::pair<std::string, std::string>> Rows = {
      {"daily", "FREQ=DAILY;COUNT=3"},
      {"every 3 days", "FREQ=DAILY;INTERVAL=3;UNTIL=20250312T235959"},
      {"every 2 weeks mon wed", "FREQ=WEEKLY;WKST=SU;INTERVAL=2;BYDAY=MO,WE;COUNT=5"},
  };
  for (const auto& [Name, RRule] : Rows) {
    auto Case = std::find_if(Cases().begin(), Cases().end(), [&](const TCase& C) { return Name == C.Name; });
    ASSERT_NE(Case, Cases().end());
    SCOPED_TRACE(Name);
    EXPECT_EQ(IcalDates(RRule, Case->Start, 100), Case->Expected);
  }
}

TEST(RecurrenceOracle, DailyAndWeekly) {
  const QDate Monday = D(2025, 3, 3);
  for (int P : {1, 2, 3, 7, 30})
    ExpectSameAsIcal(Rule(Kind::Daily, P), Monday, "FREQ=DAILY;INTERVAL=" + std::to_string(P));
  // Starting on Friday 7 March also checks the step over the weekend.
  for (QDate Start : {Monday, D(2025, 3, 7)})
    ExpectSameAsIcal(Rule(Kind::Daily, 1, 2), Start, "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR");

  const std::vector<std::uint8_t> DaySets = {Mon, Mon | Wed | Fri, Sun | Sat, Tue | Thu, Sun | Mon | Tue | Wed | Thu | Fri | Sat};
  for (int P : {1, 2, 3}) {
    for (std::uint8_t Days : DaySets) {
      // Start on each day of the set in turn, also one late in the week.
      for (int d = 0; d < 7; ++d) {
        if (!(Days & (1 << d))) continue;
        QDate Start = D(2025, 3, 2).addDays(d);  // 2 March 2025 is a Sunday
        // Periods of P weeks count from the Sunday-to-Saturday week that holds the start. Starting
        // on a later day of the set checks that the set's earlier days in that first week are not
        // produced.
        ExpectSameAsIcal(Rule(Kind::Weekly, P, 0, 1, Days), Start,
                         "FREQ=WEEKLY;WKST=SU;INTERVAL=" + std::to_string(P) + ";BYDAY=" + IcalDays(Days));
      }
    }
  }
}

// Monthly day numbers are limited to 1, 15 and 28, which every month has. A yearly rule keeps its
// month in Periodicity, so its day-number form is compared with FREQ=YEARLY and BYMONTH.
TEST(RecurrenceOracle, MonthlyAndYearly) {
  for (int P : {1, 2, 5}) {
    for (int Day : {1, 15, 28}) {
      TSchedulerRecurrenceInfo Info = Rule(Kind::Monthly, P, 0, Day);
      ExpectSameAsIcal(Info, FirstOccurrence(Info, D(2025, 1, 1)),
                       "FREQ=MONTHLY;INTERVAL=" + std::to_string(P) + ";" + IcalDayPart(0, Day));
    }
    for (int DayType = 1; DayType <= 10; ++DayType) {
      for (int Index : {1, 2, 4, 5}) {
        TSchedulerRecurrenceInfo Info = Rule(Kind::Monthly, P, DayType, Index);
        ExpectSameAsIcal(Info, FirstOccurrence(Info, D(2025, 1, 1)),
                         "FREQ=MONTHLY;INTERVAL=" + std::to_string(P) + ";" + IcalDayPart(DayType, Index));
      }
    }
  }
  for (int Month : {1, 2, 11}) {
    TSchedulerRecurrenceInfo Info = Rule(Kind::Yearly, Month, 0, 28);
    ExpectSameAsIcal(Info, FirstOccurrence(Info, D(2025, 1, 1)),
                     "FREQ=YEARLY;BYMONTH=" + std::to_string(Month) + ";" + IcalDayPart(0, 28));
    for (int DayType = 1; DayType <= 10; ++DayType) {
      for (int Index : {1, 3, 5}) {
        Info = Rule(Kind::Yearly, Month, DayType, Index);
        // Every twelfth month from the start's: the same set of days.
        ExpectSameAsIcal(Info, FirstOccurrence(Info, D(2025, 1, 1)),
                         "FREQ=MONTHLY;INTERVAL=12;" + IcalDayPart(DayType, Index));
      }
    }
  }
}

}  // namespace
