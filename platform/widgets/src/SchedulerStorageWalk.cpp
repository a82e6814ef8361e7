/*
 * Answers busy-day and nearest-start questions about a scheduler storage without turning every
 * occurrence of a series into an event. The constructor sorts the storage once into three groups:
 * stored events, which carry their own times; patterns that have recurrence info; and, for each
 * pattern, the recurrence indexes that exception or custom events take the place of. BusyDays,
 * NextStart and PreviousStart check the stored events directly. They step a
 * TSchedulerOccurrenceCalculator through each pattern and skip every index that Replaced reports.
 * The walk keeps pointers into the storage, so its events must stay alive while it is in use.
 */
#include "SchedulerStorageWalk.h"

#include <algorithm>

namespace {

// Days from one occurrence of a series to the next at the most.
int LongestGap(const TSchedulerRecurrenceInfo& Info) {
  switch (Info.Kind) {
    case TSchedulerRecurrenceKind::Daily: return Info.DayType == RecurrenceDayTypeWeekday ? 3 : Info.Periodicity;
    case TSchedulerRecurrenceKind::Weekly: return 7 * Info.Periodicity;
    case TSchedulerRecurrenceKind::Monthly: return 62 * Info.Periodicity;
    case TSchedulerRecurrenceKind::Yearly: return 366 * 8;  // a 29 February
  }
  // Kinds not handled above fall back to a year.
  return 366;
}

TSchedulerTime Duration(const TcxSchedulerEvent* Event) {
  // A finish before the start counts as zero length, so the look-back in BusyDays never starts
  // after the range.
  return std::max<TSchedulerTime>(0, OleToSchedulerTime(Event->GetFinish()) - OleToSchedulerTime(Event->GetStart()));
}

}  // namespace

TSchedulerStorageWalk::TSchedulerStorageWalk(const TcxSchedulerStorage& Storage) {
  for (int i = 0; i < Storage.GetEventCount(); ++i) {
    const TcxSchedulerEvent* event = Storage.GetEvent(i);
    const int type = event->GetEventType();
    // Exceptions and custom events both hide their index in the pattern. Custom ones are also kept
    // in FStored, because they have their own times. An event with no pattern hides nothing.
    if (type == EventTypeException || type == EventTypeCustom)
      if (const TcxSchedulerEvent* pattern = event->GetPattern()) FReplaced[pattern].append(event->GetRecurrenceIndex());
    // A pattern without recurrence info is dropped, because the calculators below dereference that
    // info without checking it.
    if (type == EventTypeSimple || type == EventTypeCustom) FStored.push_back(event);
    else if (type == EventTypePattern && event->GetRecurrenceInfo()) FPatterns.push_back(event);
  }
}

bool TSchedulerStorageWalk::Replaced(const TcxSchedulerEvent* Pattern, int Index) const {
  const auto found = FReplaced.constFind(Pattern);
  // Linear search of the pattern's index list, so a duplicate index in it does no harm.
  return found != FReplaced.constEnd() && found->contains(Index);
}

std::vector<bool> TSchedulerStorageWalk::BusyDays(int First, int Last) const {
  // One flag per day from First through Last, with index 0 for First: First 10 and Last 12 give
  // three flags. Last before First gives an empty vector, which is returned at once.
  std::vector<bool> busy(size_t(std::max(0, Last - First + 1)), false);
  if (busy.empty()) return busy;
  // Counts the days not yet busy, so that both loops can stop as soon as every day is marked.
  size_t left = busy.size();
  // Marks the days [Start, Finish) touches (the day of Start when it is
  // empty); true once every day is busy.
  auto mark = [&](TSchedulerTime Start, TSchedulerTime Finish) {
    const int from = std::max(SchedulerDay(Start), First);
    // Finish is exclusive. An event from day 5 at 10:00 to day 6 at 00:00 marks only day 5.
    const int to = std::min(Finish > Start ? SchedulerDay(Finish - 1) : SchedulerDay(Start), Last);
    for (int day = from; day <= to; ++day)
      if (!busy[size_t(day - First)]) {
        busy[size_t(day - First)] = true;
        --left;
      }
    return left == 0;
  };
  const TSchedulerTime from = MakeSchedulerTime(First, 0);
  const TSchedulerTime to = MakeSchedulerTime(Last + 1, 0);
  auto touches = [&](TSchedulerTime Start, TSchedulerTime Finish) {
    // An event of no length touches the range only when its instant lies in [from, to). Any other
    // event touches it when it overlaps that half-open range.
    return Start == Finish ? Start >= from && Start < to : Start < to && Finish > from;
  };
  for (const TcxSchedulerEvent* event : FStored) {
    const TSchedulerTime start = OleToSchedulerTime(event->GetStart());
    const TSchedulerTime finish = OleToSchedulerTime(event->GetFinish());
    if (touches(start, finish) && mark(start, finish)) return busy;
  }
  // The walk over a series stops at the last day, and the whole walk once
  // every day is busy.
  for (const TcxSchedulerEvent* pattern : FPatterns) {
    TSchedulerOccurrenceCalculator calculator(*pattern->GetRecurrenceInfo(), pattern->GetStart(), pattern->GetFinish());
    // The walk starts one event duration before the first day, so occurrences that began earlier
    // but run into the range are still seen.
    calculator.SkipTo(SchedulerDay(from - Duration(pattern)));
    while (calculator.Next() && calculator.Start() < to) {
      if (!touches(calculator.Start(), calculator.Finish()) || Replaced(pattern, calculator.Index())) continue;
      if (mark(calculator.Start(), calculator.Finish())) return busy;
    }
  }
  return busy;
}

// For each pattern only its first unreplaced occurrence at or after From is taken. The walk is cut
// at the best start found so far, because a later start can't win.
std::optional<TSchedulerTime> TSchedulerStorageWalk::NextStart(TSchedulerTime From, TSchedulerTime Limit) const {
  std::optional<TSchedulerTime> best;
  auto take = [&](TSchedulerTime Start) {
    if (Start >= From && Start < Limit && (!best || Start < *best)) best = Start;
  };
  for (const TcxSchedulerEvent* event : FStored) take(OleToSchedulerTime(event->GetStart()));
  for (const TcxSchedulerEvent* pattern : FPatterns) {
    TSchedulerOccurrenceCalculator calculator(*pattern->GetRecurrenceInfo(), pattern->GetStart(), pattern->GetFinish());
    calculator.SkipTo(SchedulerDay(From));
    // The best start found so far shortens the walk of every later pattern.
    const TSchedulerTime limit = best ? std::min(*best, Limit) : Limit;
    while (calculator.Next() && calculator.Start() < limit) {
      // SkipTo works by day, so occurrences earlier on From's day are stepped over here.
      if (calculator.Start() < From || Replaced(pattern, calculator.Index())) continue;
      take(calculator.Start());
      break;
    }
  }
  return best;
}

std::optional<TSchedulerTime> TSchedulerStorageWalk::PreviousStart(TSchedulerTime Before, TSchedulerTime Limit) const {
  std::optional<TSchedulerTime> best;
  auto take = [&](TSchedulerTime Start) {
    if (Start < Before && Start >= Limit && (!best || Start > *best)) best = Start;
  };
  for (const TcxSchedulerEvent* event : FStored) take(OleToSchedulerTime(event->GetStart()));
  const int limitDay = SchedulerDay(Limit);
  for (const TcxSchedulerEvent* pattern : FPatterns) {
    const TSchedulerRecurrenceInfo& info = *pattern->GetRecurrenceInfo();
    const int firstDay = SchedulerDay(OleToSchedulerTime(pattern->GetStart()));
    // The walk looks back from Before, or from the series' last day when it
    // ended earlier, by a window that holds an occurrence; wider while all
    // those found were replaced.
    int endDay = SchedulerDay(Before);
    const std::optional<int> finishDay = RecurrenceFinishDay(info, pattern->GetStart(), pattern->GetFinish());
    // A series that ended before Before is searched back from the day after its last day. With
    // Before on day 100 and the last day on 80, endDay becomes 81.
    if (finishDay && *finishDay < endDay) endDay = *finishDay + 1;
    // A series that starts after endDay has nothing before Before.
    if (firstDay > endDay) continue;
    // The window starts one day longer than the widest gap and doubles on each pass that finds no
    // unreplaced occurrence. A weekly series with periodicity 1 tries 8, 16, 32 days and so on.
    for (int window = LongestGap(info) + 1;; window *= 2) {
      TSchedulerOccurrenceCalculator calculator(info, pattern->GetStart(), pattern->GetFinish());
      calculator.SkipTo(endDay - window);
      std::optional<TSchedulerTime> last;
      while (calculator.Next() && calculator.Start() < Before)
        if (!Replaced(pattern, calculator.Index())) last = calculator.Start();
      if (last) {
        take(*last);
        break;
      }
      // Widening stops once the window reaches back to Limit's day or the series' first day, since
      // nothing earlier can count.
      if (endDay - window <= std::max(limitDay, firstDay)) break;
    }
  }
  return best;
}
