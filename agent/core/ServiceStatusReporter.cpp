/*
 * Keeps one SERVICE_STATUS block and sends it through the sender after each report. Every public
 * method takes the lock, and FillAndSend, called only under it, derives the accepted controls,
 * checkpoint and wait hint from the current state.
 */
#include "core/ServiceStatusReporter.h"

ServiceStatusReporter::ServiceStatusReporter(Sender sender) : sender_(std::move(sender)) {
  status_.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
}

void ServiceStatusReporter::SetAcceptedControls(DWORD controls) {
  std::lock_guard lock(lock_);
  acceptedControls_ = controls;
}

void ServiceStatusReporter::FillAndSend(DWORD waitHint) {
  const DWORD state = status_.dwCurrentState;
  // A service that is still start pending is offered no controls, whatever SetAcceptedControls
  // stored.
  status_.dwControlsAccepted = state == SERVICE_START_PENDING ? 0 : acceptedControls_;
  if (state == SERVICE_STOPPED || state == SERVICE_RUNNING || state == SERVICE_PAUSED) {
    status_.dwCheckPoint = 0;
    status_.dwWaitHint = 0;
  } else {
    // The counter starts at 1 and is never reset by final states, so a start pending takes 1, and
    // a later stop pending after running takes 2.
    status_.dwCheckPoint = checkpoint_++;
    status_.dwWaitHint = waitHint;
  }
  if (sender_) sender_(status_);
}

void ServiceStatusReporter::Report(DWORD state, DWORD waitHint, DWORD exitCode) {
  std::lock_guard lock(lock_);
  status_.dwCurrentState = state;
  status_.dwWin32ExitCode = exitCode;
  FillAndSend(waitHint);
}

void ServiceStatusReporter::ReportProgress(DWORD waitHint) {
  std::lock_guard lock(lock_);
  FillAndSend(waitHint);
}

SERVICE_STATUS ServiceStatusReporter::Current() const {
  std::lock_guard lock(lock_);
  return status_;
}
