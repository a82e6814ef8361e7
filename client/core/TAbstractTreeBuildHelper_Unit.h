// Turns (id, parent id, node) triples that come in any order into a tree:
// an item per id, an item made early for a parent not seen yet, and the
// children waiting on each item until it is linked. Deferred helpers
// attach nothing before LinkItems, so every node is attached exactly once,
// in the order the triples came.
#pragma once

#include <QHash>

#include <deque>

class TBaseTreeNode;

class TAbstractTreeBuildHelper {
 public:
  struct TBuildItem {
    TAbstractTreeBuildHelper* Helper;
    int ParentID;
    // None while the item is only known as somebody's parent.
    TBaseTreeNode* Node;
    // The waiting children in the order they came, as a chain.
    TBuildItem* FirstPending = nullptr;
    TBuildItem* LastPending = nullptr;
    TBuildItem* NextPending = nullptr;
  };

  TAbstractTreeBuildHelper(bool Deferred, TBaseTreeNode* DefaultNode);
  TAbstractTreeBuildHelper(const TAbstractTreeBuildHelper&) = delete;
  TAbstractTreeBuildHelper& operator=(const TAbstractTreeBuildHelper&) = delete;
  virtual ~TAbstractTreeBuildHelper() = default;

  void AddItem(int ID, int ParentID, TBaseTreeNode* Node);
  // Attaches every waiting child, items in creation order. Children of an
  // item that never got a node stay unattached.
  void LinkItems();
  // Room for Count items.
  void Reserve(int Count) { FItems.reserve(Count); }

 protected:
  virtual void Attach(TBaseTreeNode* ParentNode, TBaseTreeNode* ChildNode) = 0;

 private:
  TBuildItem* NewItem(int ID, int ParentID, TBaseTreeNode* Node);
  void AttachPending(TBuildItem* Item);

  const bool FDeferred;
  TBaseTreeNode* const FDefaultNode;
  QHash<int, TBuildItem*> FItems;
  // Owns the items, in creation order (a deque keeps their addresses).
  std::deque<TBuildItem> FItemList;
};

// The mirrors' helper: deferred, with the mirror's root for parents that
// never come; a child is appended to its parent's children.
class TServerModelTreeBuildHelper : public TAbstractTreeBuildHelper {
 public:
  explicit TServerModelTreeBuildHelper(TBaseTreeNode* Root) : TAbstractTreeBuildHelper(true, Root) {}

 protected:
  void Attach(TBaseTreeNode* ParentNode, TBaseTreeNode* ChildNode) override;
};
