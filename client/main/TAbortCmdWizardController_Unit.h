// The abort wizard's one page, with OK and Cancel.
#pragma once

#include "WizardTypes_Unit.h"

class TWizAbortSelectMachinesFrame;

class TAbortCmdWizardController : public TBaseWizardController {
 public:
  void CreatePages(IWizardForm* Wizard) override;
  TWizardStyle GetWizardStyle() override { return wsOkCancel; }

  TWizAbortSelectMachinesFrame* MachinesPage = nullptr;
};
