/*
 * Sends a command to modules. CreateModuleExecutable picks an executable by control code. Each
 * executable's Prepare checks the target module's state before anything runs, and Run passes the
 * descriptor, root parameters and result to the ClientModule. GroupCommandExecutable sends one
 * command to every module of its environment: Prepare builds and checks a child command per
 * module, and Run hands the survivors to the dispatcher and blocks until CommandDone has seen each
 * finish, merging child results into its own.
 */
#include "core/ModuleExecutables.h"

#include "core/AgentServices.h"
#include "core/AgentStrings.h"
#include "core/ClientModule.h"
#include "core/Dispatcher.h"

namespace {

// A signed decimal number at the start of the text (0 when there is none).
LONG DecimalValue(const std::u16string& text) {
  // Skips leading blanks and tabs, takes one optional sign, then reads digits up to the first
  // non-digit: "  +42abc" gives 42, "-7" gives -7, "x" gives 0. The loop stops once the sum passes
  // 0xFFFFFFFF.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    if (value > 0xFFFFFFFFll) break;
  }
  return static_cast<LONG>(negative ? -value : value);
}

Parameter CodeText(DWORD code) { return Parameter(code, 'd'); }

}  // namespace

ClientModule* ModuleCommandExecutable::TargetModule() const {
  Command* command = OwnerCommand();
  return command ? dynamic_cast<ClientModule*>(command->module) : nullptr;
}

// Calls the base Discard directly, not the virtual one, so FinalizeModuleExecutable's override,
// which unloads the library, does not run on a failed check. A result with no code still fails, as
// ERROR_GEN_FAILURE.
DWORD ModuleCommandExecutable::FailCheck(Command* command) {
  Executable::Discard(command);
  return Result().Code ? Result().Code : ERROR_GEN_FAILURE;
}

DWORD ModuleCommandExecutable::Prepare(Command* command) {
  if (DWORD error = Executable::Prepare(command)) return error;
  ClientModule* module = TargetModule();
  const DWORD code = command->environment->ControlCode();
  // A module whose stop failed is started but unloaded: it cannot run
  // anything, and saying it did would report success for nothing.
  if (!module || module->State() != STATE_INITIALIZED || !module->IsLoaded()) {
    Result().SetMessage(MSG_MODULE_STOPPED, SEVERITY_ERROR,
                        {CodeText(code), module ? module->Name() : std::u16string()});
    return FailCheck(command);
  }
  // Only codes 128-246 are range-checked. The range keeps the lowest code in its low 16 bits and
  // the highest in its high 16 bits, so with 0x00C80080 codes 128 to 200 pass and 210 fails.
  if (code >= 128 && code <= 246) {
    const DWORD range = module->CommandRange();
    if (code < (range & 0xFFFFu) || code > (range >> 16)) {
      Result().SetMessage(MSG_CODE_NOT_SUPPORTED_BY_MODULE, SEVERITY_ERROR, {CodeText(code), module->Name()});
      return FailCheck(command);
    }
  }
  return ERROR_SUCCESS;
}

DWORD ModuleCommandExecutable::QueryExecutionMode() {
  ClientModule* module = TargetModule();
  if (!module) return EXECUTION_MODE_RUN;
  ExecutionEnvironment* environment = OwnerCommand()->environment;
  return module->GetExecutionMode(environment->Descriptor, environment->CommandType, environment->RootParameters(),
                                  Result(), ContextId());
}

void ModuleCommandExecutable::Run(ULONGLONG contextId) {
  ExecutionEnvironment* environment = OwnerCommand()->environment;
  TargetModule()->ExecuteCommand(environment->Descriptor, environment->CommandType, environment->RootParameters(),
                                 Result(), contextId);
}

// A missing parameter reads as 0. SessionChangeEnvironment sends signed decimal text, so an event
// type of 0x80000001 arrives as "-2147483647" and casts back to the same bits.
void SessionChangeCommandExecutable::Run(ULONGLONG contextId) {
  const std::vector<std::u16string>& parameters = OwnerCommand()->environment->RootParameters();
  const DWORD eventType = parameters.size() > 0 ? static_cast<DWORD>(DecimalValue(parameters[0])) : 0;
  const DWORD sessionId = parameters.size() > 1 ? static_cast<DWORD>(DecimalValue(parameters[1])) : 0;
  TargetModule()->OnWindowsSessionChange(eventType, sessionId, Result(), contextId);
}

DWORD InitializeModuleExecutable::Prepare(Command* command) {
  if (DWORD error = Executable::Prepare(command)) return error;
  ClientModule* module = TargetModule();
  if (!module) {
    Result().SetMessage(MSG_MODULE_STOPPED, SEVERITY_ERROR, {CodeText(command->environment->ControlCode()), u""});
    return FailCheck(command);
  }
  const DWORD state = module->State();
  // Only these three states block a start; any other state passes, so a module can be started
  // again after it was stopped.
  if (state == STATE_INITIALIZING || state == STATE_INITIALIZED || state == STATE_FINALIZING) {
    Result().SetMessage(MSG_MODULE_ALREADY_STARTED, SEVERITY_WARNING, {module->Name()});
    return FailCheck(command);
  }
  return ERROR_SUCCESS;
}

void InitializeModuleExecutable::Run(ULONGLONG contextId) {
  MODULE_INIT_CONTEXT context{&OwnerCommand()->environment->RootParameters(), &Result(), contextId};
  TargetModule()->Initialize(&context);
}

DWORD FinalizeModuleExecutable::Prepare(Command* command) {
  if (DWORD error = Executable::Prepare(command)) return error;
  ClientModule* module = TargetModule();
  const std::vector<std::u16string>& parameters = command->environment->RootParameters();
  // The service stop sets this second parameter to "1", so its module stops skip the idle check
  // below.
  const bool force = parameters.size() >= 2 && DecimalValue(parameters[1]) != 0;
  if (!module || module->State() != STATE_INITIALIZED) {
    Result().SetMessage(MSG_MODULE_ALREADY_STOPPED, SEVERITY_WARNING, {module ? module->Name() : std::u16string()});
    return FailCheck(command);
  }
  if (!force && !module->IsIdle()) {
    Result().SetMessage(MSG_MODULE_IN_USE, SEVERITY_ERROR, {module->Name()});
    return FailCheck(command);
  }
  return ERROR_SUCCESS;
}

void FinalizeModuleExecutable::Run(ULONGLONG contextId) {
  MODULE_INIT_CONTEXT context{&OwnerCommand()->environment->RootParameters(), &Result(), contextId};
  TargetModule()->Finalize(&context);
}

void FinalizeModuleExecutable::Cancel() {
  if (ClientModule* module = TargetModule()) module->ForceFinalize();
}

DWORD FinalizeModuleExecutable::Discard(Command* command) {
  if (ClientModule* module = TargetModule()) module->Unload();
  return Executable::Discard(command);
}

std::unique_ptr<Executable> CreateModuleExecutable(const CommandDescriptor& descriptor) {
  switch (descriptor.Code) {
    case CONTROL_SESSION_CHANGE:
      return std::make_unique<SessionChangeCommandExecutable>();
    case CONTROL_START_MODULES:
      return std::make_unique<InitializeModuleExecutable>();
    case CONTROL_STOP_MODULES:
      // The stop limit is read when the executable is created, so a limit set by Service::Shutdown
      // applies to the stops that follow it.
      return std::make_unique<FinalizeModuleExecutable>(ModuleStopLimit());
    default:
      return std::make_unique<ModuleCommandExecutable>();
  }
}

void MergeChildResult(ServiceResult& group, const Status& child) {
  // Only a strictly greater severity replaces the group's result, so among equally severe children
  // the first one stays. A warning group takes a child's error but keeps its own warning over
  // another warning.
  if (child.Severity > group.Severity) group.CopyStatus(child);
}

GroupCommandExecutable::GroupCommandExecutable(DWORD runMode, Dispatcher* dispatcher)
    : Executable(runMode), dispatcher_(dispatcher) {
  SetClassName("GroupCommandExecutable");
  done_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

GroupCommandExecutable::~GroupCommandExecutable() {
  // Commands still pending were never handed to the dispatcher, so this executable still owns them
  // and must release and free them.
  for (auto& [module, command] : pending_) {
    command->Release();
    FreeCommand(command);
  }
  if (done_) CloseHandle(done_);
}

DWORD GroupCommandExecutable::Prepare(Command* command) {
  if (DWORD error = Executable::Prepare(command)) return error;
  Result().Origin = ORIGIN_GROUP;
  ExecutionEnvironment* environment = command->environment;
  // last holds the outcome of the last module tried, not the first failure. Prepare fails only
  // when no child survived and the last one failed. If A fails and B passes, it succeeds with only
  // B pending; with no modules it succeeds and Run returns at once.
  DWORD last = ERROR_SUCCESS;
  for (Module* module : environment->Modules) {
    std::unique_ptr<ExecutionEnvironment> child = environment->CreateChild(module);
    if (DWORD error = child->Initialize(nullptr)) {
      MergeChildResult(Result(), child->Result);
      child->LogResult(child->Result);
      child->WriteResult(child->Result);
      last = error;
      continue;
    }
    const CommandDescriptor descriptor = child->Descriptor;
    ExecutionEnvironment* childEnvironment = child.get();
    // The descriptor is copied and the raw environment pointer is kept because the child
    // environment moves into the Command. A failed check still needs both to log and write the
    // child's result.
    auto* childCommand = new Command(CreateModuleExecutable(descriptor), std::move(child), module);
    if (DWORD error = childCommand->Check()) {
      const ServiceResult& result = childCommand->executable->FinalResult();
      MergeChildResult(Result(), result);
      childEnvironment->LogResult(result);
      childEnvironment->WriteResult(result);
      childCommand->Release();
      FreeCommand(childCommand);
      last = error;
      continue;
    }
    pending_.emplace_back(module, childCommand);
    last = ERROR_SUCCESS;
  }
  if (last == ERROR_SUCCESS || !pending_.empty()) return ERROR_SUCCESS;
  Executable::Discard(command);
  return last;
}

DWORD GroupCommandExecutable::Discard(Command* command) { return Executable::Discard(command); }

void GroupCommandExecutable::Run(ULONGLONG) {
  if (pending_.empty()) return;
  {
    // The recursive lock lets CommandDone run on this same thread while Run holds it. It also
    // keeps a completion from seeing running_ only partly filled.
    std::lock_guard lock(lock_);
    std::vector<std::pair<Module*, Command*>> pending = std::move(pending_);
    pending_.clear();
    for (auto& [module, command] : pending) {
      ServiceResult childResult;
      if (dispatcher_->Execute(module, command, childResult, this) == 0) running_.push_back(command);
      else MergeChildResult(Result(), childResult);
    }
    // If nothing was accepted, no CommandDone will come, so the event is set here; otherwise the
    // wait below would never return.
    if (running_.empty()) SetEvent(done_);
  }
  // The wait runs outside the lock so that CommandDone, which takes the same lock, can set the
  // auto-reset event.
  WaitForSingleObject(done_, INFINITE);
}

void GroupCommandExecutable::CommandDone(Command* command) {
  std::lock_guard lock(lock_);
  // A command not in running_ is ignored. The last one to finish sets the event that Run waits on.
  for (auto it = running_.begin(); it != running_.end(); ++it) {
    if (*it != command) continue;
    running_.erase(it);
    MergeChildResult(Result(), command->executable->FinalResult());
    if (running_.empty()) SetEvent(done_);
    return;
  }
}
