/*
 * Wraps a virtual tree list over a links mirror, with three-state check boxes whose states are
 * kept in the mirror's nodes. SetNodeState pushes a state down through the subtree and recomputes
 * the ancestors up to the top level, reporting each changed node through OnNodeCheckChanged.
 * CheckNodes and InvertTreeNodes batch their changes between BeginUpdate and EndUpdate and then
 * raise OnCheckStateChanged once. The state images are indexed by the same state numbers, and they
 * are rebuilt whenever the skin changes.
 */
#include "TCheckedTreeModelVisualizator_Frame.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#include "TServerDataSources_Unit.h"
#include "TServerModelSinks_Unit.h"
#include "WindowUtils_Unit.h"
#include "widgets/ImageList.h"
#include "widgets/VirtualTreeList.h"

namespace {

// These values double as indexes into the state image list, where index 0 also shows an unchecked
// box.
constexpr int kUnchecked = 1;
constexpr int kChecked = 2;
constexpr int kPartlyChecked = 3;

}  // namespace

TCheckedTreeModelVisualizator::TCheckedTreeModelVisualizator(QWidget* Owner)
    : QFrame(Owner), FTreeList(new TcxVirtualTreeList(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FTreeList);
  FTreeList->setObjectName(QStringLiteral("TreeList"));
  FTreeList->SetShowHeaders(false);
  FTreeList->SetShowRoot(false);
  FTreeList->SetMultiSelect(true);
  FTreeList->SetHideSelection(true);
  FTreeList->SetEditing(false);
  FTreeList->SetColumnCustomizing(false);
  FTreeList->SetColumnAutoWidth(true);
  NameColumn = FTreeList->CreateColumn(QStringLiteral("NameColumn"), QString());
  TypeColumn = FTreeList->CreateColumn(QStringLiteral("TypeColumn"), QString(), TcxValueKind::Integer);
  StateColumn = FTreeList->CreateColumn(QStringLiteral("StateColumn"), QString(), TcxValueKind::Integer);
  TypeColumn->SetVisible(false);
  StateColumn->SetVisible(false);
  NameColumn->SetSortOrder(TcxSortOrder::Ascending);
  FTreeList->SetImageIndexColumn(TypeColumn->ItemIndex());
  FTreeList->SetStateIndexColumn(StateColumn->ItemIndex());
  // Nodes grouped by kind, then by name within a kind.
  FTreeList->OnCompare = [this](const QModelIndex& Node1, const QModelIndex& Node2) {
    return CompareTreeListNodes(FTreeList, TypeColumn->ItemIndex(), Node1, Node2);
  };
  // With the root hidden, top-level nodes cannot be collapsed, and they are expanded again after
  // each data change.
  FTreeList->OnCollapsing = [this](const QModelIndex& Node, bool& Allow) {
    if (!FShowRoot && !Node.parent().isValid()) Allow = false;
  };
  FTreeList->OnDataChanged = [this] {
    if (!FShowRoot) ExpandRootNodes(FTreeList);
  };
  // Only a left click on the check box picture toggles the node; clicks elsewhere just select it.
  FTreeList->OnMouseUp = [this](Qt::MouseButton Button, Qt::KeyboardModifiers, const TcxTreeListHitTest& Hit) {
    if (Button != Qt::LeftButton || Hit.HitArea != TcxTreeListHitTest::StateImage) return;
    ToggleTreeNode(Hit.Node);
  };
  // Space ticks the focused node's check box as a click on it does, so that
  // machines can be chosen from the keyboard; Ctrl+Space still selects.
  FTreeList->OnKeyDown = [this](QKeyEvent* Event, bool& Handled) {
    // The keypad flag is ignored so that the keypad space key counts as well; with Ctrl or any
    // other modifier the key goes on to the tree.
    if (Event->key() != Qt::Key_Space || (Event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return;
    Handled = true;
    ToggleTreeNode(FTreeList->FocusedNode());
  };
  // A skin change arrives while the style is still being switched: the
  // pictures are painted again once it is done.
  FTreeList->OnSkinChanged = [this] {
    // Several skin changes before the queued call runs cause only one rebuild.
    if (FRebuildQueued) return;
    FRebuildQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          FRebuildQueued = false;
          BuildStateImages();
        },
        Qt::QueuedConnection);
  };
  BuildStateImages();
}

TCheckedTreeModelVisualizator::~TCheckedTreeModelVisualizator() { UnbindSink(); }

void TCheckedTreeModelVisualizator::BuildStateImages() {
  QStyle* style = FTreeList->style();
  QStyleOptionButton option;
  option.initFrom(FTreeList);
  const int width = std::max(16, style->pixelMetric(QStyle::PM_IndicatorWidth, &option, FTreeList));
  const int height = std::max(16, style->pixelMetric(QStyle::PM_IndicatorHeight, &option, FTreeList));
  auto images = std::make_unique<TImageList>(width, height);
  const QColor background = FTreeList->palette().color(QPalette::Base);
  auto paint = [&](QStyle::StateFlag Check) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    QStyleOptionButton box = option;
    box.rect = QRect(0, 0, width, height);
    box.state = QStyle::State_Enabled | QStyle::State_Raised | Check;
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &painter, FTreeList);
    painter.end();
    return image;
  };
  const QImage unchecked = paint(QStyle::State_Off);
  images->Add(unchecked);
  // Two unchecked pictures: index 0 (a state never set) and index 1 (unchecked) look the same.
  images->Add(unchecked);
  images->Add(paint(QStyle::State_On));
  images->Add(paint(QStyle::State_NoChange));
  // The new list is handed to the tree before the old one is released, so the tree never points at
  // a freed list.
  FTreeList->SetStateImages(images.get());
  FStateImages = std::move(images);
  FTreeList->viewport()->update();
}

void TCheckedTreeModelVisualizator::BindSink(TAbstractServerNetworkModelSink* Sink) {
  UnbindSink();
  // A null mirror leaves the tree without data.
  if (!Sink) return;
  FSink = Sink;
  // Every node starts unchecked before the tree sees it, so states left from an earlier binding do
  // not show.
  for (int i = 0; i < Sink->GetNodeCount(); ++i) Sink->GetNode(i)->CheckState = kUnchecked;
  FDataSource = std::make_unique<TServerCheckedTreeLinksDataSource>(Sink);
  FTreeList->SetDataSource(FDataSource.get());
}

void TCheckedTreeModelVisualizator::UnbindSink() {
  if (!FDataSource) return;
  // The tree lets go of the data source before the source is destroyed.
  FTreeList->SetDataSource(nullptr);
  FDataSource.reset();
  FSink = nullptr;
}

TBaseServerModelNode* TCheckedTreeModelVisualizator::ModelNodeOf(const QModelIndex& TreeNode) const {
  if (!TreeNode.isValid()) return nullptr;
  // The record is looked up on column 0, whatever column the index came from.
  return static_cast<TBaseServerModelNode*>(FTreeList->NodeRecord(TreeNode.siblingAtColumn(0)));
}

void TCheckedTreeModelVisualizator::ToggleTreeNode(const QModelIndex& TreeNode) {
  // Unchecked and partly checked nodes become checked; only checked nodes become unchecked.
  if (TBaseServerModelNode* node = ModelNodeOf(TreeNode)) CheckNodes({node}, node->CheckState != kChecked);
}

bool TCheckedTreeModelVisualizator::IsTopLevel(const TBaseServerModelNode* Node) const {
  // A node counts as top-level when it has no parent or when its parent is the mirror's root;
  // recomputation stops there.
  return !Node->GetParent() || (FSink && Node->GetParent() == FSink->GetRoot());
}

void TCheckedTreeModelVisualizator::NodeCheckChanged(TBaseServerModelNode* Node) {
  if (OnNodeCheckChanged) OnNodeCheckChanged(Node);
}

// Descendants and changed ancestors are reported before Node itself. While a batch update is
// running, the repaint is left until the batch ends.
bool TCheckedTreeModelVisualizator::SetNodeState(TBaseServerModelNode* Node, int State) {
  if (!Node || Node->CheckState == State) return false;
  Node->CheckState = State;
  for (TBaseTreeNode* child : Node->GetChildren()) SetSubtreeState(static_cast<TBaseServerModelNode*>(child), State);
  if (!IsTopLevel(Node)) RecomputeParent(Node->GetParentNode(), State);
  NodeCheckChanged(Node);
  if (!FTreeList->IsUpdating()) FTreeList->viewport()->update();
  return true;
}

void TCheckedTreeModelVisualizator::SetSubtreeState(TBaseServerModelNode* Node, int State) {
  // A node already in the state is skipped along with its whole subtree.
  if (Node->CheckState == State) return;
  Node->CheckState = State;
  for (TBaseTreeNode* child : Node->GetChildren()) SetSubtreeState(static_cast<TBaseServerModelNode*>(child), State);
  NodeCheckChanged(Node);
}

void TCheckedTreeModelVisualizator::RecomputeParent(TBaseServerModelNode* Parent, int ChildState) {
  // Walks upward while the parent's state would differ. For example, the third of three children
  // becomes checked and the other two are already checked: the parent becomes checked and the walk
  // goes on with checked; if one child were still unchecked, the parent would become 3 instead.
  while (Parent && Parent->CheckState != ChildState) {
    const auto& children = Parent->GetChildren();
    const bool differs = std::any_of(children.begin(), children.end(), [ChildState](const TBaseTreeNode* Child) {
      return static_cast<const TBaseServerModelNode*>(Child)->CheckState != ChildState;
    });
    Parent->CheckState = differs ? kPartlyChecked : ChildState;
    NodeCheckChanged(Parent);
    if (IsTopLevel(Parent)) return;
    ChildState = Parent->CheckState;
    Parent = Parent->GetParentNode();
  }
}

void TCheckedTreeModelVisualizator::CheckNodes(const QList<TBaseServerModelNode*>& ModelNodes, bool Checked) {
  if (ModelNodes.isEmpty()) return;
  bool changed = false;
  FTreeList->BeginUpdate();
  for (TBaseServerModelNode* node : ModelNodes)
    if (SetNodeState(node, Checked ? kChecked : kUnchecked)) changed = true;
  FTreeList->EndUpdate();
  if (changed && OnCheckStateChanged) OnCheckStateChanged(this);
}

void TCheckedTreeModelVisualizator::CheckTreeNodes(const QModelIndexList& TreeNodes, bool Checked) {
  QList<TBaseServerModelNode*> nodes;
  for (const QModelIndex& treeNode : TreeNodes)
    if (TBaseServerModelNode* node = ModelNodeOf(treeNode)) nodes.append(node);
  CheckNodes(nodes, Checked);
}

void TCheckedTreeModelVisualizator::CheckAllNodes(bool Checked) {
  if (!FSink) return;
  QList<TBaseServerModelNode*> nodes;
  // Only the top-level nodes are passed in, since SetNodeState carries the state down to
  // everything below them.
  for (TBaseTreeNode* node : FSink->GetRoot()->GetChildren()) nodes.append(static_cast<TBaseServerModelNode*>(node));
  CheckNodes(nodes, Checked);
}

void TCheckedTreeModelVisualizator::InvertNode(TBaseServerModelNode* Node) {
  if (Node->CheckState == kChecked) {
    SetNodeState(Node, kUnchecked);
  } else if (Node->CheckState == kPartlyChecked) {
    // For example, a partly checked node with one checked child and one unchecked child ends with
    // the first unchecked and the second checked; the parent's own state is then recomputed from
    // those calls.
    for (TBaseTreeNode* child : Node->GetChildren()) InvertNode(static_cast<TBaseServerModelNode*>(child));
  } else {
    SetNodeState(Node, kChecked);
  }
}

void TCheckedTreeModelVisualizator::InvertTreeNodes(const QModelIndexList& TreeNodes) {
  FTreeList->BeginUpdate();
  for (const QModelIndex& treeNode : TreeNodes)
    if (TBaseServerModelNode* node = ModelNodeOf(treeNode)) InvertNode(node);
  FTreeList->EndUpdate();
  // Raised even when no node changed.
  if (OnCheckStateChanged) OnCheckStateChanged(this);
}

void TCheckedTreeModelVisualizator::FullExpand() { FTreeList->FullExpand(); }

void TCheckedTreeModelVisualizator::FullCollapse() { FTreeList->FullCollapse(); }

void TCheckedTreeModelVisualizator::ExpandToCheckedNodes() {
  // Only partly checked nodes are opened, and the walk does not go below any other node.
  if (!FSink) return;
  // A partly checked node holds checked ones below it: open it and look
  // further down; a checked one only needs its ancestors open.
  std::function<void(TBaseServerModelNode*)> walk = [&](TBaseServerModelNode* Node) {
    for (TBaseTreeNode* child : Node->GetChildren()) {
      auto* node = static_cast<TBaseServerModelNode*>(child);
      if (node->CheckState != kPartlyChecked) continue;
      FTreeList->expand(FTreeList->NodeOfRecord(node));
      walk(node);
    }
  };
  walk(FSink->GetRoot());
}

void TCheckedTreeModelVisualizator::SetTreeViewOption(bool ShowRoot) {
  FShowRoot = ShowRoot;
  // Turning the option off leaves any collapsed top-level nodes as they are until the next data
  // change expands them.
  if (ShowRoot) FTreeList->SetShowRoot(true);
}
