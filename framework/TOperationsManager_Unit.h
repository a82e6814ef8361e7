// The operations manager: the one place where commands start in the
// background, on an uncapped and a capped dispatcher whose named queues are
// served in turn.
#pragma once

#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "TAbstractCommand_Unit.h"
#include "TAbstractRunnable_Unit.h"
#include "TBasePreferenceGroup_Unit.h"
#include "TInterface_Unit.h"
#include "TLockGuard_Unit.h"
#include "win/Handles.h"

class TOperationQueue {
 public:
  explicit TOperationQueue(const QString& Name) : Name(Name) {}
  ~TOperationQueue() { Clear(); }
  TOperationQueue(const TOperationQueue&) = delete;
  TOperationQueue& operator=(const TOperationQueue&) = delete;

  void Add(TAbstractCommand* Command) { Commands.push_back(Command); }
  TAbstractCommand* Pop();
  TAbstractCommand* Peek() const { return Commands.empty() ? nullptr : Commands.front(); }
  bool IsEmpty() const { return Commands.empty(); }
  // Drops every queued command; a command that belongs to a master stays with it.
  void Clear();
  const QString& GetName() const { return Name; }

 private:
  QString Name;
  std::deque<TAbstractCommand*> Commands;
};

class TCommandsQueue {
 public:
  TCommandsQueue();
  ~TCommandsQueue();
  TCommandsQueue(const TCommandsQueue&) = delete;
  TCommandsQueue& operator=(const TCommandsQueue&) = delete;

  void Add(TAbstractCommand* Command);
  // The next command, the queues taking turns; none when all are empty.
  TAbstractCommand* GetNext();
  // The command GetNext would return now, left in its queue.
  TAbstractCommand* PeekNext();
  bool IsEmpty();
  TOperationQueue* FindQueue(const QString& Name);

 private:
  std::vector<std::unique_ptr<TOperationQueue>> Queues;
  TLock QueuesLock;
  std::size_t Current = 0;
};

class TOperationExecuter;

// The running list of a dispatcher. Executers that finish after their
// dispatcher was freed find it detached.
struct TRunningList;

// A dispatcher: runs on a thread of its own and starts queued commands on
// executer threads, never more than MaxThreads at once (0 or less: no limit).
class TOperationExecuter : public TAbstractRunnable {
 public:
  explicit TOperationExecuter(int MaxThreads);
  ~TOperationExecuter() override;

  void BeforeExecute() override {}
  void Execute() override;
  // Frees the dispatcher.
  void AfterExecute() override;

  void AddCommand(TAbstractCommand* Command);
  bool HasPendingCommands();
  // Starts the next command when below the limit; false when nothing was started.
  bool StartNext();
  // Called on the thread of Executer once its command has run, under the
  // running list's lock. The place freed goes to the next queued command
  // that can start (not a canceled one) as that thread's next run: the
  // executer returned, to start once the lock is let go. Anything else
  // that may start now wakes the dispatcher.
  TRunnableExecuter* RunnerFinished(TRunnableExecuter* Executer);
  void Signal() { SetEvent(WakeEvent); }
  void ResetSignal() { ResetEvent(WakeEvent); }
  void Terminate();
  // Ends the running command threads by force (exit code 170) and every
  // queued command as canceled without running it, at once: a place freed
  // by the forced end starts nothing.
  void TerminateAll();
  void SetMaxThreads(int Count) { MaxThreads = Count; }
  int GetMaxThreads() const { return MaxThreads.load(); }

  // Before each command starts, on the dispatcher's thread or on the thread
  // of the command whose place it takes.
  std::function<void()> OnCommandStarting;
  // A command handed to AddCommand has ended: it ran, was canceled before
  // it started, could not start, or was ended by force or dropped.
  std::function<void()> OnCommandEnded;

 private:
  // StartNext's decision under the running list's lock; Started is the
  // listed executer to start, if any. With FollowsCurrentRun, on the thread
  // of a command that just ended: only a command that can start is taken,
  // to run on this thread next.
  bool StartNextLocked(TRunnableExecuter*& Started, bool FollowsCurrentRun);
  bool BelowLimit() const;

  std::atomic<bool> Terminated{false};
  std::shared_ptr<TRunningList> Running;
  TCommandsQueue Queue;
  std::atomic<int> MaxThreads;
  HANDLE WakeEvent;
};

class IOperationsStateListener {
 public:
  virtual ~IOperationsStateListener() = default;
  virtual void OperationsStateChanged(bool Busy) = 0;
};

class TOperationsManager : public TInterface, public IPreferencesListener {
 public:
  // Listens to "Hyper Threading" (which sets the limit at once), then starts
  // the two dispatcher threads through the threads manager.
  TOperationsManager();
  // Stops listening and stops the dispatchers; commands still queued are
  // dropped, running ones go on.
  ~TOperationsManager() override;

  static TOperationsManager* Instance();
  static TOperationsManager* CreateInstance();
  static void DestroyInstance();

  // Queues Command on its dispatcher; with Wait, returns once it has been freed.
  void ExecuteOperation(TAbstractCommand* Command, bool Wait);
  // Runs Command at once in the calling thread, outside the queues and limits.
  void ExecuteSynchronously(TAbstractCommand* Command);
  void CancelAll();
  // Ends the running commands by force and the queued ones as canceled.
  void TerminateAll();
  // From the moment a command is queued until the last queued command has
  // ended, across both dispatchers: a command that queues another before
  // it ends keeps the manager busy throughout.
  bool IsBusy();
  void StopAccepting() { Accepting = false; }
  bool IsAccepting() const { return Accepting.load(); }
  void AddOperationsStateListener(IOperationsStateListener* Listener);
  void RemoveOperationsStateListener(IOperationsStateListener* Listener);
  // "HyperThreadsCount" of "Hyper Threading" becomes the limit.
  void PreferencesChanged(TBasePreferenceGroup* Group) override;
  // The most limited commands that run at once (0 or less: no limit).
  void SetLimitedMaxThreads(int Count);

 private:
  void CommandStarting();
  void CommandEnded();

  TRunnableExecuter* OrdinaryThread = nullptr;
  TRunnableExecuter* LimitedThread = nullptr;
  TOperationExecuter* Ordinary = nullptr;
  TOperationExecuter* Limited = nullptr;
  std::vector<IOperationsStateListener*> Listeners;
  TLock ListenersLock;
  std::atomic<bool> Accepting{true};
  // Commands queued and not yet ended.
  std::atomic<int> Outstanding{0};
  // What the listeners were told last (under ListenersLock).
  bool ToldBusy = false;
  bool Listening = false;
};

// The operations-manager class a program may set before its managers are made.
using TOperationsManagerClass = std::unique_ptr<TOperationsManager> (*)();
void SetOperationsManagerClass(TOperationsManagerClass Class);
