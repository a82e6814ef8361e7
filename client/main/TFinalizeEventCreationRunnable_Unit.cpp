/*
 * Runs the two runnables' server calls: both set a task's reminder state through the schedule
 * manager, and the creation step first queues the task's machines.
 */
#include "TFinalizeEventCreationRunnable_Unit.h"

#include "MachineQueueRunnables_Unit.h"
#include "TThreadsManager_Unit.h"
#include "com/ComErrors.h"

namespace {

// SafeCallCheck throws on any failed call, which ends the runnable's DoExecute.
void SetReminderState(IDusklaneServer* Server, int ServerID, bool State) {
  ComPtr<ISrvScheduleManager> schedule;
  SafeCallCheck(Server->GetScheduleManager(&schedule));
  SafeCallCheck(schedule->SetEventReminderState(ServerID, State ? 1 : 0));
}

}  // namespace

void TFinalizeEventCreationRunnable::DoExecute() {
  // Queuing runs in the current thread, so it ends before the reminder is switched on; an empty
  // machine list skips it.
  if (!Machines.isEmpty())
    TThreadsManager::Instance()->ExecuteInCurrentThread(
        TAddToMachineQueueRunnable::CreateForTask(ServerID, true, Machines));
  SetReminderState(Server.Get(), ServerID, true);
}

void TSetSrvEventReminderRunnable::DoExecute() { SetReminderState(Server.Get(), ServerID, State); }
