// The dispatcher: runs commands now, lets them wait for a command of the
// same module and code, or refuses them, by the module's execution mode;
// watches every worker and module thread from one monitor thread; cancels
// commands whose progress promise lapsed or whose time limit is over; and
// finishes every command exactly once (event log, result, done callback,
// freeing).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "core/BaseModuleCommandExecutable.h"
#include "core/Command.h"
#include "core/ExecutionInfo.h"
#include "values/Initializable.h"

class Module;

// A running command that gives no progress for its wait hint plus this long
// is cancelled.
constexpr DWORD PROGRESS_GRACE_MS = 10000;
// The promise the dispatcher gives for a command it starts or queues.
constexpr DWORD DISPATCHER_WAIT_HINT_MS = 2000;

// Initialize runs Start, Finalize runs Stop.
class Dispatcher : public InitializableExt<void> {
 public:
  Dispatcher();
  ~Dispatcher() override;

  // Takes ownership of the command. 1 when the command ended within the call
  // (refused, run in this thread, or not startable): its result is in
  // `result`, it has been logged, written and freed, and done is not called.
  // 0 when it runs on its own thread or waits: it is finished later and
  // done (when given) is told then.
  DWORD Execute(Module* module, Command* command, ServiceResult& result, ICommandDoneCallback* done);

  // Watches a thread a module created; gate (when given) is released with
  // its record. A handle that is not a valid thread handle is not watched.
  // given, when set, is the handle the module received; it is closed with
  // the record once the thread has ended.
  void RegisterModuleThread(Module* module, const CommandDescriptor& descriptor, HANDLE thread, ThreadGate gate = 0,
                            HANDLE given = nullptr);

  // Renews the promise of the running command whose executable has the
  // context id; progress of waiting or inline commands is ignored.
  void UpdateProgress(ULONGLONG context, DWORD waitHint);

  // Whether a running, then a waiting, record matches.
  bool FindRunning(const ExecutionInfoMatch& match);

  // Ends every running execution that matches, and the waiting commands of
  // the same module and code as any ended command.
  void Abort(const ExecutionInfoMatch& match);

  virtual DWORD Start();
  virtual DWORD Stop();

  // Index of a signalled handle, WAIT_TIMEOUT when none was signalled
  // within about 100 ms, WAIT_FAILED when waiting failed. Handles are
  // waited for in chunks of 64, the 100 ms shared among the chunks.
  static DWORD WaitForAnyObject(DWORD count, const HANDLE* handles);

  // The monitor thread, for diagnosis (null when not started).
  HANDLE MonitorThread() const { return monitor_; }

 protected:
  DWORD DoInitialize(void*) override { return Start(); }
  DWORD DoFinalize(void*) override { return Stop(); }

 private:
  using Record = std::shared_ptr<ExecutionInfo>;
  using CommandRecord = std::shared_ptr<CommandExecutionInfo>;

  static DWORD MonitorProc(void* self);
  void Monitor();
  void ThreadEnded(const Record& record);
  void CheckStale();
  void RenewWaiting();
  void FinishExecution(const Record& record);
  // Renews the promise and starts the executable: true when its own thread
  // was resumed.
  static bool StartCommand(CommandExecutionInfo& record);
  static DWORD ExecutionModeOf(Executable* executable);
  bool RunningHas(const ExecutionInfoMatch& match) const;
  void TerminateRecord(ExecutionInfo& record);

  mutable std::recursive_mutex lock_;
  std::vector<Record> running_;
  std::vector<CommandRecord> waiting_;
  HANDLE wake_ = nullptr;
  HANDLE monitor_ = nullptr;
};
