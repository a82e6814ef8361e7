// Questions about the tasks of a scheduler storage answered by walking its
// stored events and the occurrences of its series directly, without making
// an event for every occurrence: which days hold a task, and the nearest
// task before or after a time.
#pragma once

#include <QHash>
#include <QList>

#include <optional>
#include <vector>

#include "scheduler/SchedulerStorage.h"

class TSchedulerStorageWalk {
 public:
  explicit TSchedulerStorageWalk(const TcxSchedulerStorage& Storage);

  // The days from First to Last (one flag per day) that a task touches.
  std::vector<bool> BusyDays(int First, int Last) const;
  // The earliest start of a task at or after From and before Limit.
  std::optional<TSchedulerTime> NextStart(TSchedulerTime From, TSchedulerTime Limit) const;
  // The latest start of a task before Before and not before Limit.
  std::optional<TSchedulerTime> PreviousStart(TSchedulerTime Before, TSchedulerTime Limit) const;

 private:
  bool Replaced(const TcxSchedulerEvent* Pattern, int Index) const;

  // Simple tasks and changed occurrences, which stand on their own times.
  std::vector<const TcxSchedulerEvent*> FStored;
  std::vector<const TcxSchedulerEvent*> FPatterns;
  // Occurrences that a deleted or changed one takes the place of.
  QHash<const TcxSchedulerEvent*, QList<int>> FReplaced;
};
