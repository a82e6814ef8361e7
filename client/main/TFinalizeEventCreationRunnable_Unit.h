// The two steps that end a task's creation or edit on the server, each on
// a worker thread: a new task's machines go into its queue before its
// reminder is switched on, and an edited recurring task whose reminder is
// off is switched on again.
#pragma once

#include <QList>

#include "TAbstractClientServerRunnable_Unit.h"

class TFinalizeEventCreationRunnable : public TAbstractClientServerRunnable {
 public:
  // Machines are copied.
  TFinalizeEventCreationRunnable(int ServerID, const QList<int>& Machines)
      : ServerID(ServerID), Machines(Machines) {}

  const int ServerID;
  const QList<int> Machines;

 protected:
  // Queues the machines (waiting for the server to hold them), then
  // switches the task on.
  void DoExecute() override;
};

class TSetSrvEventReminderRunnable : public TAbstractClientServerRunnable {
 public:
  TSetSrvEventReminderRunnable(int ServerID, bool State) : ServerID(ServerID), State(State) {}

  const int ServerID;
  const bool State;

 protected:
  void DoExecute() override;
};
