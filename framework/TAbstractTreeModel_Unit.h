// A table's rows as a tree in memory. Every change of a node is written to
// the table at once, in one transaction per call, on the calling thread's own
// connection; listeners hear of the changes once per refresh tick, on the main
// thread, in one merged batch. A change the table refused is taken back
// before the failure goes to the caller, so nothing unstored is ever published.
#pragma once

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QVarLengthArray>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "TBaseModelTreeNode_Unit.h"
#include "TInterface_Unit.h"
#include "TLockGuard_Unit.h"
#include "TModelNodesContainer_Unit.h"
#include "TUITimer_Unit.h"
#include "win/Handles.h"

class QSqlQuery;
class TThreadContext;

namespace db {
class TDBDatabase;
class TDBStatement;
}  // namespace db

using TModelNodes = QList<TBaseModelTreeNode*>;

// What a tree model tells the objects that follow it.
class IModelChangeListener {
 public:
  virtual ~IModelChangeListener() = default;
  // One batch per tick, on the main thread. Deleted nodes are freed after
  // the call.
  virtual void DataChanged(const TModelNodes& Added, const TModelNodes& Updated, const TModelNodes& Deleted) = 0;
  // The model is going away: the listener's last call.
  virtual void Detach() = 0;
  virtual void BeforeLoad(const QString& DatabaseName, const QString& SessionName) = 0;
  virtual void AfterLoad(const QString& DatabaseName, const QString& SessionName) = 0;
  virtual void BeforeUnload() = 0;
  virtual void AfterUnload() = 0;
};

enum TModelChangeKind { mckInsert = 0, mckUpdate = 1, mckDelete = 2 };

// The change statements of one model on one thread's connection, each
// prepared at its first use and then run again for every later change.
class TModelQueries {
 public:
  TModelQueries();
  ~TModelQueries();
  TModelQueries(const TModelQueries&) = delete;
  TModelQueries& operator=(const TModelQueries&) = delete;

  // The statement of Kind on Database; made (and so prepared anew) when it
  // does not exist yet or belongs to another database object.
  db::TDBStatement& Statement(int Kind, db::TDBDatabase& Database, const QString& SQL);
  // How often the statements of this set were prepared.
  std::uint64_t Preparations() const;
  // The values of the last change of Kind, kept so that the next change of
  // that kind sets them again without making the map anew.
  QVariantMap& Params(int Kind) { return FParams[Kind]; }

 private:
  std::unique_ptr<db::TDBStatement> FStatements[3];
  QVariantMap FParams[3];
  std::uint64_t FRetired = 0;
};

class TAbstractTreeModel : public TInterface, public ITimerListener {
 public:
  TAbstractTreeModel();
  // Unloads when loaded, detaches every listener and frees every node.
  ~TAbstractTreeModel() override;
  // Makes the root and the containers; call once after construction (C++
  // cannot reach the overrides from the constructor). CreateModel does both.
  void Initialize();

  // Loads the rows of GetSelectSQL from the database of that
  // (database name, session name) pair, on the calling thread's connection.
  void LoadFromDatabase(const QString& DatabaseName, const QString& SessionName);
  // Loads from an executed query positioned before its first row.
  void LoadFromQuery(QSqlQuery& Query, const QString& DatabaseName, const QString& SessionName);
  void Unload();
  bool IsLoaded() const { return FLoaded.load(); }

  // The nodes must hang in the tree already; they become the model's. On an
  // unloaded model, or when the insert fails, they are freed and the call
  // raises.
  virtual void AddNodes(const TModelNodes& Nodes);
  void AddNode(TBaseModelTreeNode* Node) { AddNodes({Node}); }
  virtual void UpdateNodes(const TModelNodes& Nodes);
  void UpdateNode(TBaseModelTreeNode* Node) { UpdateNodes({Node}); }
  // Deletes each node with its subtree, children first; a protected node
  // stays where it is, with its ancestors.
  virtual void DeleteNodes(const TModelNodes& Nodes);
  void DeleteAll();

  void AddListener(IModelChangeListener* Listener);
  void RemoveListener(IModelChangeListener* Listener);
  // Called by the machine-queue controller after every change.
  void SetChangeHandler(std::function<void()> Handler);

  // The live list (hold Lock while walking it).
  int GetNodeCount() const;
  TBaseModelTreeNode* GetNode(int Index) const;
  // The first live node with that ID (never the root), or none.
  TBaseModelTreeNode* FindNodeByID(int ID);
  TBaseModelTreeNode* GetRoot() const { return FRoot.get(); }
  // The snapshot's node list (hold LockNotification while walking it).
  virtual int GetSnapshotNodeCount() const;
  virtual TBaseModelTreeNode* GetSnapshotNode(int Index) const;

  void Lock();
  void Unlock();
  void LockListeners();
  void UnlockListeners();
  void LockNotification();
  void UnlockNotification();
  // LockNotification when the lock is free within Timeout ms.
  bool TryLockNotification(DWORD Timeout);
  // Whether the last published snapshot holds Node (hold LockNotification).
  bool IsPublished(TBaseModelTreeNode* Node) const;

  // The refresh timer's tick: publishes the changes since the last one.
  void OnTimer() override;
  // The next tick publishes the snapshot again, also without changes (after
  // a snapshot container changed what it shows).
  void MarkChanged();
  void TimerTick() { OnTimer(); }

  // How often this model's change statements were prepared, on any thread.
  std::uint64_t ChangePreparations() const { return FPreparations.load(); }
  // Tells this model apart from a later one at the same address.
  std::uint64_t Serial() const { return FSerial; }

 protected:
  virtual QString GetChangeSQL(int Kind) = 0;
  // Params holds what the last change of Kind on this thread set.
  virtual void SetChangeParams(int Kind, QVariantMap& Params, TBaseModelTreeNode* Node) = 0;
  // True when SetChangeParams sets the same keys for every node of Kind:
  // the keys of the last change then stay, and only their values change.
  virtual bool HasFixedChangeParams(int /*Kind*/) { return false; }
  virtual QString GetSelectSQL() = 0;
  // A new node without parent for the row; null leaves the row out (its
  // children then go under the root).
  virtual TBaseModelTreeNode* CreateNodeFromRecord(const QSqlRecord& Row, int& ID, int& ParentID) = 0;
  // False ends the load at this row.
  virtual bool AcceptRecord(const QSqlRecord& Row);
  virtual std::unique_ptr<TModelNodesContainer> CreateNodesContainer();
  virtual std::unique_ptr<TModelNodesContainer> CreateSnapshotContainer();
  // The root: ID -1, never stored.
  virtual TBaseModelTreeNode* CreateRootNode() = 0;
  // True for a table of the data database, false for the system database.
  virtual bool GetDatabaseIndex() = 0;
  virtual void NotifyBeforeLoad(const QString& DatabaseName, const QString& SessionName);
  virtual void NotifyAfterLoad(const QString& DatabaseName, const QString& SessionName);
  virtual void NotifyBeforeUnload();
  virtual void NotifyAfterUnload();
  virtual bool IsNodeProtected(TBaseModelTreeNode* Node);
  virtual void NodesDeleted(const TModelNodes& Nodes);
  virtual void BeforeNodesUpdate(const TModelNodes& Nodes);
  virtual void BeforeNodesInsert(const TModelNodes& Nodes);

  TModelNodesContainer& Live() { return *FLive; }
  TModelNodesContainer& Snapshot() { return *FSnapshot; }

 private:
  struct TDetached {
    TBaseModelTreeNode* Node;
    TBaseTreeNode* Parent;
    int Index;
    bool Listed;  // will reach listeners as deleted
  };
  // Most deletions take out a node or a few: those need no allocation.
  using TDetachedNodes = QVarLengthArray<TDetached, 8>;
  void DeleteSubtree(TBaseModelTreeNode* Node, TModelNodes& Result, TDetachedNodes& Detached, TModelNodeSet& Seen);
  // Writes the pending nodes on the connection of Context's thread (of the
  // calling thread when there is no threads manager).
  void ApplyChanges(int Kind, TThreadContext* Context);
  void TakeSnapshot();
  void PostNotification();
  void NotifyListeners();
  template <typename F>
  void ForEachListener(F&& Call);
  void CheckLoaded();

  std::atomic<bool> FLoaded{false};
  std::atomic<bool> FChanged{false};
  // Plain locks of this process: no other process shares them and nothing
  // waits for them together with other objects.
  TLock FDataLock;
  TLock FListenersLock;
  TLock FNotificationLock;
  TModelNodes FPending;
  std::function<void()> FChangeHandler;
  std::vector<IModelChangeListener*> FListeners;
  std::unique_ptr<TModelQueries> FQueries;
  std::unique_ptr<TBaseModelTreeNode> FRoot;
  std::unique_ptr<TModelNodesContainer> FLive;
  std::unique_ptr<TModelNodesContainer> FSnapshot;
  std::atomic<std::uint64_t> FPreparations{0};
  const std::uint64_t FSerial;
};

// Holds a model's data lock for a scope.
class TTreeModelLock {
 public:
  explicit TTreeModelLock(TAbstractTreeModel& Model) : FModel(Model) { FModel.Lock(); }
  ~TTreeModelLock() { FModel.Unlock(); }
  TTreeModelLock(const TTreeModelLock&) = delete;
  TTreeModelLock& operator=(const TTreeModelLock&) = delete;

 private:
  TAbstractTreeModel& FModel;
};

// Makes a model and initialises it.
template <typename T, typename... Args>
std::unique_ptr<T> CreateModel(Args&&... args) {
  auto Model = std::make_unique<T>(std::forward<Args>(args)...);
  Model->Initialize();
  return Model;
}
