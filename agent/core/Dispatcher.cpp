/*
 * Runs commands by their module's execution mode and watches their threads from one monitor
 * thread. Execute starts a command on its own thread and adds it to running_, runs it inline,
 * queues it in waiting_ behind a command of the same module and code, or refuses it;
 * module-created threads join running_ through RegisterModuleThread. The monitor copies running_
 * under lock_, waits about 100 ms for any thread to end, then promotes waiting commands of an
 * ended one, cancels module commands whose progress lapsed or whose time limit passed, and renews
 * the promises of queued ones. Records leave the lists under lock_, and FinishExecution runs
 * outside it to log, write, notify and free each command.
 */
#include "core/Dispatcher.h"

#include <algorithm>

#include "core/AgentStrings.h"
#include "core/Clock.h"
#include "core/EventLog.h"
#include "core/Module.h"

namespace {

// A wait on the running threads that failed is not retried at once: the
// monitor would spin and never reach its stale check.
constexpr DWORD kFailedWaitPauseMs = 100;

// What the monitor waits at most per pass for a thread to end.
constexpr DWORD kPassMs = 100;

}  // namespace

Dispatcher::Dispatcher() { SetClassName("Dispatcher"); }

Dispatcher::~Dispatcher() {
  // A dispatcher destroyed while still initialized is finalized first, which stops and joins the
  // monitor thread.
  if (State() == STATE_INITIALIZED) Finalize(nullptr);
}

DWORD Dispatcher::ExecutionModeOf(Executable* executable) {
  auto* moduleCommand = dynamic_cast<BaseModuleCommandExecutable*>(executable);
  // Executables that are not module commands always run at once.
  return moduleCommand ? moduleCommand->GetExecutionMode() : EXECUTION_MODE_RUN;
}

bool Dispatcher::StartCommand(CommandExecutionInfo& record) {
  record.Command->environment->ReportProgress(DISPATCHER_WAIT_HINT_MS);
  // Only an answer of 1 from Start counts as started.
  return record.Command->executable->Start() == 1;
}

DWORD Dispatcher::Execute(Module* module, Command* command, ServiceResult& result, ICommandDoneCallback* done) {
  Executable* executable = command->executable;
  ExecutionEnvironment* environment = command->environment;
  const std::u16string moduleId = module ? module->Id() : std::u16string();
  // The record takes ownership of the command at once, so every path below frees it through the
  // record.
  auto record = std::make_shared<CommandExecutionInfo>(moduleId, executable->WorkerThread(), CommandPtr(command), done,
                                                       CurrentTimeMs());
  if (auto* moduleCommand = dynamic_cast<BaseModuleCommandExecutable*>(executable))
    moduleCommand->SetDispatcher(this);

  // The module is asked outside the lock.
  DWORD mode = ExecutionModeOf(executable);
  bool ended = false;
  {
    std::unique_lock lock(lock_);
    // lock_ is recursive, so FindRunning can lock again here; a waiting mode with no command of
    // the same module and code running or queued becomes a run, since nothing would release it.
    if (mode == EXECUTION_MODE_WAIT && !FindRunning(CommandCodeMatch(moduleId, environment->Descriptor)))
      mode = EXECUTION_MODE_RUN;
    if (mode == EXECUTION_MODE_RUN) {
      if (executable->RunMode() == RUN_MODE_THREAD) {
        if (StartCommand(*record)) {
          running_.push_back(record);
          SetEvent(wake_);
        } else {
          ended = true;
        }
      } else {
        // An inline command runs with the lock released, so other threads can use the dispatcher
        // meanwhile.
        lock.unlock();
        StartCommand(*record);  // runs to its end in this thread
        lock.lock();
        ended = true;
      }
    } else if (mode == EXECUTION_MODE_WAIT) {
      // The promise is renewed before the record is visible to the monitor,
      // which may start and finish it at once.
      environment->ReportProgress(DISPATCHER_WAIT_HINT_MS);
      waiting_.push_back(record);
    } else {
      ended = true;  // refused
    }
  }
  if (!ended) return 0;
  // The caller gets the result directly, so the done callback is cleared before finishing.
  record->DoneCallback = nullptr;
  // The result is copied before FinishExecution frees the command that holds it.
  result.CopyFull(executable->FinalResult());
  FinishExecution(record);
  return 1;
}

void Dispatcher::RegisterModuleThread(Module* module, const CommandDescriptor& descriptor, HANDLE thread,
                                      ThreadGate gate, HANDLE given) {
  auto record = std::make_shared<ModuleThreadExecutionInfo>(module ? module->Id() : std::u16string(), thread,
                                                            descriptor, gate);
  record->TakeGivenHandle(given);
  // A handle that cannot be watched would make every wait of the monitor
  // fail.
  if (!record->Thread) return;
  std::lock_guard lock(lock_);
  running_.push_back(std::move(record));
  SetEvent(wake_);
}

void Dispatcher::UpdateProgress(ULONGLONG context, DWORD waitHint) {
  // The lock stays held while the promise is renewed, so that the command
  // cannot be finished and freed meanwhile (the dispatcher's lock comes
  // before an environment's).
  std::lock_guard lock(lock_);
  ContextIDMatch match(context);
  // Only running records are searched, and only the first match is renewed.
  for (const Record& record : running_) {
    if (match.Matches(*record)) {
      static_cast<CommandExecutionInfo&>(*record).Command->environment->ReportProgress(waitHint);
      return;
    }
  }
}

bool Dispatcher::RunningHas(const ExecutionInfoMatch& match) const {
  return std::any_of(running_.begin(), running_.end(), [&](const Record& r) { return match.Matches(*r); });
}

bool Dispatcher::FindRunning(const ExecutionInfoMatch& match) {
  std::lock_guard lock(lock_);
  if (RunningHas(match)) return true;
  // Waiting records are searched only when no running record matches.
  return std::any_of(waiting_.begin(), waiting_.end(), [&](const CommandRecord& r) { return match.Matches(*r); });
}

void Dispatcher::TerminateRecord(ExecutionInfo& record) {
  if (auto* command = dynamic_cast<CommandExecutionInfo*>(&record)) {
    // Module commands end through their own Terminate; other commands and module threads have
    // their thread terminated with ERROR_OPERATION_ABORTED.
    if (auto* moduleCommand = dynamic_cast<BaseModuleCommandExecutable*>(command->Command->executable))
      moduleCommand->Terminate();
    else if (record.Thread)
      TerminateThread(record.Thread, ERROR_OPERATION_ABORTED);
  } else if (record.Thread) {
    TerminateThread(record.Thread, ERROR_OPERATION_ABORTED);
  }
}

void Dispatcher::Abort(const ExecutionInfoMatch& match) {
  std::vector<Record> finished;
  {
    std::lock_guard lock(lock_);
    // i is advanced only when nothing was erased, so the element moved into slot i is checked
    // next.
    for (std::size_t i = 0; i < running_.size();) {
      if (!match.Matches(*running_[i])) {
        ++i;
        continue;
      }
      Record record = running_[i];
      running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
      finished.push_back(record);
      TerminateRecord(*record);
      if (auto* command = dynamic_cast<CommandExecutionInfo*>(record.get())) {
        // Queued commands of an aborted command's module and code would wait for it, so they are
        // terminated and finished too.
        CommandCodeMatch sameCode(command->ModuleId, command->Command->environment->Descriptor);
        for (auto it = waiting_.begin(); it != waiting_.end();) {
          if (sameCode.Matches(**it)) {
            TerminateRecord(**it);
            finished.push_back(*it);
            it = waiting_.erase(it);
          } else {
            ++it;
          }
        }
      }
    }
  }
  // Finishing happens after the lock is released, so logging, writing and the done callbacks run
  // without lock_.
  for (const Record& record : finished) FinishExecution(record);
}

void Dispatcher::FinishExecution(const Record& record) {
  if (auto* command = dynamic_cast<CommandExecutionInfo*>(record.get())) {
    if (!command->Command) return;  // finished already
    Command* finishedCommand = command->Command.get();
    ExecutionEnvironment* environment = finishedCommand->environment;
    const ServiceResult& result = finishedCommand->executable->FinalResult();
    // The order is log, write, report a failed write as an event, notify, then release and free;
    // the callback sees the command before it is freed.
    environment->LogResult(result);
    DWORD error = environment->WriteResult(result);
    if (error != ERROR_SUCCESS) {
      Status status;
      status.SetMessage(MSG_RESULT_NOT_SAVED, SEVERITY_ERROR,
                        {Parameter(environment->ControlCode(), 'd'), SYSTEM_ERROR_PLACEHOLDER}, error);
      const std::u16string text = status.FormatText(AgentStrings());
      environment->GetLogger().Log(EVENTLOG_ERROR_TYPE, EVENT_CATEGORY_COMMANDS, EVENT_SERVICE_RESULT_ERROR, "sx",
                                   {text, MSG_RESULT_NOT_SAVED});
    }
    if (command->DoneCallback) command->DoneCallback->CommandDone(finishedCommand);
    // Moving the command out marks the record finished, so a second FinishExecution returns early;
    // leaving scope frees it through FreeCommand.
    CommandPtr owned = std::move(command->Command);
    owned->Release();
  }
  // The record itself goes when its last holder (this list, the monitor's
  // copy) lets go of it.
}

DWORD Dispatcher::Start() {
  // A manual-reset event, unsignalled at first; the monitor resets it itself under the lock.
  wake_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!wake_) return GetLastError();
  monitor_ = CreateThread(nullptr, 0, MonitorProc, this, 0, nullptr);
  // If the thread cannot be created the event is closed, leaving the dispatcher as before Start.
  if (!monitor_) {
    DWORD error = GetLastError();
    CloseHandle(wake_);
    wake_ = nullptr;
    return error;
  }
  return ERROR_SUCCESS;
}

DWORD Dispatcher::Stop() {
  // Waking the monitor lets it check its state; it returns only once running_ is empty and the
  // state is finalizing, and the wait here has no limit.
  SetEvent(wake_);
  WaitForSingleObject(monitor_, INFINITE);
  CloseHandle(monitor_);
  monitor_ = nullptr;
  // A command left waiting would never be finished: it ends as not
  // responding.
  std::vector<Record> finished;
  {
    std::lock_guard lock(lock_);
    for (const CommandRecord& record : waiting_) {
      TerminateRecord(*record);
      finished.push_back(record);
    }
    waiting_.clear();
  }
  for (const Record& record : finished) FinishExecution(record);
  CloseHandle(wake_);
  wake_ = nullptr;
  return ERROR_SUCCESS;
}

DWORD Dispatcher::MonitorProc(void* self) {
  static_cast<Dispatcher*>(self)->Monitor();
  return 0;
}

void Dispatcher::Monitor() {
  std::vector<Record> watched;
  std::vector<HANDLE> handles;
  for (;;) {
    {
      std::unique_lock lock(lock_);
      // The event is reset under the lock before running_ is checked, so a record added with
      // SetEvent after this point still wakes the wait below.
      ResetEvent(wake_);
      if (running_.empty()) {
        lock.unlock();
        if (State() == STATE_FINALIZING) return;
        WaitForSingleObject(wake_, INFINITE);
        continue;
      }
      // The copy keeps each watched record alive while the thread waits without the lock.
      watched = running_;
    }
    handles.clear();
    for (const Record& record : watched) handles.push_back(record->Thread);
    DWORD index = WaitForAnyObject(static_cast<DWORD>(handles.size()), handles.data());
    if (index == WAIT_FAILED) {
      Sleep(kFailedWaitPauseMs);
      continue;
    }
    // A timeout ends no record, but the stale and waiting checks below still run, about every 100
    // ms.
    if (index != WAIT_TIMEOUT) ThreadEnded(watched[index]);
    watched.clear();
    CheckStale();
    RenewWaiting();
  }
}

void Dispatcher::ThreadEnded(const Record& record) {
  std::vector<Record> finished;
  {
    std::lock_guard lock(lock_);
    auto it = std::find(running_.begin(), running_.end(), record);
    if (it == running_.end()) return;  // aborted meanwhile
    running_.erase(it);
    finished.push_back(record);
    auto* ended = dynamic_cast<CommandExecutionInfo*>(record.get());
    if (ended) {
      CommandCodeMatch sameCode(ended->ModuleId, ended->Command->environment->Descriptor);
      // Waiting commands of the ended command's module and code are taken in queue order; the loop
      // stops at the first one that starts, or at a waiting one while another of its code still
      // runs, and finishes each refused one on the way.
      for (;;) {
        auto next = std::find_if(waiting_.begin(), waiting_.end(), [&](const CommandRecord& r) {
          return sameCode.Matches(*r);
        });
        if (next == waiting_.end()) break;
        CommandRecord candidate = *next;
        DWORD mode = ExecutionModeOf(candidate->Command->executable);
        // A command that would wait with nothing of its module and code
        // running would wait for ever: it runs now.
        if (mode == EXECUTION_MODE_WAIT) {
          if (RunningHas(sameCode)) break;
          mode = EXECUTION_MODE_RUN;
        }
        waiting_.erase(next);
        if (mode == EXECUTION_MODE_RUN && StartCommand(*candidate)) {
          running_.push_back(candidate);
          break;
        }
        finished.push_back(candidate);  // refused, or its thread did not resume
      }
    }
  }
  for (const Record& r : finished) FinishExecution(r);
}

void Dispatcher::CheckStale() {
  std::unique_lock lock(lock_);
  const LONGLONG now = CurrentTimeMs();
  // The scan runs backwards and the lock is released around each Cancel, so running_ may shrink
  // meanwhile; i is then clamped to the new last index.
  for (std::size_t i = running_.size(); i-- > 0;) {
    if (i >= running_.size()) {
      if (running_.empty()) break;
      i = running_.size() - 1;
    }
    auto* command = dynamic_cast<CommandExecutionInfo*>(running_[i].get());
    if (!command || !command->Command) continue;
    auto* moduleCommand = dynamic_cast<BaseModuleCommandExecutable*>(command->Command->executable);
    if (!moduleCommand) continue;
    ExecutionEnvironment* environment = command->Command->environment;
    const DWORD allowed = environment->WaitHint() + PROGRESS_GRACE_MS;  // 32-bit sum
    // E.g. a 2000 ms wait hint allows 12000 ms since the last report, so a report 13000 ms ago has
    // lapsed.
    const bool lapsed = now - environment->LastReport() > static_cast<LONGLONG>(allowed);
    const LONG limit = moduleCommand->TimeLimit();
    const bool overrun = limit != NO_TIME_LIMIT && now - command->StartTime > static_cast<LONGLONG>(limit);
    if (!lapsed && !overrun) continue;
    // keep holds the record, and so its command, alive while Cancel runs without the lock.
    Record keep = running_[i];
    lock.unlock();
    moduleCommand->Cancel();
    lock.lock();
  }
}

void Dispatcher::RenewWaiting() {
  std::lock_guard lock(lock_);
  const LONGLONG now = CurrentTimeMs();
  for (const CommandRecord& record : waiting_) {
    ExecutionEnvironment* environment = record->Command->environment;
    // A queued command renewed more than a second ago gets a fresh 2000 ms promise, so its promise
    // is renewed well before it could lapse.
    if (now - environment->LastReport() > 1000) environment->ReportProgress(DISPATCHER_WAIT_HINT_MS);
  }
}

DWORD Dispatcher::WaitForAnyObject(DWORD count, const HANDLE* handles) {
  // E.g. 130 handles give 3 chunks of 64, 64 and 2 handles, waited 33, 33 and 34 ms; a signal at
  // index 1 of the third chunk returns 129.
  const DWORD chunks = (count + MAXIMUM_WAIT_OBJECTS - 1) / MAXIMUM_WAIT_OBJECTS;
  // No handles at all report WAIT_FAILED.
  if (chunks == 0) return WAIT_FAILED;
  for (DWORD chunk = 0; chunk < chunks; ++chunk) {
    const DWORD offset = chunk * MAXIMUM_WAIT_OBJECTS;
    const DWORD size = std::min<DWORD>(MAXIMUM_WAIT_OBJECTS, count - offset);
    DWORD time = kPassMs / chunks;
    if (chunk == chunks - 1) time += kPassMs % chunks;
    const DWORD answer = WaitForMultipleObjects(size, handles + offset, FALSE, time);
    if (answer == WAIT_TIMEOUT) continue;
    if (answer < WAIT_OBJECT_0 + size) return offset + answer;
    // An abandoned wait is reported as that handle's index, like a signal.
    if (answer >= WAIT_ABANDONED_0 && answer < WAIT_ABANDONED_0 + size) return offset + answer - WAIT_ABANDONED_0;
    return WAIT_FAILED;
  }
  return WAIT_TIMEOUT;
}
