// The module's framework between the agent's calls and the work of a
// command: sessions, the threads that work for them, the execution-mode
// policy, aborts, session changes and the bounded stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "values/Initializable.h"
#include "values/Messages.h"
#include "values/ModuleApi.h"
#include "win/Handles.h"

namespace corvane {

class SessionManager;
class SessionClosingCallback;

// A number as wcstol reads it in base 10, clamped to 32 bits.
LONG ReadNumber(const std::u16string& text);
class Thread;

// The agent's execution context of a call, handed to the work it starts.
class ProgressMonitor : public ServiceObject {
 public:
  explicit ProgressMonitor(uint64_t context) : ServiceObject("ProgressMonitor"), Context(context) {}
  uint64_t Context;
};

// The arguments of a command's work and the result it writes into.
class CommandExecutionContext : public ServiceObject {
 public:
  CommandExecutionContext(std::vector<std::u16string> arguments, Result* result)
      : ServiceObject("ExecutionContext"), Arguments(std::move(arguments)), Outcome(result) {}
  std::vector<std::u16string> Arguments;
  Result* Outcome;
};

// The argument block of one export call.
class SessionManagerExecutionContext : public ServiceObject {
 public:
  SessionManagerExecutionContext(int32_t count, const MODULE_WCHAR* const* array, MODULE_RESULT* block)
      : ServiceObject("SessionManagerExecutionContext"), Count(count), Array(array), Block(block) {}

  // Argument i; a null entry (or one past the count) reads as empty.
  std::u16string Argument(int32_t index) const;
  // Arguments from `first` on.
  std::vector<std::u16string> ArgumentsFrom(int32_t first) const;
  // Copies the result into the agent's block; false (and the block's valid
  // flag 0) when the process heap gives no memory.
  bool WriteResult(const Result& result) const;

  int32_t Count;
  const MODULE_WCHAR* const* Array;
  MODULE_RESULT* Block;
};

class SessionManagerInitializationContext : public SessionManagerExecutionContext {
 public:
  SessionManagerInitializationContext(int32_t count, const MODULE_WCHAR* const* array, MODULE_RESULT* block,
                                      uint64_t context)
      : SessionManagerExecutionContext(count, array, block), Context(context) {
    SetClassName("SessionManagerInitializationContext");
  }
  uint64_t Context;
};

// One accepted command.
class Command : public InitializableExt<CommandExecutionContext> {
 public:
  Command(uint64_t context, int32_t code, std::u16string clientId, SessionManager* manager)
      : Context(context), Code(code), ClientId(std::move(clientId)), Manager(manager) {
    SetClassName("Command");
  }

  virtual Result Execute(const std::vector<std::u16string>& arguments, const ProgressMonitor& monitor) = 0;
  virtual bool IsActive() const { return true; }

  const uint64_t Context;
  const int32_t Code;
  const std::u16string ClientId;
  SessionManager* const Manager;
};

// A command that belongs to a session id, can be told to abort and hears
// of Windows session changes.
class Session : public Command {
 public:
  Session(uint64_t context, int32_t code, std::u16string clientId, SessionManager* manager, std::u16string sessionId)
      : Command(context, code, std::move(clientId), manager), SessionId(std::move(sessionId)) {
    SetClassName("Session");
  }

  bool IsActive() const override { return AbortFlag() == 0; }
  virtual Status OnSessionChange(DWORD event, DWORD windowsSessionId, const ProgressMonitor& monitor) = 0;

  // The life-cycle finalisation, then the closing callback (with the
  // context's result, or a success without one).
  DWORD Finalize(CommandExecutionContext* context) override;

  // Set under the manager's lock, never reset.
  DWORD AbortFlag() const { return abortFlag_.load(); }
  void SetAbortFlag() { abortFlag_.store(1); }
  void SetClosingCallback(SessionClosingCallback* callback) { closingCallback_ = callback; }

  const std::u16string SessionId;

 private:
  std::atomic<DWORD> abortFlag_{0};
  SessionClosingCallback* closingCallback_ = nullptr;
};

// Predicates over commands.
class CommandMatch {
 public:
  virtual ~CommandMatch() = default;
  virtual bool Matches(const Command& command) const = 0;
};

class SessionIDMatch : public CommandMatch {
 public:
  explicit SessionIDMatch(std::u16string sessionId) : sessionId_(std::move(sessionId)) {}
  bool Matches(const Command& command) const override;

 private:
  std::u16string sessionId_;
};

class ContextIDMatch : public CommandMatch {
 public:
  explicit ContextIDMatch(uint64_t context) : context_(context) {}
  bool Matches(const Command& command) const override { return command.Context == context_; }

 private:
  uint64_t context_;
};

class CommandCodeMatch : public CommandMatch {
 public:
  explicit CommandCodeMatch(int32_t code) : code_(code) {}
  bool Matches(const Command& command) const override { return command.Code == code_; }

 protected:
  int32_t code_;
};

class ClientMatch : public CommandCodeMatch {
 public:
  ClientMatch(int32_t code, std::u16string clientId) : CommandCodeMatch(code), clientId_(std::move(clientId)) {}
  bool Matches(const Command& command) const override {
    return CommandCodeMatch::Matches(command) && command.ClientId == clientId_;
  }

 private:
  std::u16string clientId_;
};

// The policy for a new command that meets an existing session: 0 run now,
// 1 refuse, 2 wait.
class ExecutionModeConfigurator : public ServiceObject {
 public:
  ExecutionModeConfigurator() : ServiceObject("ExecutionModeConfigurator") {}
  virtual DWORD ModeForSameSession(int32_t, const std::u16string&, const std::u16string&) { return 2; }
  virtual DWORD ModeForSameClient(int32_t, const std::u16string&, const std::u16string&) { return 0; }
  virtual DWORD ModeForSameCode(int32_t, const std::u16string&, const std::u16string&) { return 0; }
};

// What an abort waits on: the sessions it chose, until each has closed.
class SessionClosingCallback : public ServiceObject {
 public:
  explicit SessionClosingCallback(const std::vector<Session*>& sessions);
  ~SessionClosingCallback() override;

  // The session has closed with this result; the last one signals the
  // event. All of it runs under the lock, which the destructor takes first,
  // so the waiter may free this object once Wait has returned True.
  void OnSessionClosed(Session* session, const Result& result);
  // Waits up to `milliseconds` for every session to have closed.
  bool Wait(DWORD milliseconds);
  Result Aggregate();

 private:
  std::recursive_mutex lock_;
  Result aggregate_;
  std::vector<Session*> awaited_;
  HANDLE event_;
};

class SessionManager : public InitializableExt<SessionManagerInitializationContext> {
 public:
  explicit SessionManager(std::unique_ptr<ExecutionModeConfigurator> policy);
  ~SessionManager() override;

  DWORD GetExecutionMode(DWORD code, DWORD type, const SessionManagerExecutionContext& call, uint64_t context);
  void ExecuteCommand(DWORD code, DWORD type, const SessionManagerExecutionContext& call, uint64_t context);
  Result AbortCommands(uint64_t context, const std::u16string& clientId, const std::u16string& sessionId,
                       int32_t code);
  void OnWindowsSessionChange(DWORD event, DWORD windowsSessionId, uint64_t context);

  // The commands that match, in list order.
  std::vector<Command*> FindSessions(const CommandMatch& match);

  void RegisterThread(Thread* thread);
  // Finalises and frees the thread; closes its session when it was the
  // session's last thread.
  void UnregisterThread(Thread* thread);
  void ReapThreads();

  // A worker thread for a session, created through the agent. *thread gets
  // the module's own handle of it, which the caller closes.
  DWORD CreateCommandThread(Command* session, DWORD (*routine)(void*), void* parameter, HANDLE* thread);

  // Whether a stop left threads running in the module's code.
  bool HasAbandonedThreads();

  // How long a session that no command ran is kept: the agent's first
  // promise (2000 ms) and its grace (10 000 ms).
  static constexpr ULONGLONG kNeverExecutedLimit = 12000;

 protected:
  virtual Command* CreateSession(int32_t code, const std::u16string& clientId, uint64_t context, Result& result) = 0;
  virtual Command* CreateSessionalSession(int32_t code, const std::u16string& clientId, uint64_t context,
                                          const std::u16string& sessionId, Result& result) = 0;

  DWORD DoInitialize(SessionManagerInitializationContext*) override { return ERROR_SUCCESS; }
  DWORD DoFinalize(SessionManagerInitializationContext* context) override;

  // The time source of the never-executed limit; tests move it.
  virtual ULONGLONG Now() const { return GetTickCount64(); }

 private:
  struct Entry {
    std::unique_ptr<Command> command;
    std::vector<Thread*> threads;
    ULONGLONG created = 0;
    bool executed = false;
  };
  using Entries = std::list<Entry>;

  Entries::iterator FindEntry(Entries& entries, const Command* command);
  // Finalises the command with an empty success, frees it, removes the entry.
  void CloseEntry(Entries& entries, Entries::iterator entry);
  // Closes never-executed sessions past the limit. With the lock.
  void CloseStaleSessions();
  void WaitForThreads(const std::vector<HANDLE>& handles, uint64_t context);

  std::recursive_mutex lock_;
  Entries entries_;
  // Entries whose threads were still running when the manager stopped:
  // kept until those threads have unregistered.
  Entries abandoned_;
  std::unique_ptr<ExecutionModeConfigurator> policy_;
};

}  // namespace corvane
