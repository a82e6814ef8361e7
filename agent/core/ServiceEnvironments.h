// The environments of module-wide commands: the service start (module
// discovery), the service stop, module starts and stops from records, and
// session changes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/ClientExecutionEnvironment.h"
#include "core/ClientModule.h"
#include "core/ServiceStatusReporter.h"

// The service's modules, in discovery order.
class ModuleList : public IModuleDirectory {
 public:
  Module* FindModule(const std::u16string& id) override;
  void Replace(std::vector<std::unique_ptr<ClientModule>> modules);
  std::vector<ClientModule*> Modules() const;

 private:
  std::vector<std::unique_ptr<ClientModule>> modules_;
};

// The agent's own start (code 0) and stop (code 1) records; their progress
// goes to the service control manager.
class StateManagementEnvironment : public ClientExecutionEnvironment {
 public:
  StateManagementEnvironment(std::u16string registryBase, DWORD code, ModuleList* modules,
                             ServiceStatusReporter* status);
  DWORD Prepare() override;
  DWORD WriteProgress() override;
  std::unique_ptr<ExecutionEnvironment> CreateChild(Module* module) override;

 protected:
  ModuleList* modules_;
  DWORD childCode_;

 private:
  ServiceStatusReporter* status_;
};

// Finds the "*Module.dll" libraries of the install folder (ending in "\"),
// loads each for its identity, and selects the auto-start ones.
class StartServiceEnvironment : public StateManagementEnvironment {
 public:
  StartServiceEnvironment(std::u16string registryBase, std::u16string installFolder, ModuleList* modules,
                          ServiceStatusReporter* status);
  DWORD Prepare() override;

 private:
  std::u16string installFolder_;
};

// Every started module, stopped by force.
class StopServiceEnvironment : public StateManagementEnvironment {
 public:
  StopServiceEnvironment(std::u16string registryBase, ModuleList* modules, ServiceStatusReporter* status);
  DWORD Prepare() override;
};

// A record of code 247 or 248: the modules it names, or every module that
// can be started (247) or stopped (248).
class StartStopEnvironment : public ClientExecutionEnvironment {
 public:
  StartStopEnvironment(std::u16string registryBase, std::u16string instanceName, const CommandDescriptor& descriptor,
                       ModuleList* modules);
  DWORD Prepare() override;

 private:
  ModuleList* modules_;
};

// A session change for every started module.
class SessionChangeEnvironment : public ExecutionEnvironment {
 public:
  SessionChangeEnvironment(DWORD eventType, DWORD sessionId, ModuleList* modules);
  DWORD Prepare() override;

 private:
  DWORD eventType_;
  DWORD sessionId_;
  ModuleList* modules_;
};
