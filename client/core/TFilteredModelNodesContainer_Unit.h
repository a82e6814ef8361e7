// A snapshot container that also keeps the nodes to show: every node that
// passes the filter and each ancestor of such a node (the root excluded).
// Views read the filtered list through the model's snapshot access; a
// change set taken over updates the list by its added, updated and deleted
// nodes only.
#pragma once

#include <QHash>

#include <cstdint>

#include "TModelNodesContainer_Unit.h"

class TFilteredModelNodesContainer : public TModelNodesContainer {
 public:
  void Clear() override;
  void Assign(const TModelNodesContainer& Source) override;

  virtual bool Accepts(TBaseModelTreeNode* Node) = 0;

  // Lists the nodes anew under the model's locks and has the model publish
  // them at its next tick.
  void Refilter();
  int GetFilteredCount() const { return FilteredNodes.Count(); }
  TBaseModelTreeNode* GetFilteredNode(int Index) const { return FilteredNodes.At(Index); }
  bool IsFiltered(TBaseModelTreeNode* Node) const { return FilteredNodes.Contains(Node); }

  // Some child, or some descendant of one, passes.
  bool HasAcceptedDescendant(TBaseModelTreeNode* Node);
  // Lists Node and its ancestors up to the first one listed already.
  void AddWithAncestors(TBaseModelTreeNode* Node);
  // Unlists Node and its ancestors while they neither pass nor hold a node
  // that passes.
  void RemoveUnneededAncestors(TBaseModelTreeNode* Node);

 private:
  void List(TBaseModelTreeNode* Node);
  // The parent a listed node had when it was listed: a deleted node is
  // detached already when its deletion is taken over.
  TBaseModelTreeNode* ParentOf(TBaseModelTreeNode* Node) const;
  void Unlist(TBaseModelTreeNode* Node);
  void Rebuild();

  TModelNodeList FilteredNodes;
  QHash<TBaseModelTreeNode*, TBaseModelTreeNode*> FParents;
};

// The set of log kinds 0 to 3 (success, warning, error, cancel) as bits.
using TLogKinds = std::uint8_t;
constexpr TLogKinds AllLogKinds = 0x0F;

class TLogModelNodesContainer : public TFilteredModelNodesContainer {
 public:
  // Entries later than MinDate of the kinds in Kinds; a kind above 7 never
  // passes.
  bool Accepts(TBaseModelTreeNode* Node) override;
  // Refilters only when either value changes.
  void SetFilter(TLogKinds Kinds, double MinDate);

  TLogKinds GetKinds() const { return FKinds; }
  double GetMinDate() const { return FMinDate; }

 private:
  TLogKinds FKinds = AllLogKinds;
  double FMinDate = 0;
};
