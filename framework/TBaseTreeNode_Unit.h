// A node that owns an ordered list of children: the base of the settings keys
// and of the tree models' nodes.
#pragma once

#include <QList>

class TBaseTreeNode {
 public:
  explicit TBaseTreeNode(TBaseTreeNode* Parent = nullptr);
  TBaseTreeNode(const TBaseTreeNode&) = delete;
  TBaseTreeNode& operator=(const TBaseTreeNode&) = delete;
  // Frees every descendant and leaves the parent's child list.
  virtual ~TBaseTreeNode();

  TBaseTreeNode* GetParent() const { return Parent; }
  const QList<TBaseTreeNode*>& GetChildren() const { return Children; }
  TBaseTreeNode* GetChild(int Index) const { return Children.at(Index); }
  int GetChildCount() const { return static_cast<int>(Children.size()); }
  bool HasChildren() const { return !Children.isEmpty(); }

  void AddChild(TBaseTreeNode* Child);
  // Puts a child without parent at Index of the child list (clamped).
  void InsertChild(int Index, TBaseTreeNode* Child);
  int IndexOf(const TBaseTreeNode* Child) const;
  // The place the child had in the child list, -1 when it was none.
  int RemoveChild(TBaseTreeNode* Child);
  // Removes every child without freeing it; each child loses its parent.
  void DetachChildren();
  void Clear();

  bool HasAncestor(const TBaseTreeNode* Node) const;
  // Refused (False, nothing changes) for the current parent, the node itself
  // or one of its descendants; with no parent, detaches the node.
  virtual bool SetParent(TBaseTreeNode* NewParent);

 private:
  TBaseTreeNode* Parent = nullptr;
  QList<TBaseTreeNode*> Children;
};
