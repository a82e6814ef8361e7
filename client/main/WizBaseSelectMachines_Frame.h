// The base of the wizard pages that pick machines in a selection tree over
// the network browser: the nodes to start from, and the rule that at least
// one machine is ticked unless the selection is optional.
#pragma once

#include <QList>

#include "NetworkWizardUtils_Unit.h"
#include "WizBasePage_Frame.h"

class TAbstractServerNetworkModelSink;
class TBaseSelectModelNetEntriesVisualizator;
class TAbstractValidator;

class TWizBaseSelectMachines : public TWizBasePageFrame {
  Q_OBJECT

 public:
  // Nodes: the network browser nodes whose machines start ticked. Sink: the
  // mirror the tree shows; none: the network browser's.
  TWizBaseSelectMachines(IWizardForm* Wizard, const QList<TWizardNode>& Nodes,
                         TAbstractServerNetworkModelSink* Sink = nullptr, QWidget* Parent = nullptr);

  // Binds the tree with the nodes (those still in the mirror) ticked.
  void InitPage() override;
  bool CanGoNext() override;

  // The entry ids of the ticked machines, in the order they were ticked.
  QList<int> GetSelectedEntries() const;
  void SetSelectionOptional(bool Flag);

  TBaseSelectModelNetEntriesVisualizator* ModelVisualizator;

 private:
  QList<TWizardNode> FNodes;
  TAbstractServerNetworkModelSink* FSink;
  TAbstractValidator* FSelectionRule;
};
