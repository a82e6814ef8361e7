#include "TNetEntryActionMachine_Unit.h"

QString TNetEntryActionMachine::GetMACAddress() {
  auto* machine = dynamic_cast<TMachineNetEntry*>(GetEntry());
  return machine ? machine->GetMACAddress() : QString();
}

void TNetEntryActionMachine::SetMACAddress(const QString& Value) {
  if (auto* machine = dynamic_cast<TMachineNetEntry*>(GetEntry())) machine->SetMACAddress(Value);
}

void TNetEntryActionMachine::ClearNeedsDataCollection() {
  if (auto* machine = dynamic_cast<TMachineNetEntry*>(GetEntry())) machine->NeedsDataCollection = false;
}

std::vector<std::unique_ptr<IRemoteMachine>> ActionMachinesOf(const std::vector<TAbstractNetEntry*>& Entries) {
  std::vector<std::unique_ptr<IRemoteMachine>> machines;
  for (TAbstractNetEntry* entry : Entries) machines.push_back(std::make_unique<TNetEntryActionMachine>(entry));
  return machines;
}
