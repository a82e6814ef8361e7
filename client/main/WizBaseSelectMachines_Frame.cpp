/*
 * Provides a page whose client area is a single selection tree over a network model sink, with a
 * validator holding a rule on which machines are ticked. The constructor registers that validator,
 * and InitPage binds the tree to a sink with the starting nodes preselected. SetSelectionOptional
 * switches the rule on or off through a pointer kept after ownership moves to the validation
 * manager.
 */
#include "WizBaseSelectMachines_Frame.h"

#include <QVBoxLayout>

#include "TBaseSelectModelNetEntriesVisualizator_Frame.h"
#include "TClientNetworkManager_Unit.h"
#include "TServerModelContainers_Unit.h"
#include "TServerModelSinks_Unit.h"
#include "Validators_Unit.h"

TWizBaseSelectMachines::TWizBaseSelectMachines(IWizardForm* Wizard, const QList<TWizardNode>& Nodes,
                                               TAbstractServerNetworkModelSink* Sink, QWidget* Parent)
    : TWizBasePageFrame(Wizard, Parent), FNodes(Nodes), FSink(Sink) {
  ModelVisualizator = new TBaseSelectModelNetEntriesVisualizator(pnClient);
  ModelVisualizator->setObjectName(QStringLiteral("ModelVisualizator"));
  auto* layout = new QVBoxLayout(pnClient);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(ModelVisualizator);
  auto validator = std::make_unique<TObjectValidator>(
      std::make_unique<TModelVisualizatorValidationObject>(ModelVisualizator, QStringLiteral("Network Tree")));
  auto rule = std::make_unique<TEmptyMachinesSelectionValidator>();
  // The raw pointer is taken before the unique_ptr moves into the validator, so
  // SetSelectionOptional can still reach the rule.
  FSelectionRule = rule.get();
  validator->AddValidator(std::move(rule));
  ValidationManager()->AddValidator(std::move(validator));
}

void TWizBaseSelectMachines::InitPage() {
  ModelVisualizator->OnSelectionChanged = [this](QObject* Sender) { DataChanged(Sender); };
  TAbstractServerNetworkModelSink* sink = FSink;
  // Without a sink of its own, the page uses the client network manager's browser sink if a
  // manager exists; with neither, the tree is never set up.
  if (!sink && TClientNetworkManager::Instance()) sink = TClientNetworkManager::Instance()->NetworkBrowserSink();
  QList<TBaseServerModelNode*> preselected;
  if (sink)
    for (const TWizardNode& node : FNodes)
      if (TBaseServerModelNode* found = sink->GetContainer()->FindByID(node.ID)) preselected.append(found);
  if (sink) ModelVisualizator->Setup(QStringLiteral("Network Browser"), sink, &preselected);
}

bool TWizBaseSelectMachines::CanGoNext() { return !ValidationManager()->HasErrors(); }

QList<int> TWizBaseSelectMachines::GetSelectedEntries() const { return ModelVisualizator->GetCheckedMachineIDs(); }

void TWizBaseSelectMachines::SetSelectionOptional(bool Flag) {
  // The rule is disabled while selection is optional. DataChanged has no sender control, since the
  // rule changed rather than a field.
  FSelectionRule->Enabled = !Flag;
  DataChanged(nullptr);
}
