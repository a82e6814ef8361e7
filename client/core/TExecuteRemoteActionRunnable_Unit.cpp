/*
 * Sends one remote-action request to the control server. The constructor copies the action type,
 * the machine ids, the e-mail settings and a clone of the parameters. DoExecute packs them into
 * payloads for the operations manager.
 */
#include "TExecuteRemoteActionRunnable_Unit.h"

#include "ClientSchedulePayloads_Unit.h"
#include "com/ComErrors.h"

TExecuteRemoteActionRunnable::TExecuteRemoteActionRunnable(std::uint8_t ActionType, const QList<int>& Machines,
                                                           const TEmailParams& EmailParams,
                                                           const TBaseTaskParams* ActionParams)
    : ActionType(ActionType),
      Machines(Machines),
      ActionParams(ActionParams ? ActionParams->Clone() : nullptr),
      EmailParams(EmailParams) {}

void TExecuteRemoteActionRunnable::DoExecute() {
  ComPtr<ISrvOperationsManager> operations;
  SafeCallCheck(Server->GetOperationsManager(&operations));
  SafeCallCheck(operations->CMD_ExecuteRemoteAction(RemoteActionPayload(ActionType, ActionParams.get(), EmailParams),
                                                    MachineIDsPayload(Machines)));
}
