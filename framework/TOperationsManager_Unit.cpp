/*
 * Runs commands in the background through two dispatchers. Each dispatcher is a runnable on its
 * own thread that takes commands from named queues in turn and hands each to an executer from the
 * threads manager while it is under its limit. A dispatcher and the finish callbacks of its
 * executers share a running list under one lock. When a command ends, its thread may take the next
 * queued command itself; otherwise the dispatcher is woken through its event. The manager counts
 * commands from queuing to ending and tells listeners when that count leaves zero and returns to
 * it.
 */
#include "TOperationsManager_Unit.h"

#include <cxxabi.h>

#include <algorithm>

#include "Exception_Unit.h"
#include "TLockGuard_Unit.h"
#include "TPrefParameter_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TProgressManager_Unit.h"
#include "TThreadsManager_Unit.h"

namespace {

// The singleton set by CreateInstance and cleared by DestroyInstance.
TOperationsManager* g_operationsManager = nullptr;
TOperationsManagerClass g_operationsManagerClass = nullptr;

const QString HyperThreadingGroup = QStringLiteral("Hyper Threading");
constexpr DWORD ForcedExitCode = 170;

}  // namespace

// Shared through shared_ptr by the dispatcher and by each executer's finish callback, so that a
// callback running after the dispatcher is freed still finds a valid lock and reads a null Owner.
struct TRunningList {
  TRunningList() = default;
  TRunningList(const TRunningList&) = delete;
  TRunningList& operator=(const TRunningList&) = delete;

  TLock Lock;
  std::vector<TRunnableExecuter*> Executers;
  // None once the dispatcher is freed.
  TOperationExecuter* Owner = nullptr;
};

// Only consulted by CreateInstance when it creates the first instance.
void SetOperationsManagerClass(TOperationsManagerClass Class) { g_operationsManagerClass = Class; }

// --- TOperationQueue ---

TAbstractCommand* TOperationQueue::Pop() {
  if (Commands.empty()) return nullptr;
  TAbstractCommand* command = Commands.front();
  Commands.pop_front();
  return command;
}

// Parentless commands are deleted without running AfterExecute.
void TOperationQueue::Clear() {
  for (TAbstractCommand* command : Commands)
    if (!command->HasParent()) delete command;
  Commands.clear();
}

// --- TCommandsQueue ---

TCommandsQueue::TCommandsQueue() = default;

// Destroying each queue clears it, so commands still queued are dropped along with it.
TCommandsQueue::~TCommandsQueue() { Queues.clear(); }

// Takes no lock itself; Add calls it while holding QueuesLock.
TOperationQueue* TCommandsQueue::FindQueue(const QString& Name) {
  for (const auto& queue : Queues)
    if (queue->GetName() == Name) return queue.get();
  return nullptr;
}

// The first command with a new name creates its queue at the end of the rotation.
void TCommandsQueue::Add(TAbstractCommand* Command) {
  const QString name = Command->GetQueueName();
  TLockGuard guard(QueuesLock);
  TOperationQueue* queue = FindQueue(name);
  if (!queue) {
    Queues.push_back(std::make_unique<TOperationQueue>(name));
    queue = Queues.back().get();
  }
  queue->Add(Command);
}

// With queues A and B and Current 0, A gives its first command and Current moves to 1, so B gives
// the next. When a queue empties it is erased, and a Current past the end wraps to 0.
TAbstractCommand* TCommandsQueue::GetNext() {
  TLockGuard guard(QueuesLock);
  if (Queues.empty()) return nullptr;
  if (Current >= Queues.size()) Current = 0;
  TOperationQueue* queue = Queues[Current].get();
  TAbstractCommand* command = queue->Pop();
  if (queue->IsEmpty())
    Queues.erase(Queues.begin() + static_cast<std::ptrdiff_t>(Current));  // Current now names the next queue
  else if (command && !command->IsCanceled())
    ++Current;  // a canceled command leaves the turn with its queue
  return command;
}

TAbstractCommand* TCommandsQueue::PeekNext() {
  TLockGuard guard(QueuesLock);
  if (Queues.empty()) return nullptr;
  // Uses the same wrap as GetNext but leaves Current unchanged.
  const std::size_t current = Current < Queues.size() ? Current : 0;
  return Queues[current]->Peek();
}

bool TCommandsQueue::IsEmpty() {
  TLockGuard guard(QueuesLock);
  return Queues.empty();
}

// --- TOperationExecuter ---

namespace {

// A command that will not run ends as canceled, with its master or alone.
FORCED_UNWIND_PASSES void FinishCanceled(TAbstractCommand* Command) {
  // Exceptions from AfterExecute are swallowed, except abi::__forced_unwind, which thread
  // cancellation needs to propagate.
  Command->Result.Assign(*CmdResultCanceled);
  try {
    Command->AfterExecute();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
}

}  // namespace

TOperationExecuter::TOperationExecuter(int MaxThreads)
    : Running(std::make_shared<TRunningList>()), MaxThreads(MaxThreads), WakeEvent(CreateManualEvent(false)) {
  Running->Owner = this;
}

// Detached under the lock, so an executer finishing later starts nothing through this dispatcher.
TOperationExecuter::~TOperationExecuter() {
  {
    TLockGuard guard(Running->Lock);
    Running->Owner = nullptr;
  }
  CloseHandle(WakeEvent);
}

void TOperationExecuter::Execute() {
  while (!Terminated) {
    WaitForSingleObject(WakeEvent, INFINITE);
    if (Terminated) break;
    // Cleared before the queues are looked at: whatever is added or finishes
    // from now on wakes the next round.
    ResetSignal();
    // Starts commands until the limit is reached, the queues are empty or termination is asked
    // for.
    while (!Terminated && HasPendingCommands() && StartNext()) {
    }
  }
}

// Runs after Execute returns, so the dispatcher and its queue, along with any commands still
// queued, go with its thread.
void TOperationExecuter::AfterExecute() { delete this; }

void TOperationExecuter::AddCommand(TAbstractCommand* Command) {
  Queue.Add(Command);
  Signal();
}

bool TOperationExecuter::HasPendingCommands() { return !Queue.IsEmpty(); }

FORCED_UNWIND_PASSES bool TOperationExecuter::StartNext() {
  TRunnableExecuter* started = nullptr;
  const bool result = StartNextLocked(started, false);
  // Started once the list's lock is let go: its command may finish at once
  // and take the lock on its way out.
  if (started) started->Start();
  return result;
}

bool TOperationExecuter::BelowLimit() const {
  const int max = MaxThreads;
  // With a limit of 2 and 2 running, this is false; MaxThreads may change at any time, and each
  // check reads it afresh.
  return max <= 0 || static_cast<int>(Running->Executers.size()) < max;
}

FORCED_UNWIND_PASSES bool TOperationExecuter::StartNextLocked(TRunnableExecuter*& Started, bool FollowsCurrentRun) {
  TLockGuard guard(Running->Lock);
  if (!BelowLimit()) return false;
  if (FollowsCurrentRun) {
    TAbstractCommand* next = Queue.PeekNext();
    // A canceled command is left for the dispatcher, so a command's thread never takes one as its
    // next run.
    if (!next || next->IsCanceled()) return false;
  }
  TAbstractCommand* command = Queue.GetNext();
  if (!command) return false;
  if (command->IsCanceled()) {
    command->SetExecuter(GetExecuter());
    FinishCanceled(command);
    if (OnCommandEnded) OnCommandEnded();
    // Returns true so the dispatcher's loop goes on to the next command.
    return true;
  }
  TRunnableExecuter* executer = nullptr;
  try {
    TThreadsManager* threads = TThreadsManager::Instance();
    if (!threads) throw Exception(QStringLiteral("The threads manager does not exist."));
    // A command keeps nothing on its thread: a thread of the pool will do.
    command->SetRunsOnPooledThread(true);
    command->SetFollowsCurrentRun(FollowsCurrentRun);
    executer = threads->CreateExecuter(command);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    // A command that cannot get an executer ends with crcError and is counted as ended.
    command->Result.SetResult(crcError, QStringLiteral("Critical Error: %1").arg(CurrentExceptionMessage()));
    try {
      command->AfterExecute();
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
    }
    if (OnCommandEnded) OnCommandEnded();
    return true;
  }
  // The callback holds its own reference to the running list and starts the next executer only
  // after the lock is released.
  executer->OnFinished = [running = Running](TRunnableExecuter* Sender) {
    TRunnableExecuter* next = nullptr;
    {
      TLockGuard guard(running->Lock);
      if (running->Owner) next = running->Owner->RunnerFinished(Sender);
    }
    if (next) next->Start();
  };
  if (OnCommandStarting) OnCommandStarting();
  // Listed before it starts, so that its finish callback finds it in the list.
  Running->Executers.push_back(executer);
  Started = executer;
  return true;
}

TRunnableExecuter* TOperationExecuter::RunnerFinished(TRunnableExecuter* Executer) {
  TLockGuard guard(Running->Lock);
  auto it = std::find(Running->Executers.begin(), Running->Executers.end(), Executer);
  // Returning null tells the calling thread that it has no next run.
  if (it == Running->Executers.end()) return nullptr;  // ended by force meanwhile
  Running->Executers.erase(it);
  if (OnCommandEnded) OnCommandEnded();
  // Waking the dispatcher and then a thread of the pool costs more than a
  // trivial command: the thread that is free already takes the next one.
  TRunnableExecuter* next = nullptr;
  // Asks only for a command that can start now, to be run on the thread that just finished.
  if (!Terminated) StartNextLocked(next, true);
  // The dispatcher is woken when this thread took nothing, for example because a canceled command
  // is next, or when room remains for more, as with no limit.
  if (!next || (BelowLimit() && HasPendingCommands())) Signal();
  return next;
}

void TOperationExecuter::Terminate() {
  Terminated = true;
  // Wakes the wait in Execute so the loop can see the flag.
  Signal();
}

void TOperationExecuter::TerminateAll() {
  TLockGuard guard(Running->Lock);
  TThreadsManager* threads = TThreadsManager::Instance();
  const std::size_t count = Running->Executers.size();
  for (auto it = Running->Executers.rbegin(); it != Running->Executers.rend(); ++it)
    if (threads) threads->AbandonExecuter(*it, ForcedExitCode);
  Running->Executers.clear();
  // One end is reported per forcibly ended executer, counted before the list was cleared.
  if (OnCommandEnded)
    for (std::size_t i = 0; i < count; ++i) OnCommandEnded();
  // Still under the running list's lock, which the dispatcher takes to
  // start a command.
  while (TAbstractCommand* command = Queue.GetNext()) {
    // Queued commands end as canceled whether or not they were canceled before.
    FinishCanceled(command);
    if (OnCommandEnded) OnCommandEnded();
  }
}

// --- TOperationsManager ---

TOperationsManager::TOperationsManager() {
  TThreadsManager* threads = TThreadsManager::Instance();
  // Fails before any dispatcher is made.
  if (!threads) throw Exception(QStringLiteral("The threads manager does not exist."));
  Ordinary = new TOperationExecuter(0);
  Limited = new TOperationExecuter(0);
  if (TPreferencesManager* preferences = TPreferencesManager::GetInstance()) {
    // Dispatchers are made first because listening sets the limited dispatcher's limit at once.
    preferences->AddListener(HyperThreadingGroup, this, true);
    Listening = true;
  }
  // Callbacks are set before the threads start, so no command can run before they are in place.
  for (TOperationExecuter* dispatcher : {Ordinary, Limited}) {
    dispatcher->OnCommandStarting = [this] { CommandStarting(); };
    dispatcher->OnCommandEnded = [this] { CommandEnded(); };
  }
  OrdinaryThread = threads->CreateExecuter(Ordinary);
  // Kept alive after their threads end so the destructor can wait on their handles and delete
  // them.
  OrdinaryThread->FreeOnTerminate = false;
  LimitedThread = threads->CreateExecuter(Limited);
  LimitedThread->FreeOnTerminate = false;
  OrdinaryThread->Start();
  LimitedThread->Start();
}

TOperationsManager::~TOperationsManager() {
  if (Listening) {
    if (TPreferencesManager* preferences = TPreferencesManager::GetInstance())
      preferences->RemoveListener(HyperThreadingGroup, this);
  }
  {
    TLockGuard guard(ListenersLock);
    // Cleared before the dispatchers stop, so commands that end from now on tell no listener.
    Listeners.clear();
  }
  // Each dispatcher frees itself, with its queued commands, as its thread ends.
  for (auto [dispatcher, thread] : {std::pair{Ordinary, OrdinaryThread}, std::pair{Limited, LimitedThread}}) {
    dispatcher->Terminate();
    WaitForSingleObject(thread->GetHandle(), INFINITE);
    if (TThreadsManager* threads = TThreadsManager::Instance()) threads->RemoveExecuter(thread);
    delete thread;
  }
}

TOperationsManager* TOperationsManager::Instance() { return g_operationsManager; }

TOperationsManager* TOperationsManager::CreateInstance() {
  // Only the first call creates; later calls return the same instance.
  if (!g_operationsManager)
    g_operationsManager =
        (g_operationsManagerClass ? g_operationsManagerClass() : std::make_unique<TOperationsManager>()).release();
  return g_operationsManager;
}

void TOperationsManager::DestroyInstance() {
  TOperationsManager* manager = g_operationsManager;
  // Cleared before the delete, so Instance() returns null while the manager is being destroyed.
  g_operationsManager = nullptr;
  delete manager;
}

void TOperationsManager::ExecuteOperation(TAbstractCommand* Command, bool Wait) {
  if (!Accepting) {
    // Once acceptance has stopped, a command with a master ends as canceled, and any other command
    // is deleted without running.
    if (Command->HasParent()) {
      // It belongs to its master: it ends canceled and reports there.
      Command->Result.Assign(*CmdResultCanceled);
      Command->AfterExecute();
    } else {
      delete Command;
    }
    return;
  }
  // Counted before queuing, so IsBusy is true from this call until CommandEnded balances it.
  ++Outstanding;
  HANDLE done = nullptr;
  if (Wait) {
    done = CreateManualEvent(false);
    Command->SetDoneEvent(done);
  }
  (Command->UsesLimitedExecuter() ? Limited : Ordinary)->AddCommand(Command);
  if (done) {
    WaitForSingleObject(done, INFINITE);
    CloseHandle(done);
  }
}

void TOperationsManager::ExecuteSynchronously(TAbstractCommand* Command) {
  if (Accepting) {
    // Not counted in Outstanding, so it changes neither IsBusy nor the listeners.
    TRunnableExecuter::RunRunnable(Command);
  } else if (Command->HasParent()) {
    Command->Result.Assign(*CmdResultCanceled);
    Command->AfterExecute();
  } else {
    delete Command;
  }
}

void TOperationsManager::CancelAll() {
  // Goes through the progress manager and leaves the queues as they are.
  if (TProgressManager* progress = TProgressManager::Instance()) progress->CancelAll();
}

void TOperationsManager::TerminateAll() {
  Limited->TerminateAll();
  Ordinary->TerminateAll();
}

bool TOperationsManager::IsBusy() { return Outstanding.load() > 0; }

void TOperationsManager::AddOperationsStateListener(IOperationsStateListener* Listener) {
  TLockGuard guard(ListenersLock);
  Listeners.push_back(Listener);
}

void TOperationsManager::RemoveOperationsStateListener(IOperationsStateListener* Listener) {
  TLockGuard guard(ListenersLock);
  auto it = std::find(Listeners.begin(), Listeners.end(), Listener);
  if (it != Listeners.end()) Listeners.erase(it);
}

void TOperationsManager::PreferencesChanged(TBasePreferenceGroup* Group) {
  // The current value of HyperThreadsCount, read as an integer, becomes the limit of the limited
  // dispatcher.
  SetLimitedMaxThreads(Group->GetParameter(QStringLiteral("HyperThreadsCount"))->GetCurrent().AsInteger());
}

void TOperationsManager::SetLimitedMaxThreads(int Count) { Limited->SetMaxThreads(Count); }

void TOperationsManager::CommandStarting() {
  TLockGuard guard(ListenersLock);
  // Listeners hear of busyness once per busy period, and never while nothing is outstanding.
  if (ToldBusy || Outstanding.load() == 0) return;
  ToldBusy = true;
  for (IOperationsStateListener* listener : Listeners) listener->OperationsStateChanged(true);
}

void TOperationsManager::CommandEnded() {
  // With two outstanding, the first end leaves 1 and returns here; the second reaches 0 and tells
  // the listeners "not busy", unless another command was queued in the meantime.
  if (--Outstanding > 0) return;
  TLockGuard guard(ListenersLock);
  // A command queued meanwhile keeps the manager busy.
  if (!ToldBusy || Outstanding.load() > 0) return;
  ToldBusy = false;
  for (IOperationsStateListener* listener : Listeners) listener->OperationsStateChanged(false);
}
