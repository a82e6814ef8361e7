/*
 * Implements the network entries: their fields, guarded for readers on other threads, their stream
 * round-trip, lookups in the entry tree, the registry of links that point at each entry, and
 * credentials. Setters go through SetField, which writes the entry and puts the old value back
 * when the write throws. Credential changes and parent moves go through UpdateOrDeleteNetEntries,
 * which writes the entries that must stay and deletes those that became removable, together with
 * their removable ancestors. Destroying an entry unlinks its links, and renaming one tells each
 * link's view.
 */
#include "TNetEntries_Unit.h"

#include "IPUtils_Unit.h"
#include "TAbstractTreeModel_Unit.h"
#include "TLinksNetworkModel_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "com/ComArguments.h"

#include <mutex>

namespace {

// Names and object GUIDs are matched without regard to case in the child lookups below.
bool SameText(const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

}  // namespace

// ---------------------------------------------------------------------------
// TAbstractNetEntry

TAbstractNetEntry::TAbstractNetEntry(TAbstractTreeModel* Model, int ID, TAbstractNetEntry* Parent,
                                     const QString& Name, const QString& ObjectGUID, const QString& DNSName)
    : TBaseServerModelTreeNode(Model, Parent, ID, Name),
      ObjectGUID(ObjectGUID),
      DNSName(DNSName) {}

// GetLinks answers a copy taken under EntryLock, so Unlink runs with no lock held.
TAbstractNetEntry::~TAbstractNetEntry() {
  // Links that still name this entry must not reach it any more.
  for (TLinkTreeNode* Link : GetLinks()) Link->Unlink();
}

TAbstractNetEntry* TAbstractNetEntry::GetParentEntry() const {
  return dynamic_cast<TAbstractNetEntry*>(GetParent());
}

// The old parent is taken before the move, because afterwards GetParentEntry answers the new one.
// Losing a child can make the old parent removable, so it is written or deleted once the move
// succeeds. When the move fails, nothing else happens.
bool TAbstractNetEntry::SetParent(TBaseTreeNode* NewParent) {
  TAbstractNetEntry* OldParent = GetParentEntry();
  if (!TBaseServerModelTreeNode::SetParent(NewParent)) return false;
  if (OldParent) UpdateOrDeleteNetEntry(OldParent);
  return true;
}

void TAbstractNetEntry::SetName(const QString& Value) {
  TBaseServerModelTreeNode::SetName(Value);
  // Every view that shows a link of this entry shows the new name; the link
  // rows store no name of their own, so only the views are told.
  for (TLinkTreeNode* Link : GetLinks())
    if (auto* LinksModel = dynamic_cast<TLinksNetworkModel*>(Link->GetModel())) LinksModel->LinkChanged(Link);
}

void TAbstractNetEntry::LoadFromStream(TOleSerializationStream& Stream) {
  TBaseServerModelTreeNode::LoadFromStream(Stream);
  SetDNSName(Stream.ReadWideString());
}

// Reads the same fields in the same order as LoadFromStream, but only checks the DNS name's length
// and stores nothing.
void TAbstractNetEntry::CheckStream(TOleSerializationStream& Stream) {
  TBaseServerModelTreeNode::CheckStream(Stream);
  CheckTextArgument(Stream.ReadWideString(), NetEntryDNSNameLength);
}

// The order here (base fields, then the DNS name) must match LoadFromStream and CheckStream; the
// machine appends its MAC address after it.
void TAbstractNetEntry::SaveToStream(TOleSerializationStream& Stream) {
  TBaseServerModelTreeNode::SaveToStream(Stream);
  Stream.WriteWideString(GetDNSName());
}

// Assigns directly rather than through SetField, so nothing is written back to the row these
// values came from. The session pair is left as it is.
void TAbstractNetEntry::LoadFromDataProvider(INetEntryDataProvider& Provider) {
  std::lock_guard Guard(FieldsLock);
  LinksCount = Provider.GetLinksCount();
  UserName = Provider.GetUserName();
  Password = Provider.GetPassword();
}

// Recursive, so the whole subtree must qualify. For example, a group with one machine whose
// LinksCount is 1 is kept.
bool TAbstractNetEntry::IsRemovable() {
  {
    std::lock_guard Guard(FieldsLock);
    if (LinksCount != 0 || !Password.isEmpty() || !UserName.isEmpty()) return false;
  }
  // The model's root is never stored and never removed.
  if (!GetParent() && GetID() == -1) return false;
  for (TBaseTreeNode* Child : GetChildren()) {
    auto* Entry = dynamic_cast<TAbstractNetEntry*>(Child);
    if (Entry && !Entry->IsRemovable()) return false;
  }
  return true;
}

// The DNS name when set, else the name.
QString TAbstractNetEntry::GetDisplayName() { return GetActualNetName(); }

QString TAbstractNetEntry::GetObjectGUID() const {
  std::lock_guard Guard(FieldsLock);
  return ObjectGUID;
}

void TAbstractNetEntry::SetObjectGUID(const QString& Value) { SetField(ObjectGUID, Value); }

QString TAbstractNetEntry::GetDNSName() const {
  std::lock_guard Guard(FieldsLock);
  return DNSName;
}

void TAbstractNetEntry::SetDNSName(const QString& Value) { SetField(DNSName, Value); }

QString TAbstractNetEntry::GetActualNetName() const {
  const QString DNS = GetDNSName();
  return DNS.isEmpty() ? GetName() : DNS;
}

// Starts at the parent, so the entry itself never matches.
TAbstractNetEntry* TAbstractNetEntry::FindParentOfType(TNetEntryType Kind) const {
  for (TAbstractNetEntry* Entry = GetParentEntry(); Entry; Entry = Entry->GetParentEntry())
    if (Entry->GetEntryType() == Kind) return Entry;
  return nullptr;
}

// Depth-first in child order: a matching child is answered before its own subtree is searched.
// Only children whose kind is in Descend are entered, e.g. NetTypes(netGroup) |
// NetTypes(netOrgUnit) to reach machines under groups and units. Children that are not entries are
// skipped.
TAbstractNetEntry* TAbstractNetEntry::FindChildByName(const QString& Name, TNetEntryType Kind,
                                                      TNetEntryTypes Descend) const {
  for (TBaseTreeNode* Node : GetChildren()) {
    auto* Child = dynamic_cast<TAbstractNetEntry*>(Node);
    if (!Child) continue;
    if (Child->GetEntryType() == Kind && SameText(Child->GetName(), Name)) return Child;
    if (InNetTypes(Descend, Child->GetEntryType()))
      if (TAbstractNetEntry* Found = Child->FindChildByName(Name, Kind, Descend)) return Found;
  }
  return nullptr;
}

TAbstractNetEntry* TAbstractNetEntry::FindChildByObjectGUID(const QString& GUID, TNetEntryType Kind,
                                                            TNetEntryTypes Descend) const {
  for (TBaseTreeNode* Node : GetChildren()) {
    auto* Child = dynamic_cast<TAbstractNetEntry*>(Node);
    if (!Child) continue;
    if (Child->GetEntryType() == Kind && SameText(Child->GetObjectGUID(), GUID)) return Child;
    if (InNetTypes(Descend, Child->GetEntryType()))
      if (TAbstractNetEntry* Found = Child->FindChildByObjectGUID(GUID, Kind, Descend)) return Found;
  }
  return nullptr;
}

void TAbstractNetEntry::AddLink(TLinkTreeNode* Link) {
  std::lock_guard Guard(EntryLock);
  Links.append(Link);
}

void TAbstractNetEntry::RemoveLink(TLinkTreeNode* Link) {
  std::lock_guard Guard(EntryLock);
  Links.removeOne(Link);
}

// Walks the list from its end, so the most recently added link of that view wins.
TLinkTreeNode* TAbstractNetEntry::FindLink(std::int32_t LinkView) {
  std::lock_guard Guard(EntryLock);
  for (auto it = Links.crbegin(); it != Links.crend(); ++it) {
    auto* LinksModel = dynamic_cast<TLinksNetworkModel*>((*it)->GetModel());
    if (LinksModel && LinksModel->GetLinkView() == LinkView) return *it;
  }
  return nullptr;
}

// A copy, so callers can iterate while links are added or removed on other threads.
QList<TLinkTreeNode*> TAbstractNetEntry::GetLinks() {
  std::lock_guard Guard(EntryLock);
  return Links;
}

// Sets both the stored and the session pair. Clearing both on an entry with no links and no kept
// children makes it removable, so this call may delete it from its model.
void TAbstractNetEntry::SetCredentials(const QString& NewUserName, const QString& NewPassword) {
  {
    std::lock_guard Guard(FieldsLock);
    UserName = NewUserName;
    Password = NewPassword;
    SessionUserName = NewUserName;
    SessionPassword = NewPassword;
  }
  UpdateOrDeleteNetEntry(this);
}

// Only kept in memory; nothing is written.
void TAbstractNetEntry::SetSessionCredentials(const QString& NewUserName, const QString& NewPassword) {
  std::lock_guard Guard(FieldsLock);
  SessionUserName = NewUserName;
  SessionPassword = NewPassword;
}

// The session pair wins over the stored one. A pair counts only when its user name is not empty,
// so a password alone gives false.
bool TAbstractNetEntry::GetCredentials(QString& OutUserName, QString& OutPassword) const {
  std::lock_guard Guard(FieldsLock);
  if (!SessionUserName.isEmpty()) {
    OutUserName = SessionUserName;
    OutPassword = SessionPassword;
    return true;
  }
  if (!UserName.isEmpty()) {
    OutUserName = UserName;
    OutPassword = Password;
    return true;
  }
  return false;
}

QString TAbstractNetEntry::GetStoredUserName() const {
  std::lock_guard Guard(FieldsLock);
  return UserName;
}

QString TAbstractNetEntry::GetStoredPassword() const {
  std::lock_guard Guard(FieldsLock);
  return Password;
}

// ---------------------------------------------------------------------------
// The kinds

TNetworkNetEntry::TNetworkNetEntry(TAbstractTreeModel* Model, TAbstractNetEntry* Parent, int ID)
    : TAbstractNetEntry(Model, ID, Parent, QStringLiteral("Network"), QString(), QString()) {}

TMachineNetEntry::TMachineNetEntry(TAbstractTreeModel* Model, int ID, TAbstractNetEntry* Parent,
                                   const QString& Name, const QString& ObjectGUID, const QString& DNSName)
    : TAbstractNetEntry(Model, ID, Parent, Name, ObjectGUID, DNSName) {}

void TMachineNetEntry::LoadFromStream(TOleSerializationStream& Stream) {
  TAbstractNetEntry::LoadFromStream(Stream);
  SetMACAddress(Stream.ReadWideString());
}

void TMachineNetEntry::CheckStream(TOleSerializationStream& Stream) {
  TAbstractNetEntry::CheckStream(Stream);
  CheckTextArgument(Stream.ReadWideString(), NetEntryMACAddressLength);
}

void TMachineNetEntry::SaveToStream(TOleSerializationStream& Stream) {
  TAbstractNetEntry::SaveToStream(Stream);
  Stream.WriteWideString(GetMACAddress());
}

void TMachineNetEntry::LoadFromDataProvider(INetEntryDataProvider& Provider) {
  TAbstractNetEntry::LoadFromDataProvider(Provider);
  if (auto* Machine = dynamic_cast<IMachineNetEntryDataProvider*>(&Provider)) {
    std::lock_guard Guard(FieldsLock);
    MACAddress = Machine->GetMACAddress();
    IPAddress = Machine->GetIPAddress();
  }
}

QString TMachineNetEntry::GetDisplayName() { return MachineDisplayName(GetActualNetName(), GetIPAddress()); }

// -1 stands for an unknown address; otherwise the name is followed by the address as IPToStr
// formats it, in parentheses.
QString MachineDisplayName(const QString& ActualNetName, std::int32_t Address) {
  if (Address == -1) return ActualNetName;
  return QStringLiteral("%1 (%2)").arg(ActualNetName, IPToStr(static_cast<DWORD>(Address)));
}

QString TMachineNetEntry::GetMACAddress() const {
  std::lock_guard Guard(FieldsLock);
  return MACAddress;
}

void TMachineNetEntry::SetMACAddress(const QString& Value) { SetField(MACAddress, Value); }

std::int32_t TMachineNetEntry::GetIPAddress() const {
  std::lock_guard Guard(FieldsLock);
  return IPAddress;
}

void TMachineNetEntry::SetIPAddress(std::int32_t Value) { SetField(IPAddress, Value); }

QString TMachineNetEntry::GetIPAddressText() const { return IPToStr(static_cast<DWORD>(GetIPAddress())); }

// Error starts as E_FAIL so that an empty DNS name falls through to the name. The answer is the
// last attempt's error; Address is meaningful only when it is 0.
DWORD ResolveMachineAddress(const QString& DNSName, const QString& Name, DWORD& Address) {
  DWORD Error = E_FAIL;
  if (!DNSName.isEmpty()) Error = ResolveHost(DNSName, Address);
  if (Error != 0) Error = ResolveHost(Name, Address);
  return Error;
}

// The address is stored, and so written, only on success; a failed lookup keeps the old value.
DWORD TMachineNetEntry::ResolveIPAddress() {
  DWORD Address = 0;
  const DWORD Error = ResolveMachineAddress(GetDNSName(), GetName(), Address);
  if (Error == 0) SetIPAddress(static_cast<std::int32_t>(Address));
  return Error;
}

// ---------------------------------------------------------------------------
// Update or delete

void UpdateOrDeleteNetEntries(const QList<TAbstractNetEntry*>& Entries) {
  // Entries are walked from last to first. Each entry that stays is listed once in Updates. A
  // removable entry adds itself and then each removable ancestor, stopping at the first one that
  // stays; duplicates are skipped so shared ancestors appear once. For a removable machine M under
  // group G, whose only child is M, under the network root: Deletes = [M, G], because the network
  // root is never removable.
  QList<TBaseModelTreeNode*> Updates;
  QList<TBaseModelTreeNode*> Deletes;
  for (auto it = Entries.crbegin(); it != Entries.crend(); ++it) {
    TAbstractNetEntry* Entry = *it;
    if (!Entry->IsRemovable()) {
      if (!Updates.contains(Entry)) Updates.append(Entry);
      continue;
    }
    for (TAbstractNetEntry* Node = Entry; Node && Node->IsRemovable(); Node = Node->GetParentEntry())
      if (!Deletes.contains(Node)) Deletes.append(Node);
  }
  // Both lists go to the model of their first node, in one call each, with updates before deletes.
  if (!Updates.isEmpty()) Updates.first()->GetModel()->UpdateNodes(Updates);
  if (!Deletes.isEmpty()) Deletes.first()->GetModel()->DeleteNodes(Deletes);
}

void UpdateOrDeleteNetEntry(TAbstractNetEntry* Entry) { UpdateOrDeleteNetEntries({Entry}); }
