/*
 * Ties tree nodes to a model, so that moves and field changes are written through the model at
 * once and undone when the write throws.
 */
#include "TBaseModelTreeNode_Unit.h"

#include "TAbstractTreeModel_Unit.h"

TBaseModelTreeNode::TBaseModelTreeNode(TAbstractTreeModel* Model, TBaseModelTreeNode* Parent, int ID,
                                       const QString& Name)
    : TBaseTreeNode(Parent), Name(Name), ID(ID), Model(Model) {}

bool TBaseModelTreeNode::SetParent(TBaseTreeNode* NewParent) {
  TBaseTreeNode* OldParent = GetParent();
  // The index is taken before the move so that a failed write can reinsert the node in the same
  // slot; it is -1 without an old parent.
  const int OldIndex = OldParent ? OldParent->IndexOf(this) : -1;
  if (!TBaseTreeNode::SetParent(NewParent)) return false;
  try {
    Changed();
  } catch (...) {
    // Undoes the move in reverse: the node is taken from its new parent, put back at OldIndex, and
    // the failure is rethrown.
    if (GetParent()) GetParent()->RemoveChild(this);
    if (OldParent) OldParent->InsertChild(OldIndex, this);
    throw;
  }
  return true;
}

void TBaseModelTreeNode::SetName(const QString& Value) { ChangeField(Name, Value); }

int TBaseModelTreeNode::GetParentID() const {
  const TBaseModelTreeNode* Parent = GetParentNode();
  return Parent ? Parent->ID : -1;
}

void TBaseModelTreeNode::Changed() {
  if (Model) Model->UpdateNode(this);
}
