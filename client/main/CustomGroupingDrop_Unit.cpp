/*
 * Decides and carries out drops onto the custom grouping tree. CustomGroupingAcceptsDrag answers
 * each drag move. CollectCustomGroupingDrop turns the dragged selection into a TCustomGroupingDrop
 * of one kind. PerformCustomGroupingDrop then opens the wizard or queues add requests on the
 * threads manager. InstallCustomGroupingDrops ties these to the tree's drag hooks. It re-checks
 * acceptance at the drop, because ServerRunsOperations may have changed since the last move.
 */
#include "CustomGroupingDrop_Unit.h"

#include <QDropEvent>

#include <unordered_set>

#include "CustomGroupingWizard_Unit.h"
#include "ModelViews_Unit.h"
#include "TAddToCustomGroupingRunnable_Unit.h"
#include "TServerModelNodes_Unit.h"
#include "TThreadsManager_Unit.h"
#include "widgets/VirtualTreeList.h"

namespace {

// A machine is a link node whose Kind is netMachine; any other node, and null, is not.
bool IsMachine(const TBaseServerModelNode* Node) {
  auto* link = dynamic_cast<const TServerLinkModelNode*>(Node);
  return link && link->Kind == netMachine;
}

// The entry ids of the machines among Node and the nodes below it, each
// once (Seen is shared by the calls that make one list).
void AddMachinesBelow(const TBaseServerModelNode* Node, std::vector<int>& EntryIDs, std::unordered_set<int>& Seen) {
  // An explicit stack instead of recursion, so deep trees cannot exhaust the call stack.
  std::vector<const TBaseServerModelNode*> pending{Node};
  while (!pending.empty()) {
    const TBaseServerModelNode* node = pending.back();
    pending.pop_back();
    if (IsMachine(node)) {
      const int entry = static_cast<const TServerLinkModelNode*>(node)->EntryID;
      // Negative entry ids are skipped. Seen drops a machine reached through a second selected
      // node, so it is listed once.
      if (entry >= 0 && Seen.insert(entry).second) EntryIDs.push_back(entry);
    }
    const QList<TBaseTreeNode*>& children = node->GetChildren();
    // Reversed onto the stack, so that the ids keep the tree's order.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      pending.push_back(static_cast<const TBaseServerModelNode*>(*it));
  }
}

}  // namespace

bool CustomGroupingAcceptsDrag(TTreeModelView* Source, bool FromNetworkBrowser, TBaseServerModelNode* Target,
                               bool ServerRunsOperations) {
  // A drag from a tree other than the two views (Source null) is refused, as is every drag while
  // the server runs operations.
  if (ServerRunsOperations || !Source) return false;
  // From the network browser any spot is taken, empty space included.
  if (FromNetworkBrowser) return true;
  // From the grouping itself, empty space is refused.
  if (!Target) return false;
  QList<TBaseServerModelNode*> selected;
  Source->GetSelectedNodes(selected, false, false);
  const std::unordered_set<const TBaseTreeNode*> chosen(selected.begin(), selected.end());
  // Walks from the target up to the root. Dropping onto a selected node, or onto anything below
  // one, is refused. For example, with group G selected, a drop onto G's child S stops at G.
  for (const TBaseTreeNode* node = Target; node; node = node->GetParent())
    if (chosen.count(node)) return false;
  return true;
}

TCustomGroupingDrop CollectCustomGroupingDrop(TTreeModelView* Source, bool FromNetworkBrowser,
                                              TBaseServerModelNode* Target) {
  // Starts as dkNothing, which every early return keeps.
  TCustomGroupingDrop drop;
  if (!Source) return drop;
  QList<TBaseServerModelNode*> top;
  Source->GetSelectedNodes(top, true, false);
  if (Target) {
    // One Seen set for the whole selection: a machine below two selected nodes gets one entry id.
    std::unordered_set<int> seen;
    for (const TBaseServerModelNode* node : top) AddMachinesBelow(node, drop.EntryIDs, seen);
    // No machines under the selection means nothing to add, even onto a node.
    if (drop.EntryIDs.empty()) return drop;
    // The top-level node: the one right below the mirror's root.
    TBaseServerModelNode* parent = Target;
    while (parent->GetParentNode() && parent->GetParentNode()->GetParentNode()) parent = parent->GetParentNode();
    drop.Kind = TCustomGroupingDrop::dkUnderParent;
    drop.ParentLinkID = parent->GetID();
    return drop;
  }
  // With no target, only a drag from the network browser does anything.
  if (!FromNetworkBrowser) return drop;
  // Only the selected nodes themselves count here; machines below them are not added.
  for (TBaseServerModelNode* node : top)
    if (IsMachine(node)) drop.Machines.append(node);
  if (!drop.Machines.isEmpty()) {
    drop.Kind = TCustomGroupingDrop::dkWizard;
    return drop;
  }
  // Reached only when no selected node is a machine, so each link node here becomes a group,
  // possibly with no ids.
  for (const TBaseServerModelNode* node : top) {
    auto* link = dynamic_cast<const TServerLinkModelNode*>(node);
    if (!link) continue;
    std::vector<int> ids;
    // A fresh Seen per group: a machine below two groups is listed in both.
    std::unordered_set<int> seen;
    AddMachinesBelow(node, ids, seen);
    drop.Groups.emplace_back(link->Name, std::move(ids));
  }
  if (!drop.Groups.empty()) drop.Kind = TCustomGroupingDrop::dkNewGroups;
  return drop;
}

void PerformCustomGroupingDrop(const TCustomGroupingDrop& Drop, TTreeModelView* CustomGrouping) {
  TThreadsManager* threads = TThreadsManager::Instance();
  // With no threads manager neither the wizard nor any request starts.
  if (!threads) return;
  switch (Drop.Kind) {
    case TCustomGroupingDrop::dkWizard:
      ShowAddToCustomGroupingWizard(Drop.Machines, CustomGrouping);
      break;
    case TCustomGroupingDrop::dkNewGroups:
      // One request per group, each queued without waiting for the others.
      for (const auto& [name, ids] : Drop.Groups) threads->Execute(new TAddToCustomGroupingRunnable(name, ids), false);
      break;
    case TCustomGroupingDrop::dkUnderParent:
      threads->Execute(TAddToCustomGroupingRunnable::CreateForParent(Drop.ParentLinkID, Drop.EntryIDs), false);
      break;
    case TCustomGroupingDrop::dkNothing:
      break;
  }
}

void InstallCustomGroupingDrops(TTreeModelView* Network, TTreeModelView* Grouping,
                                std::function<bool()> ServerRunsOperations) {
  TcxVirtualTreeList* tree = Grouping->TreeList;
  // The view of the tree a drag comes from; null for anything else.
  auto sourceOf = [Network, Grouping](const QMimeData* Data) -> TTreeModelView* {
    TcxVirtualTreeList* source = TcxVirtualTreeList::DragSource(Data);
    if (source && source == Network->TreeList) return Network;
    if (source && source == Grouping->TreeList) return Grouping;
    return nullptr;
  };
  auto targetOf = [tree](const QModelIndex& Node) {
    // An invalid index is empty space, passed on as a null target.
    return Node.isValid() ? static_cast<TBaseServerModelNode*>(tree->NodeRecord(Node)) : nullptr;
  };
  // ServerRunsOperations is called afresh on every check.
  auto accepts = [=](const QDropEvent* Event, const QModelIndex& Node) {
    TTreeModelView* source = sourceOf(Event->mimeData());
    return CustomGroupingAcceptsDrag(source, source == Network, targetOf(Node), ServerRunsOperations());
  };
  tree->OnDragOver = [accepts](QDragMoveEvent* Event, const QModelIndex& Node, bool& Accept) {
    Accept = accepts(Event, Node);
  };
  tree->OnDragDrop = [=](QDropEvent* Event, const QModelIndex& Node) {
    // The operations may have started since the last move.
    if (!accepts(Event, Node)) return;
    TTreeModelView* source = sourceOf(Event->mimeData());
    // The source is looked up again from the drop's data, and Grouping is passed so that the
    // wizard can offer its group names.
    PerformCustomGroupingDrop(CollectCustomGroupingDrop(source, source == Network, targetOf(Node)), Grouping);
  };
  // The network tree takes no drops: without a hook it refuses them.
  Network->TreeList->OnDragOver = nullptr;
  // Clearing both hooks makes the network tree refuse every drop.
  Network->TreeList->OnDragDrop = nullptr;
}
