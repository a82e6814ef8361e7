// The threads that work for sessions: the agent's calling threads (a
// command's execution, a session change) and the module's own workers,
// created through the agent.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "SessionManager.h"

namespace corvane {

class Thread : public InitializableExt<HANDLE> {
 public:
  Thread(const char* className, Command* session);
  ~Thread() override;

  // Runs Run inside the structured-exception guard; a fault ends the work
  // with OnException(code) and the thread goes on.
  void RunGuarded();

  HANDLE Handle() const { return handle_; }
  Command* Session() const { return session_; }
  // A worker of the module's own (the only kind a stop may end).
  virtual bool IsWorker() const { return false; }
  // What a stop waits on: signalled once the work is over.
  virtual HANDLE WaitHandle() const { return handle_; }

  // Set when a stop left the thread running; from then on nobody but the
  // thread itself frees what it uses.
  bool Abandoned = false;

 protected:
  // Duplicates the given thread handle (a pseudo handle gives a real one).
  DWORD DoInitialize(HANDLE* thread) override;
  DWORD DoFinalize(HANDLE*) override;

  virtual void Run() = 0;
  virtual void OnException(DWORD code) = 0;

 private:
  HANDLE handle_ = nullptr;
  Command* session_;
};

// The agent thread that runs a command's work on behalf of ExecuteCommand
// or a session change: done when it has unregistered.
class ExecutorThread : public Thread {
 public:
  ExecutorThread(const char* className, Command* session);
  ~ExecutorThread() override;
  HANDLE WaitHandle() const override { return done_; }
  void MarkDone();

  // The status of a failed initialisation: 0xD1002000 with the error.
  static Status HandleNotDuplicated(DWORD error);

 private:
  HANDLE done_;
};

class CommandExecutor : public ExecutorThread {
 public:
  CommandExecutor(Command* session, std::vector<std::u16string> arguments, ProgressMonitor monitor)
      : ExecutorThread("CommandExecutor", session), Monitor(monitor), Arguments(std::move(arguments)) {}

  ProgressMonitor Monitor;
  std::vector<std::u16string> Arguments;
  Result Outcome;

 protected:
  void Run() override;
  void OnException(DWORD code) override;
};

class SessionChangeExecutor : public ExecutorThread {
 public:
  SessionChangeExecutor(Command* session, DWORD event, DWORD windowsSessionId, ProgressMonitor monitor)
      : ExecutorThread("SessionChangeExecutor", session),
        Event(event),
        WindowsSessionId(windowsSessionId),
        Monitor(monitor) {}

  DWORD Event;
  DWORD WindowsSessionId;
  ProgressMonitor Monitor;
  Status Outcome;

 protected:
  void Run() override;
  void OnException(DWORD code) override;
};

// A worker thread of the module, made by the agent's GetThread. The thread
// starts at a gate: it hands over its own handle and runs only once it is
// registered, so it cannot unregister before it was registered.
class CommandThread : public Thread {
 public:
  CommandThread(Command* session, DWORD (*routine)(void*), void* parameter)
      : Thread("CommandThread", session), routine_(routine), parameter_(parameter) {}

  bool IsWorker() const override { return true; }
  DWORD ExitCode() const { return result_; }

  // The start routine handed to the agent.
  static uint32_t Proc(void* self);

  // The creator's side of the gate: the thread's own handle (null when it
  // could not be had, with the error), then the decision.
  HANDLE AwaitArrival(DWORD& error);
  void Open(bool run);

 protected:
  DWORD DoInitialize(HANDLE* thread) override {
    DWORD error = Thread::DoInitialize(thread);
    if (error != ERROR_SUCCESS) result_ = error;
    return error;
  }
  void Run() override;
  void OnException(DWORD code) override;

 private:
  DWORD (*routine_)(void*);
  void* parameter_;
  DWORD result_ = 0;

  std::mutex gateLock_;
  std::condition_variable gate_;
  bool arrived_ = false;
  HANDLE arrivedHandle_ = nullptr;
  DWORD arrivalError_ = 0;
  int decision_ = 0;  // 0 pending, 1 run, 2 do not run
};

// The status of an unhandled exception: 0xD1002005, severity 3, the code
// as "0x%X", system error 574.
Status UnhandledException(DWORD code);

}  // namespace corvane
