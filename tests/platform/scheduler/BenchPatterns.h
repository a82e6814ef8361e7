// The year of 10,000 patterns that the scheduler benchmarks share: daily,
// weekly, monthly and yearly rules with no end, a count or an end date, and
// for 1,000 of them a deleted and a changed occurrence. The storage needs an
// integer custom field "ServerID"; patterns get 1 to 10,000 and each
// exception its pattern's id. The same seed gives the same year every time.
#pragma once

#include <random>

#include "scheduler/SchedulerStorage.h"

namespace benchdata {

struct TBenchPatterns {
  int Patterns = 0;
  int WithExceptions = 0;
};

inline TBenchPatterns MakeBenchPatterns(TcxSchedulerStorage& Storage) {
  std::mt19937 Random(20250101);
  auto Pick = [&](int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(Random); };
  const int FirstDay2024 = DateToDay(QDate(2024, 1, 1));
  int Made = 0;
  int WithExceptions = 0;
  auto Add = [&](TSchedulerRecurrenceInfo Info) {
    switch (Made % 3) {
      case 0:
        Info.Count = -1;
        break;
      case 1:
        Info.Count = Pick(10, 400);
        break;
      default:
        Info.Count = 0;
        Info.FinishDate = DateToDay(QDate(2025, 1, 1)) + Pick(0, 730);
        break;
    }
    double Start = SchedulerTimeToOle(MakeSchedulerTime(FirstDay2024 + Pick(0, 365), Pick(0, 23) * 3600000));
    TcxSchedulerEvent* Pattern = Storage.CreateEvent();
    Pattern->SetEventType(EventTypePattern);
    Pattern->SetStart(Start);
    Pattern->SetFinish(Start + 1.0 / 48);
    Pattern->SetRecurrenceInfo(Info);
    Pattern->SetReminder(true);
    Pattern->SetCustomFieldValue("ServerID", ++Made);
    Pattern->Post();
    if (WithExceptions < 1000 && Made % 10 == 0) {
      ++WithExceptions;
      for (int Type : {EventTypeException, EventTypeCustom}) {
        TcxSchedulerEvent* E = Storage.CreateEvent();
        E->Assign(*Pattern);
        E->SetPattern(Pattern);
        E->SetEventType(Type);
        E->SetRecurrenceIndex(Type == EventTypeException ? 2 : 5);
        E->Post();
      }
    }
  };

  Storage.BeginUpdate();
  for (int i = 0; i < 2500; ++i) {
    TSchedulerRecurrenceInfo Info;
    Info.Kind = TSchedulerRecurrenceKind::Daily;
    if (i < 1000)
      Info.DayType = RecurrenceDayTypeWeekday;
    else
      Info.Periodicity = Pick(1, 3);
    Add(Info);
  }
  for (int i = 0; i < 3000; ++i) {
    TSchedulerRecurrenceInfo Info;
    Info.Kind = TSchedulerRecurrenceKind::Weekly;
    Info.Periodicity = Pick(1, 2);
    Info.Days = std::uint8_t(Pick(1, 127));
    Add(Info);
  }
  for (int i = 0; i < 3000; ++i) {
    TSchedulerRecurrenceInfo Info;
    Info.Kind = TSchedulerRecurrenceKind::Monthly;
    Info.Periodicity = Pick(1, 3);
    if (i < 1500) {
      Info.Index = Pick(1, 31);
    } else {
      Info.DayType = Pick(1, 10);
      Info.Index = Pick(1, 5);
    }
    Add(Info);
  }
  for (int i = 0; i < 1500; ++i) {
    TSchedulerRecurrenceInfo Info;
    Info.Kind = TSchedulerRecurrenceKind::Yearly;
    Info.Periodicity = Pick(1, 12);
    Info.DayType = Pick(0, 10);
    Info.Index = Info.DayType == 0 ? Pick(1, 31) : Pick(1, 5);
    Add(Info);
  }
  Storage.EndUpdate();
  return {Made, WithExceptions};
}

}  // namespace benchdata
