/*
 * Sends changes to a scheduled task's machine queue from a worker thread. DoExecute settles the
 * server id first: when an occurrence needs its own record, it is made on the main thread through
 * Synchronize. The subclass's ApplyToQueue then sends the change through the server's operations
 * manager.
 */
#include "MachineQueueRunnables_Unit.h"

#include "BaseScheduler_Frame.h"
#include "ClientSchedulePayloads_Unit.h"
#include "TBaseScheduleStorageController_Unit.h"
#include "TClientScheduleManager_Unit.h"
#include "com/ComErrors.h"
#include "scheduler/SchedulerStorage.h"

namespace {

// The server's operations manager; SafeCallCheck checks the result of the call.
ComPtr<ISrvOperationsManager> Operations(IDusklaneServer* Server) {
  ComPtr<ISrvOperationsManager> operations;
  SafeCallCheck(Server->GetOperationsManager(&operations));
  return operations;
}

}  // namespace

int TBaseMachineQueueRunnable::CreateOccurrenceRecord() {
  TClientScheduleManager* manager = ClientScheduleManager();
  if (!manager) return -1;
  // Looked up now: the schedule may have changed since the task was chosen.
  TcxSchedulerEvent* recurring = FindStoredTask(*manager->GetStorageController(), Target);
  if (!recurring || recurring->GetEventType() != EventTypePattern) return -1;
  // A refusal is logged by the manager and leaves no record to queue for.
  TcxSchedulerEvent* created = manager->CreateTaskException(recurring, Target.Start);
  if (!created) return -1;
  if (TBaseSchedulerFrame* view = RegisteredScheduleView()) view->SelectTask(created);
  return TaskServerID(created);
}

void TBaseMachineQueueRunnable::DoExecute() {
  // The record is made only while ServerID is still -1. A -1 from CreateOccurrenceRecord goes
  // through DWORD as 0xFFFFFFFF and comes back to int as -1.
  if (CreateOccurrence && ServerID == -1 && Target.ServerID != -1)
    ServerID =
        static_cast<int>(Synchronize([this](void*) { return static_cast<DWORD>(CreateOccurrenceRecord()); }, nullptr));
  // A task that is gone or refused sends nothing.
  if (ServerID != -1) ApplyToQueue(ServerID, Machines);
}

void TAddToMachineQueueRunnable::ApplyToQueue(int ServerID, const QList<int>& Machines) {
  // WaitForCompletion goes to the server as 1 or 0.
  SafeCallCheck(Operations(Server.Get())
                    ->CMD_AddToMachineQueue(ServerID, MachineIDsPayload(Machines), WaitForCompletion ? 1 : 0));
}

void TRemoveFromMachineQueueRunnable::ApplyToQueue(int ServerID, const QList<int>& Machines) {
  SafeCallCheck(Operations(Server.Get())
                    ->CMD_RemoveFromMachineQueue(ServerID, MachineIDsPayload(Machines), WaitForCompletion ? 1 : 0));
}
