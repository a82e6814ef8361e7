#include "TNetEntryRemoteMachine_Unit.h"

#include "TNetworkManager_Unit.h"

DWORD TNetEntryRemoteMachine::ResolveIPAddress() {
  auto* Machine = dynamic_cast<TMachineNetEntry*>(Entry);
  return Machine ? Machine->ResolveIPAddress() : static_cast<DWORD>(E_FAIL);
}

std::int32_t TNetEntryRemoteMachine::GetIPAddress() {
  auto* Machine = dynamic_cast<TMachineNetEntry*>(Entry);
  return Machine ? Machine->GetIPAddress() : UnknownIPAddress;
}

bool TNetEntryRemoteMachine::FindAlternateCredentials(QString& UserName, QString& Password) {
  return ::FindAlternateCredentials(Entry, UserName, Password);
}

std::vector<std::unique_ptr<IRemoteMachine>> RemoteMachinesOf(const std::vector<TAbstractNetEntry*>& Entries) {
  std::vector<std::unique_ptr<IRemoteMachine>> Machines;
  for (TAbstractNetEntry* Entry : Entries) Machines.push_back(std::make_unique<TNetEntryRemoteMachine>(Entry));
  return Machines;
}
