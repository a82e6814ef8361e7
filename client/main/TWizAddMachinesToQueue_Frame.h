// The one page of the add-to-queue wizard: the machines that join a
// task's machine queue.
#pragma once

#include "TWizBaseShutdownSelectMachines_Frame.h"

class TWizAddMachinesToQueueFrame : public TWizBaseShutdownSelectMachines {
  Q_OBJECT

 public:
  explicit TWizAddMachinesToQueueFrame(IWizardForm* Wizard);

  void InitPage() override;
};
