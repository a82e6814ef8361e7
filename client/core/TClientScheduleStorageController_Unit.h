// The controller of the console's schedule copy: it owns the
// TClientScheduleStorage. Tasks fire on the control server alone, so every
// reminder the storage raises is only marked handled and no reminder window
// is ever shown here.
#pragma once

#include "TBaseScheduleStorageController_Unit.h"
#include "TClientScheduleStorage_Unit.h"

class TClientScheduleStorageController : public TBaseScheduleStorageController {
 public:
  TClientScheduleStorageController();

  void OnReminderAlert(TSchedulerReminder& Reminder, bool& Handled) override;

  TClientScheduleStorage* GetClientStorage() const { return static_cast<TClientScheduleStorage*>(GetStorage()); }
};
