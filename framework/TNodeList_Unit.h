// The ordered node list of the tree models and of the client's mirrors: a
// list without repeats with a hash beside it, so that look-ups by node or
// by ID and removals cost the same whatever the list's length. TNode needs
// a GetID().
#pragma once

#include <QHash>
#include <QList>

#include <cstddef>
#include <vector>

// An ordered list without repeats whose look-ups and removals do not walk
// the list. A removed node leaves a hole that later compaction closes, so
// that a removal can be taken back to the same place.
template <typename TNode>
class TNodeList {
 public:
  int Count() const { return static_cast<int>(FIndex.size()); }
  bool IsEmpty() const { return FIndex.empty(); }
  bool Contains(TNode* Node) const { return FIndex.contains(Node); }
  TNode* At(int Index) const;
  // False when the node is listed already.
  bool Append(TNode* Node);
  // The place the node had, -1 when it was not listed.
  long Remove(TNode* Node);
  // Puts a removed node back at the place Remove answered.
  void Restore(TNode* Node, long Place);
  void Clear();
  QList<TNode*> ToList() const;
  template <typename F>
  void ForEach(F&& Visit) const {
    for (TNode* Node : FItems)
      if (Node) Visit(Node);
  }
  template <typename P>
  TNode* FindIf(P&& Match) const {
    for (TNode* Node : FItems)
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
  TNode* FindByID(int ID) const;

 private:
  struct TIDSlot {
    TNode* Node;  // none while more than one node has the ID
    int Count;
  };
  void Compact() const;
  void IndexAdd(TNode* Node);
  void IndexRemove(TNode* Node);

  mutable std::vector<TNode*> FItems;
  // Open addressing: no allocation per node (lists of 100,000 nodes are
  // built at every load and every snapshot).
  mutable QHash<TNode*, std::size_t> FIndex;
  mutable std::size_t FHoles = 0;
  bool FHold = false;
  bool FIndexIDs = false;
  QHash<int, TIDSlot> FByID;
};

template <typename TNode>
TNode* TNodeList<TNode>::At(int Index) const {
  if (FHoles) Compact();
  return FItems.at(static_cast<std::size_t>(Index));
}

template <typename TNode>
bool TNodeList<TNode>::Append(TNode* Node) {
  const qsizetype Before = FIndex.size();
  std::size_t& Place = FIndex[Node];
  if (FIndex.size() == Before) return false;
  Place = FItems.size();
  FItems.push_back(Node);
  if (FIndexIDs) IndexAdd(Node);
  return true;
}

template <typename TNode>
long TNodeList<TNode>::Remove(TNode* Node) {
  auto It = FIndex.find(Node);
  if (It == FIndex.end()) return -1;
  const std::size_t Place = It.value();
  FIndex.erase(It);
  FItems[Place] = nullptr;
  if (FIndexIDs) IndexRemove(Node);
  ++FHoles;
  if (!FHold && FHoles > 64 && FHoles * 2 > FItems.size()) Compact();
  return static_cast<long>(Place);
}

template <typename TNode>
void TNodeList<TNode>::Restore(TNode* Node, long Place) {
  const auto Slot = static_cast<std::size_t>(Place);
  FItems.at(Slot) = Node;
  FIndex[Node] = Slot;
  --FHoles;
  if (FIndexIDs) IndexAdd(Node);
}

template <typename TNode>
void TNodeList<TNode>::Clear() {
  FItems.clear();
  FIndex.clear();
  FByID.clear();
  FHoles = 0;
}

template <typename TNode>
void TNodeList<TNode>::Reserve(int Count) {
  if (Count <= 0) return;
  FItems.reserve(static_cast<std::size_t>(Count));
  FIndex.reserve(Count);
  if (FIndexIDs) FByID.reserve(Count);
}

template <typename TNode>
void TNodeList<TNode>::IndexByID() {
  if (FIndexIDs) return;
  FIndexIDs = true;
  FByID.reserve(Count());
  ForEach([this](TNode* Node) { IndexAdd(Node); });
}

template <typename TNode>
void TNodeList<TNode>::IndexAdd(TNode* Node) {
  auto It = FByID.find(Node->GetID());
  if (It == FByID.end())
    FByID.insert(Node->GetID(), TIDSlot{Node, 1});
  else
    *It = TIDSlot{nullptr, It->Count + 1};
}

template <typename TNode>
void TNodeList<TNode>::IndexRemove(TNode* Node) {
  auto It = FByID.find(Node->GetID());
  if (It == FByID.end()) return;
  if (--It->Count == 0)
    FByID.erase(It);
  else
    It->Node = nullptr;
}

template <typename TNode>
TNode* TNodeList<TNode>::FindByID(int ID) const {
  auto Match = [ID](TNode* Node) { return Node->GetID() == ID; };
  if (!FIndexIDs) return FindIf(Match);
  auto It = FByID.constFind(ID);
  if (It == FByID.cend()) return nullptr;
  // Several nodes with the ID: the first in list order.
  return It->Node ? It->Node : FindIf(Match);
}

template <typename TNode>
QList<TNode*> TNodeList<TNode>::ToList() const {
  QList<TNode*> Result;
  Result.reserve(Count());
  ForEach([&](TNode* Node) { Result.append(Node); });
  return Result;
}

template <typename TNode>
void TNodeList<TNode>::HoldPlaces(bool Hold) {
  FHold = Hold;
}

template <typename TNode>
void TNodeList<TNode>::Compact() const {
  std::size_t To = 0;
  for (TNode* Node : FItems) {
    if (!Node) continue;
    FIndex[Node] = To;
    FItems[To++] = Node;
  }
  FItems.resize(To);
  FHoles = 0;
}
