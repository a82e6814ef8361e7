/*
 * Maps network entries to and from network_entries rows. A load builds one node for each row of a
 * known type, with its columns and the password unscrambled; a store fills the parameters of the
 * insert, update or delete. FindOrAddEntry is the way enumeration brings entries in: FindEntry
 * searches the scope the kind calls for, CreateEntry makes the node with an id from a process-wide
 * counter, and the search and the addition happen together under the model's lock. LoadMaxEntryID
 * sets the counter from the table; before that, the first id handed out is 0.
 */
#include "TEntriesNetworkModel_Unit.h"

#include <QDateTime>
#include <QMetaType>

#include <mutex>

#include "CryptUtils_Unit.h"
#include "TBaseApplication_Unit.h"
#include "db/DBEngine.h"

const QString NetEntryPasswordKeyDefault = QStringLiteral("{E2B5D048-7A6F-4C13-9D2E-5F1B8C0A6E94}");

// Key starts as the built-in default, and ReadString leaves it unchanged when the setting is
// absent. With no application object, only the default is used.
QString ReadNetEntryPasswordKey() {
  QString Key = NetEntryPasswordKeyDefault;
  if (TBaseApplication* App = Application())
    App->Settings->ReadString(QStringLiteral("Security"), QStringLiteral("NetEntryPasswordKey"), Key);
  return Key;
}

// Scrambles with Key and then writes the result as hex codes, so the column holds only hex text.
// Unscramble decodes the hex and then applies the same ScrambleStringCopy with the same key.
QString ScrambleNetEntryPassword(const QString& Password, const QString& Key) {
  return StrToHexCodes(ScrambleStringCopy(Password, Key));
}

QString UnscrambleNetEntryPassword(const QString& Column, const QString& Key) {
  return ScrambleStringCopy(HexCodesToStr(Column), Key);
}

// Counts days, with fractions, since 1899-12-30 00:00, which is the OLE date origin, and then
// converts that to the stored timestamp. Example: noon on 1899-12-31 is 129600000 ms, divided by
// 86400000 this gives 1.5.
QVariant NowTimestamp() {
  return db::OleDateToTimestamp(
      static_cast<double>(QDateTime(QDate(1899, 12, 30), QTime(0, 0)).msecsTo(QDateTime::currentDateTime())) /
      86400000.0);
}

// A null QVariant with the string type binds as a NULL column instead of an empty text. Getters
// then read it back through Column as an empty QString.
QVariant TextOrNull(const QString& Text) {
  return Text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(Text);
}

namespace {

// The entry id counter shared by every entries model in the process; the static methods at the end
// reach it.
TRowIDCounter EntryIDs;

// A NULL column reads as an empty QString. The getters and the loader treat both as "no value".
QString Column(const QSqlRecord& Row, int Index) {
  const QVariant Value = Row.value(Index);
  return Value.isNull() ? QString() : Value.toString();
}

}  // namespace

// ---------------------------------------------------------------------------
// TQueryNetEntryDataProvider

TNetEntryColumns::TNetEntryColumns(const QSqlRecord& Row)
    : ID(Row.indexOf(QStringLiteral("id"))),
      ParentID(Row.indexOf(QStringLiteral("parent_id"))),
      Name(Row.indexOf(QStringLiteral("name"))),
      DNSName(Row.indexOf(QStringLiteral("dns_name"))),
      ObjectGUID(Row.indexOf(QStringLiteral("object_guid"))),
      Type(Row.indexOf(QStringLiteral("type"))),
      LinksCount(Row.indexOf(QStringLiteral("links_count"))),
      UserName(Row.indexOf(QStringLiteral("user_name"))),
      Password(Row.indexOf(QStringLiteral("password"))),
      MACAddress(Row.indexOf(QStringLiteral("mac_address"))),
      IPAddress(Row.indexOf(QStringLiteral("ip_address"))) {}

// A NULL links_count reads as 0 through toInt.
std::int32_t TQueryNetEntryDataProvider::GetLinksCount() { return Row.value(Columns.LinksCount).toInt(); }

QString TQueryNetEntryDataProvider::GetUserName() { return Column(Row, Columns.UserName); }

// Only a non-empty column is unscrambled, so a NULL password comes back as empty and not as the
// scramble of an empty text.
QString TQueryNetEntryDataProvider::GetPassword() {
  const QString Stored = Column(Row, Columns.Password);
  return Stored.isEmpty() ? QString() : UnscrambleNetEntryPassword(Stored, Key);
}

QString TQueryNetEntryDataProvider::GetMACAddress() { return Column(Row, Columns.MACAddress); }

// NULL means no address and reads as -1. SetChangeParams writes -1 back as NULL, so the two
// round-trip.
std::int32_t TQueryNetEntryDataProvider::GetIPAddress() {
  const QVariant Value = Row.value(Columns.IPAddress);
  return Value.isNull() ? -1 : Value.toInt();
}

// ---------------------------------------------------------------------------
// TEntriesNetworkModel

TEntriesNetworkModel::TEntriesNetworkModel() : PasswordKey(ReadNetEntryPasswordKey()) {}

// The insert sets type and created and leaves last_modified NULL. The update never changes type or
// created, so an entry's kind is fixed once it is stored.
QString TEntriesNetworkModel::GetChangeSQL(int Kind) {
  switch (Kind) {
    case mckInsert:
      return QStringLiteral(
          "INSERT INTO network_entries (id, parent_id, name, dns_name, object_guid, type, links_count, user_name, "
          "password, mac_address, ip_address, created, last_modified) VALUES (:id, :parent_id, :name, :dns_name, "
          ":object_guid, :type, :links_count, :user_name, :password, :mac_address, :ip_address, :created, NULL)");
    case mckUpdate:
      return QStringLiteral(
          "UPDATE network_entries SET parent_id=:parent_id, name=:name, dns_name=:dns_name, "
          "object_guid=:object_guid, links_count=:links_count, user_name=:user_name, password=:password, "
          "mac_address=:mac_address, ip_address=:ip_address, last_modified=:last_modified WHERE id=:id");
    case mckDelete:
      return QStringLiteral("DELETE FROM network_entries WHERE id=:id");
    default:
      return QString();
  }
}

// Delete needs only the id, so it returns early. The kinds other than machine store NULL MAC and
// IP, because Machine is null for them.
void TEntriesNetworkModel::SetChangeParams(int Kind, QVariantMap& Params, TBaseModelTreeNode* Node) {
  auto* Entry = static_cast<TAbstractNetEntry*>(Node);
  Params[QStringLiteral("id")] = Entry->GetID();
  if (Kind == mckDelete) return;
  const auto* Machine = dynamic_cast<TMachineNetEntry*>(Entry);
  const QString Password = Entry->GetStoredPassword();
  Params[QStringLiteral("parent_id")] = Entry->GetParentID();
  Params[QStringLiteral("name")] = Entry->GetName();
  Params[QStringLiteral("dns_name")] = TextOrNull(Entry->GetDNSName());
  Params[QStringLiteral("object_guid")] = TextOrNull(Entry->GetObjectGUID());
  Params[QStringLiteral("links_count")] = Entry->GetLinksCount();
  Params[QStringLiteral("user_name")] = TextOrNull(Entry->GetStoredUserName());
  // An empty password is stored as NULL and is never scrambled; UnscrambleNetEntryPassword is
  // skipped for it on load as well.
  Params[QStringLiteral("password")] =
      TextOrNull(Password.isEmpty() ? QString() : ScrambleNetEntryPassword(Password, PasswordKey));
  Params[QStringLiteral("mac_address")] = TextOrNull(Machine ? Machine->GetMACAddress() : QString());
  const std::int32_t Address = Machine ? Machine->GetIPAddress() : -1;
  // An address of -1 becomes a NULL integer, matching GetIPAddress's reading of NULL as -1.
  Params[QStringLiteral("ip_address")] = Address == -1 ? QVariant(QMetaType(QMetaType::Int)) : QVariant(Address);
  // type and created are bound only on insert, and last_modified only on update, matching the
  // columns each statement names.
  if (Kind == mckInsert) {
    Params[QStringLiteral("type")] = static_cast<int>(Entry->GetEntryType());
    Params[QStringLiteral("created")] = NowTimestamp();
  } else {
    Params[QStringLiteral("last_modified")] = NowTimestamp();
  }
}

// Rows of another kind make no node (their children hang under the root);
// they still count for the next id, which is read apart.
QString TEntriesNetworkModel::GetSelectSQL() {
  return QStringLiteral("SELECT * FROM network_entries WHERE type BETWEEN 0 AND 3 ORDER BY id");
}

// Drops the cached column positions so that the next load finds them again from its own first row.
void TEntriesNetworkModel::NotifyBeforeLoad(const QString& DatabaseName, const QString& SessionName) {
  LoadColumns.reset();
  TAbstractNetworkModel::NotifyBeforeLoad(DatabaseName, SessionName);
}

// The column positions are found from the first row of a load and reused for the rest. A NULL
// parent_id becomes -1, which is the root's id from CreateRootNode, so such rows hang under the
// root.
TBaseModelTreeNode* TEntriesNetworkModel::CreateNodeFromRecord(const QSqlRecord& Row, int& ID, int& ParentID) {
  if (!LoadColumns) LoadColumns = std::make_unique<TNetEntryColumns>(Row);
  const TNetEntryColumns& C = *LoadColumns;
  ID = Row.value(C.ID).toInt();
  const QVariant Parent = Row.value(C.ParentID);
  ParentID = Parent.isNull() ? -1 : Parent.toInt();
  const int Kind = Row.value(C.Type).toInt();
  const QString Name = Column(Row, C.Name);
  const QString GUID = Column(Row, C.ObjectGUID);
  const QString DNS = Column(Row, C.DNSName);
  TAbstractNetEntry* Entry = nullptr;
  switch (Kind) {
    case netNetwork:
      Entry = new TNetworkNetEntry(this, nullptr, ID);
      break;
    case netGroup:
      Entry = new TGroupNetEntry(this, ID, nullptr, Name, GUID, DNS);
      break;
    case netOrgUnit:
      Entry = new TOrgUnitNetEntry(this, ID, nullptr, Name, GUID, DNS);
      break;
    case netMachine:
      Entry = new TMachineNetEntry(this, ID, nullptr, Name, GUID, DNS);
      break;
    default:
      // No entry of another kind exists: the row makes no node.
      return nullptr;
  }
  // The provider only refers to Row, C and the key, so it is used only inside this call, while the
  // row is current.
  TQueryNetEntryDataProvider Provider(Row, C, PasswordKey);
  Entry->LoadFromDataProvider(Provider);
  return Entry;
}

// The root gets id -1, which is what a NULL parent_id maps to.
TBaseModelTreeNode* TEntriesNetworkModel::CreateRootNode() { return new TNetworkNetEntry(this, nullptr, -1); }

// Parent null searches from the root. Groups are looked for under the nearest network (Start
// itself if it is one), first by object GUID and then by name. Organisational units are matched
// only by GUID, so an empty GUID finds nothing. Machines are looked for under the nearest group,
// by GUID first and then by name. Without a scope of the right kind the result is null.
TAbstractNetEntry* TEntriesNetworkModel::FindEntry(const QString& Name, TAbstractNetEntry* Parent, TNetEntryType Kind,
                                                   const QString& ObjectGUID) {
  TAbstractNetEntry* Start = Parent ? Parent : GetRootEntry();
  auto GroupScope = [Start]() -> TAbstractNetEntry* {
    return Start->GetEntryType() == netGroup ? Start : Start->FindParentOfType(netGroup);
  };
  switch (Kind) {
    case netNetwork:
      return Start->FindChildByName(QStringLiteral("Network"), netNetwork, 0);
    case netGroup: {
      TAbstractNetEntry* Scope = Start->GetEntryType() == netNetwork ? Start : Start->FindParentOfType(netNetwork);
      if (!Scope) return nullptr;
      TAbstractNetEntry* Found = nullptr;
      if (!ObjectGUID.isEmpty()) Found = Scope->FindChildByObjectGUID(ObjectGUID, netGroup, NetTypes(netGroup));
      if (!Found) Found = Scope->FindChildByName(Name, netGroup, NetTypes(netGroup));
      return Found;
    }
    case netOrgUnit: {
      TAbstractNetEntry* Scope = GroupScope();
      if (!Scope || ObjectGUID.isEmpty()) return nullptr;
      return Scope->FindChildByObjectGUID(ObjectGUID, netOrgUnit, NetTypes(netOrgUnit));
    }
    case netMachine: {
      TAbstractNetEntry* Scope = GroupScope();
      if (!Scope) return nullptr;
      TAbstractNetEntry* Found = nullptr;
      if (!ObjectGUID.isEmpty()) Found = Scope->FindChildByObjectGUID(ObjectGUID, netMachine, NetTypes(netOrgUnit));
      if (!Found) Found = Scope->FindChildByName(Name, netMachine, NetTypes(netOrgUnit));
      return Found;
    }
    default:
      return nullptr;
  }
}

// The entry is built under Under but is not added to the model or stored; FindOrAddEntry calls
// AddNode. Each call uses up one id from the shared counter. Only new machines are flagged for
// data collection.
TAbstractNetEntry* TEntriesNetworkModel::CreateEntry(const QString& Name, TAbstractNetEntry* Parent,
                                                     TNetEntryType Kind, const QString& DNSName,
                                                     const QString& ObjectGUID) {
  TAbstractNetEntry* Under = Parent ? Parent : GetRootEntry();
  const int ID = NextEntryID();
  switch (Kind) {
    case netNetwork:
      return new TNetworkNetEntry(this, Under, ID);
    case netGroup:
      return new TGroupNetEntry(this, ID, Under, Name, ObjectGUID, DNSName);
    case netOrgUnit:
      return new TOrgUnitNetEntry(this, ID, Under, Name, ObjectGUID, DNSName);
    case netMachine: {
      auto* Machine = new TMachineNetEntry(this, ID, Under, Name, ObjectGUID, DNSName);
      Machine->NeedsDataCollection = true;
      return Machine;
    }
    default:
      // Any kind other than the four listed raises, and no entry is made; the id already taken
      // stays unused.
      throw std::invalid_argument("Unknown network entry type.");
  }
}

TAbstractNetEntry* TEntriesNetworkModel::FindOrAddEntry(const QString& Name, TAbstractNetEntry* Parent,
                                                        TNetEntryType Kind, const QString& DNSName,
                                                        const QString& ObjectGUID, bool UpdateNames, bool Move) {
  // The search and the addition are one step under the model's lock, so that
  // two enumerations never add the same entry twice. What follows for an
  // entry found runs after it: a rename tells the links models, whose lock
  // comes before this one.
  TAbstractNetEntry* Entry = nullptr;
  {
    TTreeModelLock Guard(*this);
    Entry = FindEntry(Name, Parent, Kind, ObjectGUID);
    if (!Entry) {
      Entry = CreateEntry(Name, Parent, Kind, DNSName, ObjectGUID);
      AddNode(Entry);
      return Entry;
    }
  }
  // A parent of null stands for the root, id -1. So an entry found elsewhere is moved only when
  // Move is set and its parent id differs, for example from a group of id 7 to one of id 12.
  const int ParentID = Parent ? Parent->GetID() : -1;
  if (Move && Entry->GetParentID() != ParentID) Entry->SetParent(Parent ? Parent : GetRootEntry());
  // Names are refreshed outside the model lock, after any move; for an entry just created, neither
  // step runs.
  if (UpdateNames) UpdateEntryNames(Entry, Name, DNSName, ObjectGUID);
  return Entry;
}

// Each value is set only when it differs without regard to case. Example: stored "PC1" and found
// "pc1" change nothing, while "PC1" against "PC2" renames. The order is GUID, DNS name, then name.
void TEntriesNetworkModel::UpdateEntryNames(TAbstractNetEntry* Entry, const QString& Name, const QString& DNSName,
                                            const QString& ObjectGUID) {
  auto Differs = [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) != 0; };
  if (Differs(Entry->GetObjectGUID(), ObjectGUID)) Entry->SetObjectGUID(ObjectGUID);
  if (Differs(Entry->GetDNSName(), DNSName)) Entry->SetDNSName(DNSName);
  if (Differs(Entry->GetName(), Name)) Entry->SetName(Name);
}

// The checks run in order, so Entry is read only after the model is seen to be loaded and to list
// it. An entry still listed but now with another id also gives false.
bool TEntriesNetworkModel::IsLiveEntry(TAbstractNetEntry* Entry, int ID) {
  return IsLoaded() && Live().Nodes().Contains(Entry) && Entry->GetID() == ID;
}

// The list is walked under the model's lock. If two entries share an id, insert keeps the later
// one.
QHash<int, TAbstractNetEntry*> TEntriesNetworkModel::IndexByID() {
  QHash<int, TAbstractNetEntry*> Index;
  Lock();
  Index.reserve(GetNodeCount());
  for (int i = 0; i < GetNodeCount(); ++i) {
    auto* Entry = static_cast<TAbstractNetEntry*>(GetNode(i));
    Index.insert(Entry->GetID(), Entry);
  }
  Unlock();
  return Index;
}

// With no row returned, the counter is left as it was. An empty table answers a NULL MAX, and
// toInt turns that into 0. Example: with MAX(id) = 41, the next Next returns 42.
void TRowIDCounter::LoadMax(const QString& DatabaseName, const QString& SessionName, const QString& SQL) {
  db::TDBDatabase Database(SessionName, DatabaseName);
  const std::vector<QSqlRecord> Rows = Database.Select(SQL);
  if (Rows.empty()) return;
  std::lock_guard Guard(Lock);
  Last = Rows.front().value(QStringLiteral("MaxId")).toInt();
}

// Increments before it returns, under the lock, so each caller on any thread gets its own id. From
// -1 after Reset, the first id is 0.
int TRowIDCounter::Next() {
  std::lock_guard Guard(Lock);
  return ++Last;
}

void TRowIDCounter::Reset() {
  std::lock_guard Guard(Lock);
  Last = -1;
}

void TEntriesNetworkModel::LoadMaxEntryID(const QString& DatabaseName, const QString& SessionName) {
  // The column alias MaxId must match the name LoadMax reads.
  EntryIDs.LoadMax(DatabaseName, SessionName, QStringLiteral("SELECT MAX(id) as MaxId FROM network_entries"));
}

int TEntriesNetworkModel::NextEntryID() { return EntryIDs.Next(); }

void TEntriesNetworkModel::ResetEntryID() { EntryIDs.Reset(); }
