// Runnables: work in three steps that runs on an executer thread of its own
// or in the calling thread.
#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

#include "TInterface_Unit.h"
#include "win/Handles.h"

class TRunnableExecuter;
class TLock;
class TThreadsManager;

// A procedure handed to the main thread, with its argument; its 32-bit result
// goes back to the caller.
using TSynchronizeProc = std::function<DWORD(void* Arg)>;

class TAbstractRunnable : public TInterface {
 public:
  TAbstractRunnable() = default;
  // Signals the done event, when one was set.
  ~TAbstractRunnable() override;

  virtual void BeforeExecute() = 0;
  virtual void Execute() = 0;
  // A runnable that runs on a thread of its own frees itself here.
  virtual void AfterExecute() = 0;
  virtual TRunnableExecuter* GetExecuter() { return Executer; }
  // Called on an executer thread when BeforeExecute failed, before
  // AfterExecute runs in place of Execute. True when the runnable took the
  // failure as its own outcome, so that it is not logged as a critical error.
  virtual bool BeforeExecuteFailed(const QString& Message);

  void SetExecuter(TRunnableExecuter* Value) { Executer = Value; }
  void SetDoneEvent(HANDLE Event) { DoneEvent = Event; }
  // Whether an executer made from now on may run it on a reused thread of
  // the pool rather than a new one (the runnable keeps nothing on its thread).
  void SetRunsOnPooledThread(bool Value) { PooledThread = Value; }
  bool RunsOnPooledThread() const { return PooledThread; }
  // Whether an executer made from now on, on a thread of the pool, runs it
  // on that very thread as soon as the current run there has returned,
  // rather than waking another one.
  void SetFollowsCurrentRun(bool Value) { FollowsCurrentRun = Value; }
  bool GetFollowsCurrentRun() const { return FollowsCurrentRun; }
  // Runs Proc(Arg) on the main thread through this runnable's executer.
  DWORD Synchronize(const TSynchronizeProc& Proc, void* Arg);
  // The database name and the session name of the calling thread's own
  // connection to the data (Data) or the system database, with which work
  // binds its statements to that connection.
  static QString GetDatabaseName(bool Data);
  static QString GetSessionName(bool Data);
  // The declared class name, without namespace.
  QString ClassName() const;
  // The class name of a type's std::type_info::name(), without namespace.
  static QString ClassNameOf(const char* TypeName);

 private:
  TRunnableExecuter* Executer = nullptr;
  HANDLE DoneEvent = nullptr;
  bool PooledThread = false;
  bool FollowsCurrentRun = false;
};

// A thread that runs one runnable. It is created suspended and, unless told
// otherwise, frees itself when its thread ends. For a runnable that runs on
// a pooled thread, "its thread" is that run: the handle is signalled when the
// runnable is done and the thread goes back to the pool.
class TRunnableExecuter {
 public:
  explicit TRunnableExecuter(TAbstractRunnable* Runnable);
  virtual ~TRunnableExecuter();
  TRunnableExecuter(const TRunnableExecuter&) = delete;
  TRunnableExecuter& operator=(const TRunnableExecuter&) = delete;

  // Runs Proc(Arg) on the main thread and waits for it; what Proc raised is
  // raised again here.
  virtual DWORD Synchronize(const TSynchronizeProc& Proc, void* Arg) = 0;

  void Start();
  // BeforeExecute, Execute, AfterExecute in the calling thread. AfterExecute
  // also runs when Execute fails (the failure then propagates); a failure of
  // BeforeExecute propagates at once.
  static void RunRunnable(TAbstractRunnable* Runnable);

  HANDLE GetHandle() const { return Thread; }
  // The Linux thread id, known once the thread runs.
  DWORD GetThreadID() const { return ThreadID.load(); }
  TAbstractRunnable* GetRunnable() const { return Runnable; }

  // Called on the executer's thread when its runnable is done, also after a failure.
  std::function<void(TRunnableExecuter* Sender)> OnFinished;
  // False for threads whose owner frees them after they ended.
  bool FreeOnTerminate = true;

 private:
  friend class TThreadsManager;
  static DWORD ThreadProc(void* Param);
  void Body();
  // The run of a runnable on this thread: a failed BeforeExecute skips
  // Execute but still lets AfterExecute run.
  void RunOnThread();

  TAbstractRunnable* Runnable;
  HANDLE Thread = nullptr;
  std::atomic<DWORD> ThreadID{0};
  TThreadsManager* Manager = nullptr;
  // The manager's executer-list lock, which outlives the manager.
  std::shared_ptr<TLock> ListLock;
  // Set under that lock when the thread was ended by force: from then on the
  // thread touches nothing but its own object.
  std::atomic<bool> Abandoned{false};
};

// The executer class a program registers before the threads manager makes any executer.
using TRunnableExecuterClass = std::function<TRunnableExecuter*(TAbstractRunnable* Runnable)>;
void SetRunnableExecuterClass(TRunnableExecuterClass Class);
TRunnableExecuterClass GetRunnableExecuterClass();
template <typename T>
void RegisterRunnableExecuterClass() {
  SetRunnableExecuterClass([](TAbstractRunnable* Runnable) -> TRunnableExecuter* { return new T(Runnable); });
}
