#include "core/BaseModuleCommandExecutable.h"

#include "core/AgentStrings.h"
#include "core/Dispatcher.h"

void BaseModuleCommandExecutable::Cancel() {
  if (dispatcher_ && OwnerCommand()) dispatcher_->Abort(ExactCommandMatch(OwnerCommand()));
}

void BaseModuleCommandExecutable::Terminate() {
  // The worker may still be writing its own result: only its origin (set
  // before the worker started) is taken over, the value is none.
  ServiceResult result;
  result.Origin = Result().Origin;
  result.SetMessage(MSG_MODULE_NOT_RESPONDING, SEVERITY_FATAL);
  EndWorker(result, ERROR_OPERATION_ABORTED);
}

DWORD BaseModuleCommandExecutable::GetExecutionMode() {
  DWORD mode = QueryExecutionMode();
  if (mode != EXECUTION_MODE_RUN && mode != EXECUTION_MODE_WAIT && Result().Severity < SEVERITY_ERROR)
    Result().SetMessage(MSG_CANNOT_EXECUTE_IN_PARALLEL, SEVERITY_ERROR);
  return mode;
}
