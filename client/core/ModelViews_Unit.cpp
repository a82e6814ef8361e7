/*
 * The tree and grid views answer focus and selection queries by turning widget indexes into the
 * server model nodes stored as the rows' records. TListAppender puts each node once into the
 * caller's list, even one the list already held. The tree view can leave out nodes under another
 * selected node and can add whole subtrees. The grid view turns a selected group row into its data
 * records. The Can checks come from the selection count and the focused row.
 */
#include "ModelViews_Unit.h"

#include <QItemSelectionModel>
#include <QSet>

#include <functional>

#include "TServerModelNodes_Unit.h"
#include "widgets/Grid.h"
#include "widgets/VirtualTreeList.h"

namespace {

// Appends nodes to a list, each once, without scanning it.
class TListAppender {
 public:
  // FPresent starts with the list's existing entries, so a node the caller put in List before the
  // call is not appended again; FList is a reference, so List must outlive the appender.
  explicit TListAppender(QList<TBaseServerModelNode*>& List) : FList(List), FPresent(List.begin(), List.end()) {}
  void Add(TBaseServerModelNode* Node) {
    // Null records are dropped; Add(a) twice leaves a single a, in the place of the first call.
    if (!Node || FPresent.contains(Node)) return;
    FPresent.insert(Node);
    FList.append(Node);
  }

 private:
  QList<TBaseServerModelNode*>& FList;
  QSet<TBaseServerModelNode*> FPresent;
};

}  // namespace

TBaseServerModelNode* TTreeModelView::GetFocusedNode() {
  const QModelIndex focused = TreeList->FocusedNode();
  // An invalid index means nothing is focused and gives null; otherwise the row's record is the
  // node itself.
  return focused.isValid() ? static_cast<TBaseServerModelNode*>(TreeList->NodeRecord(focused)) : nullptr;
}

int TTreeModelView::SelectedCount() const { return static_cast<int>(TreeList->SelectedNodes().size()); }

// The selected records are gathered into a set first, so each ancestor test is a set lookup.
// Example: with A and its child B selected, TopOnly gives [A]; TopOnly with WithChildren gives A
// followed by all of A's descendants, B among them once.
int TTreeModelView::GetSelectedNodes(QList<TBaseServerModelNode*>& List, bool TopOnly, bool WithChildren) {
  const QModelIndexList selected = TreeList->SelectedNodes();
  TListAppender appender(List);
  QSet<TBaseServerModelNode*> selectedNodes;
  for (const QModelIndex& node : selected) selectedNodes.insert(static_cast<TBaseServerModelNode*>(TreeList->NodeRecord(node)));
  // Recursive depth-first walk that adds each child, then that child's own subtree; where subtrees
  // of two selected nodes overlap, the appender keeps each node once.
  std::function<void(TBaseServerModelNode*)> addBelow = [&](TBaseServerModelNode* Node) {
    for (TBaseTreeNode* child : Node->GetChildren()) {
      appender.Add(static_cast<TBaseServerModelNode*>(child));
      addBelow(static_cast<TBaseServerModelNode*>(child));
    }
  };
  for (const QModelIndex& treeNode : selected) {
    auto* node = static_cast<TBaseServerModelNode*>(TreeList->NodeRecord(treeNode));
    if (!node) continue;
    if (TopOnly) {
      bool below = false;
      // Climbs towards the root and stops at the first selected ancestor; a top-level node has no
      // parent and is always kept.
      for (TBaseServerModelNode* parent = node->GetParentNode(); parent && !below; parent = parent->GetParentNode())
        below = selectedNodes.contains(parent);
      if (below) continue;
    }
    appender.Add(node);
    if (WithChildren) addBelow(node);
  }
  // The count covers the whole list, including entries it held before the call.
  return static_cast<int>(List.size());
}

void TTreeModelView::ExpandAll(bool Expand) {
  if (Expand)
    TreeList->FullExpand();
  else
    TreeList->FullCollapse();
}

bool TNetworkBrowserModelView::CanShowProperties() {
  const QModelIndexList selected = TreeList->SelectedNodes();
  // A valid parent index means the one selected node is not top-level.
  return selected.size() == 1 && selected.first().parent().isValid();
}

TBaseServerModelNode* TGridModelView::GetFocusedNode() {
  const QModelIndex focused = GridTableView->FocusedRow();
  // A group row carries no record, so focus on it gives null.
  if (!focused.isValid() || GridTableView->IsGroupRow(focused)) return nullptr;
  return static_cast<TBaseServerModelNode*>(GridTableView->RowRecordHandle(focused));
}

int TGridModelView::GetSelectedNodes(QList<TBaseServerModelNode*>& List, bool, bool) {
  GridTableView->BeginUpdate();
  TListAppender appender(List);
  TcxCustomDataSource* source = GridTableView->DataSource();
  for (const QModelIndex& row : GridTableView->SelectedRows()) {
    // A group row lists its records as data-source indexes, which are turned into the handles that
    // are the nodes; a record that is also selected as its own row is added once.
    if (GridTableView->IsGroupRow(row)) {
      for (int record : GridTableView->GroupRecords(row))
        appender.Add(static_cast<TBaseServerModelNode*>(source->GetRecordHandleByIndex(record)));
    } else {
      appender.Add(static_cast<TBaseServerModelNode*>(GridTableView->RowRecordHandle(row)));
    }
  }
  GridTableView->EndUpdate();
  return static_cast<int>(List.size());
}

void TGridModelView::ExpandAll(bool Expand) {
  if (Expand)
    GridTableView->FullExpand();
  else
    GridTableView->FullCollapse();
}

bool TMACAddressModelView::CanShowProperties() {
  const QModelIndex focused = GridTableView->FocusedRow();
  // Example: one selected data row that is focused gives true; a focused group row or two selected
  // rows give false.
  return focused.isValid() && GridTableView->SelectedRows().size() == 1 && !GridTableView->IsGroupRow(focused);
}

// Any selected row counts, group rows included.
bool TMACAddressModelView::CanRetrieveMACAddress() { return !GridTableView->SelectedRows().isEmpty(); }
