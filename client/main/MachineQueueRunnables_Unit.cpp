#include "MachineQueueRunnables_Unit.h"

#include "TOleSerializationStream_Unit.h"
#include "com/ComErrors.h"

namespace {

ComPtr<ISrvOperationsManager> Operations(IDusklaneServer* Server) {
  ComPtr<ISrvOperationsManager> operations;
  SafeCallCheck(Server->GetOperationsManager(&operations));
  return operations;
}

}  // namespace

QVariant MachineQueuePayload(const QList<int>& Machines) {
  TOleSerializationStream stream;
  for (int id : Machines) stream.WriteInteger(id);
  QVariant data;
  stream.SaveToVariant(data);
  return data;
}

void TBaseMachineQueueRunnable::DoExecute() {
  if (ServerID != -1) ApplyToQueue(ServerID, Machines);
}

void TAddToMachineQueueRunnable::ApplyToQueue(int ServerID, const QList<int>& Machines) {
  SafeCallCheck(Operations(Server.Get())
                    ->CMD_AddToMachineQueue(ServerID, MachineQueuePayload(Machines), WaitForCompletion ? 1 : 0));
}

void TRemoveFromMachineQueueRunnable::ApplyToQueue(int ServerID, const QList<int>& Machines) {
  SafeCallCheck(Operations(Server.Get())
                    ->CMD_RemoveFromMachineQueue(ServerID, MachineQueuePayload(Machines), WaitForCompletion ? 1 : 0));
}
