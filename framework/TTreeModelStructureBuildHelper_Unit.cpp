/*
 * Builds the tree in one pass. FMap maps each ID to its first record in FRecords. A child whose
 * parent's record has no node yet joins that record's waiting list, linked by index through
 * NextWaiting. When the parent's row arrives, Add hands it those children. Finish must come after
 * the last Add: it moves every child still waiting, and every node Attach refused, under the root.
 */
#include "TTreeModelStructureBuildHelper_Unit.h"

#include "TBaseModelTreeNode_Unit.h"

void TTreeModelStructureBuildHelper::Reserve(int Count) {
  if (Count <= 0) return;
  FMap.reserve(Count + 1);
  FRecords.reserve(static_cast<std::size_t>(Count) + 1);
}

int TTreeModelStructureBuildHelper::NewRecord() {
  FRecords.emplace_back();
  return static_cast<int>(FRecords.size() - 1);
}

// Gives the record index for ID, making a placeholder on first sight so that a parent named before
// its own row can collect waiting children.
int TTreeModelStructureBuildHelper::Record(int ID) {
  auto It = FMap.constFind(ID);
  if (It != FMap.cend()) return It.value();
  const int Index = NewRecord();
  FMap.insert(ID, Index);
  return Index;
}

void TTreeModelStructureBuildHelper::AttachWaiting(TRecord& Parent, TBaseModelTreeNode* Node) {
  // Next is read before the child is attached and unlinked, so each child leaves the list with
  // NextWaiting -1.
  for (int Child = Parent.FirstWaiting; Child >= 0;) {
    const int Next = FRecords[static_cast<std::size_t>(Child)].NextWaiting;
    Attach(Node, FRecords[static_cast<std::size_t>(Child)].Node);
    FRecords[static_cast<std::size_t>(Child)].NextWaiting = -1;
    Child = Next;
  }
  Parent.FirstWaiting = Parent.LastWaiting = -1;
}

void TTreeModelStructureBuildHelper::Add(int ID, int ParentID, TBaseModelTreeNode* Node) {
  // Only the very first Add can be the root, and only when its ID is -1; any first call sets
  // FRootGiven, so a later -1 row is placed like any other.
  const bool IsRoot = ID == -1 && !FRootGiven;
  FRootGiven = true;
  int Own = Record(ID);
  // A second row with a key seen before cannot take the first one's place.
  if (FRecords[static_cast<std::size_t>(Own)].Node) Own = NewRecord();
  FRecords[static_cast<std::size_t>(Own)].Node = Node;
  AttachWaiting(FRecords[static_cast<std::size_t>(Own)], Node);
  if (IsRoot) return;
  // Example: row (5, parent 7) then row (7, parent 3). The first makes a placeholder for 7 and
  // queues 5 on it; the second fills 7's record, and AttachWaiting gives it 5.
  const int Parent = Record(ParentID);
  TRecord& Up = FRecords[static_cast<std::size_t>(Parent)];
  if (Up.Node) {
    Attach(Up.Node, Node);
    return;
  }
  // Appending at LastWaiting keeps the waiting children in arrival order.
  if (Up.LastWaiting < 0)
    Up.FirstWaiting = Own;
  else
    FRecords[static_cast<std::size_t>(Up.LastWaiting)].NextWaiting = Own;
  Up.LastWaiting = Own;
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
  // Records holding a node emptied their lists in AttachWaiting, so only placeholders for IDs that
  // never arrived still hold children here.
  for (TRecord& Record : FRecords)
    if (!Record.Node && Record.FirstWaiting >= 0) {
      for (int Child = Record.FirstWaiting; Child >= 0;) {
        const int Next = FRecords[static_cast<std::size_t>(Child)].NextWaiting;
        Root->AddChild(FRecords[static_cast<std::size_t>(Child)].Node);
        FRecords[static_cast<std::size_t>(Child)].NextWaiting = -1;
        Child = Next;
      }
      Record.FirstWaiting = Record.LastWaiting = -1;
    }
  // The refused nodes come after all placeholders' children.
  for (TBaseModelTreeNode* Node : FRinged) Root->AddChild(Node);
  FRinged.clear();
}
