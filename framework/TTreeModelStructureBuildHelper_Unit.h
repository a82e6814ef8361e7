// Builds a tree from rows that arrive in any order: a row whose parent has
// not come yet waits for it, and rows whose parent never comes end under the
// root.
#pragma once

#include <QHash>

#include <vector>

class TBaseModelTreeNode;

class TTreeModelStructureBuildHelper {
 public:
  // Room for Count rows (a load of many rows then allocates once).
  void Reserve(int Count);
  // Attaches Node to its parent when the parent is known, else keeps it
  // waiting; gives waiting children to Node. ID -1 is the root.
  void Add(int ID, int ParentID, TBaseModelTreeNode* Node);
  // Every child still waiting for a parent that never came goes under Root,
  // placeholders in the order they were made, children in arrival order.
  void Finish(TBaseModelTreeNode* Root);

 private:
  // A row's node, or a placeholder for an ID that only children named so
  // far. The children waiting for it form a list through NextWaiting, by
  // index into FRecords (records are kept by value, without an allocation
  // each).
  struct TRecord {
    TBaseModelTreeNode* Node = nullptr;
    int FirstWaiting = -1;
    int LastWaiting = -1;
    int NextWaiting = -1;
  };
  int Record(int ID);
  int NewRecord();
  void Attach(TBaseModelTreeNode* Parent, TBaseModelTreeNode* Child);
  void AttachWaiting(TRecord& Parent, TBaseModelTreeNode* Node);

  // The first record of each ID.
  QHash<int, int> FMap;
  std::vector<TRecord> FRecords;
  std::vector<TBaseModelTreeNode*> FRinged;
  bool FRootGiven = false;
};
