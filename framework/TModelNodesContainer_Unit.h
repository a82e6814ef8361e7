// The node lists of a tree model: every node in insertion order and the
// nodes added, updated and deleted since the last snapshot. No list owns its
// nodes.
#pragma once

#include <QList>

#include <vector>

#include "TNodeList_Unit.h"

class TBaseModelTreeNode;
class TAbstractTreeModel;

using TModelNodeList = TNodeList<TBaseModelTreeNode>;
using TModelNodeSet = TNodeSet<TBaseModelTreeNode>;
extern template class TNodeList<TBaseModelTreeNode>;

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
