// The add-to-queue wizard: the checked machines join the machine queue of
// a scheduled task.
#pragma once

#include "ClientSchedulePayloads_Unit.h"
#include "TShowWizardRunnable_Unit.h"

class TShowAddToQueueWizardRunnable : public TShowWizardRunnable {
 public:
  // Target is the task whose queue changes; CreateOccurrence: only the
  // occurrence of a recurring task at Target's start, which first gets a
  // record of its own.
  TShowAddToQueueWizardRunnable(const TTaskTarget& Target, bool CreateOccurrence);

  // Queues the machines of the wizard's page without waiting for the
  // server.
  void WizardCompleted(TWizardForm* Form) override;

  const TTaskTarget Target;
  const bool CreateOccurrence;
};

// Shows "Add to Operation Queue" for Target on a thread of its own (the
// schedule view's "Add Machine(s)...").
void ShowAddToQueueWizard(const TTaskTarget& Target, bool CreateOccurrence);
