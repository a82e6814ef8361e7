/*
 * Registers the task custom fields on construction and shares every custom field after "ServerID"
 * with the recurring task.
 */
#include "TClientScheduleStorage_Unit.h"

#include "TaskEventRecord_Unit.h"

TClientScheduleStorage::TClientScheduleStorage() { AddTaskCustomFields(*this); }

bool TClientScheduleStorage::IsCustomFieldShared(int Index) const {
  return Index > ServerIDFieldIndex || TcxSchedulerStorage::IsCustomFieldShared(Index);
}
