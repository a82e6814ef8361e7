// The one page of the abort wizard: the machines on which every remote
// action that runs now is aborted.
#pragma once

#include "TWizBaseShutdownSelectMachines_Frame.h"

class TWizAbortSelectMachinesFrame : public TWizBaseShutdownSelectMachines {
  Q_OBJECT

 public:
  explicit TWizAbortSelectMachinesFrame(IWizardForm* Wizard);

  void InitPage() override;
  bool CanGoNext() override { return false; }
};
