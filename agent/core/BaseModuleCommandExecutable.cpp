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
