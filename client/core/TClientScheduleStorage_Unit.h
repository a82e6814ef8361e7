// The console's copy of the control server's schedule: a scheduler storage
// in memory (no row store) whose first custom field is "ServerID", the id
// that console and server share, followed by the 21 task fields.
//
// A changed occurrence shares every task field with its recurring task and
// keeps only what differs: a value equal to the recurring task's is stored
// as Null, so later changes of the recurring task show through. "ServerID"
// is never shared.
#pragma once

#include "scheduler/SchedulerStorage.h"

class TClientScheduleStorage : public TcxSchedulerStorage {
 public:
  // Adds "ServerID" and the task fields.
  TClientScheduleStorage();

  // "ServerID" is the custom field at this index.
  static constexpr int ServerIDFieldIndex = 0;

  // What the library counts as shared, and every field after "ServerID".
  bool IsCustomFieldShared(int Index) const override;
};
