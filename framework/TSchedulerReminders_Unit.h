// The reminders of the schedule storage: they fire when a task is due and
// remember, until their next recalculation, which tasks a schedule edit has
// already handled.
#pragma once

#include <QList>

#include "scheduler/SchedulerStorage.h"

class TSchedulerReminders : public TcxSchedulerStorageReminders {
 public:
  // Inactive, with an empty handled list; the owner activates them once the
  // schedule is loaded.
  explicit TSchedulerReminders(TcxSchedulerStorage& Storage);

  void MarkEventHandled(qint32 ID);
  bool IsEventHandled(qint32 ID) const;

 protected:
  // Every recalculation forgets the marks.
  void DoRecalculated() override;

 private:
  QList<qint32> FHandledIDs;
};
