/*
 * Gives the client log model a snapshot container that filters. The model's count, node lookup and
 * filter go through that container, so views see only the entries that pass the filter.
 */
#include "TClientLogTreeModel_Unit.h"

std::unique_ptr<TModelNodesContainer> TClientLogTreeModel::CreateSnapshotContainer() {
  return std::make_unique<TLogModelNodesContainer>();
}

// The static_cast holds because CreateSnapshotContainer makes every snapshot a
// TLogModelNodesContainer.
TLogModelNodesContainer& TClientLogTreeModel::FilteredSnapshot() const {
  return static_cast<TLogModelNodesContainer&>(const_cast<TClientLogTreeModel*>(this)->Snapshot());
}

int TClientLogTreeModel::GetSnapshotNodeCount() const { return FilteredSnapshot().GetFilteredCount(); }

TBaseModelTreeNode* TClientLogTreeModel::GetSnapshotNode(int Index) const {
  return FilteredSnapshot().GetFilteredNode(Index);
}

void TClientLogTreeModel::SetFilter(TLogKinds Kinds, double MinDate) { FilteredSnapshot().SetFilter(Kinds, MinDate); }
