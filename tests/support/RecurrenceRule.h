// A recurrence rule for tests, checked as the scheduler checks it.
#pragma once

#include <cstdint>
#include <optional>

#include "scheduler/SchedulerRecurrence.h"

namespace test {

inline TSchedulerRecurrenceInfo Rule(TSchedulerRecurrenceKind Kind, int Periodicity, int DayType = 0, int Index = 1,
                                     std::uint8_t Days = 0, int Count = -1, std::optional<int> Finish = {}) {
  TSchedulerRecurrenceInfo Info;
  Info.Kind = Kind;
  Info.Periodicity = Periodicity;
  Info.DayType = DayType;
  Info.Index = Index;
  Info.Days = Days;
  Info.Count = Count;
  Info.FinishDate = Finish;
  Info.Validate();
  return Info;
}

}  // namespace test
