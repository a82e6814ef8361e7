/*
 * Registers the two confirmation choices for passed and past-created tasks, both defaulting to 0.
 */
#include "TPrefGroupTaskExecutionConfirmations_Unit.h"

TPrefGroupTaskExecutionConfirmations::TPrefGroupTaskExecutionConfirmations() {
  AddIntegerParameter(QStringLiteral("RunPassedTasks"), 0);
  AddIntegerParameter(QStringLiteral("RunTasksCreatedInThePasts"), 0);
}
