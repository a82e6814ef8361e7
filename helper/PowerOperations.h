// Shutdown, restart, log-off, sleep, hibernation and the workstation lock.
#pragma once

#include "AbstractOperation.h"

namespace nimbrel {

// Enables the shutdown privilege in the process's own token: 0 or the
// error of the call that failed.
DWORD EnableShutdownPrivilege();

class ExitWindowsOperation : public AbstractOperation {
 public:
  enum Kind : DWORD { Shutdown = 0, Restart = 1, LogOff = 2 };
  explicit ExitWindowsOperation(Kind kind) : AbstractOperation("ExitWindowsOperation"), kind_(kind) {}
  DWORD Execute(HINSTANCE instance) override;

 protected:
  DWORD DoInitialize(const OperationParams* params) override;
  DWORD DoFinalize(const OperationParams* params) override;

 private:
  DWORD force_ = 0;
  Kind kind_;
};

class SuspendWindowsOperation : public AbstractOperation {
 public:
  enum Kind : DWORD { Sleep = 0, Hibernate = 1 };
  explicit SuspendWindowsOperation(Kind kind) : AbstractOperation("SuspendWindowsOperation"), kind_(kind) {}
  DWORD Execute(HINSTANCE instance) override;

 protected:
  DWORD DoInitialize(const OperationParams* params) override;
  DWORD DoFinalize(const OperationParams* params) override;

 private:
  Kind kind_;
};

class LockWkstOperation : public AbstractOperation {
 public:
  LockWkstOperation() : AbstractOperation("LockWkstOperation") {}
  DWORD Execute(HINSTANCE instance) override;

 protected:
  DWORD DoInitialize(const OperationParams* params) override;
  DWORD DoFinalize(const OperationParams* params) override;
};

}  // namespace nimbrel
