// An entry of the network inventory as a machine of the remote operations:
// its names, its address and the alternate credentials of the network
// manager's rules.
#pragma once

#include <memory>
#include <vector>

#include "TNetEntries_Unit.h"
#include "TRemoteMachine_Unit.h"

class TNetEntryRemoteMachine : public IRemoteMachine {
 public:
  // The entry is not owned and must outlive this object.
  explicit TNetEntryRemoteMachine(TAbstractNetEntry* Entry) : Entry(Entry) {}
  int GetEntryType() override { return Entry->GetEntryType(); }
  QString GetName() override { return Entry->GetName(); }
  QString GetActualNetName() override { return Entry->GetActualNetName(); }
  QString GetDisplayName() override { return Entry->GetDisplayName(); }
  // E_FAIL for an entry that is no machine.
  DWORD ResolveIPAddress() override;
  std::int32_t GetIPAddress() override;
  bool FindAlternateCredentials(QString& UserName, QString& Password) override;
  TAbstractNetEntry* GetEntry() const { return Entry; }

 private:
  TAbstractNetEntry* Entry;
};

// One machine per entry, in order; the list owns them.
std::vector<std::unique_ptr<IRemoteMachine>> RemoteMachinesOf(const std::vector<TAbstractNetEntry*>& Entries);
