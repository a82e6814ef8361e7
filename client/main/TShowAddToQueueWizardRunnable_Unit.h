// The add-to-queue wizard: the checked machines join the machine queue of
// a scheduled task.
#pragma once

#include "TShowWizardRunnable_Unit.h"

class TcxSchedulerEvent;

class TShowAddToQueueWizardRunnable : public TShowWizardRunnable {
 public:
  // Event (not owned) is the task whose queue changes; CreateOccurrence:
  // only this occurrence of a recurring task, which first gets a record of
  // its own.
  TShowAddToQueueWizardRunnable(TcxSchedulerEvent* Event, bool CreateOccurrence);

  // Queues the machines of the wizard's page without waiting for the
  // server.
  void WizardCompleted(TWizardForm* Form) override;

  TcxSchedulerEvent* const Event;
  const bool CreateOccurrence;
};

// Shows "Add to Operation Queue" for Event on a thread of its own (the
// schedule view's "Add Machine(s)...").
void ShowAddToQueueWizard(TcxSchedulerEvent* Event, bool CreateOccurrence);
