/*
 * Gives the abort wizard its single machine-selection page, kept in MachinesPage.
 */
#include "TAbortCmdWizardController_Unit.h"

#include "TWizAbortSelectMachines_Frame.h"

void TAbortCmdWizardController::CreatePages(IWizardForm* Wizard) {
  MachinesPage = new TWizAbortSelectMachinesFrame(Wizard);
  AddPage(MachinesPage);
}
