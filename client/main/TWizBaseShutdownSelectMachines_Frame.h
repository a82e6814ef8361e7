// The machine selection page of the remote-action wizards.
#pragma once

#include "TWizBaseSelectMachinesEx_Frame.h"

class TWizBaseShutdownSelectMachines : public TWizBaseSelectMachinesEx {
  Q_OBJECT

 public:
  using TWizBaseSelectMachinesEx::TWizBaseSelectMachinesEx;

  bool CanFinish() override;
  // Keeps the checked machines in Selection, which the wizard's caller
  // reads once the form has closed.
  void WizardFinished() override;

 protected:
  // The header of the pages that choose the machines of a machine queue.
  void SetMachineQueueHeader();
};
