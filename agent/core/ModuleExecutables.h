// The executables that bring commands to modules: one command for one
// module, a module start and stop, a session change, and a group that fans
// one command out to several modules.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/BaseModuleCommandExecutable.h"
#include "core/Command.h"

class ClientModule;

constexpr LONG MODULE_START_LIMIT_MS = 30000;

// One control code carried out by one module.
class ModuleCommandExecutable : public BaseModuleCommandExecutable {
 public:
  explicit ModuleCommandExecutable(LONG timeLimit = NO_TIME_LIMIT) : BaseModuleCommandExecutable(timeLimit) {
    SetClassName("ModuleCommandExecutable");
  }

 protected:
  // Fails with 0xD2001002 when the module is not started (or its library is
  // not loaded), and for codes 128-246 with 0xD200100F outside the module's
  // range.
  DWORD Prepare(Command* command) override;
  void Run(ULONGLONG contextId) override;
  DWORD QueryExecutionMode() override;

  ClientModule* TargetModule() const;
  // Discards the worker after a failed check; the result's code.
  DWORD FailCheck(Command* command);
};

// A session change: the event type and session id are the first two root
// parameters.
class SessionChangeCommandExecutable : public ModuleCommandExecutable {
 public:
  SessionChangeCommandExecutable() { SetClassName("SessionChangeCommandExecutable"); }

 protected:
  void Run(ULONGLONG contextId) override;
};

// A module start (247).
class InitializeModuleExecutable : public ModuleCommandExecutable {
 public:
  InitializeModuleExecutable() : ModuleCommandExecutable(MODULE_START_LIMIT_MS) {
    SetClassName("InitializeModuleExecutable");
  }

 protected:
  DWORD Prepare(Command* command) override;
  void Run(ULONGLONG contextId) override;
};

// A module stop (248); forced when the second root parameter is not 0.
class FinalizeModuleExecutable : public ModuleCommandExecutable {
 public:
  explicit FinalizeModuleExecutable(LONG timeLimit) : ModuleCommandExecutable(timeLimit) {
    SetClassName("FinalizeModuleExecutable");
  }
  // Aborts everything of the module and marks it stopped.
  void Cancel() override;

 protected:
  DWORD Prepare(Command* command) override;
  void Run(ULONGLONG contextId) override;
  // Unloads the module's library (the stop was prepared).
  DWORD Discard(Command* command) override;
};

// The executable for one module by control code.
std::unique_ptr<Executable> CreateModuleExecutable(const CommandDescriptor& descriptor);

// A child result replaces the group's only when it is more severe; then its
// code, insertion strings, severity and system error are taken.
void MergeChildResult(ServiceResult& group, const Status& child);

// One command for every module of its environment; the children run in
// parallel and the most severe child result is the group's.
class GroupCommandExecutable : public Executable, public ICommandDoneCallback {
 public:
  GroupCommandExecutable(DWORD runMode, Dispatcher* dispatcher);
  ~GroupCommandExecutable() override;

  void CommandDone(Command* command) override;

 protected:
  DWORD Prepare(Command* command) override;
  DWORD Discard(Command* command) override;
  void Run(ULONGLONG contextId) override;

 private:
  Dispatcher* dispatcher_;
  HANDLE done_ = nullptr;
  std::recursive_mutex lock_;
  std::vector<std::pair<Module*, Command*>> pending_;  // commands owned until handed over
  std::vector<Command*> running_;
};
