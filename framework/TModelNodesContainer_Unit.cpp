/*
 * Keeps the four node lists of a model. Every change goes through the private Append and Remove,
 * which record a step while a change is open. BeginChanges starts that record and holds the lists'
 * places so that a recorded place stays valid. RollbackChanges replays the steps backwards;
 * CommitChanges drops them.
 */
#include "TModelNodesContainer_Unit.h"

#include <utility>

#include "TBaseModelTreeNode_Unit.h"

// This file holds the one instantiation that the header's extern template declaration points to.
template class TNodeList<TBaseModelTreeNode>;

void TModelNodesContainer::Init(TBaseModelTreeNode* Root, TAbstractTreeModel* Model) {
  FRoot = Root;
  FModel = Model;
}

void TModelNodesContainer::Reserve(int Count) {
  FNodes.Reserve(Count);
  FAdded.Reserve(Count);
}

void TModelNodesContainer::Clear() {
  FNodes.Clear();
  ClearChanges();
}

void TModelNodesContainer::Assign(const TModelNodesContainer& Other) {
  // Copied without holes.
  const std::pair<TModelNodeList*, const TModelNodeList*> Lists[] = {
      {&FNodes, &Other.FNodes}, {&FAdded, &Other.FAdded}, {&FUpdated, &Other.FUpdated}, {&FDeleted, &Other.FDeleted}};
  for (auto [To, From] : Lists) {
    To->Clear();
    // The binding To is captured by an init-capture, because structured bindings cannot be
    // captured directly before C++20.
    From->ForEach([To = To](TBaseModelTreeNode* Node) { To->Append(Node); });
  }
}

bool TModelNodesContainer::Append(TModelNodeList& List, TBaseModelTreeNode* Node) {
  // Nothing is recorded when the list makes no change, so a rollback only undoes real changes.
  if (!List.Append(Node)) return false;
  if (FJournal) FSteps.push_back({&List, Node, -1});
  return true;
}

bool TModelNodesContainer::Remove(TModelNodeList& List, TBaseModelTreeNode* Node) {
  // The place is recorded so that a rollback can Restore the node at its old position.
  const long Place = List.Remove(Node);
  if (Place < 0) return false;
  if (FJournal) FSteps.push_back({&List, Node, Place});
  return true;
}

void TModelNodesContainer::AddNode(TBaseModelTreeNode* Node) {
  Append(FNodes, Node);
  MarkAdded(Node);
}

bool TModelNodesContainer::RemoveNode(TBaseModelTreeNode* Node) {
  // Whether the node was in Nodes does not matter; MarkDeleted alone decides the result.
  Remove(FNodes, Node);
  return MarkDeleted(Node);
}

void TModelNodesContainer::MarkAdded(TBaseModelTreeNode* Node) { Append(FAdded, Node); }

void TModelNodesContainer::MarkUpdated(TBaseModelTreeNode* Node) {
  // A node added since the snapshot is only listed in Added, which already covers its updates.
  if (FAdded.Contains(Node)) return;
  Append(FUpdated, Node);
}

bool TModelNodesContainer::MarkDeleted(TBaseModelTreeNode* Node) {
  Remove(FUpdated, Node);
  // Added and deleted between two snapshots: it never reaches listeners.
  if (Remove(FAdded, Node)) return false;
  Append(FDeleted, Node);
  return true;
}

void TModelNodesContainer::ClearChanges() {
  FAdded.Clear();
  FUpdated.Clear();
  FDeleted.Clear();
}

void TModelNodesContainer::Hold(bool Value) {
  for (TModelNodeList* List : {&FNodes, &FAdded, &FUpdated, &FDeleted}) List->HoldPlaces(Value);
}

void TModelNodesContainer::BeginChanges() {
  FSteps.clear();
  FJournal = true;
  Hold(true);
}

void TModelNodesContainer::CommitChanges() {
  FSteps.clear();
  FJournal = false;
  Hold(false);
}

void TModelNodesContainer::RollbackChanges() {
  FJournal = false;
  // Steps are undone newest first: a node appended to Added and then removed from it is first
  // restored at its place, then removed.
  for (auto It = FSteps.rbegin(); It != FSteps.rend(); ++It) {
    if (It->Place < 0)
      It->List->Remove(It->Node);
    else
      It->List->Restore(It->Node, It->Place);
  }
  FSteps.clear();
  Hold(false);
}
