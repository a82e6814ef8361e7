#include "TTreeModelStructureBuildHelper_Unit.h"

#include "TBaseModelTreeNode_Unit.h"

TTreeModelBuildHelperRecord* TTreeModelStructureBuildHelper::Record(int ID) {
  auto It = FMap.find(ID);
  if (It != FMap.end()) return It->second;
  FRecords.push_back(std::make_unique<TTreeModelBuildHelperRecord>());
  return FMap[ID] = FRecords.back().get();
}

void TTreeModelStructureBuildHelper::Add(int ID, int ParentID, TBaseModelTreeNode* Node) {
  const bool IsRoot = ID == -1 && !FRootGiven;
  FRootGiven = true;
  TTreeModelBuildHelperRecord* Own = Record(ID);
  if (Own->Node) {
    // A second row with a key seen before cannot take the first one's place.
    Own = FRecords.emplace_back(std::make_unique<TTreeModelBuildHelperRecord>()).get();
  }
  Own->Node = Node;
  Own->ParentID = ParentID;
  for (TTreeModelBuildHelperRecord* Child : Own->Waiting) Attach(Node, Child->Node);
  Own->Waiting.clear();
  if (IsRoot) return;
  TTreeModelBuildHelperRecord* Parent = Record(ParentID);
  if (Parent->Node)
    Attach(Parent->Node, Node);
  else
    Parent->Waiting.push_back(Own);
}

void TTreeModelStructureBuildHelper::Attach(TBaseModelTreeNode* Parent, TBaseModelTreeNode* Child) {
  // Rows that name each other (or themselves) as parents would make a ring
  // that no walk of the tree ever leaves: the one that closes it waits for
  // the root instead.
  if (Parent == Child || Parent->HasAncestor(Child))
    FRinged.push_back(Child);
  else
    Parent->AddChild(Child);
}

void TTreeModelStructureBuildHelper::Finish(TBaseModelTreeNode* Root) {
  for (const auto& Record : FRecords) {
    if (Record->Node) continue;
    for (TTreeModelBuildHelperRecord* Child : Record->Waiting) Root->AddChild(Child->Node);
    Record->Waiting.clear();
  }
  for (TBaseModelTreeNode* Node : FRinged) Root->AddChild(Node);
  FRinged.clear();
}
