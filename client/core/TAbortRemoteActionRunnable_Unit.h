// Aborts whatever remote actions run on the chosen machines.
#pragma once

#include <QList>

#include "TAbstractClientServerRunnable_Unit.h"

class TAbortRemoteActionRunnable : public TAbstractClientServerRunnable {
 public:
  // Machines are copied.
  explicit TAbortRemoteActionRunnable(const QList<int>& Machines) : Machines(Machines) {}

  const QList<int> Machines;

 protected:
  void DoExecute() override;
};
