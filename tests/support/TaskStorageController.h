// A schedule storage of tasks (with the task fields) and its controller,
// without a database: where task records are read and written in tests.
#pragma once

#include <memory>

#include "TBaseScheduleStorageController_Unit.h"
#include "TSchedulerReminders_Unit.h"
#include "TaskEventRecord_Unit.h"

namespace test {

class TTaskStorage : public TcxSchedulerStorage {
 public:
  TTaskStorage() { AddTaskCustomFields(*this); }
};

class TTaskController : public TBaseScheduleStorageController {
 public:
  TTaskController() : TBaseScheduleStorageController(std::make_unique<TTaskStorage>()) {}
  void OnReminderAlert(TSchedulerReminder&, bool& Handled) override { Handled = true; }
};

}  // namespace test
