/*
 * Keeps trees of links over network_entry_links. A link may point at an inventory entry; it then
 * shows and renames that entry, and keeps the entry's link count up to date as links are inserted
 * and deleted. A links model holds the rows of one link view. The queue controller holds one queue
 * model for each view from lvMachineQueueBase upwards, loads them all from a single query ordered
 * by view, and keeps the set of entry ids that any queue uses. Link ids come from a process-wide
 * counter set by LoadMaxLinkID.
 */
#include "TLinksNetworkModel_Unit.h"

#include <QSqlError>
#include <QSqlRecord>

#include <mutex>

#include "Exception_Unit.h"
#include "TBaseDatabaseManager_Unit.h"
#include "TLockGuard_Unit.h"
#include "TThreadsManager_Unit.h"
#include "db/DBEngine.h"

namespace {

TRowIDCounter LinkIDs;

// Raises with the database's own text when there is one, and otherwise with Qt's general error
// text.
void ExecOrRaise(QSqlQuery& Query) {
  if (!Query.exec()) {
    const QSqlError Error = Query.lastError();
    throw db::EDBEngineError(Error.databaseText().isEmpty() ? Error.text() : Error.databaseText());
  }
}

}  // namespace

// A thread that runs under the threads manager gets its own data database. Any other thread gets
// the manager's data database, and without one this raises instead of returning.
db::TDBDatabase& ThreadDataDatabase() {
  TThreadsManager* Threads = TThreadsManager::Instance();
  if (Threads && Threads->GetCurrentContext()) return Threads->GetDatabase(true);
  TBaseDatabaseManager* Manager = DatabaseManager();
  if (!Manager || !Manager->GetDataDatabase())
    throw Exception(QStringLiteral("Application Databases instances are not assigned."));
  return Manager->GetDataDatabase()->Database();
}

// ---------------------------------------------------------------------------
// TLinkTreeNode

TLinkTreeNode::TLinkTreeNode(TAbstractTreeModel* Model, const QString& Name, TAbstractNetEntry* Entry,
                             TLinkTreeNode* Parent, int ID)
    : TBaseServerModelTreeNode(Model, Parent, ID, Name), NetEntry(Entry) {
  // The link registers itself with its entry at construction; Unlink undoes this.
  if (Entry) Entry->AddLink(this);
}

// The bus object is let go first, while the link is still whole, and then the link leaves its
// entry.
TLinkTreeNode::~TLinkTreeNode() {
  ReleaseComPeer();
  Unlink();
}

// The atomic exchange lets only the first caller get the entry and call RemoveLink. Later calls,
// such as the destructor's after NodesDeleted, get null and do nothing.
TAbstractNetEntry* TLinkTreeNode::Unlink() {
  TAbstractNetEntry* Entry = NetEntry.exchange(nullptr);
  if (Entry) Entry->RemoveLink(this);
  return Entry;
}

// A bound link renames its entry, and so every link to that entry; only an unbound link keeps a
// name of its own.
void TLinkTreeNode::SetName(const QString& Value) {
  if (TAbstractNetEntry* Entry = GetNetEntry())
    Entry->SetName(Value);
  else
    TBaseServerModelTreeNode::SetName(Value);
}

QString TLinkTreeNode::GetName() const {
  if (TAbstractNetEntry* Entry = GetNetEntry()) return Entry->GetName();
  return TBaseServerModelTreeNode::GetName();
}

// An unbound link reports netNoEntry.
std::int32_t TLinkTreeNode::GetEntryType() const {
  TAbstractNetEntry* Entry = GetNetEntry();
  return Entry ? Entry->GetEntryType() : netNoEntry;
}

// Kinds 0 accepts any kind, and an entry already in List is not added twice. A child whose entry
// kind is in Stop is skipped together with its whole subtree, while unbound children are still
// descended. With LinkOnly, only Link's own entry is looked at.
void CollectLinkedEntries(TLinkTreeNode* Link, TNetEntryTypes Kinds, QList<TAbstractNetEntry*>& List,
                          TNetEntryTypes Stop, bool LinkOnly) {
  if (TAbstractNetEntry* Entry = Link->GetNetEntry())
    if ((Kinds == 0 || InNetTypes(Kinds, Entry->GetEntryType())) && !List.contains(Entry)) List.append(Entry);
  if (LinkOnly) return;
  for (TBaseTreeNode* Node : Link->GetChildren()) {
    auto* Child = static_cast<TLinkTreeNode*>(Node);
    TAbstractNetEntry* Entry = Child->GetNetEntry();
    if (Entry && InNetTypes(Stop, Entry->GetEntryType())) continue;
    CollectLinkedEntries(Child, Kinds, List, Stop, LinkOnly);
  }
}

// ---------------------------------------------------------------------------
// TLinksNetworkModel

TLinksNetworkModel::TLinksNetworkModel(TEntriesNetworkModel* Entries, std::int32_t LinkView)
    : Entries(Entries), LinkView(LinkView) {}

// Update changes only the parent and the name; network_entry_id and link_view are set on insert
// and never change afterwards.
QString TLinksNetworkModel::GetChangeSQL(int Kind) {
  switch (Kind) {
    case mckInsert:
      return QStringLiteral(
          "INSERT INTO network_entry_links (id, parent_id, name, network_entry_id, name, link_view, created, "
          "last_modified) VALUES (:id, :parent_id, :name, :network_entry_id, :name, :link_view, :created, NULL)");
    case mckUpdate:
      return QStringLiteral(
          "UPDATE network_entry_links SET parent_id=:parent_id, name=:name, last_modified=:last_modified WHERE "
          "id=:id");
    case mckDelete:
      return QStringLiteral("DELETE FROM network_entry_links WHERE id=:id");
    default:
      return QString();
  }
}

// A bound link stores a NULL name because its shown name is the entry's. An unbound one stores the
// base-class name, called explicitly because the override would return the entry's name. An
// unbound link stores network_entry_id -1, which the loader reads back as unbound.
void TLinksNetworkModel::SetChangeParams(int Kind, QVariantMap& Params, TBaseModelTreeNode* Node) {
  auto* Link = static_cast<TLinkTreeNode*>(Node);
  Params[QStringLiteral("id")] = Link->GetID();
  if (Kind == mckDelete) return;
  TAbstractNetEntry* Entry = Link->GetNetEntry();
  Params[QStringLiteral("parent_id")] = Link->GetParentID();
  Params[QStringLiteral("name")] = Entry ? TextOrNull(QString()) : QVariant(Link->TBaseServerModelTreeNode::GetName());
  if (Kind == mckInsert) {
    Params[QStringLiteral("network_entry_id")] = Entry ? Entry->GetID() : -1;
    Params[QStringLiteral("link_view")] = LinkView;
    Params[QStringLiteral("created")] = NowTimestamp();
  } else {
    Params[QStringLiteral("last_modified")] = NowTimestamp();
  }
}

QString TLinksNetworkModel::GetSelectSQL() {
  return QStringLiteral("SELECT * FROM network_entry_links where link_view=:link_view ORDER BY id");
}

// The entry index is built once, so each row's entry is found in a hash instead of by a walk of
// the entries model. The index lives only for this call, as does LoadIndex, which points at it.
void TLinksNetworkModel::LoadLinks(const QString& DatabaseName, const QString& SessionName) {
  db::TDBDatabase Database(SessionName, DatabaseName);
  QSqlQuery Query(Database.Connection());
  Query.setForwardOnly(true);
  if (!Query.prepare(GetSelectSQL())) throw db::EDBEngineError(Query.lastError().text());
  Query.bindValue(QStringLiteral(":link_view"), LinkView);
  ExecOrRaise(Query);
  const QHash<int, TAbstractNetEntry*> Index = Entries ? Entries->IndexByID() : QHash<int, TAbstractNetEntry*>();
  LoadRows(Query, DatabaseName, SessionName, &Index);
}

// LoadIndex is set only for the length of the load and cleared on both the normal and the raising
// path, so it never points at a hash the caller has already dropped.
void TLinksNetworkModel::LoadRows(QSqlQuery& Query, const QString& DatabaseName, const QString& SessionName,
                                  const QHash<int, TAbstractNetEntry*>* Index) {
  LoadIndex = Index;
  try {
    LoadFromQuery(Query, DatabaseName, SessionName);
  } catch (...) {
    LoadIndex = nullptr;
    throw;
  }
  LoadIndex = nullptr;
}

// Resetting sets ID back to -1, which makes ColumnsOf find the positions again from the next
// load's first row.
void TLinksNetworkModel::NotifyBeforeLoad(const QString& DatabaseName, const QString& SessionName) {
  LoadColumns = TLinkColumns();
  TAbstractNetworkModel::NotifyBeforeLoad(DatabaseName, SessionName);
}

// ID < 0 marks positions not found yet; they are read from the first row seen and then reused.
const TLinksNetworkModel::TLinkColumns& TLinksNetworkModel::ColumnsOf(const QSqlRecord& Row) {
  if (LoadColumns.ID < 0) {
    LoadColumns.ID = Row.indexOf(QStringLiteral("id"));
    LoadColumns.ParentID = Row.indexOf(QStringLiteral("parent_id"));
    LoadColumns.EntryID = Row.indexOf(QStringLiteral("network_entry_id"));
    LoadColumns.Name = Row.indexOf(QStringLiteral("name"));
    LoadColumns.LinkView = Row.indexOf(QStringLiteral("link_view"));
  }
  return LoadColumns;
}

// A row of another view is refused; LoadQueues relies on this to end each queue model's rows.
bool TLinksNetworkModel::AcceptRecord(const QSqlRecord& Row) {
  return Row.value(ColumnsOf(Row).LinkView).toInt() == LinkView;
}

// An entry id that is NULL, -1 or not found leaves the link unbound. During LoadRows the lookup
// goes through the prepared index; otherwise it searches the entries model.
TBaseModelTreeNode* TLinksNetworkModel::CreateNodeFromRecord(const QSqlRecord& Row, int& ID, int& ParentID) {
  const TLinkColumns& C = ColumnsOf(Row);
  ID = Row.value(C.ID).toInt();
  const QVariant Parent = Row.value(C.ParentID);
  ParentID = Parent.isNull() ? -1 : Parent.toInt();
  const QVariant EntryID = Row.value(C.EntryID);
  TAbstractNetEntry* Entry = nullptr;
  if (!EntryID.isNull() && EntryID.toInt() != -1) {
    if (LoadIndex)
      Entry = LoadIndex->value(EntryID.toInt(), nullptr);
    else if (Entries)
      Entry = Entries->FindEntryByID(EntryID.toInt());
  }
  const QVariant Name = Row.value(C.Name);
  return new TLinkTreeNode(this, Name.isNull() ? QString() : Name.toString(), Entry, nullptr, ID);
}

TBaseModelTreeNode* TLinksNetworkModel::CreateRootNode() { return new TLinkTreeNode(this, QString(), nullptr, nullptr, -1); }

// Only links to a network entry are protected; unbound links are not.
bool TLinksNetworkModel::IsNodeProtected(TBaseModelTreeNode* Node) {
  TAbstractNetEntry* Entry = static_cast<TLinkTreeNode*>(Node)->GetNetEntry();
  return Entry && Entry->GetEntryType() == netNetwork;
}

// Each inserted link adds one to its entry's count. Two links to the same entry add 2, but the
// entry is updated once. The whole list is passed to the model of the first changed entry.
void TLinksNetworkModel::BeforeNodesInsert(const TModelNodes& Nodes) {
  QList<TBaseModelTreeNode*> Changed;
  for (TBaseModelTreeNode* Node : Nodes) {
    TAbstractNetEntry* Entry = static_cast<TLinkTreeNode*>(Node)->GetNetEntry();
    if (!Entry) continue;
    Entry->SetLinksCount(Entry->GetLinksCount() + 1);
    if (!Changed.contains(Entry)) Changed.append(Entry);
  }
  if (!Changed.isEmpty()) Changed.first()->GetModel()->UpdateNodes(Changed);
}

// Unlink detaches each link here, so its entry is counted down exactly once and the later
// destructor's Unlink finds nothing. The affected entries are then handed on once each.
void TLinksNetworkModel::NodesDeleted(const TModelNodes& Nodes) {
  QList<TAbstractNetEntry*> Changed;
  for (TBaseModelTreeNode* Node : Nodes) {
    TAbstractNetEntry* Entry = static_cast<TLinkTreeNode*>(Node)->Unlink();
    if (!Entry) continue;
    Entry->SetLinksCount(Entry->GetLinksCount() - 1);
    if (!Changed.contains(Entry)) Changed.append(Entry);
  }
  if (!Changed.isEmpty()) UpdateOrDeleteNetEntries(Changed);
}

// Only the direct children of Parent, or of the root, are searched. A non-null Entry matches by
// pointer and ignores Name; otherwise names are compared without regard to case, using the shown
// name, which for a bound child is its entry's.
TLinkTreeNode* TLinksNetworkModel::FindLinkUnder(TLinkTreeNode* Parent, TAbstractNetEntry* Entry,
                                                 const QString& Name) {
  TLinkTreeNode* Under = Parent ? Parent : GetRootLink();
  for (TBaseTreeNode* Node : Under->GetChildren()) {
    auto* Child = static_cast<TLinkTreeNode*>(Node);
    if (Entry) {
      if (Child->GetNetEntry() == Entry) return Child;
    } else if (Child->GetName().compare(Name, Qt::CaseInsensitive) == 0) {
      return Child;
    }
  }
  return nullptr;
}

// The link is built under its parent with a fresh id but is not added to the model; FindOrAddLink
// does that.
TLinkTreeNode* TLinksNetworkModel::CreateLink(TLinkTreeNode* Parent, TAbstractNetEntry* Entry, const QString& Name) {
  return new TLinkTreeNode(this, Name, Entry, Parent ? Parent : GetRootLink(), NextLinkID());
}

TLinkTreeNode* TLinksNetworkModel::FindOrAddLink(TLinkTreeNode* Parent, TAbstractNetEntry* Entry,
                                                 const QString& Name) {
  // The search and the addition happen under one lock, so two callers never add the same link
  // twice under one parent.
  TTreeModelLock Guard(*this);
  if (TLinkTreeNode* Found = FindLinkUnder(Parent, Entry, Name)) return Found;
  TLinkTreeNode* Link = CreateLink(Parent, Entry, Name);
  AddNode(Link);
  return Link;
}

// Only a link that the loaded model still lists is marked as updated; a link already removed is
// ignored. The lock is released on the raising path as well.
void TLinksNetworkModel::LinkChanged(TLinkTreeNode* Link) {
  Lock();
  try {
    if (IsLoaded() && Live().Nodes().Contains(Link)) {
      Live().MarkUpdated(Link);
      MarkChanged();
    }
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
}

void TLinksNetworkModel::LoadMaxLinkID(const QString& DatabaseName, const QString& SessionName) {
  LinkIDs.LoadMax(DatabaseName, SessionName, QStringLiteral("SELECT MAX(id) as MaxId FROM network_entry_links"));
}

int TLinksNetworkModel::NextLinkID() { return LinkIDs.Next(); }

void TLinksNetworkModel::ResetLinkID() { LinkIDs.Reset(); }

// ---------------------------------------------------------------------------
// TMachineQueueNetworkModel

TMachineQueueNetworkModel::TMachineQueueNetworkModel(TMachineQueuesController* Controller,
                                                     TEntriesNetworkModel* Entries, std::int32_t LinkView)
    : TLinksNetworkModel(Entries, LinkView), Controller(Controller) {}

// After the base adds or deletes links, the controller's set of used entry ids is read again from
// the database.
void TMachineQueueNetworkModel::AddNodes(const TModelNodes& Nodes) {
  TLinksNetworkModel::AddNodes(Nodes);
  Controller->RefreshUsedNodes();
}

void TMachineQueueNetworkModel::DeleteNodes(const TModelNodes& Nodes) {
  TLinksNetworkModel::DeleteNodes(Nodes);
  Controller->RefreshUsedNodes();
}

// The 0=1 condition returns no rows but still the table's columns, so LoadFromQuery leaves the
// model loaded and empty, ready to take new links.
void TMachineQueueNetworkModel::MarkLoaded() {
  db::TDBDatabase& Database = ThreadDataDatabase();
  QSqlQuery Query(Database.Connection());
  Query.setForwardOnly(true);
  if (!Query.prepare(QStringLiteral("SELECT * FROM network_entry_links WHERE link_view=:link_view AND 0=1")))
    throw db::EDBEngineError(Query.lastError().text());
  Query.bindValue(QStringLiteral(":link_view"), GetLinkView());
  ExecOrRaise(Query);
  LoadFromQuery(Query, Database.DatabaseName(), Database.SessionName());
}

// ---------------------------------------------------------------------------
// TMachineQueuesController

TMachineQueuesController::TMachineQueuesController(TEntriesNetworkModel* Entries)
    : Entries(Entries), QueuesLock(CreateLock()), UsedNodesLock(CreateLock()) {}

// The queues are freed before the handles close, because FreeQueues takes QueuesLock.
TMachineQueuesController::~TMachineQueuesController() {
  FreeQueues();
  CloseHandle(QueuesLock);
  CloseHandle(UsedNodesLock);
}

// Every queue model reports changes to the controller's flag, which OnTimer consumes.
std::unique_ptr<TMachineQueueNetworkModel> TMachineQueuesController::CreateQueueModel(std::int32_t LinkView) {
  auto Model = CreateModel<TMachineQueueNetworkModel>(this, Entries, LinkView);
  Model->SetChangeHandler([this] { SetChanged(); });
  return Model;
}

void TMachineQueuesController::LoadQueues(const QString& DatabaseName, const QString& SessionName) {
  {
    TLockGuard Guard(QueuesLock);
    db::TDBDatabase Database(SessionName, DatabaseName);
    QSqlQuery Query(Database.Connection());
    // Each queue model reads its rows and stops at the first row of the
    // next view; the query steps back onto that row for the next model.
    Query.setForwardOnly(false);
    // The rows come ordered by view and then by id, so each view's rows follow one another.
    if (!Query.prepare(QStringLiteral(
            "SELECT * FROM network_entry_links where link_view>=:link_view ORDER BY link_view, id")))
      throw db::EDBEngineError(Query.lastError().text());
    Query.bindValue(QStringLiteral(":link_view"), lvMachineQueueBase);
    ExecOrRaise(Query);
    const QHash<int, TAbstractNetEntry*> Index = Entries ? Entries->IndexByID() : QHash<int, TAbstractNetEntry*>();
    // The first row of each view is looked at, then given back to the model.
    while (Query.next()) {
      // The view is read from the row, then the query steps back so that the model's own first
      // step lands on that same row. Example: rows (view B, id 1), (B, 2), (B+1, 3). Model B takes
      // ids 1 and 2 and stops on id 3. The query steps back, the next pass reads B+1 there, and
      // model B+1 takes id 3. The query then runs past the end and the loop ends.
      const int View = Query.value(QStringLiteral("link_view")).toInt();
      Query.previous();
      std::unique_ptr<TMachineQueueNetworkModel> Model = CreateQueueModel(View);
      Model->LoadRows(Query, DatabaseName, SessionName, &Index);
      // A valid position means the model stopped on a row it refused. That row should belong to
      // the next view; if it is of the same view, the load fails.
      if (Query.isValid()) {
        // Stopped on the first row of the next view.
        if (Query.value(QStringLiteral("link_view")).toInt() == View)
          throw Exception(QStringLiteral("Error while loading network links model."));
        Queues.push_back(std::move(Model));
        Query.previous();
        continue;
      }
      Queues.push_back(std::move(Model));
      break;
    }
  }
  // The used ids are read again outside QueuesLock, under their own lock.
  RefreshUsedNodes();
}

void TMachineQueuesController::UnloadQueues() {
  FreeQueues();
  RefreshUsedNodes();
}

// Loaded queues are unloaded before their models are destroyed.
void TMachineQueuesController::FreeQueues() {
  TLockGuard Guard(QueuesLock);
  for (auto& Queue : Queues)
    if (Queue->IsLoaded()) Queue->Unload();
  Queues.clear();
}

// A queue's task id is its link view minus lvMachineQueueBase.
TMachineQueueNetworkModel* TMachineQueuesController::FindQueue(int TaskID) {
  TLockGuard Guard(QueuesLock);
  for (auto& Queue : Queues)
    if (Queue->GetLinkView() - lvMachineQueueBase == TaskID) return Queue.get();
  return nullptr;
}

// MarkLoaded gives the new queue an empty loaded state, so links can be added before any row
// exists.
TMachineQueueNetworkModel* TMachineQueuesController::CreateQueue(int TaskID) {
  TLockGuard Guard(QueuesLock);
  std::unique_ptr<TMachineQueueNetworkModel> Model = CreateQueueModel(lvMachineQueueBase + TaskID);
  Model->MarkLoaded();
  Queues.push_back(std::move(Model));
  return Queues.back().get();
}

// The find and the create run under one hold of QueuesLock, so two callers for the same task do
// not make two queues. FindQueue and CreateQueue take the lock again, which a Windows mutex owned
// by the thread allows.
TMachineQueueNetworkModel* TMachineQueuesController::GetOrCreateQueue(int TaskID) {
  TLockGuard Guard(QueuesLock);
  if (TMachineQueueNetworkModel* Queue = FindQueue(TaskID)) return Queue;
  return CreateQueue(TaskID);
}

// Only the first queue of that task is removed, and an unknown task does nothing. The model is
// destroyed while the lock is still held.
void TMachineQueuesController::RemoveQueue(int TaskID) {
  std::unique_ptr<TMachineQueueNetworkModel> Removed;
  {
    TLockGuard Guard(QueuesLock);
    for (auto it = Queues.begin(); it != Queues.end(); ++it) {
      if ((*it)->GetLinkView() - lvMachineQueueBase == TaskID) {
        Removed = std::move(*it);
        Queues.erase(it);
        break;
      }
    }
    Removed.reset();
  }
}

int TMachineQueuesController::GetQueueCount() {
  TLockGuard Guard(QueuesLock);
  return static_cast<int>(Queues.size());
}

// at raises for an index out of range. The pointer is used after the lock has been released.
TMachineQueueNetworkModel* TMachineQueuesController::GetQueue(int Index) {
  TLockGuard Guard(QueuesLock);
  return Queues.at(static_cast<std::size_t>(Index)).get();
}

// exchange clears the flag, so the queues tick once for each batch of changes, and not at all when
// nothing changed.
void TMachineQueuesController::OnTimer() {
  if (!Changed.exchange(false)) return;
  TLockGuard Guard(QueuesLock);
  for (auto& Queue : Queues) Queue->TimerTick();
}

// The ids come from the stored rows of every queue view, not from the models in memory. A stored
// -1 from an unbound link is among them. The return value is the number of distinct ids.
int TMachineQueuesController::RefreshUsedNodes() {
  TLockGuard Guard(UsedNodesLock);
  UsedNodes.clear();
  const std::vector<QSqlRecord> Rows = ThreadDataDatabase().Select(
      QStringLiteral("SELECT DISTINCT network_entry_id AS NetID FROM network_entry_links WHERE link_view >= "
                     ":link_view;"),
      {{QStringLiteral("link_view"), lvMachineQueueBase}});
  for (const QSqlRecord& Row : Rows) UsedNodes.append(Row.value(QStringLiteral("NetID")).toInt());
  return static_cast<int>(UsedNodes.size());
}

// The list stays valid only until UnlockUsedNodes releases the mutex; each call must be paired
// with one.
QList<int>& TMachineQueuesController::LockUsedNodes() {
  WaitForSingleObject(UsedNodesLock, INFINITE);
  return UsedNodes;
}

void TMachineQueuesController::UnlockUsedNodes() { ReleaseMutex(UsedNodesLock); }

// Waits without a time limit. Unlock must follow on the same thread, because ReleaseMutex releases
// only a mutex that the calling thread owns.
void TMachineQueuesController::Lock() { WaitForSingleObject(QueuesLock, INFINITE); }

void TMachineQueuesController::Unlock() { ReleaseMutex(QueuesLock); }
