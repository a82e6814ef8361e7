/*
 * Gives the add-to-queue wizard its single machine-selection page, kept in MachinesPage.
 */
#include "TAddMachinesToQueueWizardController_Unit.h"

#include "TWizAddMachinesToQueue_Frame.h"

void TAddMachinesToQueueWizardController::CreatePages(IWizardForm* Wizard) {
  MachinesPage = new TWizAddMachinesToQueueFrame(Wizard);
  AddPage(MachinesPage);
}
