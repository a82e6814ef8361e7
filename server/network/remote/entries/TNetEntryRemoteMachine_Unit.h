// An entry of the network inventory as a machine of the remote operations:
// its names, its address and the alternate credentials of the network
// manager's rules.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "TNetEntries_Unit.h"
#include "TRemoteMachine_Unit.h"

class TEntriesNetworkModel;

// Commands wait in queues while the inventory changes, so the entry is held
// by its address and id and reached only under its model's lock, after the
// model confirmed that it still lists that entry; an entry gone meanwhile
// answers ERROR_NOT_FOUND (its names stay those it had last). An entry
// without a model (built apart from any inventory) is reached directly and
// must outlive this object.
class TNetEntryRemoteMachine : public IRemoteMachine {
 public:
  explicit TNetEntryRemoteMachine(TAbstractNetEntry* Entry);
  int GetEntryType() override { return EntryType; }
  QString GetName() override;
  QString GetActualNetName() override;
  QString GetDisplayName() override;
  // ERROR_NOT_FOUND for an entry gone, E_FAIL for one that is no machine.
  // A failed store of the address in the entry fails the call, and the
  // entry keeps the address it had.
  DWORD ResolveIPAddress() override;
  // As ResolveIPAddress, but an address the entry could not store is kept
  // here: this machine's address and display name show it from then on,
  // while the entry keeps the one it had.
  DWORD ResolveAndKeepIPAddress(QString& StoreFailure) override;
  std::int32_t GetIPAddress() override;
  bool FindAlternateCredentials(QString& UserName, QString& Password) override;
  DWORD CheckPresent() override;
  // The name of the group the entry lies in; empty without one (or when the
  // entry is gone).
  QString GetGroupName();
  int GetEntryID() const { return EntryID; }

 protected:
  // Runs Body with the entry while it cannot go; false when it is gone.
  template <typename F>
  bool WithEntry(F&& Body) {
    if (!Model) {
      Body(Entry);
      return true;
    }
    return WithLiveEntry([&](TAbstractNetEntry* Live) { Body(Live); });
  }

 private:
  bool WithLiveEntry(const std::function<void(TAbstractNetEntry*)>& Body);
  // StoreFailure null: a failed store fails the call as before.
  DWORD Resolve(QString* StoreFailure);
  std::optional<std::int32_t> UnstoredAddress();
  // What Read answers of the entry, kept in Kept; Kept while it is gone.
  QString Latest(QString& Kept, const std::function<QString(TAbstractNetEntry*)>& Read);

  TAbstractNetEntry* const Entry;
  const int EntryID;
  const int EntryType;
  TEntriesNetworkModel* const Model;
  // What the entry showed last, answered once it is gone; and the address
  // resolved that the entry could not store.
  std::mutex NamesLock;
  QString Name;
  QString ActualNetName;
  QString DisplayName;
  std::optional<std::int32_t> Unstored;
};

// One machine per entry, in order; the list owns them.
std::vector<std::unique_ptr<IRemoteMachine>> RemoteMachinesOf(const std::vector<TAbstractNetEntry*>& Entries);
