// The client's application log as a tree model whose snapshot shows only
// the entries that pass the log view's filter, with their ancestors.
#pragma once

#include "TFilteredModelNodesContainer_Unit.h"
#include "TLogTreeModel_Unit.h"

class TClientLogTreeModel : public TLogTreeModel {
 public:
  // The filtered list of the published snapshot.
  int GetSnapshotNodeCount() const override;
  TBaseModelTreeNode* GetSnapshotNode(int Index) const override;
  void SetFilter(TLogKinds Kinds, double MinDate);
  TLogModelNodesContainer& FilteredSnapshot() const;

 protected:
  std::unique_ptr<TModelNodesContainer> CreateSnapshotContainer() override;
};
