/*
 * Takes every reminder the client schedule storage raises and marks it handled, so no reminder is
 * shown.
 */
#include "TClientScheduleStorageController_Unit.h"

TClientScheduleStorageController::TClientScheduleStorageController()
    : TBaseScheduleStorageController(std::make_unique<TClientScheduleStorage>()) {}

void TClientScheduleStorageController::OnReminderAlert(TSchedulerReminder& /*Reminder*/, bool& Handled) {
  Handled = true;
}
