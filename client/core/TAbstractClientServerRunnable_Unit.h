// The base of the runnables that call the control server from a worker
// thread: the thread's multithreaded COM apartment, the server's main
// interface while it runs, and one place that reports a failed call.
#pragma once

#include "TAbstractRunnable_Unit.h"
#include "Tarnhub_TLB.h"
#include "com/ComTypes.h"

class TAbstractClientServerRunnable : public TAbstractRunnable {
 public:
  TAbstractClientServerRunnable() = default;
  ~TAbstractClientServerRunnable() override;

  // Enters a multithreaded apartment.
  void BeforeExecute() override;
  // Fetches the server and runs DoExecute. Any failure goes to the
  // application's server-call report as "Client Server Runnable: <class>";
  // nothing escapes.
  void Execute() override;
  // Leaves the apartment and frees the runnable.
  void AfterExecute() override;

 protected:
  // The server call of the subclass.
  virtual void DoExecute() = 0;

  // The server's main interface for the duration of Execute.
  ComPtr<IDusklaneServer> Server;

 private:
  bool FComInitialized = false;
};
