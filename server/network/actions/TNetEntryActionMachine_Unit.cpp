/*
 * Maps the MAC-address interface onto the wrapped inventory entry. Each method reaches the entry
 * through WithEntry and acts only when it is a TMachineNetEntry, so any other kind of entry reads
 * as an empty address and ignores writes. ActionMachinesOf wraps the entries one by one, in order.
 */
#include "TNetEntryActionMachine_Unit.h"

QString TNetEntryActionMachine::GetMACAddress() {
  QString Address;
  WithEntry([&](TAbstractNetEntry* Entry) {
    if (auto* Machine = dynamic_cast<TMachineNetEntry*>(Entry)) Address = Machine->GetMACAddress();
  });
  return Address;
}

void TNetEntryActionMachine::SetMACAddress(const QString& Value) {
  WithEntry([&](TAbstractNetEntry* Entry) {
    if (auto* Machine = dynamic_cast<TMachineNetEntry*>(Entry)) Machine->SetMACAddress(Value);
  });
}

void TNetEntryActionMachine::ClearNeedsDataCollection() {
  WithEntry([](TAbstractNetEntry* Entry) {
    if (auto* Machine = dynamic_cast<TMachineNetEntry*>(Entry)) Machine->NeedsDataCollection = false;
  });
}

std::vector<std::unique_ptr<IRemoteMachine>> ActionMachinesOf(const std::vector<TAbstractNetEntry*>& Entries) {
  std::vector<std::unique_ptr<IRemoteMachine>> machines;
  for (TAbstractNetEntry* entry : Entries) machines.push_back(std::make_unique<TNetEntryActionMachine>(entry));
  return machines;
}
