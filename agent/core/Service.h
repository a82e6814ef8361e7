// The agent service: its start and stop, the commands that control codes
// bring, and the built-in module that stands for the agent itself.
#pragma once

#include <memory>
#include <string>

#include "core/Dispatcher.h"
#include "core/ServiceEnvironments.h"
#include "core/ServiceStatusReporter.h"

inline constexpr char16_t AGENT_SERVICE_DISPLAY_NAME[] = u"Quorlin Dusklane 5";
constexpr DWORD AGENT_SERVICE_VERSION = 2;

// Control codes the agent answers itself.
constexpr DWORD CONTROL_QUERY_IDLE = 249;
constexpr DWORD CONTROL_QUERY_VERSIONS = 250;
constexpr DWORD CONTROL_QUERY_ENVIRONMENT = 252;

// The agent itself as a module: it loads no library and is in no module list.
class ServiceModule : public Module {
 public:
  explicit ServiceModule(std::u16string programPath);
  TextSource Strings() const override;

 protected:
  DWORD DoInitialize(MODULE_INIT_CONTEXT*) override { return ERROR_SUCCESS; }
  DWORD DoFinalize(MODULE_INIT_CONTEXT*) override { return ERROR_SUCCESS; }
};

// The idle (249), module-version (250) and environment (252) queries; runs
// on the thread that hands it over.
class ServiceCommandExecutable : public Executable {
 public:
  ServiceCommandExecutable(ModuleList* modules, Dispatcher* dispatcher);

 protected:
  void Run(ULONGLONG contextId) override;

 private:
  ModuleList* modules_;
  Dispatcher* dispatcher_;
};

// The executable of a command the service module carries out.
std::unique_ptr<Executable> CreateServiceExecutable(const CommandDescriptor& descriptor, ModuleList* modules,
                                                    Dispatcher* dispatcher);

class Service : public InitializableExt<void> {
 public:
  // programPath: the program's own path (Windows or POSIX form).
  Service(const std::u16string& programPath, ServiceStatusReporter* status);
  ~Service() override;

  virtual DWORD Start();
  virtual DWORD Stop();

  // A control code from 128 to 255: 1 when the command reached the
  // dispatcher, else 0.
  DWORD ExecuteControlCode(DWORD code);
  ServiceResult RunStartCommand();
  ServiceResult RunStopCommand();
  void OnSessionChange(DWORD eventType, DWORD sessionId);
  // A system shutdown: the modules are stopped within the given limit.
  void Shutdown(LONG moduleStopLimit);

  const std::u16string& InstallFolder() const { return installFolder_; }
  const std::u16string& RegistryBase() const { return registryBase_; }
  ModuleList& Modules() { return modules_; }
  ServiceModule& Self() { return serviceModule_; }
  Dispatcher& GetDispatcher() { return dispatcher_; }

 protected:
  DWORD DoInitialize(void*) override { return Start(); }
  DWORD DoFinalize(void*) override { return Stop(); }

 private:
  std::unique_ptr<ExecutionEnvironment> CreateEnvironment(DWORD code, DWORD eventType, DWORD sessionId);
  // The internal start, stop and session-change commands, on this thread.
  ServiceResult RunInternal(std::unique_ptr<ExecutionEnvironment> environment);
  // Logs and writes a result of a command that ends before it runs.
  static void Conclude(ExecutionEnvironment& environment, const ServiceResult& result);
  static void CloseEventSource();

  ServiceStatusReporter* status_;
  Dispatcher dispatcher_;
  ModuleList modules_;
  ServiceModule serviceModule_;
  std::u16string installFolder_;
  std::u16string registryBase_;
};

// Three quarters of the system's "WaitToKillServiceTimeout" (4 bytes as
// stored, whatever the type), or 7500 ms when it cannot be read.
LONG ReadWaitToKillServiceTimeout();
