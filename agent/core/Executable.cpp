/*
 * Runs an executable's work either in the calling thread or on a worker thread created suspended
 * in Prepare; the worker reaches its RunnableContext through the thread gate passed as its
 * parameter. Start resumes that thread or runs the work inline. Discard clears Enabled and wakes a
 * thread that never ran, so it exits without working. EndWorker fixes the final result before it
 * terminates the thread, and DeferUntilWorkerEnds hands the gate over together with a destroy
 * callback. Each executable takes a process-wide increasing context id.
 */
#include "core/Executable.h"

#include "core/AgentStrings.h"
#include "core/Command.h"
#include "core/Module.h"
#include "win/ExceptionGuard.h"

namespace {
// Pre-incremented on use, so the first executable gets 1 and no context id is 0.
std::atomic<ULONGLONG> g_lastContextId{0};
}

DWORD RunnableThreadProc(void* parameter) {
  return PassThreadGate(reinterpret_cast<ThreadGate>(parameter), [](void* payload) -> DWORD {
    auto* context = static_cast<RunnableContext*>(payload);
    // Discard sets Enabled to 0 before waking a thread that never ran, and this returns 0 without
    // calling Execute.
    if (context->Enabled.load() == 0) return 0;
    return context->Runnable->Execute();
  });
}

Executable::Executable(DWORD runMode) : runMode_(runMode), contextId_(++g_lastContextId) {
  SetClassName("Executable");
  threadContext_.Runnable = this;
}

Executable::~Executable() {
  if (gate_) ReleaseThreadGate(gate_);
  if (worker_) CloseHandle(worker_);
}

DWORD Executable::Execute() {
  // A nonzero code from RunGuarded is recorded as the fault code, in hex, in the result.
  DWORD code = RunGuarded([this] { Run(contextId_); });
  if (code == 0) return ERROR_SUCCESS;
  FillUnhandledExceptionResult(code);
  return ERROR_UNHANDLED_EXCEPTION;
}

void Executable::FillUnhandledExceptionResult(DWORD exceptionCode) {
  result_.SetMessage(MSG_UNHANDLED_EXCEPTION, SEVERITY_FATAL, {Parameter(exceptionCode, 'X')},
                     ERROR_UNHANDLED_EXCEPTION);
}

void Executable::SetWorkerFailure(DWORD error) {
  result_.SetMessage(MSG_WORKER_NOT_CREATED, SEVERITY_FATAL, {SYSTEM_ERROR_PLACEHOLDER}, error);
}

std::u16string Executable::WorkerModuleId() const {
  return command_ && command_->module ? command_->module->Id() : std::u16string();
}

DWORD Executable::Prepare(Command* command) {
  command_ = command;
  if (runMode_ != RUN_MODE_THREAD) return ERROR_SUCCESS;
  gate_ = OpenThreadGate(WorkerModuleId(), &threadContext_);
  // Created suspended so that nothing runs before Start; the gate travels as the thread parameter.
  worker_ = CreateThread(nullptr, 0, RunnableThreadProc, reinterpret_cast<void*>(gate_), CREATE_SUSPENDED, nullptr);
  if (!worker_) {
    DWORD error = GetLastError();
    // The gate is released and zeroed here so that neither the destructor nor DeferUntilWorkerEnds
    // releases it a second time.
    ReleaseThreadGate(gate_);
    gate_ = 0;
    SetWorkerFailure(error);
    return error;
  }
  return ERROR_SUCCESS;
}

DWORD Executable::Start() {
  if (runMode_ != RUN_MODE_THREAD) {
    Execute();
    return 0;
  }
  // ResumeThread answers the previous suspend count, or -1 on failure.
  if (ResumeThread(worker_) != static_cast<DWORD>(-1)) return 1;
  SetWorkerFailure(GetLastError());
  return 0;
}

DWORD Executable::Discard(Command*) {
  if (runMode_ != RUN_MODE_THREAD || !worker_) return ERROR_SUCCESS;
  threadContext_.Enabled = 0;
  // A thread that never ran ends at once, without running.
  if (ResumeThread(worker_) == 1) WaitForSingleObject(worker_, INFINITE);
  // Zeroed so that the destructor and EndWorker no longer touch the closed handle.
  CloseHandle(worker_);
  worker_ = nullptr;
  return ERROR_SUCCESS;
}

void Executable::EndWorker(const ServiceResult& result, DWORD exitCode) {
  // Only the first termination's result is kept. final_ is written before the release store, so a
  // reader that sees terminated_ also sees final_.
  if (!terminated_.load(std::memory_order_acquire)) {
    final_ = result;
    terminated_.store(true, std::memory_order_release);
  }
  if (worker_) TerminateThread(worker_, exitCode);
}

bool Executable::DeferUntilWorkerEnds(std::function<void()> destroy) {
  // False when no gate is held: inline mode, a failed thread creation, or a gate that was already
  // handed over.
  if (!gate_) return false;
  ThreadGate gate = gate_;
  // Zeroed before release so that the destructor does not release the handed-over gate again.
  gate_ = 0;
  return ReleaseThreadGate(gate, std::move(destroy));
}
