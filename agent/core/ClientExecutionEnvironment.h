// Command records: the registry keys through which the control server hands
// one command to the agent, and the environment that stands for one record.
//
// A record is HKLM\<agent registry base>\Commands\{agent id}\<code>\<instance>
// with the values "Type", "Parameters", "Modules" and "State" written by the
// control server ("State" = 0 last), and "State" = 1, "Checkpoint",
// "Wait Hint", "Severity", "Result", "Error Message" and "Result Code" (last)
// written by the agent. A command that runs on several modules gets one
// child key per module below its record.
#pragma once

#include <string>

#include "core/ExecutionEnvironment.h"
#include "win/Registry.h"

class Module;

// The agent's own module id; the key below which records lie.
inline constexpr char16_t AGENT_MODULE_ID[] = u"{67073388-aca2-43d2-8df0-a6c386b9e156}";

// The loaded modules, as the service knows them.
class IModuleDirectory {
 public:
  virtual ~IModuleDirectory() = default;
  // The loaded module whose id equals id exactly, or null.
  virtual Module* FindModule(const std::u16string& id) = 0;
};

// <registryBase>\Commands\{agent id}\<code>
std::u16string CommandCodeKeyPath(const std::u16string& registryBase, DWORD code);

// Takes the first pending record (State 0) of the code in enumeration order
// by setting its State to 1; its instance name, or empty when there is none.
std::u16string FindPendingCommand(const std::u16string& registryBase, const CommandDescriptor& descriptor);

class ClientExecutionEnvironment : public ExecutionEnvironment {
 public:
  // parent is null for a record's root environment; modules resolves the ids
  // of the record's "Modules".
  ClientExecutionEnvironment(std::u16string registryBase, std::u16string instanceName,
                             const CommandDescriptor& descriptor, ExecutionEnvironment* parent,
                             IModuleDirectory* modules, Module* module = nullptr);

  // Reads the record: 0 or a message code (the result says why).
  DWORD Prepare() override;
  std::unique_ptr<ExecutionEnvironment> CreateChild(Module* module) override;
  // Severity, Result, Error Message, Result Code; 0 or the first failed
  // write's error (2 when the record is gone).
  DWORD WriteResult(const ServiceResult& result) override;
  // Checkpoint and Wait Hint; 0 or the error.
  DWORD WriteProgress() override;

  const std::u16string& InstanceName() const { return instanceName_; }
  // Empty: the environment has no record and writes nothing.
  const std::u16string& KeyPath() const { return keyPath_; }

 protected:
  // For the agent's own start and stop records: their keys are created when
  // they are written, and so are their children's.
  void SetKeyPath(std::u16string keyPath) { keyPath_ = std::move(keyPath); }
  void SetCreatesRecord(bool creates) { createsRecord_ = creates; }
  const std::u16string& RegistryBase() const { return registryBase_; }

 private:
  // The record's key for writing. A record the control server posted is
  // only opened, never created: once it was deleted, nothing re-creates it.
  DWORD OpenForWriting(HKEY* key) const;
  DWORD Fail(DWORD error, HKEY key);

  std::u16string registryBase_;
  std::u16string instanceName_;
  std::u16string keyPath_;
  IModuleDirectory* directory_;
  bool createsRecord_ = false;
  bool child_ = false;
  std::u16string childName_;
};
