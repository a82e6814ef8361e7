// The abort wizard: the remote actions that run on the checked machines
// are aborted.
#pragma once

#include "TShowWizardRunnable_Unit.h"

class TShowAbortWizardRunnable : public TShowWizardRunnable {
 public:
  TShowAbortWizardRunnable();

  // Aborts on the machines of the wizard's page.
  void WizardCompleted(TWizardForm* Form) override;
};

// Shows "Abort Task Execution" on a thread of its own (the main window's
// Abort command).
void ShowAbortWizard();
