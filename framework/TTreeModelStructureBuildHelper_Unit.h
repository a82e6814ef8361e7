// Builds a tree from rows that arrive in any order: a row whose parent has
// not come yet waits for it, and rows whose parent never comes end under the
// root.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

class TBaseModelTreeNode;

struct TTreeModelBuildHelperRecord {
  int ParentID = -1;
  TBaseModelTreeNode* Node = nullptr;  // none while only children named it
  std::vector<TTreeModelBuildHelperRecord*> Waiting;
};

class TTreeModelStructureBuildHelper {
 public:
  // Attaches Node to its parent when the parent is known, else keeps it
  // waiting; gives waiting children to Node. ID -1 is the root.
  void Add(int ID, int ParentID, TBaseModelTreeNode* Node);
  // Every child still waiting for a parent that never came goes under Root,
  // placeholders in the order they were made, children in arrival order.
  void Finish(TBaseModelTreeNode* Root);

 private:
  TTreeModelBuildHelperRecord* Record(int ID);
  void Attach(TBaseModelTreeNode* Parent, TBaseModelTreeNode* Child);

  std::unordered_map<int, TTreeModelBuildHelperRecord*> FMap;
  std::vector<std::unique_ptr<TTreeModelBuildHelperRecord>> FRecords;
  std::vector<TBaseModelTreeNode*> FRinged;
  bool FRootGiven = false;
};
