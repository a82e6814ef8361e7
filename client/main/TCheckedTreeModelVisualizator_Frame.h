// A network links mirror as a tree whose nodes carry three-state check
// boxes: checking a node checks everything below it and recomputes the
// nodes above it. The check states live in the mirror's nodes (0 never set,
// 1 unchecked, 2 checked, 3 partly checked) and are reset to unchecked
// whenever a mirror is bound.
#pragma once

#include <QFrame>
#include <QList>
#include <QModelIndexList>

#include <functional>
#include <memory>

class TAbstractServerNetworkModelSink;
class TBaseServerModelNode;
class TImageList;
class TServerCheckedTreeLinksDataSource;
class TcxTreeListColumn;
class TcxVirtualTreeList;

class TCheckedTreeModelVisualizator : public QFrame {
  Q_OBJECT

 public:
  explicit TCheckedTreeModelVisualizator(QWidget* Owner = nullptr);
  ~TCheckedTreeModelVisualizator() override;

  // Binds a links mirror (not owned), unbinding the previous one; every
  // node of it becomes unchecked.
  void BindSink(TAbstractServerNetworkModelSink* Sink);
  void UnbindSink();

  void CheckNodes(const QList<TBaseServerModelNode*>& ModelNodes, bool Checked);
  void CheckTreeNodes(const QModelIndexList& TreeNodes, bool Checked);
  // The top-level nodes with everything below them.
  void CheckAllNodes(bool Checked);
  void CheckAll() { CheckAllNodes(true); }
  void UncheckAll() { CheckAllNodes(false); }
  // Checked becomes unchecked and the other way round; a partly checked
  // node is left to its children, each inverted the same way.
  void InvertTreeNodes(const QModelIndexList& TreeNodes);
  void FullExpand();
  void FullCollapse();
  // Opens the nodes above each checked node, so that every tick shows.
  void ExpandToCheckedNodes();
  // With ShowRoot the top-level nodes behave like the others; without it
  // they stay expanded. Turning it off does not hide the root lines again.
  void SetTreeViewOption(bool ShowRoot);
  bool ShowRoot() const { return FShowRoot; }
  // Gives Node the state, and its subtree with it, then recomputes its
  // ancestors. False when Node already had that state.
  bool SetNodeState(TBaseServerModelNode* Node, int State);

  TcxVirtualTreeList* TreeList() const { return FTreeList; }
  TServerCheckedTreeLinksDataSource* DataSource() const { return FDataSource.get(); }
  TAbstractServerNetworkModelSink* Sink() const { return FSink; }
  TImageList* StateImages() const { return FStateImages.get(); }
  TBaseServerModelNode* ModelNodeOf(const QModelIndex& TreeNode) const;

  TcxTreeListColumn* NameColumn;
  TcxTreeListColumn* TypeColumn;   // hidden: the node's image index
  TcxTreeListColumn* StateColumn;  // hidden: the node's check state

  // Every node whose state changed.
  std::function<void(TBaseServerModelNode* Node)> OnNodeCheckChanged;
  // Once after a user action changed any state.
  std::function<void(QObject* Sender)> OnCheckStateChanged;

 protected:
  // The three check box pictures in the current style, at the larger of
  // 16 pixels and the style's indicator size, in state order (unchecked
  // twice, checked, partly checked).
  void BuildStateImages();
  void NodeCheckChanged(TBaseServerModelNode* Node);

 private:
  void SetSubtreeState(TBaseServerModelNode* Node, int State);
  void RecomputeParent(TBaseServerModelNode* Parent, int ChildState);
  void InvertNode(TBaseServerModelNode* Node);
  // A click on the node's check box: checked unless it was checked.
  void ToggleTreeNode(const QModelIndex& TreeNode);
  bool IsTopLevel(const TBaseServerModelNode* Node) const;

  TcxVirtualTreeList* FTreeList;
  std::unique_ptr<TImageList> FStateImages;
  std::unique_ptr<TServerCheckedTreeLinksDataSource> FDataSource;
  TAbstractServerNetworkModelSink* FSink = nullptr;
  bool FShowRoot = false;
  bool FRebuildQueued = false;
};
