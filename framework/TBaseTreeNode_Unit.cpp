/*
 * Keeps each node's Parent and its place in the parent's Children list in step. Every change of
 * parent goes through AddChild, InsertChild, RemoveChild or SetParent. A destroyed node first
 * frees its descendants through Clear, then leaves its parent's list.
 */
#include "TBaseTreeNode_Unit.h"

TBaseTreeNode::TBaseTreeNode(TBaseTreeNode* Parent) {
  if (Parent) Parent->AddChild(this);
}

TBaseTreeNode::~TBaseTreeNode() {
  Clear();
  if (Parent) Parent->Children.removeOne(this);
}

void TBaseTreeNode::AddChild(TBaseTreeNode* Child) {
  Children.append(Child);
  Child->Parent = this;
}

void TBaseTreeNode::InsertChild(int Index, TBaseTreeNode* Child) {
  // The index is clamped into the list: -3 becomes 0, and 9 on a list of 4 becomes 4, the end.
  Children.insert(qBound(0, Index, static_cast<int>(Children.size())), Child);
  Child->Parent = this;
}

int TBaseTreeNode::IndexOf(const TBaseTreeNode* Child) const {
  return static_cast<int>(Children.indexOf(const_cast<TBaseTreeNode*>(Child)));
}

int TBaseTreeNode::RemoveChild(TBaseTreeNode* Child) {
  const int Index = IndexOf(Child);
  if (Index < 0) return -1;
  Children.removeAt(Index);
  Child->Parent = nullptr;
  return Index;
}

void TBaseTreeNode::DetachChildren() {
  for (TBaseTreeNode* child : Children) child->Parent = nullptr;
  Children.clear();
}

void TBaseTreeNode::Clear() {
  // Each child leaves the list itself while it is destroyed.
  const QList<TBaseTreeNode*> children = Children;
  for (TBaseTreeNode* child : children) {
    // Clearing the parent first keeps the child's destructor from touching this list while the
    // copy is walked; the list is emptied once afterwards.
    child->Parent = nullptr;
    delete child;
  }
  Children.clear();
}

bool TBaseTreeNode::HasAncestor(const TBaseTreeNode* Node) const {
  for (const TBaseTreeNode* up = Parent; up; up = up->Parent)
    if (up == Node) return true;
  return false;
}

bool TBaseTreeNode::SetParent(TBaseTreeNode* NewParent) {
  // The ancestor test refuses a move that would make a cycle, since a node under its own
  // descendant would never reach a root.
  if (NewParent == Parent || NewParent == this || (NewParent && NewParent->HasAncestor(this))) return false;
  if (Parent) Parent->Children.removeOne(this);
  Parent = nullptr;
  if (NewParent) NewParent->AddChild(this);
  return true;
}
