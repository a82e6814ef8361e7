// What the dispatcher uses of the executables that bring commands to
// modules: the execution mode, the time limit, cancelling and terminating.
#pragma once

#include "core/Executable.h"

class Dispatcher;

// Execution modes.
constexpr DWORD EXECUTION_MODE_RUN = 0;
constexpr DWORD EXECUTION_MODE_REFUSE = 1;
constexpr DWORD EXECUTION_MODE_WAIT = 2;

constexpr LONG NO_TIME_LIMIT = -1;

// Always on a worker thread of its own.
class BaseModuleCommandExecutable : public Executable {
 public:
  explicit BaseModuleCommandExecutable(LONG timeLimit = NO_TIME_LIMIT) : Executable(RUN_MODE_THREAD),
                                                                          timeLimit_(timeLimit) {
    SetClassName("BaseModuleCommandExecutable");
  }

  // 0 run now, 1 refuse, 2 wait (or another value from the module, which
  // refuses too). Asked when the command is handed to the dispatcher and
  // again while it waits. A refusal's result is the module's own when its
  // severity is 2 or more, else 0xD2001005 ("The module can not execute the
  // command in parallel."), severity 2.
  DWORD GetExecutionMode();

  // Milliseconds from the start after which the dispatcher cancels the
  // command; NO_TIME_LIMIT for none.
  LONG TimeLimit() const { return timeLimit_; }

  // Asks the dispatcher to abort this command.
  virtual void Cancel();

  // The result becomes 0xD2001008 ("The module is not responding."),
  // severity 3, and the worker thread is ended with exit code 995.
  void Terminate();

  // The dispatcher that runs the command (set when it is handed over).
  void SetDispatcher(Dispatcher* dispatcher) { dispatcher_ = dispatcher; }
  Dispatcher* GetDispatcher() const { return dispatcher_; }

 protected:
  // What the module answers; it may set the result.
  virtual DWORD QueryExecutionMode() = 0;

 private:
  LONG timeLimit_;
  Dispatcher* dispatcher_ = nullptr;
};
