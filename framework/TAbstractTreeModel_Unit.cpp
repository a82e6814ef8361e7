#include "TAbstractTreeModel_Unit.h"

#include <QSqlError>
#include <QSqlQuery>

#include <optional>
#include <unordered_set>

#include "Exception_Unit.h"
#include "TBaseDatabaseManager_Unit.h"
#include "TLockGuard_Unit.h"
#include "TThreadsManager_Unit.h"
#include "TTreeModelStructureBuildHelper_Unit.h"
#include "db/DBEngine.h"

namespace {

std::atomic<std::uint64_t> NextSerial{1};

// A change parameter that the node being written did not set.
struct TUnsetParam {};

const QString NotLoaded = QStringLiteral("Tree model isn't loaded.");

// A thread that has no context of its own gets one for the time of its
// write, so that the write runs on that thread's own connection.
class TWriterRegistration {
 public:
  TWriterRegistration() : FManager(TThreadsManager::Instance()) {
    if (!FManager) return;
    FContext = FManager->GetCurrentContext();
    if (!FContext) {
      FManager->RegisterThread();
      FRegistered = true;
      FContext = FManager->GetCurrentContext();
    }
  }
  ~TWriterRegistration() {
    if (!FRegistered) return;
    try {
      FManager->UnregisterThread();
    } catch (...) {
    }
  }
  TWriterRegistration(const TWriterRegistration&) = delete;
  TWriterRegistration& operator=(const TWriterRegistration&) = delete;

  // The thread's context for the time of the write; none in a program
  // without a threads manager.
  TThreadContext* Context() const { return FContext; }

 private:
  TThreadsManager* FManager;
  TThreadContext* FContext = nullptr;
  bool FRegistered = false;
};

// Empties the list of nodes being written, keeping its storage when it is
// its own (a list shared with the caller's would be copied just to be emptied).
void ClearPending(TModelNodes& Pending) {
  if (Pending.isDetached())
    Pending.clear();
  else
    Pending = TModelNodes();
}

// Frees nodes that were handed to the model but never became its own: each
// leaves its parent first, so that a listed node is never freed twice as the
// child of another.
void FreeNewNodes(const TModelNodes& Nodes) {
  std::unordered_set<TBaseModelTreeNode*> Seen;
  TModelNodes Unique;
  for (TBaseModelTreeNode* Node : Nodes)
    if (Node && Seen.insert(Node).second) Unique.append(Node);
  for (TBaseModelTreeNode* Node : Unique)
    if (TBaseTreeNode* Parent = Node->GetParent()) Parent->RemoveChild(Node);
  for (TBaseModelTreeNode* Node : Unique) delete Node;
}

}  // namespace

TModelQueries::TModelQueries() = default;

TModelQueries::~TModelQueries() = default;

db::TDBStatement& TModelQueries::Statement(int Kind, db::TDBDatabase& Database, const QString& SQL) {
  if (Kind < 0 || Kind > 2) throw Exception(QStringLiteral("Unknown change kind %1").arg(Kind));
  auto& Slot = FStatements[Kind];
  if (!Slot || &Slot->Database() != &Database || Slot->SQL() != SQL) {
    if (Slot) FRetired += Slot->Preparations();
    Slot = std::make_unique<db::TDBStatement>(Database, SQL);
  }
  return *Slot;
}

std::uint64_t TModelQueries::Preparations() const {
  std::uint64_t Count = FRetired;
  for (const auto& Statement : FStatements)
    if (Statement) Count += Statement->Preparations();
  return Count;
}

TAbstractTreeModel::TAbstractTreeModel()
    : FQueries(std::make_unique<TModelQueries>()),
      FSerial(NextSerial++) {}

void TAbstractTreeModel::Initialize() {
  if (FRoot) return;
  FRoot.reset(CreateRootNode());
  FLive = CreateNodesContainer();
  FSnapshot = CreateSnapshotContainer();
  FLive->Init(FRoot.get(), this);
  FLive->IndexNodesByID();
  FSnapshot->Init(FRoot.get(), this);
}

TAbstractTreeModel::~TAbstractTreeModel() {
  if (FLoaded && FLive) Unload();
  {
    TLockGuard Guard(FListenersLock);
    for (IModelChangeListener* Listener : FListeners) {
      try {
        Listener->Detach();
      } catch (...) {
      }
    }
    FListeners.clear();
  }
  FQueries.reset();
  // Nodes that left the tree and wait for their deletion to be published.
  for (TModelNodesContainer* Container : {FLive.get(), FSnapshot.get()}) {
    if (!Container) continue;
    Container->Deleted().ForEach([](TBaseModelTreeNode* Node) { delete Node; });
    Container->DeletedList().Clear();
  }
  FRoot.reset();
  FLive.reset();
  FSnapshot.reset();
}

void TAbstractTreeModel::LoadFromDatabase(const QString& DatabaseName, const QString& SessionName) {
  db::TDBDatabase Database(SessionName, DatabaseName);
  QSqlQuery Query(Database.Connection());
  Query.setForwardOnly(true);
  if (!Query.exec(GetSelectSQL())) {
    const QSqlError Error = Query.lastError();
    throw db::EDBEngineError(Error.databaseText().isEmpty() ? Error.text() : Error.databaseText());
  }
  LoadFromQuery(Query, DatabaseName, SessionName);
}

void TAbstractTreeModel::LoadFromQuery(QSqlQuery& Query, const QString& DatabaseName, const QString& SessionName) {
  TLockGuard Guard(FDataLock);
  if (FLoaded) Unload();
  NotifyBeforeLoad(DatabaseName, SessionName);
  TTreeModelStructureBuildHelper Helper;
  Helper.Add(-1, -1, FRoot.get());
  // One record for every row: its fields are made once, its values set per
  // row (a fresh record per row costs an allocation per field).
  QSqlRecord Row = Query.record();
  const int Columns = Row.count();
  try {
    while (Query.next()) {
      for (int i = 0; i < Columns; ++i) Row.setValue(i, Query.value(i));
      if (!AcceptRecord(Row)) break;
      int ID = 0;
      int ParentID = -1;
      TBaseModelTreeNode* Node = CreateNodeFromRecord(Row, ID, ParentID);
      if (!Node) continue;  // a row the model leaves out
      Helper.Add(ID, ParentID, Node);
      FLive->AddNode(Node);
    }
    if (Query.lastError().isValid()) throw db::EDBEngineError(Query.lastError().text());
    Helper.Finish(FRoot.get());
  } catch (...) {
    // A load that broke off leaves nothing behind: the rows read so far go.
    Helper.Finish(FRoot.get());
    FRoot->DetachChildren();
    const TModelNodes Nodes = FLive->Nodes().ToList();
    for (TBaseModelTreeNode* Node : Nodes) Node->DetachChildren();
    for (TBaseModelTreeNode* Node : Nodes)
      if (!FLive->RemoveNode(Node)) delete Node;
    throw;
  }
  MarkChanged();
  FLoaded = true;
  NotifyAfterLoad(DatabaseName, SessionName);
}

void TAbstractTreeModel::Unload() {
  TLockGuard Guard(FDataLock);
  NotifyBeforeUnload();
  FRoot->DetachChildren();
  const TModelNodes Nodes = FLive->Nodes().ToList();
  std::vector<TBaseModelTreeNode*> Unlisted;
  for (TBaseModelTreeNode* Node : Nodes) {
    Node->DetachChildren();
    if (!FLive->RemoveNode(Node)) Unlisted.push_back(Node);
  }
  // No batch ever listed these: nothing else refers to them.
  for (TBaseModelTreeNode* Node : Unlisted) delete Node;
  MarkChanged();
  FLoaded = false;
  NotifyAfterUnload();
}

void TAbstractTreeModel::CheckLoaded() {
  if (!FLoaded) throw Exception(NotLoaded);
}

void TAbstractTreeModel::AddNodes(const TModelNodes& Nodes) {
  TWriterRegistration Registration;
  TLockGuard Guard(FDataLock);
  if (!FLoaded) {
    FreeNewNodes(Nodes);
    throw Exception(NotLoaded);
  }
  FLive->BeginChanges();
  try {
    ClearPending(FPending);
    FPending.append(Nodes);
    for (TBaseModelTreeNode* Node : Nodes) FLive->AddNode(Node);
    BeforeNodesInsert(Nodes);
    ApplyChanges(mckInsert, Registration.Context());
    ClearPending(FPending);
    FLive->CommitChanges();
  } catch (...) {
    // Not stored: the new nodes leave the lists and the tree unpublished.
    ClearPending(FPending);
    FLive->RollbackChanges();
    FreeNewNodes(Nodes);
    throw;
  }
  MarkChanged();
}

void TAbstractTreeModel::UpdateNodes(const TModelNodes& Nodes) {
  TWriterRegistration Registration;
  TLockGuard Guard(FDataLock);
  CheckLoaded();
  FLive->BeginChanges();
  try {
    for (TBaseModelTreeNode* Node : Nodes) {
      if (FPending.contains(Node)) continue;
      FPending.append(Node);
      FLive->MarkUpdated(Node);
    }
    BeforeNodesUpdate(FPending);
    ApplyChanges(mckUpdate, Registration.Context());
    ClearPending(FPending);
    FLive->CommitChanges();
  } catch (...) {
    ClearPending(FPending);
    FLive->RollbackChanges();
    throw;
  }
  MarkChanged();
}

void TAbstractTreeModel::DeleteNodes(const TModelNodes& Nodes) {
  TWriterRegistration Registration;
  TLockGuard Guard(FDataLock);
  CheckLoaded();
  TModelNodes Result;
  TDetachedNodes Detached;
  TModelNodeSet Seen;
  FLive->BeginChanges();
  try {
    for (TBaseModelTreeNode* Node : Nodes)
      if (Node && Node != FRoot.get()) DeleteSubtree(Node, Result, Detached, Seen);
    ClearPending(FPending);
    FPending.append(Result);
    ApplyChanges(mckDelete, Registration.Context());
    ClearPending(FPending);
    FLive->CommitChanges();
  } catch (...) {
    // Not deleted: every node goes back to its place and its lists.
    ClearPending(FPending);
    for (auto It = Detached.rbegin(); It != Detached.rend(); ++It)
      if (It->Parent) It->Parent->InsertChild(It->Index, It->Node);
    FLive->RollbackChanges();
    throw;
  }
  struct TFreeUnlisted {
    TDetachedNodes& Detached;
    ~TFreeUnlisted() {
      for (const TDetached& Entry : Detached)
        if (!Entry.Listed) delete Entry.Node;
    }
  } FreeUnlisted{Detached};
  MarkChanged();
  NodesDeleted(Result);
}

void TAbstractTreeModel::DeleteSubtree(TBaseModelTreeNode* Node, TModelNodes& Result, TDetachedNodes& Detached,
                                       TModelNodeSet& Seen) {
  if (Seen.Contains(Node)) return;
  // Each child is visited once; one that stays (protected, or keeping a
  // protected descendant) keeps this node in place too.
  const QList<TBaseTreeNode*> Children = Node->GetChildren();
  for (TBaseTreeNode* Child : Children)
    DeleteSubtree(static_cast<TBaseModelTreeNode*>(Child), Result, Detached, Seen);
  if (Node->HasChildren() || IsNodeProtected(Node)) return;
  Seen.Insert(Node);
  TBaseTreeNode* Parent = Node->GetParent();
  const bool Listed = FLive->RemoveNode(Node);
  const int Index = Parent ? Parent->RemoveChild(Node) : -1;
  Result.append(Node);
  Detached.push_back({Node, Parent, Index, Listed});
}

void TAbstractTreeModel::DeleteAll() {
  TLockGuard Guard(FDataLock);
  TModelNodes Children;
  for (TBaseTreeNode* Child : FRoot->GetChildren()) Children.append(static_cast<TBaseModelTreeNode*>(Child));
  DeleteNodes(Children);
}

void TAbstractTreeModel::ApplyChanges(int Kind, TThreadContext* Context) {
  if (FPending.isEmpty()) return;
  TModelQueries* Queries = FQueries.get();
  db::TDBDatabase* Database = nullptr;
  if (Context) {
    Database = &Context->GetDatabase(GetDatabaseIndex());
    Queries = Context->FindModelQueries(this);
    if (!Queries) {
      auto Own = std::make_unique<TModelQueries>();
      Queries = Own.get();
      Context->AddModelQueries(this, std::move(Own));
    }
  } else {
    // No threads manager in this program: the model's own set, on the
    // shared database object (its connections are per thread as well).
    TBaseDatabaseManager* Manager = DatabaseManager();
    if (!Manager) throw Exception(QStringLiteral("Application Databases instances are not assigned."));
    Database = &(GetDatabaseIndex() ? Manager->GetDataDatabase() : Manager->GetSystemDatabase())->Database();
  }
  const std::uint64_t Before = Queries->Preparations();
  struct TCount {
    TModelQueries* Queries;
    std::uint64_t Before;
    std::atomic<std::uint64_t>& Total;
    ~TCount() { Total += Queries->Preparations() - Before; }
  } Count{Queries, Before, FPreparations};
  db::TDBStatement& Statement = Queries->Statement(Kind, *Database, GetChangeSQL(Kind));
  // One statement is a transaction of its own already.
  std::optional<db::TDBTransaction> Transaction;
  if (FPending.size() > 1) Transaction.emplace(*Database);
  // The map of the last change of this kind. Unless every node sets the
  // same keys, its values are marked unset first and what this node does
  // not set again leaves it, so that the statement gets this node's values
  // alone, as from a new map.
  QVariantMap& Params = Queries->Params(Kind);
  const bool Fixed = HasFixedChangeParams(Kind);
  const QVariant Unset = Fixed ? QVariant() : QVariant::fromValue(TUnsetParam());
  for (TBaseModelTreeNode* Node : FPending) {
    if (!Fixed)
      for (QVariant& Value : Params) Value = Unset;
    SetChangeParams(Kind, Params, Node);
    if (!Fixed)
      Params.removeIf(
          [](const auto& Item) { return Item.value().metaType() == QMetaType::fromType<TUnsetParam>(); });
    Statement.Exec(Params);
  }
  if (Transaction) Transaction->Commit();
}

void TAbstractTreeModel::MarkChanged() {
  FChanged = true;
  if (FChangeHandler) FChangeHandler();
}

void TAbstractTreeModel::SetChangeHandler(std::function<void()> Handler) {
  TLockGuard Guard(FDataLock);
  FChangeHandler = std::move(Handler);
}

void TAbstractTreeModel::AddListener(IModelChangeListener* Listener) {
  TLockGuard Guard(FListenersLock);
  FListeners.push_back(Listener);
}

void TAbstractTreeModel::RemoveListener(IModelChangeListener* Listener) {
  TLockGuard Guard(FListenersLock);
  std::erase(FListeners, Listener);
}

template <typename F>
void TAbstractTreeModel::ForEachListener(F&& Call) {
  TLockGuard Guard(FListenersLock);
  for (IModelChangeListener* Listener : FListeners) Call(Listener);
}

void TAbstractTreeModel::NotifyBeforeLoad(const QString& DatabaseName, const QString& SessionName) {
  ForEachListener([&](IModelChangeListener* L) { L->BeforeLoad(DatabaseName, SessionName); });
}

void TAbstractTreeModel::NotifyAfterLoad(const QString& DatabaseName, const QString& SessionName) {
  ForEachListener([&](IModelChangeListener* L) { L->AfterLoad(DatabaseName, SessionName); });
}

void TAbstractTreeModel::NotifyBeforeUnload() {
  ForEachListener([](IModelChangeListener* L) { L->BeforeUnload(); });
}

void TAbstractTreeModel::NotifyAfterUnload() {
  ForEachListener([](IModelChangeListener* L) { L->AfterUnload(); });
}

bool TAbstractTreeModel::AcceptRecord(const QSqlRecord&) { return true; }

std::unique_ptr<TModelNodesContainer> TAbstractTreeModel::CreateNodesContainer() {
  return std::make_unique<TModelNodesContainer>();
}

std::unique_ptr<TModelNodesContainer> TAbstractTreeModel::CreateSnapshotContainer() {
  return std::make_unique<TModelNodesContainer>();
}

bool TAbstractTreeModel::IsNodeProtected(TBaseModelTreeNode*) { return false; }
void TAbstractTreeModel::NodesDeleted(const TModelNodes&) {}
void TAbstractTreeModel::BeforeNodesUpdate(const TModelNodes&) {}
void TAbstractTreeModel::BeforeNodesInsert(const TModelNodes&) {}

int TAbstractTreeModel::GetNodeCount() const { return FLive->Nodes().Count(); }

TBaseModelTreeNode* TAbstractTreeModel::GetNode(int Index) const { return FLive->Nodes().At(Index); }

TBaseModelTreeNode* TAbstractTreeModel::FindNodeByID(int ID) {
  TLockGuard Guard(FDataLock);
  return FLive->Nodes().FindByID(ID);
}

int TAbstractTreeModel::GetSnapshotNodeCount() const { return FSnapshot->Nodes().Count(); }

TBaseModelTreeNode* TAbstractTreeModel::GetSnapshotNode(int Index) const { return FSnapshot->Nodes().At(Index); }

void TAbstractTreeModel::Lock() { FDataLock.Lock(); }
void TAbstractTreeModel::Unlock() { FDataLock.Unlock(); }
void TAbstractTreeModel::LockListeners() { FListenersLock.Lock(); }
void TAbstractTreeModel::UnlockListeners() { FListenersLock.Unlock(); }
void TAbstractTreeModel::LockNotification() { FNotificationLock.Lock(); }
void TAbstractTreeModel::UnlockNotification() { FNotificationLock.Unlock(); }
bool TAbstractTreeModel::TryLockNotification(DWORD Timeout) { return FNotificationLock.TryLock(Timeout); }
bool TAbstractTreeModel::IsPublished(TBaseModelTreeNode* Node) const { return FSnapshot->Nodes().Contains(Node); }

void TAbstractTreeModel::OnTimer() {
  if (!FChanged) return;
  TLockGuard Notification(FNotificationLock);
  {
    TLockGuard Data(FDataLock);
    if (!FChanged) return;
    FChanged = false;
    TakeSnapshot();
  }
  PostNotification();
}

void TAbstractTreeModel::TakeSnapshot() {
  FSnapshot->Assign(*FLive);
  FLive->ClearChanges();
}

void TAbstractTreeModel::PostNotification() {
  TThreadsManager* Threads = TThreadsManager::Instance();
  if (Threads && !Threads->IsMainThread())
    Threads->Synchronize(
        [this](void*) -> DWORD {
          NotifyListeners();
          return 0;
        },
        nullptr);
  else
    NotifyListeners();
}

void TAbstractTreeModel::NotifyListeners() {
  TLockGuard Guard(FListenersLock);
  const TModelNodes Added = FSnapshot->Added().ToList();
  const TModelNodes Updated = FSnapshot->Updated().ToList();
  const TModelNodes Deleted = FSnapshot->Deleted().ToList();
  for (IModelChangeListener* Listener : FListeners) {
    // One listener's failure neither keeps the batch from the others nor
    // keeps the deleted nodes alive.
    try {
      Listener->DataChanged(Added, Updated, Deleted);
    } catch (...) {
    }
  }
  for (TBaseModelTreeNode* Node : Deleted) delete Node;
  FSnapshot->DeletedList().Clear();
}
