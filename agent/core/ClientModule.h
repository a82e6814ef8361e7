// A plug-in module: a "*Module.dll" library of the agent's folder, bound
// through the module API.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/CommandDescriptor.h"
#include "core/Module.h"
#include "values/ModuleApi.h"

class Dispatcher;

class ClientModule : public Module {
 public:
  explicit ClientModule(std::u16string filePath);
  ~ClientModule() override;

  // 0, or the Windows error of loading the library or binding an export.
  // A loaded library answers 0 at once (GetInfo is not called again).
  DWORD Load();
  // Clears the handle and the entry points at once. The library itself is
  // closed when no thread can run its code any more and no text source
  // (Strings) of it is left.
  void Unload();
  bool IsLoaded() const;

  // Bits 0-15 the first code, 16-31 the last (inclusive).
  DWORD CommandRange() const { return commandRange_; }
  DWORD AutoStart() const { return autoStart_; }

  DWORD GetExecutionMode(const CommandDescriptor& descriptor, DWORD type, const std::vector<std::u16string>& parameters,
                         ServiceResult& result, ULONGLONG context);
  void ExecuteCommand(const CommandDescriptor& descriptor, DWORD type, const std::vector<std::u16string>& parameters,
                      ServiceResult& result, ULONGLONG context);
  void OnWindowsSessionChange(DWORD eventType, DWORD sessionId, ServiceResult& result, ULONGLONG context);

  // For a stop that overran its limit: while the module is stopping, every
  // execution of it is aborted and it is marked stopped. Answers 31.
  DWORD ForceFinalize();
  // True when the dispatcher holds no execution of the module.
  bool IsIdle();

  // The dispatcher that runs the module's commands (the service's when none
  // is set).
  void SetDispatcher(Dispatcher* dispatcher) { dispatcher_ = dispatcher; }

  TextSource Strings() const override;

 protected:
  DWORD DoInitialize(MODULE_INIT_CONTEXT* context) override;
  DWORD DoFinalize(MODULE_INIT_CONTEXT* context) override;

 private:
  struct Exports {
    MODULE_GET_INFO GetInfo = nullptr;
    MODULE_INITIALIZE Initialize = nullptr;
    MODULE_FINALIZE Finalize = nullptr;
    MODULE_EXECUTE_COMMAND ExecuteCommand = nullptr;
    MODULE_GET_EXECUTION_MODE GetExecutionMode = nullptr;
    MODULE_ON_WINDOWS_SESSION_CHANGE OnWindowsSessionChange = nullptr;
  };
  Exports BoundExports() const;

  mutable std::mutex lock_;  // the handle and the entry points
  HMODULE library_ = nullptr;
  std::shared_ptr<void> mapping_;  // keeps library_ mapped; its last release closes it
  Exports exports_;
  DWORD commandRange_ = 0;
  DWORD autoStart_ = 0;
  Dispatcher* dispatcher_ = nullptr;
};

// The module's result block as the agent's result.
void ConvertModuleResult(ServiceResult& result, const MODULE_RESULT& block);

// A zeroed block with Valid = 1, and its release (with the two blocks it
// points to) on the process heap.
MODULE_RESULT* AllocateModuleResult();
void FreeModuleResult(MODULE_RESULT* block);
