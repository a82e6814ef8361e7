/*
 * Adapts the shared machine-selection page for event tasks: it adds the queue header after the
 * base InitPage and copies Selection into EditInfo->Machines once the wizard finishes.
 */
#include "TWizEventSelectMachines_Frame.h"

#include "TShutdownTaskEditInfo_Unit.h"

TWizEventSelectMachinesFrame::TWizEventSelectMachinesFrame(IWizardForm* Wizard, TShutdownTaskEditInfo* EditInfo)
    : TWizBaseShutdownSelectMachines(Wizard), EditInfo(EditInfo) {
  setObjectName(QStringLiteral("WizEventSelectMachinesFrame"));
}

void TWizEventSelectMachinesFrame::InitPage() {
  TWizBaseShutdownSelectMachines::InitPage();
  SetMachineQueueHeader();
}

void TWizEventSelectMachinesFrame::WizardFinished() {
  TWizBaseShutdownSelectMachines::WizardFinished();
  EditInfo->Machines = Selection;
}
