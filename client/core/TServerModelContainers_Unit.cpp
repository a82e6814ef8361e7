/*
 * Keeps the full node list and, in the filtered container, a second list of accepted nodes plus
 * all their ancestors below the root. Add, Remove and Moved patch that second list locally through
 * AddChain and Prune, while Rebuild recomputes it from the tree. The invariant is that every
 * listed node's ancestors up to the root are listed too.
 */
#include "TServerModelContainers_Unit.h"

#include <vector>

TServerModelContainer::TServerModelContainer() { FNodes.IndexByID(); }

void TServerModelContainer::Add(TBaseServerModelNode* Node) { FNodes.Append(Node); }

void TServerModelContainer::Remove(TBaseServerModelNode* Node) { FNodes.Remove(Node); }

void TServerModelContainer::Clear() { FNodes.Clear(); }

void TServerFilteredModelContainer::Add(TBaseServerModelNode* Node) {
  TServerModelContainer::Add(Node);
  if (!Accept(Node)) return;
  FFiltered.Append(Node);
  // The ancestors are listed so that views can reach the accepted node through its path.
  AddChain(Node->GetParentNode());
}

void TServerFilteredModelContainer::AddChain(TBaseServerModelNode* Node) {
  // Append fails on a node that is already listed. By the invariant its ancestors are listed too,
  // so the walk stops there.
  for (; Node && Node != FRoot; Node = Node->GetParentNode())
    if (!FFiltered.Append(Node)) break;
}

void TServerFilteredModelContainer::Remove(TBaseServerModelNode* Node) {
  TServerModelContainer::Remove(Node);
  // Only a listed node can be the reason its ancestors are listed, so only then is the chain
  // checked.
  if (FFiltered.Remove(Node) >= 0) Prune(Node->GetParentNode(), Node);
}

void TServerFilteredModelContainer::Prune(TBaseServerModelNode* Node, const TBaseTreeNode* Leaving) {
  // A listed child means an accepted node below: the list holds nothing else.
  auto leadsToAccepted = [this](TBaseServerModelNode* Parent, const TBaseTreeNode* Except) {
    for (TBaseTreeNode* child : Parent->GetChildren())
      if (child != Except && FFiltered.Contains(static_cast<TBaseServerModelNode*>(child))) return true;
    return false;
  };
  for (; Node && Node != FRoot; Leaving = Node, Node = Node->GetParentNode()) {
    // For example, if parent P was listed only for child C, removing C finds P not accepted and
    // without another listed child. P goes, and the walk moves up with Leaving set to P.
    if (!FFiltered.Contains(Node) || Accept(Node) || leadsToAccepted(Node, Leaving)) break;
    FFiltered.Remove(Node);
  }
}

void TServerFilteredModelContainer::Moved(TBaseServerModelNode* Node, TBaseServerModelNode* NewParent) {
  if (!FFiltered.Contains(Node)) return;
  // Moved runs before the reparenting, so GetParentNode is still the old parent. Node itself stays
  // listed.
  Prune(Node->GetParentNode(), Node);
  AddChain(NewParent);
}

void TServerFilteredModelContainer::Clear() {
  TServerModelContainer::Clear();
  FFiltered.Clear();
}

void TServerFilteredModelContainer::Rebuild() {
  FFiltered.Clear();
  // Depth first without recursion: each frame is a node and the next child
  // to visit; a node is listed once its children are done.
  struct TFrame {
    TBaseTreeNode* Node;
    int Next;
    bool Listed;  // an accepted node lies below
  };
  std::vector<TFrame> stack{{FRoot, 0, false}};
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.Next < top.Node->GetChildCount()) {
      auto* child = static_cast<TBaseServerModelNode*>(top.Node->GetChild(top.Next++));
      // A child that is not in the container is skipped, together with its whole subtree.
      if (Contains(child)) stack.push_back({child, 0, false});
      continue;
    }
    auto* node = static_cast<TBaseServerModelNode*>(top.Node);
    // The root is never listed. After popping, the parent's frame is the new top, and it is marked
    // so that it gets listed too.
    const bool listed = node != FRoot && (top.Listed || Accept(node));
    stack.pop_back();
    if (!listed) continue;
    FFiltered.Append(node);
    stack.back().Listed = true;
  }
}

bool TServerLogModelContainer::Accept(TBaseServerModelNode* Node) {
  const auto* entry = static_cast<TServerLogModelNode*>(Node);
  // Types outside 0..7 are rejected before shifting. With the default mask 0 nothing passes. For
  // example, type 2 against mask 0b101 tests bit 4, which is clear, so the entry is rejected.
  if (entry->MessageType < 0 || entry->MessageType > 7 || !(FMessageTypes & (1u << entry->MessageType))) return false;
  return FMinDate == 0 || FMinDate <= entry->Date;
}

void TServerLogModelContainer::SetFilter(std::uint8_t MessageTypes, double MinDate) {
  FMessageTypes = MessageTypes;
  FMinDate = MinDate;
  // Listeners are not told here; the caller does that.
  Rebuild();
}
