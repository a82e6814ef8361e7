// The executer of every runnable and command of the control server: it
// reaches the main thread through the server synchroniser.
#pragma once

#include "TAbstractRunnable_Unit.h"

class TServerRunnableExecuter : public TRunnableExecuter {
 public:
  using TRunnableExecuter::TRunnableExecuter;
  DWORD Synchronize(const TSynchronizeProc& Proc, void* Arg) override;
};
