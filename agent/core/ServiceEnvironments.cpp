/*
 * Builds the environments that decide which modules a command reaches. ModuleList owns the
 * ClientModule objects and hands out raw pointer snapshots. The start-service environment refills
 * that list from the install folder. The stop, start/stop and session-change environments pick
 * modules from it by state into their Modules list. The state-management environments create one
 * child environment per module, carrying the module start or stop code, and report progress to the
 * service status reporter.
 */
#include "core/ServiceEnvironments.h"

#include "core/AgentStrings.h"
#include "win/Files.h"

Module* ModuleList::FindModule(const std::u16string& id) {
  // Modules that were never loaded have empty ids, so an empty id must not match one of them.
  if (id.empty()) return nullptr;
  for (const auto& module : modules_)
    if (module->Id() == id) return module.get();
  return nullptr;
}

// Replacing destroys the previous ClientModule objects, so pointers taken earlier from Modules()
// no longer hold.
void ModuleList::Replace(std::vector<std::unique_ptr<ClientModule>> modules) { modules_ = std::move(modules); }

std::vector<ClientModule*> ModuleList::Modules() const {
  std::vector<ClientModule*> list;
  for (const auto& module : modules_) list.push_back(module.get());
  return list;
}

StateManagementEnvironment::StateManagementEnvironment(std::u16string registryBase, DWORD code, ModuleList* modules,
                                                       ServiceStatusReporter* status)
    : ClientExecutionEnvironment(std::move(registryBase), AGENT_MODULE_ID, CommandDescriptor(code), nullptr, modules),
      modules_(modules),
      childCode_(code == CONTROL_START_SERVICE ? CONTROL_START_MODULES : CONTROL_STOP_MODULES),
      status_(status) {
  SetClassName("StateManagementEnvironment");
  SetCreatesRecord(true);
}

DWORD StateManagementEnvironment::Prepare() {
  SetKeyPath(CommandCodeKeyPath(RegistryBase(), Descriptor.Code) + u"\\" + AGENT_MODULE_ID);
  return ERROR_SUCCESS;
}

DWORD StateManagementEnvironment::WriteProgress() {
  // With no reporter, progress is dropped and the call still succeeds.
  if (status_) status_->ReportProgress(WaitHint());
  return ERROR_SUCCESS;
}

std::unique_ptr<ExecutionEnvironment> StateManagementEnvironment::CreateChild(Module* module) {
  return std::make_unique<ClientExecutionEnvironment>(RegistryBase(), AGENT_MODULE_ID, CommandDescriptor(childCode_),
                                                      this, modules_, module);
}

StartServiceEnvironment::StartServiceEnvironment(std::u16string registryBase, std::u16string installFolder,
                                                 ModuleList* modules, ServiceStatusReporter* status)
    : StateManagementEnvironment(std::move(registryBase), CONTROL_START_SERVICE, modules, status),
      installFolder_(std::move(installFolder)) {
  SetClassName("StartServiceEnvironment");
}

DWORD StartServiceEnvironment::Prepare() {
  if (DWORD error = StateManagementEnvironment::Prepare()) return error;
  // The folder is the agent's own; file names come from the folder only.
  const std::u16string pattern = installFolder_ + u"*Module.dll";
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern.c_str(), &found);
  std::vector<std::unique_ptr<ClientModule>> list;
  if (find == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      modules_->Replace({});
      return ERROR_SUCCESS;
    }
    Result.SetMessage(MSG_MODULES_NOT_LOCATED, SEVERITY_ERROR, {SYSTEM_ERROR_PLACEHOLDER}, error);
    return MSG_MODULES_NOT_LOCATED;
  }
  DWORD error;
  do {
    list.push_back(std::make_unique<ClientModule>(installFolder_ + found.cFileName));
  } while (FindNextFileW(find, &found));
  // The error is read right after the loop, before Replace and FindClose can change it;
  // ERROR_NO_MORE_FILES is the normal end.
  error = GetLastError();
  // The found modules replace the list even when the enumeration then fails.
  modules_->Replace(std::move(list));
  FindClose(find);
  if (error != ERROR_NO_MORE_FILES) {
    Result.SetMessage(MSG_MODULES_NOT_LOCATED, SEVERITY_ERROR, {SYSTEM_ERROR_PLACEHOLDER}, error);
    return MSG_MODULES_NOT_LOCATED;
  }
  const std::vector<ClientModule*> modules = modules_->Modules();
  for (ClientModule* module : modules) {
    // One library that fails to load fails the whole start with that module's path; libraries
    // already loaded stay loaded.
    if (DWORD loadError = module->Load()) {
      Result.SetMessage(MSG_MODULE_NOT_LOADED, SEVERITY_ERROR, {module->FilePath(), SYSTEM_ERROR_PLACEHOLDER},
                        loadError);
      return MSG_MODULE_NOT_LOADED;
    }
  }
  // Only auto-start modules join this command; the others are unloaded again but keep their place
  // in the list.
  for (ClientModule* module : modules) {
    if (module->AutoStart()) Modules.push_back(module);
    else module->Unload();
  }
  return ERROR_SUCCESS;
}

StopServiceEnvironment::StopServiceEnvironment(std::u16string registryBase, ModuleList* modules,
                                               ServiceStatusReporter* status)
    : StateManagementEnvironment(std::move(registryBase), CONTROL_STOP_SERVICE, modules, status) {
  SetClassName("StopServiceEnvironment");
}

DWORD StopServiceEnvironment::Prepare() {
  if (DWORD error = StateManagementEnvironment::Prepare()) return error;
  // Each module stop reads this second parameter of 1 as force, so the idle check is skipped at
  // service stop.
  Parameters = {AGENT_MODULE_ID, u"1"};
  for (ClientModule* module : modules_->Modules())
    if (module->State() == STATE_INITIALIZED) Modules.push_back(module);
  return ERROR_SUCCESS;
}

StartStopEnvironment::StartStopEnvironment(std::u16string registryBase, std::u16string instanceName,
                                           const CommandDescriptor& descriptor, ModuleList* modules)
    : ClientExecutionEnvironment(std::move(registryBase), std::move(instanceName), descriptor, nullptr, modules),
      modules_(modules) {
  SetClassName("StartStopEnvironment");
}

DWORD StartStopEnvironment::Prepare() {
  if (DWORD error = ClientExecutionEnvironment::Prepare()) return error;
  // Modules chosen by the base Prepare stand. Only when there are none does a start pick new or
  // finalized modules, or a stop pick started ones.
  if (!Modules.empty()) return ERROR_SUCCESS;
  for (ClientModule* module : modules_->Modules()) {
    const DWORD state = module->State();
    const bool applies = Descriptor.Code == CONTROL_STOP_MODULES ? state == STATE_INITIALIZED
                                                                  : state == STATE_NEW || state == STATE_FINALIZED;
    if (applies) Modules.push_back(module);
  }
  return ERROR_SUCCESS;
}

SessionChangeEnvironment::SessionChangeEnvironment(DWORD eventType, DWORD sessionId, ModuleList* modules)
    : ExecutionEnvironment(CommandDescriptor(CONTROL_SESSION_CHANGE), nullptr, nullptr),
      eventType_(eventType),
      sessionId_(sessionId),
      modules_(modules) {
  SetClassName("SessionChangeEnvironment");
}

DWORD SessionChangeEnvironment::Prepare() {
  // Passed as signed decimal text and parsed back by SessionChangeCommandExecutable; only started
  // modules are told.
  Parameters = {IntToString(static_cast<LONG>(eventType_)), IntToString(static_cast<LONG>(sessionId_))};
  for (ClientModule* module : modules_->Modules())
    if (module->State() == STATE_INITIALIZED) Modules.push_back(module);
  return ERROR_SUCCESS;
}
