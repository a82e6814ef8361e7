// An inventory entry as a machine of the remote actions: reached as the
// remote operations reach it, and keeping its MAC address in the entry.
#pragma once

#include <memory>
#include <vector>

#include "TNetEntryRemoteMachine_Unit.h"
#include "TSendWOLAction_Unit.h"

class TNetEntryActionMachine : public TNetEntryRemoteMachine, public IMachineMACAddress {
 public:
  using TNetEntryRemoteMachine::TNetEntryRemoteMachine;
  // Empty for an entry that is no machine.
  QString GetMACAddress() override;
  void SetMACAddress(const QString& Value) override;
  void ClearNeedsDataCollection() override;
};

// One machine per entry, in order; the list owns them.
std::vector<std::unique_ptr<IRemoteMachine>> ActionMachinesOf(const std::vector<TAbstractNetEntry*>& Entries);
