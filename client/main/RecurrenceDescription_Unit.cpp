/*
 * Builds the English text that describes a scheduler recurrence, such as "Occurs every 2 weeks on
 * Monday and Friday effective <date> at <time>.". RuleText turns the kind, periodicity, day type
 * and index into the rule phrase, using the locale's day and month names. GetRecurrenceDescription
 * adds the time and, in full form, the start date and the last day. The event overload finds the
 * pattern event and the recurrence info, then calls the first overload.
 */
#include "RecurrenceDescription_Unit.h"

#include <QDate>
#include <QLocale>
#include <QStringList>
#include <QTime>

#include "scheduler/SchedulerStorage.h"
#include "scheduler/SchedulerTime.h"

namespace {

// Qt counts the days of the week from Monday (1) to Sunday (7); a rule
// counts them from Sunday (0) to Saturday (6).
QString WeekDayName(int SundayBased) {
  // For example, 0 (Sunday) becomes Qt's 7, and 1 (Monday) stays 1.
  return QLocale().dayName(SundayBased == 0 ? 7 : SundayBased, QLocale::LongFormat);
}

QString Ordinal(int Index) {
  switch (Index) {
    case 1: return QStringLiteral("first");
    case 2: return QStringLiteral("second");
    case 3: return QStringLiteral("third");
    case 4: return QStringLiteral("fourth");
    case RecurrenceIndexLast: return QStringLiteral("last");
    // An index other than 1 to 4 or RecurrenceIndexLast gives an empty word.
    default: return {};
  }
}

QString DayName(int DayType) {
  switch (DayType) {
    case RecurrenceDayTypeDay: return QStringLiteral("day");
    case RecurrenceDayTypeWeekday: return QStringLiteral("weekday");
    case RecurrenceDayTypeWeekendDay: return QStringLiteral("weekend day");
    default:
      if (DayType >= RecurrenceDayTypeSunday && DayType <= RecurrenceDayTypeSaturday)
        return WeekDayName(DayType - RecurrenceDayTypeSunday);
      return {};
  }
}

QString MonthName(int Month) {
  if (Month < 1 || Month > 12) return {};
  return QLocale().monthName(Month, QLocale::LongFormat);
}

// "Monday", "Monday and Friday", "Monday, Wednesday and Friday".
QString WeekDayList(std::uint8_t Days) {
  QStringList Names;
  for (int d = 0; d < 7; ++d)
    if (Days & (1u << d)) Names << WeekDayName(d);
  QString Text;
  for (qsizetype i = 0; i < Names.size(); ++i) {
    if (i > 0) Text += i == Names.size() - 1 ? QStringLiteral(" and ") : QStringLiteral(", ");
    Text += Names[i];
  }
  return Text;
}

QString RuleText(const TSchedulerRecurrenceInfo& Info) {
  const int P = Info.Periodicity;
  switch (Info.Kind) {
    case TSchedulerRecurrenceKind::Daily:
      // A daily weekday rule ignores the periodicity.
      if (Info.DayType == RecurrenceDayTypeWeekday) return QStringLiteral("every weekday");
      return P == 1 ? QStringLiteral("every day") : QStringLiteral("every %1 days").arg(P);
    case TSchedulerRecurrenceKind::Weekly:
      if (P == 1) return QStringLiteral("every ") + WeekDayList(Info.Days);
      return QStringLiteral("every %1 weeks on %2").arg(P).arg(WeekDayList(Info.Days));
    case TSchedulerRecurrenceKind::Monthly:
      if (Info.DayType != RecurrenceDayTypeDayOfMonth) {
        if (P == 1) return QStringLiteral("the %1 %2 of every month").arg(Ordinal(Info.Index), DayName(Info.DayType));
        return QStringLiteral("the %1 %2 of every %3 months").arg(Ordinal(Info.Index), DayName(Info.DayType)).arg(P);
      }
      // For day-of-month rules Index is the day number; Index 15 with P 2 gives "day 15 of every 2
      // months".
      if (P == 1) return QStringLiteral("day %1 of every month").arg(Info.Index);
      return QStringLiteral("day %1 of every %2 months").arg(Info.Index).arg(P);
    case TSchedulerRecurrenceKind::Yearly:
      // Yearly rules use Periodicity as the month number; P 3 with Index 15 gives "every March 15"
      // under an English locale.
      if (Info.DayType != RecurrenceDayTypeDayOfMonth)
        return QStringLiteral("the %1 %2 of %3").arg(Ordinal(Info.Index), DayName(Info.DayType), MonthName(P));
      return QStringLiteral("every %1 %2").arg(MonthName(P)).arg(Info.Index);
  }
  return {};
}

QString ShortDate(int Day) { return QLocale().toString(DayToDate(Day), QLocale::ShortFormat); }

}  // namespace

bool GetRecurrenceDescription(const TSchedulerRecurrenceInfo& Info, double PatternStart, double PatternFinish,
                              bool AllDay, bool Full, QString& Text) {
  const TSchedulerTime Start = OleToSchedulerTime(PatternStart);
  const TSchedulerTime Finish = OleToSchedulerTime(PatternFinish);
  QString Time;
  // The time is left out only for an all-day event whose span is exactly one day.
  if (!(AllDay && Finish - Start == MSecsPerDay))
    Time = QStringLiteral(" at ") +
           QLocale().toString(QTime::fromMSecsSinceStartOfDay(SchedulerTimeOfDay(Start)), QLocale::ShortFormat);

  Text = RuleText(Info);
  if (Full) {
    Text = QStringLiteral("Occurs ") + Text + QStringLiteral(" effective ") + ShortDate(SchedulerDay(Start));
    // A negative Count adds no "until" part. Otherwise one is added only when RecurrenceFinishDay
    // yields a day.
    if (Info.Count >= 0) {
      if (const std::optional<int> Last = RecurrenceFinishDay(Info, PatternStart, PatternFinish))
        Text += QStringLiteral(" until ") + ShortDate(*Last);
    }
    Text += Time + QLatin1Char('.');
  } else {
    Text += Time;
  }
  return true;
}

bool GetRecurrenceDescription(const TcxSchedulerEvent& Event, bool Full, QString& Text) {
  Text.clear();
  // A simple event has no recurrence, so Text stays empty and the result is false.
  if (Event.GetEventType() == EventTypeSimple) return false;
  const TcxSchedulerEvent* Task = Event.GetPattern();
  // A pattern event, or an occurrence without a pattern, describes itself. Other occurrences use
  // their pattern's start, finish and all-day flag.
  if (Event.GetEventType() == EventTypePattern || !Task) Task = &Event;
  const TSchedulerRecurrenceInfo* Info = Event.GetRecurrenceInfo();
  // The event's own recurrence info wins; the pattern's info is used only when the event has none.
  if (!Info) Info = Task->GetRecurrenceInfo();
  if (!Info) return false;
  return GetRecurrenceDescription(*Info, Task->GetStart(), Task->GetFinish(), Task->GetAllDayEvent(), Full, Text);
}
