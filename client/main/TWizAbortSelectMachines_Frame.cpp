/*
 * Sets up the abort wizard's page as the base machine selection page with its own object name and
 * the abort logo, title and description.
 */
#include "TWizAbortSelectMachines_Frame.h"

#include "TDialogDecorator_Frame.h"

TWizAbortSelectMachinesFrame::TWizAbortSelectMachinesFrame(IWizardForm* Wizard)
    : TWizBaseShutdownSelectMachines(Wizard) {
  setObjectName(QStringLiteral("WizAbortSelectMachinesFrame"));
}

void TWizAbortSelectMachinesFrame::InitPage() {
  TWizBaseShutdownSelectMachines::InitPage();
  // The header is set after the base InitPage has run, so it is the last one applied.
  Decorator->SetLogo(QStringLiteral("SHUTDOWNAPP_Abort_48"));
  Decorator->SetTitle(QStringLiteral("Select Machines to Abort remote tasks running on"));
  Decorator->SetDescription(QStringLiteral("Check the Machines to abort all remote tasks being executed on now."));
}
