/*
 * Gathers the selections of the main window's views into lists that hold no duplicates. Each adder
 * first seeds a std::set from what List already holds, so repeated calls (for example over both
 * network trees) build up distinct items. Each returns List's total size, not the number just
 * added. Links walks a view's selected nodes, optionally skipping nested ones and descending into
 * children, and LinkEntries then turns those link nodes into entry ids. FocusNodeAt prepares a
 * tree for its context menu.
 */
#include "MainWindowSelection_Unit.h"

#include <functional>
#include <set>

#include "ModelViews_Unit.h"
#include "TServerModelNodes_Unit.h"
#include "widgets/VirtualTreeList.h"

int TMainWindowSelection::Links(TAbstractModelView* View, QList<TBaseServerModelNode*>& List, const QList<int>& Kinds,
                                bool RemoveNested, bool WithDescendants) {
  QList<TBaseServerModelNode*> selected;
  View->GetSelectedNodes(selected, false, false);
  // The set of all selected nodes lets the nested check below find any selected ancestor.
  const std::set<TBaseServerModelNode*> chosen(selected.begin(), selected.end());
  std::set<TBaseServerModelNode*> seen(List.begin(), List.end());
  // std::function is used so that the lambda can call itself for the children.
  std::function<void(TBaseServerModelNode*)> add = [&](TBaseServerModelNode* Node) {
    auto* link = dynamic_cast<TServerLinkModelNode*>(Node);
    // A node that is not a link is never added, but with WithDescendants its children are still
    // visited. So a selected group node adds the links below it.
    if (link && (Kinds.isEmpty() || Kinds.contains(int(link->Kind))) && seen.insert(Node).second) List.append(Node);
    if (!WithDescendants) return;
    for (int i = 0; i < Node->GetChildCount(); ++i) add(static_cast<TBaseServerModelNode*>(Node->GetChild(i)));
  };
  for (TBaseServerModelNode* node : selected) {
    // If a group A and its link L are both selected, L is skipped here. With WithDescendants L
    // still comes in through A's walk, added only once because of seen.
    if (RemoveNested) {
      bool nested = false;
      for (TBaseServerModelNode* parent = node->GetParentNode(); parent && !nested; parent = parent->GetParentNode())
        nested = chosen.count(parent) > 0;
      if (nested) continue;
    }
    add(node);
  }
  return int(List.size());
}

int TMainWindowSelection::GridEntries(TAbstractModelView* View, std::vector<int>& List, const QList<int>& Kinds) {
  std::set<int> seen(List.begin(), List.end());
  QList<TBaseServerModelNode*> nodes;
  View->GetSelectedNodes(nodes, false, false);
  for (TBaseServerModelNode* node : nodes)
    if ((Kinds.isEmpty() || Kinds.contains(node->GetEntryType())) && seen.insert(node->GetID()).second)
      List.push_back(node->GetID());
  return int(List.size());
}

int TMainWindowSelection::LinkEntries(const QList<TBaseServerModelNode*>& Links, std::vector<int>& List) {
  std::set<int> seen(List.begin(), List.end());
  for (TBaseServerModelNode* node : Links) {
    // This assumes that every node in Links is a link node, as Links() produces.
    auto* link = static_cast<TServerLinkModelNode*>(node);
    // A negative EntryID marks a link with no network entry, so nothing is added for it.
    if (link->EntryID < 0) continue;
    if (seen.insert(link->EntryID).second) List.push_back(link->EntryID);
  }
  return int(List.size());
}

QModelIndex TMainWindowSelection::FocusNodeAt(TcxVirtualTreeList* Tree, const QPoint& Position) {
  const QModelIndex index = Tree->indexAt(Position);
  // An unselected node becomes current through the view's normal selection, which replaces the old
  // selection. The next branch keeps a multi-selection so the menu acts on all of it.
  if (index.isValid() && !Tree->selectionModel()->isSelected(index))
    Tree->setCurrentIndex(index);
  else if (index.isValid())
    // Within a selection the focus moves and the selection stays.
    Tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  Tree->setFocus();
  return index;
}
