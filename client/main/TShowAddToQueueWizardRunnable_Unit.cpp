/*
 * Shows the "Add to Operation Queue" wizard for one task on a worker thread. When the wizard
 * finishes, the machines selected on its current page are handed to a queue runnable of their own,
 * together with the target and occurrence choice given at construction.
 */
#include "TShowAddToQueueWizardRunnable_Unit.h"

#include "MachineQueueRunnables_Unit.h"
#include "TAddMachinesToQueueWizardController_Unit.h"
#include "TThreadsManager_Unit.h"
#include "TWizBaseShutdownSelectMachines_Frame.h"
#include "Wizard_Form.h"

TShowAddToQueueWizardRunnable::TShowAddToQueueWizardRunnable(const TTaskTarget& Target, bool CreateOccurrence)
    : TShowWizardRunnable(QStringLiteral("Add to Operation Queue"),
                          std::make_unique<TAddMachinesToQueueWizardController>()),
      Target(Target),
      CreateOccurrence(CreateOccurrence) {}

void TShowAddToQueueWizardRunnable::WizardCompleted(TWizardForm* Form) {
  TShowWizardRunnable::WizardCompleted(Form);
  // The page kept its selection when the wizard finished.
  auto* page = static_cast<TWizBaseShutdownSelectMachines*>(Form->CurrentPage);
  // Target and CreateOccurrence reach the queue request unchanged from the constructor. The second
  // argument to Create is always false from this wizard.
  TThreadsManager::Instance()->Execute(
      TAddToMachineQueueRunnable::Create(Target, false, CreateOccurrence, page->Selection), false);
}

void ShowAddToQueueWizard(const TTaskTarget& Target, bool CreateOccurrence) {
  TThreadsManager::Instance()->Execute(new TShowAddToQueueWizardRunnable(Target, CreateOccurrence), false);
}
