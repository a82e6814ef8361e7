#include "TWizEventSelectMachines_Frame.h"

#include "TDialogDecorator_Frame.h"
#include "TShutdownTaskEditInfo_Unit.h"

TWizEventSelectMachinesFrame::TWizEventSelectMachinesFrame(IWizardForm* Wizard, TShutdownTaskEditInfo* EditInfo)
    : TWizBaseShutdownSelectMachines(Wizard), EditInfo(EditInfo) {
  setObjectName(QStringLiteral("WizEventSelectMachinesFrame"));
}

void TWizEventSelectMachinesFrame::InitPage() {
  TWizBaseShutdownSelectMachines::InitPage();
  Decorator->SetLogo(QStringLiteral("BASEAPP_MachineQueue_48"));
  Decorator->SetTitle(QStringLiteral("Choose Machines for Machine Queue"));
  Decorator->SetDescription(
      QStringLiteral("Select Machines from those available in the application for this Machine Queue. If a Machine "
                     "Group is checked than all the Machines from this group are added."));
}

void TWizEventSelectMachinesFrame::WizardFinished() {
  TWizBaseShutdownSelectMachines::WizardFinished();
  EditInfo->Machines = GetSelection();
}
