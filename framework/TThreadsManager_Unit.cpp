/*
 * Keeps one context per thread ID, counted by RegisterThread and UnregisterThread. A context opens
 * its thread's data and system database connections on first use and caches query sets per model.
 * The manager also lists the executers that run runnables on their own threads; it can wait for
 * them and terminates any left when the wait times out. The constructing thread is the main
 * thread: Synchronize runs a procedure there directly and, from any other thread, through that
 * thread's executer. The contexts are guarded by ContextsLock, and the executers by ExecutersLock,
 * which each executer shares.
 */
#include "TThreadsManager_Unit.h"

#include <QCoreApplication>

#include <algorithm>

#include "Exception_Unit.h"
#include "TAbstractTreeModel_Unit.h"
#include "TBaseDatabaseManager_Unit.h"
#include "TDBContext_Unit.h"
#include "TLockGuard_Unit.h"

namespace {

TThreadsManager* g_threadsManager = nullptr;

constexpr DWORD ForcedExitCode = 170;
// Interval in milliseconds between checks in WaitForExecuters.
constexpr int WaitStep = 300;

}  // namespace

TThreadContext::TThreadContext(DWORD ThreadID) : ThreadID(ThreadID) {}

TThreadContext::~TThreadContext() {
  // Query sets go first; each connection context is then removed as a listener of the database
  // manager, when there is one, before it is freed.
  ModelQueries.clear();
  TBaseDatabaseManager* Manager = DatabaseManager();
  if (DataDBContext && Manager) Manager->RemoveDataDBListener(DataDBContext.get());
  DataDBContext.reset();
  if (SystemDBContext && Manager) Manager->RemoveSystemDBListener(SystemDBContext.get());
  SystemDBContext.reset();
}

// Each kind of connection is made on first use from the directory of the manager's database and
// registered as its listener; later calls reuse it. Without a database manager the first call
// raises.
db::TDBDatabase& TThreadContext::GetDatabase(bool Data) {
  TBaseDatabaseManager* Manager = DatabaseManager();
  if (Data) {
    if (!DataDBContext) {
      if (!Manager) throw Exception(QStringLiteral("Application Databases instances are not assigned."));
      DataDBContext = std::make_unique<TDataDBContext>(QStringLiteral("Data Database"),
                                                       Manager->GetDataDatabase()->GetDirectory());
      Manager->AddDataDBListener(DataDBContext.get());
    }
    return DataDBContext->GetDatabase();
  }
  if (!SystemDBContext) {
    if (!Manager) throw Exception(QStringLiteral("Application Databases instances are not assigned."));
    SystemDBContext = std::make_unique<TSystemDBContext>(QStringLiteral("System Database"),
                                                         Manager->GetSystemDatabase()->GetDirectory());
    Manager->AddSystemDBListener(SystemDBContext.get());
  }
  return SystemDBContext->GetDatabase();
}

TModelQueries* TThreadContext::FindModelQueries(TAbstractTreeModel* Model) {
  for (const TThreadData& Data : ModelQueries)
    if (Data.Model == Model && Data.Serial == Model->Serial()) return Data.Queries.get();
  return nullptr;
}

void TThreadContext::AddModelQueries(TAbstractTreeModel* Model, std::unique_ptr<TModelQueries> Queries) {
  // A set left by a freed model at the same address goes first.
  std::erase_if(ModelQueries, [&](const TThreadData& Data) { return Data.Model == Model; });
  // The model's serial at this moment is stored with the set.
  ModelQueries.push_back(TThreadData{Model, Model->Serial(), std::move(Queries)});
}

TThreadsManager::TThreadsManager()
    : MainThreadID(GetCurrentThreadId()) {
  // The constructing thread becomes the main thread and gets the first context.
  RegisterThread();
}

TThreadsManager::~TThreadsManager() {
  WaitForExecuters(DestroyTimeout);
  // A failure to unregister is swallowed, so destruction always completes.
  try {
    UnregisterThread();
  } catch (...) {
  }
}

TThreadsManager* TThreadsManager::Instance() { return g_threadsManager; }

TThreadsManager* TThreadsManager::CreateThreadsManager() {
  // The first call creates the instance; later calls return the same one.
  if (!g_threadsManager) g_threadsManager = new TThreadsManager();
  return g_threadsManager;
}

void TThreadsManager::FreeThreadsManager() {
  TThreadsManager* manager = g_threadsManager;
  delete manager;
  g_threadsManager = nullptr;
}

// With Wait, a manual event is handed to the runnable and the caller blocks on it without a time
// limit. If creating or starting the executer fails, the event is detached from the runnable and
// closed before the error propagates.
void TThreadsManager::Execute(TAbstractRunnable* Runnable, bool Wait) {
  HANDLE done = nullptr;
  if (Wait) {
    done = CreateManualEvent(false);
    Runnable->SetDoneEvent(done);
  }
  try {
    CreateExecuter(Runnable)->Start();
  } catch (...) {
    if (done) {
      Runnable->SetDoneEvent(nullptr);
      CloseHandle(done);
    }
    throw;
  }
  if (done) {
    WaitForSingleObject(done, INFINITE);
    CloseHandle(done);
  }
}

void TThreadsManager::ExecuteInCurrentThread(TAbstractRunnable* Runnable) { TRunnableExecuter::RunRunnable(Runnable); }

TRunnableExecuter* TThreadsManager::CreateExecuter(TAbstractRunnable* Runnable) {
  const TRunnableExecuterClass make = GetRunnableExecuterClass();
  if (!make) throw Exception(QStringLiteral("No runnable executer class is registered."));
  TLockGuard guard(*ExecutersLock);
  // Made by the registered factory while ExecutersLock is held, then given the manager and the
  // shared lock and listed before it starts.
  TRunnableExecuter* executer = make(Runnable);
  executer->Manager = this;
  try {
    executer->ListLock = ExecutersLock;
    Executers.push_back(executer);
  } catch (...) {
    // Never started: it can be freed here; its thread never runs.
    delete executer;
    throw;
  }
  return executer;
}

void TThreadsManager::RemoveExecuter(TRunnableExecuter* Executer) {
  TLockGuard guard(*ExecutersLock);
  auto it = std::find(Executers.begin(), Executers.end(), Executer);
  if (it != Executers.end()) Executers.erase(it);
}

// Termination only takes the executer off the list.
void TThreadsManager::ExecuterTerminated(TRunnableExecuter* Executer) { RemoveExecuter(Executer); }

int TThreadsManager::GetExecuterCount() {
  TLockGuard guard(*ExecutersLock);
  return static_cast<int>(Executers.size());
}

TRunnableExecuter* TThreadsManager::FindExecuter(DWORD ThreadID) {
  TLockGuard guard(*ExecutersLock);
  for (TRunnableExecuter* executer : Executers)
    if (executer->GetThreadID() == ThreadID) return executer;
  return nullptr;
}

void TThreadsManager::Abandon(TRunnableExecuter* Executer, DWORD ExitCode) {
  // Marked first: once terminated, the thread may unwind and free itself.
  Executer->Abandoned = true;
  TerminateThread(Executer->Thread, ExitCode);
}

void TThreadsManager::AbandonExecuter(TRunnableExecuter* Executer, DWORD ExitCode) {
  TLockGuard guard(*ExecutersLock);
  auto it = std::find(Executers.begin(), Executers.end(), Executer);
  // An executer no longer listed is left alone; a listed one is unlisted under the lock before its
  // thread is terminated.
  if (it == Executers.end()) return;
  Executers.erase(it);
  Abandon(Executer, ExitCode);
}

TThreadContext* TThreadsManager::FindContext(DWORD ThreadID) {
  // Callers hold ContextsLock.
  for (const auto& context : Contexts)
    if (context->GetThreadID() == ThreadID) return context.get();
  return nullptr;
}

void TThreadsManager::RegisterThread() {
  const DWORD id = GetCurrentThreadId();
  TLockGuard guard(ContextsLock);
  TThreadContext* context = FindContext(id);
  if (!context) {
    Contexts.push_back(std::make_unique<TThreadContext>(id));
    context = Contexts.back().get();
  }
  // A second registration from the same thread only raises the usage count.
  context->IncUsage();
}

void TThreadsManager::UnregisterThread() {
  const DWORD id = GetCurrentThreadId();
  std::unique_ptr<TThreadContext> last;
  {
    TLockGuard guard(ContextsLock);
    TThreadContext* context = FindContext(id);
    if (!context) throw Exception(QStringLiteral("Unregister thread context failed. Thread Context was not found."));
    // The context is dropped only when its count reaches zero: a thread registered twice keeps it
    // after its first unregistration. A thread with no context raises.
    if (context->DecUsage() <= 0) {
      auto it = std::find_if(Contexts.begin(), Contexts.end(), [&](const auto& c) { return c.get() == context; });
      last = std::move(*it);
      Contexts.erase(it);
    }
  }
  // Its connections are closed on this thread, outside the list's lock.
  last.reset();
}

TThreadContext* TThreadsManager::GetCurrentContext() {
  TLockGuard guard(ContextsLock);
  // Null for a thread that never registered.
  return FindContext(GetCurrentThreadId());
}

TThreadContext* TThreadsManager::GetDatabaseContext() {
  TThreadContext* context = GetCurrentContext();
  if (!context) throw Exception(QStringLiteral("Get DB context failed. Thread context was not found."));
  return context;
}

db::TDBDatabase& TThreadsManager::GetDatabase(bool Data) { return GetDatabaseContext()->GetDatabase(Data); }

DWORD TThreadsManager::Synchronize(const TSynchronizeProc& Proc, void* Arg) {
  // The procedure's return value is passed back in both cases.
  if (IsMainThread()) return Proc(Arg);
  TRunnableExecuter* executer = FindExecuter(GetCurrentThreadId());
  if (!executer) throw Exception(QStringLiteral("Sync run failed. Thread Executer was not found."));
  return executer->Synchronize(Proc, Arg);
}

bool TThreadsManager::IsMainThread() const { return GetCurrentThreadId() == MainThreadID; }

// Returns the number of sleeps, zero when no executer is running. With Timeout 1000 the elapsed
// time goes 300, 600, 900, 1200, and after the fourth sleep every remaining executer is
// terminated.
int TThreadsManager::WaitForExecuters(int Timeout) {
  int sleeps = 0;
  int elapsed = 0;
  while (GetExecuterCount() > 0) {
    Sleep(WaitStep);
    ++sleeps;
    elapsed += WaitStep;
    // Executers that wait in Synchronize for the main thread get their turn.
    if (IsMainThread() && QCoreApplication::instance()) QCoreApplication::processEvents();
    if (elapsed > Timeout) {
      TLockGuard guard(*ExecutersLock);
      // Terminated in reverse order of creation, then the list is emptied at once.
      for (auto it = Executers.rbegin(); it != Executers.rend(); ++it) Abandon(*it, ForcedExitCode);
      Executers.clear();
      break;
    }
  }
  return sleeps;
}

bool IsMainThread() {
  const TThreadsManager* manager = TThreadsManager::Instance();
  // False while no manager exists.
  return manager && manager->IsMainThread();
}
