// The run-now wizard: the administrator sets an action's options and
// machines, and the control server runs it on them at once.
#pragma once

#include <memory>

#include "ShutdownConstants_Unit.h"
#include "TShowWizardRunnable_Unit.h"

class TBaseTaskParams;
class TShutdownTaskEditInfo;

class TShowRunTaskWizardRunnable : public TShowWizardRunnable {
 public:
  // The wizard "<action> Wizard" on a new buffer of that action.
  explicit TShowRunTaskWizardRunnable(TActionType ActionType);
  ~TShowRunTaskWizardRunnable() override;

  // Starts the action on the chosen machines.
  void WizardCompleted(TWizardForm* Form) override;

  const std::unique_ptr<TShutdownTaskEditInfo> EditInfo;

 private:
  explicit TShowRunTaskWizardRunnable(std::unique_ptr<TShutdownTaskEditInfo> Info);
};

// The record a run of the buffer's action sends: the power record for the
// power, log-off and lock actions (Unlock Devices excepted), the message
// record for Send Message, none for the others. Null for none.
const TBaseTaskParams* RunNowActionParams(const TShutdownTaskEditInfo& Info);

// The caption of the run-now wizard of an action.
QString RunTaskWizardCaption(TActionType ActionType);

// Shows the run-now wizard of ActionType on a thread of its own (the main
// window's "Execute Remote Action" commands).
void ShowRunTaskWizard(TActionType ActionType);
