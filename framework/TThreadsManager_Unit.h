// The process-wide registry of running executer threads and of the contexts
// of the threads that use the framework.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "TAbstractRunnable_Unit.h"
#include "TLockGuard_Unit.h"
#include "win/Handles.h"

class TAbstractTreeModel;
class TModelQueries;
class TSystemDBContext;
class TDataDBContext;
namespace db {
class TDBDatabase;
}

// One tree model's change statements on one thread.
struct TThreadData {
  TAbstractTreeModel* Model;
  std::uint64_t Serial;  // the model's, so that a later model at the same address is not taken for it
  std::unique_ptr<TModelQueries> Queries;
};

// What the framework keeps for one thread: the number of its open
// registrations, its own connections to the system and the data database
// (made at first use) and its tree models' change statements. Only its own
// thread uses them, and it frees them at its last unregistration.
class TThreadContext {
 public:
  explicit TThreadContext(DWORD ThreadID);
  // Frees the model statements, then the database contexts (after taking them
  // off the database manager's listeners).
  ~TThreadContext();
  TThreadContext(const TThreadContext&) = delete;
  TThreadContext& operator=(const TThreadContext&) = delete;

  int IncUsage() { return ++UsageCount; }
  int DecUsage() { return --UsageCount; }
  int GetUsageCount() const { return UsageCount; }
  DWORD GetThreadID() const { return ThreadID; }

  // The thread's connection to the data database (Data) or the system
  // database: a context named "Data Database" or "System Database" on the
  // manager's database folder, made at first use and kept following it.
  db::TDBDatabase& GetDatabase(bool Data);
  TModelQueries* FindModelQueries(TAbstractTreeModel* Model);
  void AddModelQueries(TAbstractTreeModel* Model, std::unique_ptr<TModelQueries> Queries);

 private:
  int UsageCount = 0;
  DWORD ThreadID;
  std::unique_ptr<TSystemDBContext> SystemDBContext;
  std::unique_ptr<TDataDBContext> DataDBContext;
  std::vector<TThreadData> ModelQueries;
};

class TThreadsManager {
 public:
  // Registers the creating thread, which is taken as the main thread.
  TThreadsManager();
  // Waits for the executers (ending the rest by force), then unregisters the calling thread.
  ~TThreadsManager();
  TThreadsManager(const TThreadsManager&) = delete;
  TThreadsManager& operator=(const TThreadsManager&) = delete;

  static TThreadsManager* Instance();
  static TThreadsManager* CreateThreadsManager();
  static void FreeThreadsManager();

  // Runs Runnable on a new executer thread; with Wait, returns once the
  // runnable has been destroyed.
  void Execute(TAbstractRunnable* Runnable, bool Wait);
  void ExecuteInCurrentThread(TAbstractRunnable* Runnable);
  // A new suspended, listed executer for Runnable; the caller starts it.
  TRunnableExecuter* CreateExecuter(TAbstractRunnable* Runnable);
  void RemoveExecuter(TRunnableExecuter* Executer);
  void ExecuterTerminated(TRunnableExecuter* Executer);
  int GetExecuterCount();
  TRunnableExecuter* FindExecuter(DWORD ThreadID);
  // Ends an executer's thread by force: its handle is signalled with
  // ExitCode, it leaves the list and its thread is abandoned. The object is
  // freed by its thread, should that thread ever return.
  void AbandonExecuter(TRunnableExecuter* Executer, DWORD ExitCode);

  void RegisterThread();
  void UnregisterThread();
  TThreadContext* GetCurrentContext();
  // The calling thread's context for its database connections; raises when
  // the thread has none.
  TThreadContext* GetDatabaseContext();
  // The calling thread's own connection to the data (Data) or the system
  // database; raises when the thread has no context.
  db::TDBDatabase& GetDatabase(bool Data);

  // Runs Proc(Arg) on the main thread: directly there, else through the
  // calling thread's executer.
  DWORD Synchronize(const TSynchronizeProc& Proc, void* Arg);
  bool IsMainThread() const;
  DWORD GetMainThreadID() const { return MainThreadID; }

  // Waits in 300 ms steps, letting the main thread's event loop run, while
  // executers are listed; after Timeout ms ends the rest by force. Answers
  // the number of steps slept.
  int WaitForExecuters(int Timeout);

  // The wait at destruction, in ms.
  int DestroyTimeout = 15000;

 private:
  std::vector<std::unique_ptr<TThreadContext>> Contexts;
  TLock ContextsLock;
  std::vector<TRunnableExecuter*> Executers;
  // Shared with the executers, which take it at their very end, when the
  // manager may be gone.
  std::shared_ptr<TLock> ExecutersLock = std::make_shared<TLock>();
  DWORD MainThreadID;

  TThreadContext* FindContext(DWORD ThreadID);
  void Abandon(TRunnableExecuter* Executer, DWORD ExitCode);
};

// True on the thread that made the threads manager.
bool IsMainThread();
