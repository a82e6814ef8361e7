/*
 * Keeps a filtered list beside the snapshot: FilteredNodes holds the accepted nodes and their
 * ancestors, and FParents records each listed node's parent as it was when the node was listed.
 * Refilter rebuilds the whole list under the model's locks, while Assign adjusts it from the
 * change set only. TLogModelNodesContainer supplies the filter by message kind and date.
 */
#include "TFilteredModelNodesContainer_Unit.h"

#include "TAbstractTreeModel_Unit.h"
#include "TLogModelNode_Unit.h"

void TFilteredModelNodesContainer::Clear() {
  TModelNodesContainer::Clear();
  FilteredNodes.Clear();
  FParents.clear();
}

void TFilteredModelNodesContainer::List(TBaseModelTreeNode* Node) {
  // The parent is recorded only when the node was newly appended, so listing a node again keeps
  // the parent recorded first.
  if (FilteredNodes.Append(Node)) FParents.insert(Node, Node->GetParentNode());
}

void TFilteredModelNodesContainer::Unlist(TBaseModelTreeNode* Node) {
  FilteredNodes.Remove(Node);
  FParents.remove(Node);
}

TBaseModelTreeNode* TFilteredModelNodesContainer::ParentOf(TBaseModelTreeNode* Node) const {
  // A node that is still attached answers its live parent; a detached one falls back to the
  // recorded parent, or null when it was never listed.
  if (TBaseModelTreeNode* Parent = Node->GetParentNode()) return Parent;
  return FParents.value(Node);
}

void TFilteredModelNodesContainer::AddWithAncestors(TBaseModelTreeNode* Node) {
  // Stops at the root, which is never listed, or at the first ancestor listed already, because
  // that ancestor's own ancestors are listed too.
  for (; Node && Node != GetRoot() && !FilteredNodes.Contains(Node); Node = Node->GetParentNode()) List(Node);
}

bool TFilteredModelNodesContainer::HasAcceptedDescendant(TBaseModelTreeNode* Node) {
  for (TBaseTreeNode* Child : Node->GetChildren()) {
    auto* ChildNode = static_cast<TBaseModelTreeNode*>(Child);
    // Depth-first; the search stops at the first passing node found.
    if (HasAcceptedDescendant(ChildNode) || Accepts(ChildNode)) return true;
  }
  return false;
}

void TFilteredModelNodesContainer::RemoveUnneededAncestors(TBaseModelTreeNode* Node) {
  // Walking up stops at the first node that passes or holds a passing descendant, because every
  // ancestor above such a node is still needed.
  while (Node && Node != GetRoot() && !Accepts(Node) && !HasAcceptedDescendant(Node)) {
    // The parent is taken before Unlist erases the recorded one.
    TBaseModelTreeNode* Parent = ParentOf(Node);
    Unlist(Node);
    Node = Parent;
  }
}

void TFilteredModelNodesContainer::Rebuild() {
  FilteredNodes.Clear();
  FParents.clear();
  Nodes().ForEach([this](TBaseModelTreeNode* Node) {
    if (!Accepts(Node)) return;
    List(Node);
    // Listing starts at the parent because the node itself was just listed; AddWithAncestors stops
    // at an ancestor that an earlier node already listed.
    AddWithAncestors(Node->GetParentNode());
  });
}

void TFilteredModelNodesContainer::Refilter() {
  TAbstractTreeModel* Model = GetModel();
  if (!Model) {
    Rebuild();
    return;
  }
  // Notifications are locked before the model and unlocked after it. On failure both are released
  // and the error is passed on without MarkChanged.
  Model->LockNotification();
  Model->Lock();
  try {
    Rebuild();
  } catch (...) {
    Model->Unlock();
    Model->UnlockNotification();
    throw;
  }
  Model->Unlock();
  Model->UnlockNotification();
  Model->MarkChanged();
}

void TFilteredModelNodesContainer::Assign(const TModelNodesContainer& Source) {
  TModelNodesContainer::Assign(Source);
  // Added nodes that pass are listed with their ancestors; added nodes that fail need nothing,
  // since they were never listed.
  Added().ForEach([this](TBaseModelTreeNode* Node) {
    if (Accepts(Node)) AddWithAncestors(Node);
  });
  Updated().ForEach([this](TBaseModelTreeNode* Node) {
    if (Accepts(Node)) {
      AddWithAncestors(Node);
    } else if (FilteredNodes.Contains(Node)) {
      // Kept while a descendant of it passes.
      RemoveUnneededAncestors(Node);
    }
  });
  Deleted().ForEach([this](TBaseModelTreeNode* Node) {
    // A deleted node is unlisted whether or not it passed, and then the chain above its former
    // parent is trimmed.
    TBaseModelTreeNode* Parent = ParentOf(Node);
    Unlist(Node);
    RemoveUnneededAncestors(Parent);
  });
}

bool TLogModelNodesContainer::Accepts(TBaseModelTreeNode* Node) {
  auto* Entry = dynamic_cast<TLogModelNode*>(Node);
  if (!Entry) return false;
  const int Kind = Entry->GetMessageType();
  // Kinds above 7 are refused before the shift, so the bit stays within TLogKinds. With Kinds
  // 0x05, kinds 0 and 2 pass, while kind 1 gives 0x05 & 0x02 = 0. An entry dated exactly at
  // MinDate fails.
  return Entry->GetDate() > FMinDate && Kind >= 0 && Kind <= 7 && (FKinds & (1u << Kind)) != 0;
}

void TLogModelNodesContainer::SetFilter(TLogKinds Kinds, double MinDate) {
  // The date is compared exactly, and any change rebuilds the whole filtered list.
  if (Kinds == FKinds && MinDate == FMinDate) return;
  FKinds = Kinds;
  FMinDate = MinDate;
  Refilter();
}
