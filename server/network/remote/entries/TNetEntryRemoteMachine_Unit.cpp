/*
 * Presents an entry of the network inventory as a remote machine that queued commands can use
 * safely after the inventory has changed. The constructor records the entry's id, type, model and
 * current names. Every later read goes through WithEntry, which touches the entry only while the
 * model confirms it still lists it. Names are copied into fields under NamesLock, so a removed
 * entry still answers with the last ones seen. Resolve looks the address up outside the model lock
 * and then stores it in the entry. An address the entry failed to store can be kept in Unstored
 * instead, and GetIPAddress and GetDisplayName then prefer it.
 */
#include "TNetEntryRemoteMachine_Unit.h"

#include "Exception_Unit.h"
#include "TNetworkManager_Unit.h"
#include "win/NetworkApi.h"
#include "win/WinError.h"

// Model is null when the entry has no model or one of another kind, and WithEntry then reaches
// Entry directly.
TNetEntryRemoteMachine::TNetEntryRemoteMachine(TAbstractNetEntry* Entry)
    : Entry(Entry),
      EntryID(Entry->GetID()),
      EntryType(Entry->GetEntryType()),
      Model(dynamic_cast<TEntriesNetworkModel*>(Entry->GetModel())),
      Name(Entry->GetName()),
      ActualNetName(Entry->GetActualNetName()),
      DisplayName(Entry->GetDisplayName()) {}

bool TNetEntryRemoteMachine::WithLiveEntry(const std::function<void(TAbstractNetEntry*)>& Body) {
  // The lock covers both the liveness check (by address and id) and Body, so the entry cannot be
  // removed between them.
  TTreeModelLock Guard(*Model);
  if (!Model->IsLiveEntry(Entry, EntryID)) return false;
  Body(Entry);
  return true;
}

QString TNetEntryRemoteMachine::Latest(QString& Kept, const std::function<QString(TAbstractNetEntry*)>& Read) {
  // Kept changes only when the entry is live, so a removed entry leaves the last value in place to
  // be returned below.
  WithEntry([&](TAbstractNetEntry* E) {
    const QString Value = Read(E);
    std::lock_guard Guard(NamesLock);
    Kept = Value;
  });
  std::lock_guard Guard(NamesLock);
  return Kept;
}

QString TNetEntryRemoteMachine::GetName() {
  return Latest(Name, [](TAbstractNetEntry* E) { return E->GetName(); });
}

QString TNetEntryRemoteMachine::GetActualNetName() {
  return Latest(ActualNetName, [](TAbstractNetEntry* E) { return E->GetActualNetName(); });
}

QString TNetEntryRemoteMachine::GetDisplayName() {
  // With a kept address, the display name is rebuilt from it and the actual net name, and the
  // entry's stored display name is ignored.
  const std::optional<std::int32_t> Kept = UnstoredAddress();
  return Latest(DisplayName, [&](TAbstractNetEntry* E) {
    return Kept ? MachineDisplayName(E->GetActualNetName(), *Kept) : E->GetDisplayName();
  });
}

std::optional<std::int32_t> TNetEntryRemoteMachine::UnstoredAddress() {
  std::lock_guard Guard(NamesLock);
  return Unstored;
}

DWORD TNetEntryRemoteMachine::ResolveIPAddress() { return Resolve(nullptr); }

DWORD TNetEntryRemoteMachine::ResolveAndKeepIPAddress(QString& StoreFailure) {
  StoreFailure.clear();
  return Resolve(&StoreFailure);
}

DWORD TNetEntryRemoteMachine::Resolve(QString* StoreFailure) {
  // Only machine entries carry an address; every other type answers E_FAIL without a lookup.
  if (EntryType != netMachine) return static_cast<DWORD>(E_FAIL);
  // The names are read under the lock; the lookup, which may take long, runs
  // without it.
  QString DNS, EntryName;
  if (!WithEntry([&](TAbstractNetEntry* E) {
        DNS = E->GetDNSName();
        EntryName = E->GetName();
      }))
    return ERROR_NOT_FOUND;
  DWORD Address = 0;
  const DWORD Error = ResolveMachineAddress(DNS, EntryName, Address);
  if (Error != 0) return Error;
  bool Live = false;
  try {
    Live = WithEntry(
        [&](TAbstractNetEntry* E) { static_cast<TMachineNetEntry*>(E)->SetIPAddress(static_cast<std::int32_t>(Address)); });
  } catch (...) {
    PassForcedUnwind();
    // Without StoreFailure the failed store fails the call, as it always
    // did; with it the address is kept here and the failure only told.
    if (!StoreFailure) throw;
    *StoreFailure = CurrentExceptionMessage();
    std::lock_guard Guard(NamesLock);
    Unstored = static_cast<std::int32_t>(Address);
    return 0;
  }
  // The entry was removed between the lookup and the store, so nothing is kept and the resolved
  // address is dropped.
  if (!Live) return ERROR_NOT_FOUND;
  // Stored: the entry's address is this machine's again.
  std::lock_guard Guard(NamesLock);
  Unstored.reset();
  return 0;
}

std::int32_t TNetEntryRemoteMachine::GetIPAddress() {
  // Non-machines and removed entries answer UnknownIPAddress, because the body below never runs
  // for them.
  std::int32_t Address = UnknownIPAddress;
  if (EntryType != netMachine) return Address;
  const std::optional<std::int32_t> Kept = UnstoredAddress();
  WithEntry([&](TAbstractNetEntry* E) { Address = Kept ? *Kept : static_cast<TMachineNetEntry*>(E)->GetIPAddress(); });
  return Address;
}

bool TNetEntryRemoteMachine::FindAlternateCredentials(QString& UserName, QString& Password) {
  bool Found = false;
  WithEntry([&](TAbstractNetEntry* E) { Found = ::FindAlternateCredentials(E, UserName, Password); });
  return Found;
}

DWORD TNetEntryRemoteMachine::CheckPresent() {
  // The empty body makes this only a liveness test under the model lock.
  return WithEntry([](TAbstractNetEntry*) {}) ? 0 : static_cast<DWORD>(ERROR_NOT_FOUND);
}

QString TNetEntryRemoteMachine::GetGroupName() {
  QString Group;
  WithEntry([&](TAbstractNetEntry* E) {
    if (TAbstractNetEntry* Found = E->FindParentOfType(netGroup)) Group = Found->GetName();
  });
  return Group;
}

std::vector<std::unique_ptr<IRemoteMachine>> RemoteMachinesOf(const std::vector<TAbstractNetEntry*>& Entries) {
  std::vector<std::unique_ptr<IRemoteMachine>> Machines;
  for (TAbstractNetEntry* Entry : Entries) Machines.push_back(std::make_unique<TNetEntryRemoteMachine>(Entry));
  return Machines;
}
