// A run that cannot start because what it writes cannot be written: how the
// clients, the run failure record and the server log hear of it, in the one
// text every such run gives, and the check that refuses a run now (an
// action started from the console, not a task) while the data database's
// folder cannot be held.
#pragma once

#include <QString>

#include <functional>

#include "TBaseActionMasterCommand_Unit.h"

// Where a run that cannot start is recorded besides the server log and the
// clients' error balloon (the server's event log): Caption and the text.
void SetRunStartRefusalRecorder(std::function<void(const QString& Caption, const QString& Text)> Recorder);

// "The task was not started: its results cannot be written. " and Reason:
// shown to the clients as an error balloon under Caption, given to the
// recorder, and raised, so that the master command that is starting stops
// before any machine is reached and logs it under Caption.
[[noreturn]] void RefuseRunStart(const QString& Caption, const QString& Reason);

// Refuses a run now, before any machine is reached, while the open data
// database's folder cannot be held (moved away, deleted, taken by another
// server), as a task's run is refused: each machine's first step keeps the
// machine's resolved address in the inventory, which is written there, so
// every machine would fail. With the folder held, or no data database open,
// the run goes on as it always did; nothing is held for the run itself.
class TDataFolderRunCheck : public TBaseActionStatusReporter {
 public:
  void OnStart(IActionStatusDataProvider* Provider) override;
  void OnFinish(IActionStatusDataProvider*) override {}
};
