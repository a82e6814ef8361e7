// The node lists of a tree model: every node in insertion order and the
// nodes added, updated and deleted since the last snapshot. No list owns its
// nodes.
#pragma once

#include <QHash>
#include <QList>

#include <cstddef>
#include <unordered_map>
#include <vector>

class TBaseModelTreeNode;
class TAbstractTreeModel;

// An ordered list without repeats whose look-ups and removals do not walk
// the list. A removed node leaves a hole that later compaction closes, so
// that a removal can be taken back to the same place.
class TModelNodeList {
 public:
  int Count() const { return static_cast<int>(FIndex.size()); }
  bool IsEmpty() const { return FIndex.empty(); }
  bool Contains(TBaseModelTreeNode* Node) const { return FIndex.contains(Node); }
  TBaseModelTreeNode* At(int Index) const;
  // False when the node is listed already.
  bool Append(TBaseModelTreeNode* Node);
  // The place the node had, -1 when it was not listed.
  long Remove(TBaseModelTreeNode* Node);
  // Puts a removed node back at the place Remove answered.
  void Restore(TBaseModelTreeNode* Node, long Place);
  void Clear();
  QList<TBaseModelTreeNode*> ToList() const;
  template <typename F>
  void ForEach(F&& Visit) const {
    for (TBaseModelTreeNode* Node : FItems)
      if (Node) Visit(Node);
  }
  template <typename P>
  TBaseModelTreeNode* FindIf(P&& Match) const {
    for (TBaseModelTreeNode* Node : FItems)
      if (Node && Match(Node)) return Node;
    return nullptr;
  }
  // Closing holes is put off while a change may still be taken back.
  void HoldPlaces(bool Hold);
  // Room for Count nodes in all.
  void Reserve(int Count);
  // Keeps the listed nodes by ID too (a node's ID must not change while it
  // is listed), so that FindByID does not walk the list.
  void IndexByID();
  // The first listed node with that ID in list order, or none.
  TBaseModelTreeNode* FindByID(int ID) const;

 private:
  struct TIDSlot {
    TBaseModelTreeNode* Node;  // none while more than one node has the ID
    int Count;
  };
  void Compact() const;
  void IndexAdd(TBaseModelTreeNode* Node);
  void IndexRemove(TBaseModelTreeNode* Node);

  mutable std::vector<TBaseModelTreeNode*> FItems;
  // Open addressing: no allocation per node (lists of 100,000 nodes are
  // built at every load and every snapshot).
  mutable QHash<TBaseModelTreeNode*, std::size_t> FIndex;
  mutable std::size_t FHoles = 0;
  bool FHold = false;
  bool FIndexIDs = false;
  QHash<int, TIDSlot> FByID;
};

class TModelNodesContainer {
 public:
  TModelNodesContainer() = default;
  TModelNodesContainer(const TModelNodesContainer&) = delete;
  TModelNodesContainer& operator=(const TModelNodesContainer&) = delete;
  virtual ~TModelNodesContainer() = default;

  void Init(TBaseModelTreeNode* Root, TAbstractTreeModel* Model);
  // Empties the four lists.
  virtual void Clear();
  // Copies the four lists of Other (not the nodes).
  virtual void Assign(const TModelNodesContainer& Other);

  // Appends to Nodes and marks added.
  void AddNode(TBaseModelTreeNode* Node);
  // Removes from Nodes and marks deleted; false when the node was only
  // added since the last snapshot, so that no batch will ever list it.
  bool RemoveNode(TBaseModelTreeNode* Node);
  void MarkAdded(TBaseModelTreeNode* Node);
  // Nothing for a node that is added or updated already.
  void MarkUpdated(TBaseModelTreeNode* Node);
  bool MarkDeleted(TBaseModelTreeNode* Node);
  // Empties Added, Updated and Deleted.
  void ClearChanges();

  // Changes made between BeginChanges and RollbackChanges are taken back,
  // each list getting its order back; CommitChanges keeps them.
  void BeginChanges();
  void CommitChanges();
  void RollbackChanges();

  // Keeps Nodes by ID as well (see TModelNodeList::IndexByID).
  void IndexNodesByID() { FNodes.IndexByID(); }
  // Room for Count nodes in Nodes and Added.
  void Reserve(int Count);

  TBaseModelTreeNode* GetRoot() const { return FRoot; }
  TAbstractTreeModel* GetModel() const { return FModel; }
  const TModelNodeList& Nodes() const { return FNodes; }
  const TModelNodeList& Added() const { return FAdded; }
  const TModelNodeList& Updated() const { return FUpdated; }
  const TModelNodeList& Deleted() const { return FDeleted; }
  // The snapshot's deleted nodes are freed once they were published.
  TModelNodeList& DeletedList() { return FDeleted; }

 private:
  struct TStep {
    TModelNodeList* List;
    TBaseModelTreeNode* Node;
    long Place;  // -1: appended
  };
  bool Append(TModelNodeList& List, TBaseModelTreeNode* Node);
  bool Remove(TModelNodeList& List, TBaseModelTreeNode* Node);
  void Hold(bool Value);

  TBaseModelTreeNode* FRoot = nullptr;
  TAbstractTreeModel* FModel = nullptr;
  TModelNodeList FNodes, FAdded, FUpdated, FDeleted;
  bool FJournal = false;
  std::vector<TStep> FSteps;
};
