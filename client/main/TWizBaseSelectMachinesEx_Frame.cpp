/*
 * Builds the machine selection page: two check-box trees, one over the network browser model and
 * one over the custom grouping model, and a validator that flags an empty selection across both.
 * InitPage binds the trees to the network manager's models, pre-checks the main window's current
 * selection through the registered source, and revalidates on each selection change. GetSelection
 * merges the checked machines of both trees without duplicates.
 */
#include "TWizBaseSelectMachinesEx_Frame.h"

#include <QHBoxLayout>
#include <QSet>

#include "TBaseSelectModelNetEntriesVisualizator_Frame.h"
#include "TClientNetworkManager_Unit.h"
#include "TValidationManager_Unit.h"

namespace {

std::unique_ptr<TObjectValidator> TreeValidator(TBaseSelectModelNetEntriesVisualizator* Tree, const QString& Name) {
  return std::make_unique<TObjectValidator>(std::make_unique<TModelVisualizatorValidationObject>(Tree, Name));
}

// A function-local static holds the registered source; it is empty until
// SetMachineViewSelectionSource sets it.
std::function<TMachineViewSelection()>& ViewSelectionSource() {
  static std::function<TMachineViewSelection()> source;
  return source;
}

}  // namespace

void SetMachineViewSelectionSource(std::function<TMachineViewSelection()> Source) {
  ViewSelectionSource() = std::move(Source);
}

TWizBaseSelectMachinesEx::TWizBaseSelectMachinesEx(IWizardForm* Wizard) : TWizBasePageFrame(Wizard) {
  tlNetwork = new TBaseSelectModelNetEntriesVisualizator(pnClient);
  tlNetwork->setObjectName(QStringLiteral("tlNetwork"));
  tlCustomGrouping = new TBaseSelectModelNetEntriesVisualizator(pnClient);
  tlCustomGrouping->setObjectName(QStringLiteral("tlCustomGrouping"));
  auto* layout = new QHBoxLayout(pnClient);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(tlNetwork, 1);
  layout->addWidget(tlCustomGrouping, 1);
  ShowFirstErrors = true;
  // The validation manager owns the validator; the raw pointer kept here lets
  // SetAllowEmptySelection switch it off and on.
  auto validator = std::make_unique<TEmptyMachinesSelectionValidatorEx>(
      TreeValidator(tlNetwork, QStringLiteral("Network Tree")),
      TreeValidator(tlCustomGrouping, QStringLiteral("Custom Grouping")));
  EmptySelectionValidator = validator.get();
  ValidationManager()->AddValidator(std::move(validator));
}

TWizBaseSelectMachinesEx::~TWizBaseSelectMachinesEx() = default;

void TWizBaseSelectMachinesEx::InitPage() {
  TWizBasePageFrame::InitPage();
  if (TClientNetworkManager* network = TClientNetworkManager::Instance()) {
    tlNetwork->Setup(QStringLiteral("Network Browser"), network->NetworkBrowserSink(), nullptr);
    tlCustomGrouping->Setup(QStringLiteral("Custom Grouping"), network->CustomGroupingSink(), nullptr);
    // The window's selection starts checked.
    if (const auto& source = ViewSelectionSource()) {
      const TMachineViewSelection selection = source();
      TAbstractServerNetworkModelSink* sink =
          selection.CustomGrouping ? network->CustomGroupingSink() : network->NetworkBrowserSink();
      QList<TBaseServerModelNode*> nodes;
      for (int id : selection.NodeIDs)
        if (TBaseServerModelNode* node = sink->FindNodeOrRoot(id); node && node != sink->GetRoot()) nodes.append(node);
      if (!nodes.isEmpty()) (selection.CustomGrouping ? tlCustomGrouping : tlNetwork)->CheckNodes(nodes, true);
    }
    // The groups that hold checked machines open, so that the ticks show.
    for (TBaseSelectModelNetEntriesVisualizator* tree : {tlNetwork, tlCustomGrouping}) tree->ExpandToCheckedNodes();
  } else {
    // Without a network manager the trees only get captions and stay empty.
    tlNetwork->SetCaption(QStringLiteral("Network Browser"));
    tlCustomGrouping->SetCaption(QStringLiteral("Custom Grouping"));
  }
  tlNetwork->OnSelectionChanged = [this](QObject*) { DataChanged(tlNetwork); };
  tlCustomGrouping->OnSelectionChanged = [this](QObject*) { DataChanged(tlCustomGrouping); };
  // Validates once at the start, so the buttons reflect the pre-checked state.
  DataChanged(tlNetwork);
}

bool TWizBaseSelectMachinesEx::CanGoNext() { return !ValidationManager()->HasErrors(); }

QList<int> TWizBaseSelectMachinesEx::GetSelection() {
  Selection.clear();
  QSet<int> taken;
  // Custom grouping comes first: a machine checked in both trees, such as id 7 in each, appears
  // once, at its custom grouping position.
  for (TBaseSelectModelNetEntriesVisualizator* tree : {tlCustomGrouping, tlNetwork})
    for (int id : tree->GetCheckedMachineIDs())
      if (!taken.contains(id)) {
        taken.insert(id);
        Selection.append(id);
      }
  return Selection;
}

void TWizBaseSelectMachinesEx::SetAllowEmptySelection(bool Value) {
  AllowEmptySelection = Value;
  // Allowing an empty selection disables the validator; the revalidation right after updates the
  // page's errors.
  EmptySelectionValidator->Enabled = !Value;
  DataChanged(nullptr);
}
