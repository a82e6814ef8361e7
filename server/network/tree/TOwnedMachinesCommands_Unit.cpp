/*
 * Builds action machines from inventory entries and ties their lifetime to a master command,
 * through either TOwnedMachinesMaster or a TMachinesKeeper reporter, while the master itself holds
 * only plain pointers.
 */
#include "TOwnedMachinesCommands_Unit.h"

#include "TGetMacAddressCommands_Unit.h"
#include "TNetEntryActionMachine_Unit.h"
#include "TOperationsManager_Unit.h"

std::vector<std::unique_ptr<IRemoteMachine>> MachinesOfEntries(const QList<TAbstractNetEntry*>& Entries) {
  return ActionMachinesOf(std::vector<TAbstractNetEntry*>(Entries.begin(), Entries.end()));
}

std::vector<IRemoteMachine*> MachinePointers(const std::vector<std::unique_ptr<IRemoteMachine>>& Machines) {
  // The pointers stay valid only while the unique_ptrs in Machines live.
  std::vector<IRemoteMachine*> List;
  List.reserve(Machines.size());
  for (const auto& Machine : Machines) List.push_back(Machine.get());
  return List;
}

void SetActionMachines(TBaseActionMasterCommand* Master, const QList<TAbstractNetEntry*>& Entries, bool LogOwnResult) {
  auto Machines = MachinesOfEntries(Entries);
  Master->SetMachines(MachinePointers(Machines), LogOwnResult);
  // Moving the vector into the keeper leaves every machine at its address, so the pointers already
  // given to Master stay valid.
  Master->AddStatusReporter(new TMachinesKeeper(std::move(Machines)));
}

void StartDataCollection(const QString& Name, const QList<TAbstractNetEntry*>& Entries) {
  if (Entries.isEmpty()) return;
  TOperationsManager* Operations = TOperationsManager::Instance();
  if (!Operations) return;
  Operations->ExecuteOperation(new TOwnedMachinesMaster<TCollectMachinesDataMasterCommand>(Entries, Name), false);
}
