// The service's status as the service control manager sees it. One lock
// covers filling the block, taking the checkpoint and sending it, so that a
// report never mixes two reports' fields and checkpoints go out in order.
#pragma once

#include <functional>
#include <mutex>

#include "win/Services.h"

class ServiceStatusReporter {
 public:
  // What sends a filled block (SetServiceStatus on the service's handle).
  using Sender = std::function<void(const SERVICE_STATUS&)>;

  explicit ServiceStatusReporter(Sender sender);

  // The controls the service accepts once it runs.
  void SetAcceptedControls(DWORD controls);
  // A new state: pending states take the next checkpoint, the others
  // checkpoint 0 and wait hint 0.
  void Report(DWORD state, DWORD waitHint, DWORD exitCode = 0);
  // The same state again with a new checkpoint and the wait hint (a start
  // or stop that makes progress); a running service reports checkpoint 0.
  void ReportProgress(DWORD waitHint);
  SERVICE_STATUS Current() const;

 private:
  void FillAndSend(DWORD waitHint);  // under the lock

  mutable std::mutex lock_;
  Sender sender_;
  SERVICE_STATUS status_{};
  DWORD acceptedControls_ = 0;
  DWORD checkpoint_ = 1;
};
