// The add-to-queue wizard's one page, with OK and Cancel.
#pragma once

#include "WizardTypes_Unit.h"

class TWizAddMachinesToQueueFrame;

class TAddMachinesToQueueWizardController : public TBaseWizardController {
 public:
  void CreatePages(IWizardForm* Wizard) override;
  TWizardStyle GetWizardStyle() override { return wsOkCancel; }

  TWizAddMachinesToQueueFrame* MachinesPage = nullptr;
};
