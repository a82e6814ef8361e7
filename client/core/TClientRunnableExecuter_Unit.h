// The executer of every runnable and command of the client: its Synchronize
// hands the procedure to the main thread's event loop and waits for it.
#pragma once

#include <functional>

#include "TAbstractRunnable_Unit.h"

class TClientRunnableExecuter : public TRunnableExecuter {
 public:
  using TRunnableExecuter::TRunnableExecuter;
  // Raises what the procedure raised; raises when no application exists.
  DWORD Synchronize(const TSynchronizeProc& Proc, void* Arg) override;
};

// Runs Step on the main thread's event loop and waits for it (directly on
// the main thread); what Step raised is raised here.
void SynchronizeWithMainThread(const std::function<void()>& Step);
