/*
 * Fetches the server's operations manager and asks it to abort remote actions on the held machine
 * ids, packed by MachineIDsPayload.
 */
#include "TAbortRemoteActionRunnable_Unit.h"

#include "ClientSchedulePayloads_Unit.h"
#include "com/ComErrors.h"

void TAbortRemoteActionRunnable::DoExecute() {
  ComPtr<ISrvOperationsManager> operations;
  SafeCallCheck(Server->GetOperationsManager(&operations));
  SafeCallCheck(operations->CMD_AbortRemoteAction(MachineIDsPayload(Machines)));
}
