/*
 * Runs runnables in three steps on a thread of their own or in the caller, and names their classes
 * without namespaces. An executer makes its thread suspended (pooled or new) and links itself to
 * the runnable; Start then resumes it. On that thread, Body registers with the threads manager,
 * runs the steps, calls OnFinished, logs a failure, and unlists the thread under the list lock.
 * Unless FreeOnTerminate was cleared, it then frees the executer. Forced unwinds always pass
 * through the catch blocks.
 */
#include "TAbstractRunnable_Unit.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "Exception_Unit.h"
#include "StringUtils_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TLockGuard_Unit.h"
#include "TThreadsManager_Unit.h"
#include "db/DBEngine.h"
#include "win/PooledThreads.h"
#include "win/WinError.h"

namespace {

// The factory the threads manager uses for executers; empty until SetRunnableExecuterClass is
// called.
TRunnableExecuterClass g_executerClass;

// "ns::(anonymous namespace)::TName" -> "TName"; template arguments stay.
QString WithoutNamespace(const QString& Name) {
  // Only a "::" outside <> and () moves the start. For "A::B<c::D>", the start becomes 3 and the
  // "::" inside the brackets is skipped, giving "B<c::D>".
  int depth = 0;
  int start = 0;
  for (int i = 0; i < Name.size(); ++i) {
    const QChar c = Name.at(i);
    if (c == QLatin1Char('<') || c == QLatin1Char('(')) ++depth;
    if (c == QLatin1Char('>') || c == QLatin1Char(')')) --depth;
    if (depth == 0 && c == QLatin1Char(':') && i + 1 < Name.size() && Name.at(i + 1) == QLatin1Char(':')) start = i + 2;
  }
  return Name.mid(start);
}

}  // namespace

void SetRunnableExecuterClass(TRunnableExecuterClass Class) { g_executerClass = std::move(Class); }
TRunnableExecuterClass GetRunnableExecuterClass() { return g_executerClass; }

// --- TAbstractRunnable ---

TAbstractRunnable::~TAbstractRunnable() {
  // Lets a thread waiting on the done event go on once the runnable is gone.
  if (DoneEvent) SetEvent(DoneEvent);
}

// By default the failure stays a failure, so Body logs it.
bool TAbstractRunnable::BeforeExecuteFailed(const QString&) { return false; }

DWORD TAbstractRunnable::Synchronize(const TSynchronizeProc& Proc, void* Arg) {
  TRunnableExecuter* executer = GetExecuter();
  // A runnable run only through RunRunnable has no executer unless one was set.
  if (!executer) throw Exception(QStringLiteral("Sync run failed. Thread Executer was not found."));
  return executer->Synchronize(Proc, Arg);
}

namespace {

db::TDBDatabase& ThreadDatabase(bool Data) {
  TThreadsManager* Manager = TThreadsManager::Instance();
  if (!Manager) throw Exception(QStringLiteral("Get DB context failed. Thread context was not found."));
  return Manager->GetDatabase(Data);
}

}  // namespace

QString TAbstractRunnable::GetDatabaseName(bool Data) { return ThreadDatabase(Data).DatabaseName(); }

QString TAbstractRunnable::GetSessionName(bool Data) { return ThreadDatabase(Data).SessionName(); }

QString TAbstractRunnable::ClassName() const { return ClassNameOf(typeid(*this).name()); }

QString TAbstractRunnable::ClassNameOf(const char* mangled) {
  int status = 0;
  // On success the demangler returns a malloc'd buffer and status 0; otherwise the mangled name is
  // used. free(nullptr) does nothing.
  char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  const QString name = QString::fromLatin1(status == 0 && plain ? plain : mangled);
  std::free(plain);
  return WithoutNamespace(name);
}

// --- TRunnableExecuter ---

TRunnableExecuter::TRunnableExecuter(TAbstractRunnable* Runnable) : Runnable(Runnable) {
  DWORD id = 0;
  // Both kinds start suspended, so the thread cannot reach Body before construction ends and Start
  // is called.
  Thread = Runnable->RunsOnPooledThread()
               ? CreatePooledThread(&TRunnableExecuter::ThreadProc, this,
                                    CREATE_SUSPENDED | (Runnable->GetFollowsCurrentRun() ? POOLED_RUN_FOLLOWS_CALLER : 0),
                                    &id)
               : CreateThread(nullptr, 0, &TRunnableExecuter::ThreadProc, this, CREATE_SUSPENDED, &id);
  // The two failure values of the two creators are both refused, with the system error in the
  // message.
  if (Thread == nullptr || Thread == INVALID_HANDLE_VALUE)
    throw Exception(FormatSysError(QStringLiteral("Could not create a thread."), GetLastError()));
  // The runnable is linked only after the thread exists, so a throw above leaves its executer
  // unset.
  Runnable->SetExecuter(this);
}

TRunnableExecuter::~TRunnableExecuter() {
  if (Thread) CloseHandle(Thread);
}

void TRunnableExecuter::Start() { ResumeThread(Thread); }

FORCED_UNWIND_PASSES void TRunnableExecuter::RunRunnable(TAbstractRunnable* Runnable) {
  // Outside the try: a failed BeforeExecute propagates without AfterExecute.
  Runnable->BeforeExecute();
  try {
    Runnable->Execute();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    Runnable->AfterExecute();
    throw;
  }
  Runnable->AfterExecute();
}

FORCED_UNWIND_PASSES void TRunnableExecuter::RunOnThread() {
  // The failure is held so that AfterExecute always runs first. When BeforeExecuteFailed returns
  // true, nothing is rethrown.
  std::exception_ptr failure;
  bool ready = true;
  try {
    Runnable->BeforeExecute();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    ready = false;
    if (!Runnable->BeforeExecuteFailed(CurrentExceptionMessage())) failure = std::current_exception();
  }
  if (ready) {
    try {
      Runnable->Execute();
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
      failure = std::current_exception();
    }
  }
  Runnable->AfterExecute();
  if (failure) std::rethrow_exception(failure);
}

DWORD TRunnableExecuter::ThreadProc(void* Param) {
  // A thread ended by force unwinds from its next wait; it then frees only
  // its executer, and only when nobody else owns it.
  struct TForcedEnd {
    TRunnableExecuter* Executer;
    bool Returned = false;
    ~TForcedEnd() {
      if (!Returned && Executer->Abandoned && Executer->FreeOnTerminate) delete Executer;
    }
  } forcedEnd{static_cast<TRunnableExecuter*>(Param)};
  forcedEnd.Executer->Body();  // frees the executer when it returns
  forcedEnd.Returned = true;
  return 0;
}

FORCED_UNWIND_PASSES void TRunnableExecuter::Body() {
  // Set from the thread itself; atomic because other threads read it.
  ThreadID = GetCurrentThreadId();
  TThreadsManager* manager = Manager;
  bool registered = false;
  if (manager) {
    try {
      // A failed registration is ignored; registered records whether UnregisterThread is due.
      manager->RegisterThread();
      registered = true;
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
    }
  }
  // The runnable may be gone once it ran; its type's name stays.
  const char* typeName = typeid(*Runnable).name();
  bool failed = false;
  QString message;
  try {
    RunOnThread();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    failed = true;
    message = CurrentExceptionMessage();
  }
  // Once the thread is abandoned, it touches nothing outside its own object.
  if (!Abandoned && OnFinished) {
    try {
      OnFinished(this);
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
    }
  }
  if (!Abandoned && failed) {
    if (TBaseLogManager* log = LogManager()) {
      try {
        log->Log(QStringLiteral("Command Execution"),
                 QStringLiteral("A critical error has occured during '%1' runnable execution: %2")
                     .arg(TAbstractRunnable::ClassNameOf(typeName), EnsureTrailingDot(message)),
                 crcError, -1);
      } catch (abi::__forced_unwind&) {
        throw;
      } catch (...) {
      }
    }
  }
  // Without a list lock, the manager is never told that the thread ended.
  if (ListLock) {
    // Under the list's lock, so that a forced end either happens before
    // (and the manager may be gone) or waits until the thread is unlisted.
    TLockGuard guard(*ListLock);
    if (!Abandoned && manager) {
      if (registered) {
        try {
          manager->UnregisterThread();
        } catch (abi::__forced_unwind&) {
          throw;
        } catch (...) {
        }
      }
      // Called even when registration failed, so the manager always drops this executer.
      manager->ExecuterTerminated(this);
    }
  }
  // Last step: nothing below touches a member, and ThreadProc only sets a local flag.
  if (FreeOnTerminate) delete this;
}
