// Executables: what runs for a command, on a worker thread of its own or in
// the thread that starts it, guarded against structured exceptions.
#pragma once

#include <atomic>

#include "core/ThreadGates.h"
#include "values/Initializable.h"
#include "values/Messages.h"
#include "win/Handles.h"

class Command;

class IRunnable {
 public:
  virtual ~IRunnable() = default;
  virtual DWORD Execute() = 0;
};

// What a worker thread receives.
struct RunnableContext {
  IRunnable* Runnable = nullptr;  // not owned
  // 0 tells a thread that has not started its work yet to end at once.
  std::atomic<DWORD> Enabled{1};
};

// Run modes.
constexpr DWORD RUN_MODE_INLINE = 0;
constexpr DWORD RUN_MODE_THREAD = 1;

// The procedure of every worker thread; its parameter is the worker's gate.
DWORD RunnableThreadProc(void* parameter);

// An executable lives inside its command: prepared when the command is
// checked (Initialize: with run mode 1 the worker thread is created
// suspended), started by the dispatcher, run, and released with the command
// (Finalize: a thread that never ran ends without running).
//
// The worker thread may be terminated (the dispatcher ends a command that
// does not respond). A terminated executable's result is the one given when
// it was terminated; whatever its thread still does afterwards never
// reaches the command's result. Such a thread runs on until it returns, so
// the command that owns the executable must be freed with FreeCommand,
// which keeps it until the thread has ended.
class Executable : public IRunnable, public InitializableExt<Command> {
 public:
  explicit Executable(DWORD runMode);
  ~Executable() override;

  // Guarded call of Run: 0, or ERROR_UNHANDLED_EXCEPTION after a fault (the
  // result then tells which).
  DWORD Execute() override;

  // 1 when the worker thread was resumed; 0 when the executable ran in the
  // calling thread or its thread could not be resumed.
  DWORD Start();

  DWORD RunMode() const { return runMode_; }
  HANDLE WorkerThread() const { return worker_; }
  ULONGLONG ContextId() const { return contextId_; }
  Command* OwnerCommand() const { return command_; }

  // The result the run (or a check before it) sets. Run on a worker thread
  // writes it only from that thread.
  ServiceResult& Result() { return result_; }
  // The command's result as the dispatcher reads it: the run's result, or
  // the one given when the worker was terminated.
  const ServiceResult& FinalResult() const { return terminated_.load(std::memory_order_acquire) ? final_ : result_; }
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }

  // Keeps `destroy` for the worker thread to run when it ends, if it is still
  // running (answers true); false when nothing of the thread runs any more.
  bool DeferUntilWorkerEnds(std::function<void()> destroy);

 protected:
  // The work; contextId identifies this executable to modules.
  virtual void Run(ULONGLONG contextId) = 0;

  // Prepare is the Initialize step, Discard the Finalize step. Overrides
  // call these first.
  virtual DWORD Prepare(Command* command);
  virtual DWORD Discard(Command* command);

  // Ends the worker thread with the exit code; the command's result is
  // `result` from now on.
  void EndWorker(const ServiceResult& result, DWORD exitCode);

  // The module id under which the worker thread is counted.
  virtual std::u16string WorkerModuleId() const;

 private:
  DWORD DoInitialize(Command* command) final { return Prepare(command); }
  DWORD DoFinalize(Command* command) final { return Discard(command); }
  void FillUnhandledExceptionResult(DWORD exceptionCode);
  void SetWorkerFailure(DWORD error);

  DWORD runMode_;
  HANDLE worker_ = nullptr;
  ThreadGate gate_ = 0;
  ServiceResult result_;
  ServiceResult final_;
  std::atomic<bool> terminated_{false};
  ULONGLONG contextId_;
  Command* command_ = nullptr;
  RunnableContext threadContext_;
};
