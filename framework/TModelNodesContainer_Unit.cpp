#include "TModelNodesContainer_Unit.h"

#include <utility>

#include "TBaseModelTreeNode_Unit.h"

TBaseModelTreeNode* TModelNodeList::At(int Index) const {
  if (FHoles) Compact();
  return FItems.at(static_cast<std::size_t>(Index));
}

bool TModelNodeList::Append(TBaseModelTreeNode* Node) {
  const qsizetype Before = FIndex.size();
  std::size_t& Place = FIndex[Node];
  if (FIndex.size() == Before) return false;
  Place = FItems.size();
  FItems.push_back(Node);
  if (FIndexIDs) IndexAdd(Node);
  return true;
}

long TModelNodeList::Remove(TBaseModelTreeNode* Node) {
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

void TModelNodeList::Restore(TBaseModelTreeNode* Node, long Place) {
  const auto Slot = static_cast<std::size_t>(Place);
  FItems.at(Slot) = Node;
  FIndex[Node] = Slot;
  --FHoles;
  if (FIndexIDs) IndexAdd(Node);
}

void TModelNodeList::Clear() {
  FItems.clear();
  FIndex.clear();
  FByID.clear();
  FHoles = 0;
}

void TModelNodeList::Reserve(int Count) {
  if (Count <= 0) return;
  FItems.reserve(static_cast<std::size_t>(Count));
  FIndex.reserve(Count);
  if (FIndexIDs) FByID.reserve(Count);
}

void TModelNodeList::IndexByID() {
  if (FIndexIDs) return;
  FIndexIDs = true;
  FByID.reserve(Count());
  ForEach([this](TBaseModelTreeNode* Node) { IndexAdd(Node); });
}

void TModelNodeList::IndexAdd(TBaseModelTreeNode* Node) {
  auto It = FByID.find(Node->GetID());
  if (It == FByID.end())
    FByID.insert(Node->GetID(), TIDSlot{Node, 1});
  else
    *It = TIDSlot{nullptr, It->Count + 1};
}

void TModelNodeList::IndexRemove(TBaseModelTreeNode* Node) {
  auto It = FByID.find(Node->GetID());
  if (It == FByID.end()) return;
  if (--It->Count == 0)
    FByID.erase(It);
  else
    It->Node = nullptr;
}

TBaseModelTreeNode* TModelNodeList::FindByID(int ID) const {
  auto Match = [ID](TBaseModelTreeNode* Node) { return Node->GetID() == ID; };
  if (!FIndexIDs) return FindIf(Match);
  auto It = FByID.constFind(ID);
  if (It == FByID.cend()) return nullptr;
  // Several nodes with the ID: the first in list order.
  return It->Node ? It->Node : FindIf(Match);
}

QList<TBaseModelTreeNode*> TModelNodeList::ToList() const {
  QList<TBaseModelTreeNode*> Result;
  Result.reserve(Count());
  ForEach([&](TBaseModelTreeNode* Node) { Result.append(Node); });
  return Result;
}

void TModelNodeList::HoldPlaces(bool Hold) { FHold = Hold; }

void TModelNodeList::Compact() const {
  std::size_t To = 0;
  for (TBaseModelTreeNode* Node : FItems) {
    if (!Node) continue;
    FIndex[Node] = To;
    FItems[To++] = Node;
  }
  FItems.resize(To);
  FHoles = 0;
}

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
    From->ForEach([To = To](TBaseModelTreeNode* Node) { To->Append(Node); });
  }
}

bool TModelNodesContainer::Append(TModelNodeList& List, TBaseModelTreeNode* Node) {
  if (!List.Append(Node)) return false;
  if (FJournal) FSteps.push_back({&List, Node, -1});
  return true;
}

bool TModelNodesContainer::Remove(TModelNodeList& List, TBaseModelTreeNode* Node) {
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
  Remove(FNodes, Node);
  return MarkDeleted(Node);
}

void TModelNodesContainer::MarkAdded(TBaseModelTreeNode* Node) { Append(FAdded, Node); }

void TModelNodesContainer::MarkUpdated(TBaseModelTreeNode* Node) {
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
  for (auto It = FSteps.rbegin(); It != FSteps.rend(); ++It) {
    if (It->Place < 0)
      It->List->Remove(It->Node);
    else
      It->List->Restore(It->Node, It->Place);
  }
  FSteps.clear();
  Hold(false);
}
