// Execution environments: where a command's parameters come from and where
// its progress and result go.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/CommandDescriptor.h"
#include "core/EventLog.h"
#include "values/Initializable.h"
#include "values/Messages.h"

class Module;

// Every environment promises its next progress report within its wait hint.
class ExecutionEnvironment : public InitializableExt<void> {
 public:
  // The descriptor is copied; the module, when given, is the only entry of
  // Modules.
  ExecutionEnvironment(const CommandDescriptor& descriptor, ExecutionEnvironment* parent, Module* module);

  // Prepare is the Initialize step.
  virtual DWORD Prepare() { return ERROR_SUCCESS; }
  // A new environment with the same control code, this one as parent and
  // the one module.
  virtual std::unique_ptr<ExecutionEnvironment> CreateChild(Module* module);
  // 0 or a Windows error. The base writes nothing.
  virtual DWORD WriteResult(const ServiceResult& result);
  // The event-log record of a finished command.
  virtual void LogResult(const ServiceResult& result);
  // 0 or a Windows error. The base writes nothing.
  virtual DWORD WriteProgress();

  // Renews the progress promise when now + waitHint lies beyond the last
  // promise: the checkpoint goes up, WriteProgress runs, and the parent is
  // told the same. 0 or the error of WriteProgress.
  DWORD ReportProgress(DWORD waitHint);

  // The parameters of the topmost environment of the parent chain.
  const std::vector<std::u16string>& RootParameters() const;

  DWORD Checkpoint() const;
  DWORD WaitHint() const;
  LONGLONG LastReport() const;
  DWORD ControlCode() const { return Descriptor.Code; }
  ExecutionEnvironment* Parent() const { return parent_; }
  Logger& GetLogger() { return *logger_; }
  void SetLogger(std::unique_ptr<Logger> logger) { logger_ = std::move(logger); }

  // The environment's own result, for steps that fail before an executable
  // exists.
  ServiceResult Result;
  std::vector<std::u16string> Parameters;
  std::vector<Module*> Modules;  // not owned
  DWORD CommandType = 0;
  CommandDescriptor Descriptor;

 protected:
  DWORD DoFinalize(void*) override { return ERROR_SUCCESS; }

  void LogServiceResult(WORD category, const ServiceResult& result);
  void LogModuleResult(const ServiceResult& result);

 private:
  DWORD DoInitialize(void*) final { return Prepare(); }

  ExecutionEnvironment* parent_;
  std::unique_ptr<Logger> logger_;
  mutable std::recursive_mutex progressLock_;
  DWORD checkpoint_ = 0;
  DWORD waitHint_ = 0;
  LONGLONG lastReport_ = 0;
};
