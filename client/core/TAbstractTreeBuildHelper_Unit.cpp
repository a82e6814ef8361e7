/*
 * Builds a tree from triples that arrive in any order. Each id maps to an item stored in a deque.
 * A parent seen only as a parent gets a placeholder that holds the default node. Children wait in
 * their parent's chain until they are attached, either at once or in LinkItems.
 */
#include "TAbstractTreeBuildHelper_Unit.h"

#include "TBaseTreeNode_Unit.h"

TAbstractTreeBuildHelper::TAbstractTreeBuildHelper(bool Deferred, TBaseTreeNode* DefaultNode)
    : FDeferred(Deferred), FDefaultNode(DefaultNode) {}

TAbstractTreeBuildHelper::TBuildItem* TAbstractTreeBuildHelper::NewItem(int ID, int ParentID, TBaseTreeNode* Node) {
  // The hash stores pointers into FItemList, so an item must stay where it is once made.
  TBuildItem* item = &FItemList.emplace_back(TBuildItem{this, ParentID, Node});
  FItems.insert(ID, item);
  return item;
}

// Deferred: AddItem(5, 2, A) queues 5 on a placeholder for 2. AddItem(2, 0, B) then gives 2 node B
// and queues it on a placeholder for 0. LinkItems attaches A under B, then B under the default
// node.
void TAbstractTreeBuildHelper::AddItem(int ID, int ParentID, TBaseTreeNode* Node) {
  TBuildItem* item = FItems.value(ID);
  if (item) {
    item->ParentID = ParentID;
    item->Node = Node;
    // Without deferral, children that waited because this item had no node go under its new node
    // now.
    if (!FDeferred) AttachPending(item);
  } else {
    item = NewItem(ID, ParentID, Node);
  }
  TBuildItem* parent = FItems.value(ParentID);
  if (!parent) parent = NewItem(ParentID, -1, FDefaultNode);
  // A parent without a node keeps the child waiting even when not deferred.
  if (FDeferred || !parent->Node) {
    (parent->LastPending ? parent->LastPending->NextPending : parent->FirstPending) = item;
    parent->LastPending = item;
  } else {
    Attach(parent->Node, item->Node);
  }
}

void TAbstractTreeBuildHelper::AttachPending(TBuildItem* Item) {
  for (TBuildItem* child = Item->FirstPending; child;) {
    TBuildItem* next = child->NextPending;
    child->NextPending = nullptr;
    Attach(Item->Node, child->Node);
    child = next;
  }
  Item->FirstPending = Item->LastPending = nullptr;
}

void TAbstractTreeBuildHelper::LinkItems() {
  for (TBuildItem& item : FItemList)
    if (item.Node) AttachPending(&item);
}

void TServerModelTreeBuildHelper::Attach(TBaseTreeNode* ParentNode, TBaseTreeNode* ChildNode) {
  ParentNode->AddChild(ChildNode);
}
