/*
 * Gives the remote-action selection page its finish rule, keeps the checked machines in Selection
 * when the wizard finishes, and supplies the shared machine-queue header.
 */
#include "TWizBaseShutdownSelectMachines_Frame.h"

#include "TDialogDecorator_Frame.h"
#include "TValidationManager_Unit.h"

bool TWizBaseShutdownSelectMachines::CanFinish() { return !ValidationManager()->HasErrors(); }

void TWizBaseShutdownSelectMachines::WizardFinished() {
  TWizBaseSelectMachinesEx::WizardFinished();
  // Called to fill Selection; the returned list is dropped.
  GetSelection();
}

void TWizBaseShutdownSelectMachines::SetMachineQueueHeader() {
  Decorator->SetLogo(QStringLiteral("BASEAPP_MachineQueue_48"));
  Decorator->SetTitle(QStringLiteral("Choose Machines for Machine Queue"));
  Decorator->SetDescription(
      QStringLiteral("Select Machines from those available in the application for this Machine Queue. If a Machine "
                     "Group is checked than all the Machines from this group are added."));
}
