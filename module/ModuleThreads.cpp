/*
 * Implements the thread wrappers that run work for sessions. Each Thread holds a duplicate of its
 * thread handle from DoInitialize until DoFinalize or destruction. RunGuarded runs the subclass's
 * Run under the fault guard and turns a caught code into OnException. The executors keep an
 * outcome for their caller and set a manual-reset done event on MarkDone. CommandThread::Proc
 * meets its creator at a mutex-guarded gate, then either runs, frees itself, or leaves freeing to
 * the creator.
 */
#include "ModuleThreads.h"

#include "AgentEntryPoints.h"
#include "ModuleMessages.h"
#include "win/ExceptionGuard.h"
#include "win/WinError.h"

namespace corvane {

Status UnhandledException(DWORD code) {
  Status status;
  status.SetMessage(MSG_UNHANDLED_EXCEPTION, SEVERITY_FATAL, {Parameter(code, 'X')}, ERROR_UNHANDLED_EXCEPTION);
  return status;
}

Thread::Thread(const char* className, Command* session) : session_(session) { SetClassName(className); }

Thread::~Thread() {
  if (handle_) CloseHandle(handle_);
}

DWORD Thread::DoInitialize(HANDLE* thread) {
  if (!thread) return ERROR_INVALID_PARAMETER;
  HANDLE duplicate = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), *thread, GetCurrentProcess(), &duplicate, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return GetLastError();
  handle_ = duplicate;
  return ERROR_SUCCESS;
}

// Nulling the handle after closing keeps the destructor from closing it a second time.
DWORD Thread::DoFinalize(HANDLE*) {
  if (handle_) CloseHandle(handle_);
  handle_ = nullptr;
  return ERROR_SUCCESS;
}

void Thread::RunGuarded() {
  DWORD code = ::RunGuarded([this] { Run(); });
  if (code != 0) OnException(code);
}

ExecutorThread::ExecutorThread(const char* className, Command* session)
    : Thread(className, session), done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

ExecutorThread::~ExecutorThread() {
  if (done_) CloseHandle(done_);
}

void ExecutorThread::MarkDone() {
  if (done_) SetEvent(done_);
}

Status ExecutorThread::HandleNotDuplicated(DWORD error) {
  Status status;
  status.SetMessage(MSG_THREAD_HANDLE_NOT_DUPLICATED, SEVERITY_ERROR, {Parameter(SYSTEM_ERROR_PLACEHOLDER)}, error);
  return status;
}

void CommandExecutor::Run() { Outcome = Session()->Execute(Arguments, Monitor); }

void CommandExecutor::OnException(DWORD code) {
  // Outcome is reset first, so nothing from a partly finished Execute survives; only its Status
  // part then carries the fault.
  Outcome = Result();
  static_cast<Status&>(Outcome) = UnhandledException(code);
}

void SessionChangeExecutor::Run() {
  // Only a Session handles session changes; for any other Command, Outcome keeps its default.
  if (auto* session = dynamic_cast<class Session*>(Session())) Outcome = session->OnSessionChange(Event, WindowsSessionId, Monitor);
}

void SessionChangeExecutor::OnException(DWORD code) { Outcome = UnhandledException(code); }

void CommandThread::Run() { result_ = routine_(parameter_); }

void CommandThread::OnException(DWORD code) {
  LogStatus(UnhandledException(code));
  // A worker hands no Status back to a caller, so the fault is logged here and surfaces only as
  // the exit code.
  result_ = ERROR_UNHANDLED_EXCEPTION;
}

HANDLE CommandThread::AwaitArrival(DWORD& error) {
  std::unique_lock lock(gateLock_);
  // This blocks until Proc has published either its own handle or the error from failing to get
  // one.
  gate_.wait(lock, [this] { return arrived_; });
  error = arrivalError_;
  return arrivedHandle_;
}

void CommandThread::Open(bool run) {
  std::lock_guard lock(gateLock_);
  // Without a handle of its own nobody can wait for the thread: it frees
  // itself.
  decision_ = run ? 1 : (arrivedHandle_ ? 2 : 3);
  gate_.notify_all();
}

uint32_t CommandThread::Proc(void* parameter) {
  auto* self = static_cast<CommandThread*>(parameter);
  int decision;
  {
    HANDLE own = nullptr;
    DWORD error = ERROR_SUCCESS;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
      error = GetLastError();
    std::unique_lock lock(self->gateLock_);
    self->arrived_ = true;
    self->arrivedHandle_ = own;
    self->arrivalError_ = error;
    self->gate_.notify_all();
    // The arrival is published before the wait, so AwaitArrival always returns before Open can set
    // a decision; the thread sleeps until that decision is nonzero.
    self->gate_.wait(lock, [self] { return self->decision_ != 0; });
    decision = self->decision_;
  }
  if (decision == 3) {
    DWORD result = self->result_;
    // The result is copied out before the delete, because self is gone afterward.
    delete self;
    return result;
  }
  // Not initialised: the creator waits for this thread to end and frees it.
  if (decision != 1 || self->State() != STATE_INITIALIZED) return self->result_;
  self->RunGuarded();
  DWORD result = self->result_;
  // Unregistering comes after the result is copied, and self is not touched again afterward.
  self->Session()->Manager->UnregisterThread(self);
  return result;
}

}  // namespace corvane
