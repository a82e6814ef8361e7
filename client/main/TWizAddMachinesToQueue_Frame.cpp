/*
 * Sets up the add-to-queue page as the base selection page with the machine-queue header, then
 * revalidates it once.
 */
#include "TWizAddMachinesToQueue_Frame.h"

TWizAddMachinesToQueueFrame::TWizAddMachinesToQueueFrame(IWizardForm* Wizard)
    : TWizBaseShutdownSelectMachines(Wizard) {
  setObjectName(QStringLiteral("WizAddMachinesToQueueFrame"));
}

void TWizAddMachinesToQueueFrame::InitPage() {
  TWizBaseShutdownSelectMachines::InitPage();
  SetMachineQueueHeader();
  DataChanged(nullptr);
}
