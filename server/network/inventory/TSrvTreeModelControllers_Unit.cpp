/*
 * Keeps clients in step with one tree model per controller. A controller listens to its model,
 * sends its snapshot on request, and turns each change notification into streams of added, updated
 * and deleted records passed to OnFireDataChanged. ControllerLock guards the model pointer, which
 * Release and Detach clear. Subclasses pick the record form. The log controller can send only
 * entries newer than a date, together with their ancestors. The queue controller switches between
 * queues, reporting the old queue's nodes as deleted and the new queue's nodes as added.
 */
#include "TSrvTreeModelControllers_Unit.h"

#include <QSet>

#include "StringUtils_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TBaseServerModelTreeNode_Unit.h"
#include "TLinksNetworkModel_Unit.h"
#include "TLockGuard_Unit.h"
#include "TLogTreeModel_Unit.h"
#include "com/ComErrors.h"
#include "TOleSerializationStream_Unit.h"
#include "TThreadsManager_Unit.h"
#include "com/OleVariant.h"

namespace {

// DISP_E_TYPEMISMATCH
constexpr HRESULT TypeMismatch = MAKE_HRESULT_U(0x80020005u);

QVariant StreamVariant(const TOleSerializationStream& Stream) {
  QVariant Value;
  Stream.SaveToVariant(Value);
  return Value;
}

// Holds a model's data lock for a scope.
class TModelDataLock {
 public:
  explicit TModelDataLock(TAbstractTreeModel* Model) : Model(Model) { Model->Lock(); }
  ~TModelDataLock() { Model->Unlock(); }

 private:
  TAbstractTreeModel* Model;
};

}  // namespace

// ---------------------------------------------------------------------------
// TSrvBaseTreeModelController

TSrvBaseTreeModelController::TSrvBaseTreeModelController(TAbstractTreeModel* Model)
    : Model(Model), ControllerLock(CreateLock()) {
  // A null model is allowed; the queue controller starts with none and attaches one later through
  // SwitchModel.
  if (Model) Model->AddListener(this);
}

TSrvBaseTreeModelController::~TSrvBaseTreeModelController() {
  // The listener is removed before the lock handle is closed.
  Release();
  CloseHandle(ControllerLock);
}

void TSrvBaseTreeModelController::Release() {
  TLockGuard Guard(ControllerLock);
  if (Model) Model->RemoveListener(this);
  Model = nullptr;
}

TAbstractTreeModel* TSrvBaseTreeModelController::GetModel() {
  TLockGuard Guard(ControllerLock);
  return Model;
}

void TSrvBaseTreeModelController::GetInitModelData(const QVariant& Params, QVariant& InitData) {
  TLockGuard Guard(ControllerLock);
  // The virtual GetInitData runs under ControllerLock, so overrides can read Model without taking
  // the lock again.
  GetInitData(Params, InitData);
}

void TSrvBaseTreeModelController::GetInitData(const QVariant&, QVariant& InitData) {
  InitData = WriteSnapshot(Model, [this](TOleSerializationStream& Stream, TBaseModelTreeNode* Node) { WriteNode(Stream, Node); });
}

TBaseServerModelTreeNode* TSrvBaseTreeModelController::FindEntry(int EntryID) {
  TLockGuard Guard(ControllerLock);
  if (!Model) return nullptr;
  return dynamic_cast<TBaseServerModelTreeNode*>(Model->FindNodeByID(EntryID));
}

// Returns false when the model is gone, the id is unknown, or the node is not yet published.
// Otherwise Found runs while the notification lock is still held, so the node cannot be freed
// during the call. TRelease unlocks on every exit, including an exception thrown by Found.
bool TSrvBaseTreeModelController::WithPublishedNode(int EntryID,
                                                    const std::function<void(TBaseModelTreeNode* Node)>& Found) {
  TLockGuard Guard(ControllerLock);
  if (!Model) return false;
  // Published nodes are freed only when a later tick publishes their
  // deletion, under the notification lock.
  Model->LockNotification();
  struct TRelease {
    TAbstractTreeModel* Model;
    ~TRelease() { Model->UnlockNotification(); }
  } Release{Model};
  TBaseModelTreeNode* Node;
  {
    TModelDataLock Data(Model);
    Node = Model->FindNodeByID(EntryID);
  }
  if (!Node || !Model->IsPublished(Node)) return false;
  Found(Node);
  return true;
}

void TSrvBaseTreeModelController::DataChanged(const TModelNodes& Added, const TModelNodes& Updated,
                                              const TModelNodes& Deleted) {
  // Each list gets its own stream, so an empty list still produces an empty stream rather than
  // Null.
  TOleSerializationStream New, Changed, Gone;
  for (TBaseModelTreeNode* Node : Added) WriteNode(New, Node);
  for (TBaseModelTreeNode* Node : Updated) WriteUpdatedNode(Changed, Node);
  for (TBaseModelTreeNode* Node : Deleted) WriteDeletedNode(Gone, Node);
  FireDataChanged(StreamVariant(New), StreamVariant(Changed), StreamVariant(Gone));
}

void TSrvBaseTreeModelController::Detach() {
  TLockGuard Guard(ControllerLock);
  // Unlike Release, this clears the pointer without removing the listener.
  Model = nullptr;
}

void TSrvBaseTreeModelController::FireDataChanged(const QVariant& New, const QVariant& Updated,
                                                  const QVariant& Deleted) {
  if (OnFireDataChanged) OnFireDataChanged(New, Updated, Deleted);
}

// Reads the snapshot under the source's data lock, unlike WriteSnapshot. Deleted selects the
// deleted-record form for every node.
QVariant TSrvBaseTreeModelController::WriteSnapshotWith(TAbstractTreeModel* Source, bool Deleted) {
  TOleSerializationStream Stream;
  TModelDataLock Guard(Source);
  for (int i = 0; i < Source->GetSnapshotNodeCount(); ++i) {
    if (Deleted)
      WriteDeletedNode(Stream, Source->GetSnapshotNode(i));
    else
      WriteNode(Stream, Source->GetSnapshotNode(i));
  }
  return StreamVariant(Stream);
}

// ---------------------------------------------------------------------------
// The network controllers

void TSrvLinksNetworkModelController::WriteNode(TOleSerializationStream& Stream, TBaseModelTreeNode* Node) {
  WriteLinkRecord(Stream, static_cast<TLinkTreeNode*>(Node));
}

void TSrvNetEntriesNetworkModelController::WriteNode(TOleSerializationStream& Stream, TBaseModelTreeNode* Node) {
  WriteEntryRecord(Stream, static_cast<TAbstractNetEntry*>(Node));
}

void TSrvLogModelController::WriteNode(TOleSerializationStream& Stream, TBaseModelTreeNode* Node) {
  auto* Entry = static_cast<TLogModelNode*>(Node);
  Stream.WriteInteger(Entry->GetID());
  Stream.WriteInteger(Entry->GetParentID());
  Stream.WriteWideString(Entry->GetName());
  Stream.WriteInteger(Entry->GetMessageType());
  Stream.WriteWideString(Entry->GetMessage());
  Stream.WriteDouble(Entry->GetDate());
}

// Null or invalid parameters send the full snapshot. An OleDate sends only the nodes dated
// strictly after it, plus their ancestors below the root, each node once; any other type throws a
// type-mismatch error. With entries at 10 and 20 and Since 15, only the entry at 20 and its
// parents are written, the child before its parents. No match gives an empty stream, not Null.
void TSrvLogModelController::GetInitData(const QVariant& Params, QVariant& InitData) {
  // The bus carries Empty as Null, and clients pass Null for "everything".
  if (!Params.isValid() || Params.metaType() == QMetaType::fromType<std::nullptr_t>()) {
    TSrvBaseTreeModelController::GetInitData(Params, InitData);
    return;
  }
  double Since = 0;
  if (Params.metaType() == QMetaType::fromType<OleDate>())
    Since = Params.value<OleDate>().Value;
  else
    throw EOleSysError(QString(), TypeMismatch);
  InitData = VarNull();
  if (!Model) return;
  TModelNodes Collected;
  QSet<TBaseModelTreeNode*> Seen;
  {
    TModelDataLock Guard(Model);
    TBaseModelTreeNode* Root = Model->GetRoot();
    for (int i = 0; i < Model->GetSnapshotNodeCount(); ++i) {
      auto* Entry = static_cast<TLogModelNode*>(Model->GetSnapshotNode(i));
      if (!(Entry->GetDate() > Since)) continue;
      for (TBaseModelTreeNode* Node = Entry; Node && Node != Root; Node = Node->GetParentNode())
        if (!Seen.contains(Node)) {
          Seen.insert(Node);
          Collected.append(Node);
        }
    }
    TOleSerializationStream Stream;
    for (TBaseModelTreeNode* Node : Collected) WriteNode(Stream, Node);
    InitData = StreamVariant(Stream);
  }
}

TSrvMachineQueueModelController::TSrvMachineQueueModelController(TMachineQueuesController* Queues)
    : TSrvLinksNetworkModelController(nullptr), Queues(Queues) {}

void TSrvMachineQueueModelController::WriteNode(TOleSerializationStream& Stream, TBaseModelTreeNode* Node) {
  WriteMachineQueueRecord(Stream, static_cast<TLinkTreeNode*>(Node));
}

// Sends the current queue's nodes as deleted before that queue goes away.
void TSrvMachineQueueModelController::BeforeUnload() {
  TAbstractTreeModel* Shown = Model;
  if (!Shown) return;
  FireDataChanged(VarNull(), VarNull(), WriteSnapshotWith(Shown, true));
}

// -1 detaches the controller from every queue. Other ids create the queue when needed, under the
// queues' lock. A std::exception is logged and not rethrown.
void TSrvMachineQueueModelController::LoadModel(int EventSrvID) {
  TThreadsManager* Threads = TThreadsManager::Instance();
  if (Threads) Threads->RegisterThread();
  try {
    Queues->Lock();
    try {
      SwitchModel(EventSrvID == -1 ? nullptr : Queues->GetOrCreateQueue(EventSrvID));
    } catch (...) {
      Queues->Unlock();
      throw;
    }
    Queues->Unlock();
  } catch (const std::exception& Failure) {
    if (TBaseLogManager* Log = LogManager())
      Log->Log(QStringLiteral("Load Machine Queue"),
               QStringLiteral("An error have occured during Machine Queue load (ID: %1). %2")
                   .arg(EventSrvID)
                   .arg(EnsureTrailingDot(QString::fromUtf8(Failure.what()))),
               crcError, -1);
  }
  if (Threads) Threads->UnregisterThread();
}

// Under ControllerLock, the old model stops being listened to before its deleted snapshot is
// taken, and the new model's snapshot is taken before listening starts. The event fires after the
// lock is released.
void TSrvMachineQueueModelController::SwitchModel(TMachineQueueNetworkModel* NewModel) {
  QVariant New = VarNull(), Deleted = VarNull();
  {
    TLockGuard Guard(ControllerLock);
    if (Model) {
      Model->RemoveListener(this);
      Deleted = WriteSnapshotWith(Model, true);
    }
    Model = NewModel;
    if (Model) {
      New = WriteSnapshotWith(Model, false);
      Model->AddListener(this);
    }
  }
  FireDataChanged(New, VarNull(), Deleted);
}
