// The control server's service controller: its start brings COM and the
// server up, its work waits for the stop request and then runs the stop
// sequence.
#pragma once

#include "TAbstractRunnable_Unit.h"
#include "TServiceApplication_Unit.h"

class TCOMServiceController : public TServiceController {
 public:
  void DoStart(bool& Started) override;
  void DoExecute() override;
  bool DoCustomControl(DWORD Code) override;
  void DoFinish() override;
  void LogMessage(const QString& Text, const QString& Detail) override;

  // Starts Runnable on its own executer thread and waits for it in 1000 ms
  // steps, reporting the status after each step that timed out.
  void RunAndReport(TAbstractRunnable* Runnable);
};
