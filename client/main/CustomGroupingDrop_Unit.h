// Dragging nodes of the network trees into the custom grouping tree: whether
// the tree takes a drag, what a drop carries, and the requests it starts.
//
// The collection is a plain function over the mirrors' nodes, so that it
// can run (and be measured) without a window.
#pragma once

#include <QList>
#include <QString>

#include <utility>
#include <vector>

#include <functional>

class TBaseServerModelNode;
class TTreeModelView;

struct TCustomGroupingDrop {
  enum TKind {
    dkNothing,     // nothing to add
    dkWizard,      // machines onto empty space: the custom grouping wizard
    dkNewGroups,   // groups onto empty space: one custom group per group
    dkUnderParent  // onto a node: the machines under its top-level node
  };
  TKind Kind = dkNothing;
  // dkWizard: the machines the wizard starts with ticked.
  QList<TBaseServerModelNode*> Machines;
  // dkNewGroups: each dragged node's name with the entry ids of the
  // machines below it, in the order of the selection.
  std::vector<std::pair<QString, std::vector<int>>> Groups;
  // dkUnderParent: the link id of the target's top-level node and the
  // machines' entry ids.
  int ParentLinkID = -1;
  std::vector<int> EntryIDs;
};

// Whether the custom grouping tree takes a drag from Source (the view of the
// tree it comes from; null for anything else) over Target (null: empty
// space). Refused while the server runs operations; from the network
// browser taken anywhere; from the custom grouping itself only onto a node
// that is neither selected nor below a selected one.
bool CustomGroupingAcceptsDrag(TTreeModelView* Source, bool FromNetworkBrowser, TBaseServerModelNode* Target,
                               bool ServerRunsOperations);

// What a drop of the selection of Source onto the custom grouping does.
// Target: the node dropped on, null for empty space. FromNetworkBrowser:
// Source is the network browser's view.
// - Onto a node: the machines among the selected nodes and below them
//   (nested selections counted once) go under the target's top-level node.
// - Onto empty space from the network browser: selected machines (nested
//   selections removed, nothing below added) open the wizard; without any,
//   each selected top node becomes a custom group of its name holding the
//   machines below it.
TCustomGroupingDrop CollectCustomGroupingDrop(TTreeModelView* Source, bool FromNetworkBrowser,
                                              TBaseServerModelNode* Target);

// Starts what Drop asks for: the wizard (offering the names of
// CustomGrouping's groups) or the requests, without waiting.
void PerformCustomGroupingDrop(const TCustomGroupingDrop& Drop, TTreeModelView* CustomGrouping);

// Makes Grouping's tree the drop target of drags from Network's tree and
// from itself, by the rules above; ServerRunsOperations is asked at every
// move. Network's tree takes no drops.
void InstallCustomGroupingDrops(TTreeModelView* Network, TTreeModelView* Grouping,
                                std::function<bool()> ServerRunsOperations);
