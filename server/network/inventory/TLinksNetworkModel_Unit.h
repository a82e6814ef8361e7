// The trees clients see over the entries: the machine tree (view 0), the
// custom grouping (view 1) and each task's machine queue (view 100 + the
// task's server id), all links in network_entry_links. Every link to an
// entry counts in the entry's LinksCount.
#pragma once

#include <QHash>
#include <QList>
#include <QSqlQuery>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "TEntriesNetworkModel_Unit.h"
#include "TNetEntries_Unit.h"
#include "TUITimer_Unit.h"

constexpr std::int32_t lvMachineTree = 0;
constexpr std::int32_t lvCustomGrouping = 1;
constexpr std::int32_t lvMachineQueueBase = 100;

class TLinkTreeNode : public TBaseServerModelTreeNode {
 public:
  TLinkTreeNode(TAbstractTreeModel* Model, const QString& Name, TAbstractNetEntry* Entry, TLinkTreeNode* Parent,
                int ID);
  ~TLinkTreeNode() override;

  // Lets go of the entry; answers the former one.
  TAbstractNetEntry* Unlink();
  // With an entry, renames the entry (which refreshes all its links).
  void SetName(const QString& Value) override;
  QString GetName() const override;
  // The entry's kind, or 4 for a link without entry.
  std::int32_t GetEntryType() const;
  TAbstractNetEntry* GetNetEntry() const { return NetEntry.load(); }
  TLinkTreeNode* GetParentLink() const { return static_cast<TLinkTreeNode*>(GetParent()); }

 private:
  std::atomic<TAbstractNetEntry*> NetEntry;
};

// Adds the entry of Link (once) when its kind is in Kinds (empty: any kind);
// unless LinkOnly, goes on with the children whose entry's kind is not in
// Stop.
void CollectLinkedEntries(TLinkTreeNode* Link, TNetEntryTypes Kinds, QList<TAbstractNetEntry*>& List,
                          TNetEntryTypes Stop, bool LinkOnly);

class TLinksNetworkModel : public TAbstractNetworkModel {
 public:
  TLinksNetworkModel(TEntriesNetworkModel* Entries, std::int32_t LinkView);

  std::int32_t GetLinkView() const { return LinkView; }
  TLinkTreeNode* GetRootLink() const { return static_cast<TLinkTreeNode*>(GetRoot()); }
  TEntriesNetworkModel* GetEntriesModel() const { return Entries; }

  // Loads the rows of this view (the view bound as a parameter).
  void LoadLinks(const QString& DatabaseName, const QString& SessionName);

  TLinkTreeNode* FindLinkUnder(TLinkTreeNode* Parent, TAbstractNetEntry* Entry, const QString& Name);
  TLinkTreeNode* CreateLink(TLinkTreeNode* Parent, TAbstractNetEntry* Entry, const QString& Name);
  TLinkTreeNode* FindOrAddLink(TLinkTreeNode* Parent, TAbstractNetEntry* Entry, const QString& Name);
  TLinkTreeNode* FindLinkByID(int ID) { return static_cast<TLinkTreeNode*>(FindNodeByID(ID)); }
  // Reports a link as updated to the listeners without writing its row
  // (what it shows of its entry changed).
  void LinkChanged(TLinkTreeNode* Link);

  static void LoadMaxLinkID(const QString& DatabaseName, const QString& SessionName);
  static int NextLinkID();
  static void ResetLinkID();

  // Builds this view from the current row of Query on (see LoadQueues),
  // finding the entries in Index.
  void LoadRows(QSqlQuery& Query, const QString& DatabaseName, const QString& SessionName,
                const QHash<int, TAbstractNetEntry*>* Index);

 protected:
  QString GetChangeSQL(int Kind) override;
  void SetChangeParams(int Kind, QVariantMap& Params, TBaseModelTreeNode* Node) override;
  QString GetSelectSQL() override;
  TBaseModelTreeNode* CreateNodeFromRecord(const QSqlRecord& Row, int& ID, int& ParentID) override;
  bool AcceptRecord(const QSqlRecord& Row) override;
  TBaseModelTreeNode* CreateRootNode() override;
  bool IsNodeProtected(TBaseModelTreeNode* Node) override;
  void NodesDeleted(const TModelNodes& Nodes) override;
  void BeforeNodesInsert(const TModelNodes& Nodes) override;
  void NotifyBeforeLoad(const QString& DatabaseName, const QString& SessionName) override;

 private:
  // Where the columns are in the rows of the load that runs (-1 until its
  // first row).
  struct TLinkColumns {
    int ID = -1, ParentID = -1, EntryID = -1, Name = -1, LinkView = -1;
  };
  const TLinkColumns& ColumnsOf(const QSqlRecord& Row);

  TEntriesNetworkModel* const Entries;
  const std::int32_t LinkView;
  TLinkColumns LoadColumns;
  // The entries by id while a load runs.
  const QHash<int, TAbstractNetEntry*>* LoadIndex = nullptr;
};

class TMachineQueuesController;

class TMachineQueueNetworkModel : public TLinksNetworkModel {
 public:
  TMachineQueueNetworkModel(TMachineQueuesController* Controller, TEntriesNetworkModel* Entries,
                            std::int32_t LinkView);
  void AddNodes(const TModelNodes& Nodes) override;
  void DeleteNodes(const TModelNodes& Nodes) override;
  std::int32_t GetTaskID() const { return GetLinkView() - lvMachineQueueBase; }
  // An empty queue that is ready without reading the database.
  void MarkLoaded();

 private:
  TMachineQueuesController* const Controller;
};

class TMachineQueuesController : public TInterface, public ITimerListener {
 public:
  explicit TMachineQueuesController(TEntriesNetworkModel* Entries);
  ~TMachineQueuesController() override;

  void LoadQueues(const QString& DatabaseName, const QString& SessionName);
  void UnloadQueues();
  void FreeQueues();
  TMachineQueueNetworkModel* FindQueue(int TaskID);
  TMachineQueueNetworkModel* CreateQueue(int TaskID);
  TMachineQueueNetworkModel* GetOrCreateQueue(int TaskID);
  void RemoveQueue(int TaskID);
  int GetQueueCount();
  TMachineQueueNetworkModel* GetQueue(int Index);

  void SetChanged() { Changed = true; }
  void OnTimer() override;
  void TimerTick() { OnTimer(); }

  // Reads the ids of the entries that machine queues use, on the calling
  // thread's connection; answers their count.
  int RefreshUsedNodes();
  QList<int>& LockUsedNodes();
  void UnlockUsedNodes();
  void Lock();
  void Unlock();

 private:
  std::unique_ptr<TMachineQueueNetworkModel> CreateQueueModel(std::int32_t LinkView);

  TEntriesNetworkModel* const Entries;
  std::atomic<bool> Changed{false};
  std::vector<std::unique_ptr<TMachineQueueNetworkModel>> Queues;
  HANDLE QueuesLock;
  QList<int> UsedNodes;
  HANDLE UsedNodesLock;
};

// The calling thread's connection to the data database: its context's, else
// the database manager's.
db::TDBDatabase& ThreadDataDatabase();
