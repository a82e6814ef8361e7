// The server's start and end steps for its databases, each run on an
// executer thread of its own.
#pragma once

#include <QString>

#include "TAbstractRunnable_Unit.h"

class TSrvInitializationRunnable : public TAbstractRunnable {
 public:
  void BeforeExecute() override {}
  void Execute() override;
  void AfterExecute() override { delete this; }

  // The paths the database steps open (the data path after "ForceOpenDB").
  QString SystemDBPath;
  QString DataDBPath;
};

class TSrvFinalizationRunnable : public TAbstractRunnable {
 public:
  void BeforeExecute() override {}
  void Execute() override;
  void AfterExecute() override { delete this; }
};

// Reads and deletes the one-shot string value "ForceOpenDB" under
// HKLM\SOFTWARE\Quorlin\<short title>\v<major>; false when there is none.
bool TakeForceOpenDB(QString& Path);
