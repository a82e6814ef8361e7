/*
 * Runs the agent service. Start clears stored pending commands, sets up the event source, the
 * dispatcher and the module list, and runs the internal start command; Stop runs the stop command
 * and then tears down. Each control code gets an ExecutionEnvironment from CreateEnvironment and
 * an executable chosen by how many modules it targets. The pair is wrapped in a Command, checked,
 * and handed to the shared Dispatcher. The service module stands for the agent itself: it answers
 * the built-in queries and owns group commands that span several modules.
 */
#include "core/Service.h"

#include <cstdlib>

#include "core/AgentServices.h"
#include "core/AgentStrings.h"
#include "core/ModuleExecutables.h"
#include "values/RegistryValues.h"
#include "win/EventLog.h"
#include "win/WinStrings.h"

namespace {

constexpr DWORD kMessageLibraryVersion = 2;

// Version 2 gives the id followed by "=2".
std::u16string VersionLine(const std::u16string& id, DWORD version) {
  return id + u"=" + IntToString(static_cast<LONG>(version));
}

// One entry of the environment query: 0 and the value, or the error.
DWORD ReadEnvironmentEntry(const char16_t* name, bool registry, std::u16string& value) {
  // Registry entries are read from HKEY_LOCAL_MACHINE's CurrentVersion key; the rest come from the
  // process environment, converted from UTF-8.
  if (registry) {
    HKEY key = nullptr;
    LSTATUS status =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
    DWORD error = ReadStringValue(key, name, value);
    RegCloseKey(key);
    return error;
  }
  const char* text = std::getenv(Utf16ToUtf8(name).c_str());
  if (!text) return ERROR_FILE_NOT_FOUND;
  value = Utf8ToUtf16(text);
  return ERROR_SUCCESS;
}

}  // namespace

ServiceModule::ServiceModule(std::u16string programPath) : Module(std::move(programPath)) {
  SetClassName("ServiceModule");
  SetIdentity(AGENT_MODULE_ID, AGENT_SERVICE_DISPLAY_NAME, AGENT_SERVICE_VERSION);
}

TextSource ServiceModule::Strings() const { return AgentStrings(); }

ServiceCommandExecutable::ServiceCommandExecutable(ModuleList* modules, Dispatcher* dispatcher)
    : Executable(RUN_MODE_INLINE), modules_(modules), dispatcher_(dispatcher) {
  SetClassName("ServiceCommandExecutable");
}

void ServiceCommandExecutable::Run(ULONGLONG) {
  ServiceResult& result = Result();
  switch (OwnerCommand()->environment->ControlCode()) {
    case CONTROL_QUERY_IDLE: {
      // The answer stays idle until a module that is neither new nor finalized has a command the
      // dispatcher finds running for its id. The loop stops at the first such module. With no
      // modules the answer is 1.
      DWORD idle = 1;
      for (ClientModule* module : modules_->Modules()) {
        const DWORD state = module->State();
        if (state != STATE_NEW && state != STATE_FINALIZED && dispatcher_->FindRunning(AnyModuleInfoMatch(module->Id())))
          idle = 0;
        if (!idle) break;
      }
      result.Value = std::make_unique<IntegerData>(idle);
      break;
    }
    case CONTROL_QUERY_VERSIONS: {
      // The agent's own line comes first, then one line per module in list order. A module that
      // was never loaded gives its empty id.
      std::vector<std::u16string> lines{VersionLine(AGENT_MODULE_ID, AGENT_SERVICE_VERSION)};
      for (ClientModule* module : modules_->Modules()) lines.push_back(VersionLine(module->Id(), module->Version()));
      result.Value = std::make_unique<MultiStringData>(lines);
      break;
    }
    case CONTROL_QUERY_ENVIRONMENT: {
      static const struct {
        const char16_t* name;
        bool registry;
      } table[] = {{u"CommonFilesDir", true}, {u"ProgramFilesDir", true}, {u"windir", false},
                   {u"SystemDrive", false},   {u"TMP", false}};
      std::vector<std::u16string> lines;
      for (const auto& entry : table) {
        std::u16string value;
        if (DWORD error = ReadEnvironmentEntry(entry.name, entry.registry, value)) {
          // Only the first failing entry sets the warning, because after that the severity is
          // already a warning. Every failing entry is left out, and the others are still returned.
          if (result.Severity < SEVERITY_WARNING)
            result.SetMessage(MSG_ENVIRONMENT_VARIABLE, SEVERITY_WARNING, {entry.name, SYSTEM_ERROR_PLACEHOLDER},
                              error);
          continue;
        }
        lines.push_back(std::u16string(entry.name) + u"=" + value);
      }
      result.Value = std::make_unique<MultiStringData>(lines);
      break;
    }
    default:
      break;
  }
}

std::unique_ptr<Executable> CreateServiceExecutable(const CommandDescriptor& descriptor, ModuleList* modules,
                                                    Dispatcher* dispatcher) {
  // Start, stop and session change run their group inline on the calling thread; any other group
  // runs on a thread of its own.
  switch (descriptor.Code) {
    case CONTROL_START_SERVICE:
    case CONTROL_STOP_SERVICE:
    case CONTROL_SESSION_CHANGE:
      return std::make_unique<GroupCommandExecutable>(RUN_MODE_INLINE, dispatcher);
    case CONTROL_QUERY_IDLE:
    case CONTROL_QUERY_VERSIONS:
    case CONTROL_QUERY_ENVIRONMENT:
      return std::make_unique<ServiceCommandExecutable>(modules, dispatcher);
    default:
      return std::make_unique<GroupCommandExecutable>(RUN_MODE_THREAD, dispatcher);
  }
}

Service::Service(const std::u16string& programPath, ServiceStatusReporter* status)
    : status_(status), serviceModule_(programPath) {
  SetClassName("Service");
  const std::size_t cut = programPath.find_last_of(u"\\/");
  installFolder_ = cut == std::u16string::npos ? std::u16string() : programPath.substr(0, cut + 1);
  // Software\Quorlin\Farcourt\<folder above>\<own folder>
  std::u16string folder = installFolder_.empty() ? std::u16string() : installFolder_.substr(0, cut);
  const std::size_t own = folder.find_last_of(u"\\/");
  const std::u16string f = own == std::u16string::npos ? folder : folder.substr(own + 1);
  const std::u16string above = own == std::u16string::npos ? std::u16string() : folder.substr(0, own);
  const std::size_t up = above.find_last_of(u"\\/");
  const std::u16string g = up == std::u16string::npos ? above : above.substr(up + 1);
  registryBase_ = u"Software\\Quorlin\\Farcourt\\" + g + u"\\" + f;
}

Service::~Service() {
  // Clears the global pointers that Start published; the members they point to are destroyed with
  // this object.
  SetAgentModuleDirectory(nullptr);
  SetAgentDispatcher(nullptr);
}

void Service::Conclude(ExecutionEnvironment& environment, const ServiceResult& result) {
  environment.LogResult(result);
  environment.WriteResult(result);
}

DWORD Service::Start() {
  // Pending commands stored under the base are removed before CreateEnvironment can look them up.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, (registryBase_ + u"\\Commands").c_str());
  // Without a source every event write answers 0; the start goes on.
  InstallEventSource(AGENT_SERVICE_DISPLAY_NAME, serviceModule_.FilePath(), installFolder_, kMessageLibraryVersion);
  serviceModule_.Initialize(nullptr);
  SetAgentModuleDirectory(&modules_);
  SetAgentDispatcher(&dispatcher_);
  DWORD error = dispatcher_.Initialize(nullptr);
  if (error == ERROR_SUCCESS) {
    ServiceResult result = RunStartCommand();
    if (result.Severity == SEVERITY_SUCCESS) return ERROR_SUCCESS;
    // A start command with any nonzero severity, a warning included, fails the start, and a result
    // with no code becomes ERROR_GEN_FAILURE. A failure then undoes the steps in reverse order.
    error = result.Code ? result.Code : ERROR_GEN_FAILURE;
  }
  dispatcher_.Finalize(nullptr);
  serviceModule_.Finalize(nullptr);
  CloseEventSource();
  return error;
}

void Service::CloseEventSource() {
  if (HANDLE source = GetEventSource()) {
    SetEventSource(nullptr);
    DeregisterEventSource(source);
  }
}

DWORD Service::Stop() {
  ServiceResult result = RunStopCommand();
  // Every module's library is unloaded after the stop command, including one whose stop failed,
  // before the dispatcher and the service module are finalized.
  for (ClientModule* module : modules_.Modules()) module->Unload();
  DWORD dispatcherError = dispatcher_.Finalize(nullptr);
  DWORD moduleError = serviceModule_.Finalize(nullptr);
  CloseEventSource();
  // The stop command's code wins when its severity is nonzero; otherwise the dispatcher's error is
  // returned, then the service module's.
  if (result.Severity && result.Code) return result.Code;
  return dispatcherError ? dispatcherError : moduleError;
}

std::unique_ptr<ExecutionEnvironment> Service::CreateEnvironment(DWORD code, DWORD eventType, DWORD sessionId) {
  switch (code) {
    case CONTROL_START_SERVICE:
      return std::make_unique<StartServiceEnvironment>(registryBase_, installFolder_, &modules_, status_);
    case CONTROL_STOP_SERVICE:
      return std::make_unique<StopServiceEnvironment>(registryBase_, &modules_, status_);
    case CONTROL_SESSION_CHANGE:
      return std::make_unique<SessionChangeEnvironment>(eventType, sessionId, &modules_);
    case CONTROL_START_MODULES:
    case CONTROL_STOP_MODULES: {
      // Module start and stop take the instance name of a pending command stored under the base
      // for this code, as plain codes do.
      const CommandDescriptor descriptor(code);
      return std::make_unique<StartStopEnvironment>(registryBase_, FindPendingCommand(registryBase_, descriptor),
                                                    descriptor, &modules_);
    }
    default: {
      const CommandDescriptor descriptor(code);
      return std::make_unique<ClientExecutionEnvironment>(registryBase_, FindPendingCommand(registryBase_, descriptor),
                                                          descriptor, nullptr, &modules_);
    }
  }
}

DWORD Service::ExecuteControlCode(DWORD code) {
  std::unique_ptr<ExecutionEnvironment> environment = CreateEnvironment(code, 0, 0);
  // Every path returns 0 unless the command reaches the dispatcher. Results of commands that end
  // early are logged and written here, because no executable will do it.
  if (environment->Initialize(nullptr) != ERROR_SUCCESS) {
    Conclude(*environment, environment->Result);
    return 0;
  }
  Module* module = nullptr;
  std::unique_ptr<Executable> executable;
  const bool builtIn = code == CONTROL_QUERY_IDLE || code == CONTROL_QUERY_VERSIONS || code == CONTROL_QUERY_ENVIRONMENT;
  // Built-in queries and commands for several modules go to the service module's group or query
  // executable; a command for exactly one module gets that module's executable directly.
  if (builtIn || environment->Modules.size() > 1) {
    module = &serviceModule_;
    executable = CreateServiceExecutable(environment->Descriptor, &modules_, &dispatcher_);
  } else if (environment->Modules.size() == 1) {
    module = environment->Modules.front();
    executable = CreateModuleExecutable(environment->Descriptor);
  } else {
    ServiceResult result;
    // Having no module to start or stop is not an error, so the result stays empty. Any other code
    // with no module is reported as unsupported.
    if (code != CONTROL_START_MODULES && code != CONTROL_STOP_MODULES)
      result.SetMessage(MSG_CONTROL_CODE_NOT_SUPPORTED, SEVERITY_ERROR, {Parameter(code, 'd')});
    Conclude(*environment, result);
    environment->Finalize(nullptr);
    return 0;
  }
  // The raw pointer is kept because the environment moves into the Command, and a failed check
  // still has to conclude on it.
  ExecutionEnvironment* raw = environment.get();
  auto* command = new Command(std::move(executable), std::move(environment), module);
  if (command->Check() != ERROR_SUCCESS) {
    Conclude(*raw, command->executable->FinalResult());
    command->Release();
    FreeCommand(command);
    return 0;
  }
  ServiceResult ignored;
  dispatcher_.Execute(module, command, ignored, nullptr);
  return 1;
}

ServiceResult Service::RunInternal(std::unique_ptr<ExecutionEnvironment> environment) {
  if (environment->Initialize(nullptr) != ERROR_SUCCESS) {
    // The result is copied before Conclude so the caller still gets it after the environment is
    // destroyed on return.
    ServiceResult result = environment->Result;
    Conclude(*environment, result);
    return result;
  }
  std::unique_ptr<Executable> executable = CreateServiceExecutable(environment->Descriptor, &modules_, &dispatcher_);
  ExecutionEnvironment* raw = environment.get();
  auto* command = new Command(std::move(executable), std::move(environment), &serviceModule_);
  ServiceResult result;
  if (command->Check() != ERROR_SUCCESS) {
    result = command->executable->FinalResult();
    Conclude(*raw, result);
    command->Release();
    FreeCommand(command);
    return result;
  }
  // The result Execute fills is the caller's answer; Start treats anything but success as a
  // failure.
  dispatcher_.Execute(&serviceModule_, command, result, nullptr);
  return result;
}

ServiceResult Service::RunStartCommand() { return RunInternal(CreateEnvironment(CONTROL_START_SERVICE, 0, 0)); }

ServiceResult Service::RunStopCommand() { return RunInternal(CreateEnvironment(CONTROL_STOP_SERVICE, 0, 0)); }

void Service::OnSessionChange(DWORD eventType, DWORD sessionId) {
  RunInternal(CreateEnvironment(CONTROL_SESSION_CHANGE, eventType, sessionId));
}

void Service::Shutdown(LONG moduleStopLimit) {
  // The limit is stored before the stop command so that CreateModuleExecutable gives each module
  // stop this limit.
  SetModuleStopLimit(moduleStopLimit);
  RunStopCommand();
}

LONG ReadWaitToKillServiceTimeout() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return 7500;
  BYTE bytes[4] = {};
  DWORD size = sizeof bytes;
  // Reads up to 4 raw bytes whatever the value's type. 20000 gives 15000, and a missing key or
  // value gives 7500.
  LSTATUS status = RegQueryValueExW(key, u"WaitToKillServiceTimeout", nullptr, nullptr, bytes, &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return 7500;
  IntegerData value;
  value.SetBytes(bytes, 4);
  return static_cast<LONG>(value.Get() * 3u / 4u);
}
