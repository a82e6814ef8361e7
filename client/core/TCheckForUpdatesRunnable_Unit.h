// The update check run on a worker thread: when an update is offered it
// shows "Live Update Wizard"; a download ready to install ends in the
// update operation (server stopped, client restarted), anything else in the
// major-update check when that is switched on.
#pragma once

#include <memory>

#include "TShowWizardRunnable_Unit.h"

class TApplicationUpdater;
class TUpdateWizardData;

class TCheckForUpdatesRunnable : public TShowWizardRunnable {
 public:
  // Silent: no box for a check without an update; Force: check even when
  // the interval has not passed.
  TCheckForUpdatesRunnable(bool Silent, bool Force);
  ~TCheckForUpdatesRunnable() override;

  void Execute() override;
  // Whether the check is due, then the check itself: an update found shows
  // the wizard.
  void CanShowWizard(bool& Allowed) override;

  TApplicationUpdater* Updater;
  std::unique_ptr<TUpdateWizardData> Data;
  bool Silent;
  bool Force;
};

// The runs of update runnables under way and ended so far, each with the
// major-update check that may follow within it.
int UpdateChecksRunning();
int UpdateChecksEnded();

// The check after a connection: when the update check is due or the
// major-update check is on, the runnable runs (silent) on a worker thread.
void StartAutomaticUpdateCheck();
