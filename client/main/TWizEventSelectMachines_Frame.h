// The machines of a new task or of a run: the selection goes into the
// edit buffer when the wizard finishes.
#pragma once

#include "TWizBaseShutdownSelectMachines_Frame.h"

class TShutdownTaskEditInfo;

class TWizEventSelectMachinesFrame : public TWizBaseShutdownSelectMachines {
  Q_OBJECT

 public:
  // EditInfo (not owned) lives as long as the wizard.
  TWizEventSelectMachinesFrame(IWizardForm* Wizard, TShutdownTaskEditInfo* EditInfo);

  void InitPage() override;
  void WizardFinished() override;
  TWizBaseFrame* GetNextPage() override { return GetLinkedPage(0); }

  TShutdownTaskEditInfo* const EditInfo;
};
