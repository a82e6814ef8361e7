/*
 * Loads a plug-in library, binds its entry points and drives it through the agent's module life
 * cycle and commands. Load maps the library, resolves the required GetInfo and the optional
 * exports, and publishes the handle, a shared mapping and the entry points under lock_. Unload
 * clears them, and the mapping's last release closes the library once the module's threads are
 * gone. Every call into the module takes the same steps: copy the bound entry points under the
 * lock, build a null-terminated argument array, allocate a zeroed result block, call, then
 * translate the block with ConvertModuleResult, after which the block is freed.
 */
#include "core/ClientModule.h"

#include <dlfcn.h>

#include <cstring>
#include <thread>

#include "core/AgentServices.h"
#include "core/AgentStrings.h"
#include "core/Dispatcher.h"
#include "core/ExecutionInfo.h"
#include "core/ThreadGates.h"
#include "win/Heap.h"
#include "win/Modules.h"

namespace {

// Argument arrays live as long as the call.
class ArgumentArray {
 public:
  // Holds pointers into the given strings, so the parameter vector must outlive the array; a
  // trailing null ends the list, e.g. two parameters give three pointers and Count 2.
  explicit ArgumentArray(const std::vector<std::u16string>& parameters) {
    pointers_.reserve(parameters.size() + 1);
    for (const std::u16string& p : parameters) pointers_.push_back(p.c_str());
    pointers_.push_back(nullptr);
  }
  uint32_t Count() const { return static_cast<uint32_t>(pointers_.size() - 1); }
  const MODULE_WCHAR* const* Values() const { return pointers_.data(); }

 private:
  std::vector<const MODULE_WCHAR*> pointers_;
};

struct ResultBlock {
  // The block is allocated with the object and freed with it, after ConvertModuleResult has read
  // it, on every return path.
  MODULE_RESULT* block = AllocateModuleResult();
  ~ResultBlock() { FreeModuleResult(block); }
  // False, with the failure in result, when there is no block to hand the
  // module: the call is not made.
  bool Ready(ServiceResult& result) const {
    if (block) return true;
    result.Origin = ORIGIN_AGENT;
    result.SetMessage(MSG_PREPARE_FAILED, SEVERITY_ERROR, {SYSTEM_ERROR_PLACEHOLDER}, ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
};

// The library is closed once no thread can run its code; until then it
// stays mapped (a thread that never ends keeps it so).
void CloseLibraryLater(HMODULE library, const std::u16string& moduleId) {
  // With no module id there are no threads to wait for, and with none running the library closes
  // at once on the releasing thread.
  if (moduleId.empty() || ModuleThreadCount(moduleId) == 0) {
    dlclose(library);
    return;
  }
  // Otherwise a detached thread waits, without limit, for the module's threads and closes the
  // library then, so the releasing thread does not block.
  std::thread([library, moduleId] {
    WaitForModuleThreads(moduleId, INFINITE);
    dlclose(library);
  }).detach();
}

}  // namespace

MODULE_RESULT* AllocateModuleResult() {
  // Zeroed memory leaves InsertionStrings and Data null and all sizes 0, so a module that writes
  // nothing converts to a message of code 0 and a NoneData value.
  auto* block = static_cast<MODULE_RESULT*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(MODULE_RESULT)));
  // Valid starts at 1; a module that sets it to 0 has its status reported as unknown.
  if (block) block->Valid = 1;
  return block;
}

void FreeModuleResult(MODULE_RESULT* block) {
  if (!block) return;
  // The two attached blocks are freed on the process heap, as the block itself is.
  if (block->InsertionStrings) HeapFree(GetProcessHeap(), 0, block->InsertionStrings);
  if (block->Data) HeapFree(GetProcessHeap(), 0, block->Data);
  HeapFree(GetProcessHeap(), 0, block);
}

void ConvertModuleResult(ServiceResult& result, const MODULE_RESULT& block) {
  // A block marked invalid gives a fatal unknown-status message and leaves result.Value as it was.
  if (block.Valid == 0) {
    result.SetMessage(MSG_STATUS_UNKNOWN, SEVERITY_FATAL);
    return;
  }
  std::vector<Parameter> strings;
  // Insertion strings are split from InsertionStringsSize bytes of multi-string data and become
  // message parameters in order.
  if (block.InsertionStrings)
    for (std::u16string& s :
         MultiStringData::Split(static_cast<const BYTE*>(block.InsertionStrings), block.InsertionStringsSize))
      strings.emplace_back(std::move(s));
  result.SetMessage(block.ResultCode, block.Severity, std::move(strings), block.SystemError);
  // No data, even with a data pointer set, gives an explicit NoneData value.
  if (block.DataSize == 0) {
    result.Value = std::make_unique<NoneData>();
    return;
  }
  const BYTE* data = static_cast<const BYTE*>(block.Data);
  // A size with no data pointer is read as 0 bytes, so the value classes are not handed a null
  // pointer with a size.
  const DWORD size = data ? block.DataSize : 0;
  switch (block.DataType) {
    case REG_SZ: {
      auto value = std::make_unique<StringData>();
      value->SetBytes(data, size);
      result.Value = std::move(value);
      break;
    }
    case REG_BINARY:
      result.Value = std::make_unique<BinaryData>(data, size);
      break;
    case REG_MULTI_SZ: {
      auto value = std::make_unique<MultiStringData>();
      value->SetBytes(data, size);
      result.Value = std::move(value);
      break;
    }
    case REG_DWORD: {
      // A number of fewer than four bytes reads as 0, as the value class
      // reads one; nothing past the module's block is read.
      DWORD number = 0;
      if (data && size >= sizeof(number)) std::memcpy(&number, data, sizeof(number));
      result.Value = std::make_unique<IntegerData>(number);
      break;
    }
    default:
      break;  // the previous value stays
  }
}

ClientModule::ClientModule(std::u16string filePath) : Module(std::move(filePath)) { SetClassName("ClientModule"); }

ClientModule::~ClientModule() { Unload(); }

bool ClientModule::IsLoaded() const {
  std::lock_guard lock(lock_);
  return library_ != nullptr;
}

ClientModule::Exports ClientModule::BoundExports() const {
  std::lock_guard lock(lock_);
  return exports_;
}

TextSource ClientModule::Strings() const {
  std::lock_guard lock(lock_);
  // The text source shares mapping_, so it keeps the library mapped after Unload until it is
  // released.
  return library_ ? TextSource::Library(library_, mapping_) : TextSource();
}

DWORD ClientModule::Load() {
  std::unique_lock lock(lock_);
  // Loading twice is a no-op; the lock is held through the whole load so two callers cannot map
  // the library twice.
  if (library_) return ERROR_SUCCESS;
  HMODULE library = LoadLibraryW(FilePath().c_str());
  if (!library) return GetLastError();
  Exports bound;
  DWORD error = ERROR_SUCCESS;
  bound.GetInfo = reinterpret_cast<MODULE_GET_INFO>(GetProcAddress(library, "GetInfo"));
  // GetInfo is required: without it the load fails with its lookup error.
  if (!bound.GetInfo) error = GetLastError();
  // An optional export may be missing (ERROR_PROC_NOT_FOUND leaves it null); any other lookup
  // error fails the load, and once an error is set the remaining lookups are skipped.
  auto optional = [&](auto& entry, const char* name) {
    if (error) return;
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(GetProcAddress(library, name));
    if (!entry && GetLastError() != ERROR_PROC_NOT_FOUND) error = GetLastError();
  };
  optional(bound.Initialize, "Initialize");
  optional(bound.Finalize, "Finalize");
  optional(bound.ExecuteCommand, "ExecuteCommand");
  optional(bound.GetExecutionMode, "GetExecutionMode");
  optional(bound.OnWindowsSessionChange, "OnWindowsSessionChange");
  if (error) {
    // On failure nothing is published and the library is closed at once.
    dlclose(library);
    return error;
  }
  MODULE_INFO info;
  bound.GetInfo(&info);
  // A terminator is written at a fixed position of each field, so the copies below stop there even
  // if the module left the field unterminated.
  info.ModuleId[38] = 0;
  info.DisplayName[256] = 0;
  const std::u16string id = info.ModuleId;
  library_ = library;
  // The deleter keeps its own copy of the id, so the close can still wait for the module's threads
  // after the object is unloaded or gone.
  mapping_ = std::shared_ptr<void>(library, [id](void* handle) { CloseLibraryLater(handle, id); });
  exports_ = bound;
  commandRange_ = info.CommandRange;
  autoStart_ = info.AutoStart;
  lock.unlock();
  SetIdentity(info.ModuleId, info.DisplayName, info.ModuleVersion);
  return ERROR_SUCCESS;
}

void ClientModule::Unload() {
  // The mapping is moved out under the lock and released when this method returns, outside the
  // lock, since its release may close the library at once.
  std::shared_ptr<void> mapping;
  {
    std::lock_guard lock(lock_);
    mapping = std::move(mapping_);
    library_ = nullptr;
    exports_ = Exports();
  }
  // The library closes here unless a text source of it is still in use.
}

DWORD ClientModule::DoInitialize(MODULE_INIT_CONTEXT* context) {
  ServiceResult& result = *context->Result;
  if (DWORD error = Load()) {
    result.Origin = ORIGIN_AGENT;
    result.SetMessage(MSG_MODULE_NOT_LOADED, SEVERITY_ERROR, {FilePath(), SYSTEM_ERROR_PLACEHOLDER}, error);
    return MSG_MODULE_NOT_LOADED;
  }
  // Entry points are copied under the lock and called without it, so an Unload during the call
  // only clears the stored copy.
  Exports bound = BoundExports();
  // A module without Initialize starts successfully and leaves result untouched.
  if (!bound.Initialize) return ERROR_SUCCESS;
  result.Origin = ORIGIN_MODULE;
  ArgumentArray arguments(*context->Parameters);
  ResultBlock block;
  // Without a result block the module is not called and the freshly loaded library is unloaded.
  if (!block.Ready(result)) {
    Unload();
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  bound.Initialize(arguments.Count(), arguments.Values(), block.block, context->Context);
  ConvertModuleResult(result, *block.block);
  // Warnings and below count as success; a worse severity unloads the module and returns its code,
  // or ERROR_GEN_FAILURE when that code is 0.
  if (result.Severity <= SEVERITY_WARNING) return ERROR_SUCCESS;
  Unload();
  return result.Code ? result.Code : ERROR_GEN_FAILURE;
}

DWORD ClientModule::DoFinalize(MODULE_INIT_CONTEXT* context) {
  Exports bound = BoundExports();
  // Finalize does not unload the library, whatever the module answers.
  if (!bound.Finalize) return ERROR_SUCCESS;
  ServiceResult& result = *context->Result;
  result.Origin = ORIGIN_MODULE;
  ResultBlock block;
  if (!block.Ready(result)) return ERROR_NOT_ENOUGH_MEMORY;
  bound.Finalize(block.block, context->Context);
  ConvertModuleResult(result, *block.block);
  if (result.Severity <= SEVERITY_WARNING) return ERROR_SUCCESS;
  return result.Code ? result.Code : ERROR_GEN_FAILURE;
}

DWORD ClientModule::GetExecutionMode(const CommandDescriptor& descriptor, DWORD type,
                                     const std::vector<std::u16string>& parameters, ServiceResult& result,
                                     ULONGLONG context) {
  result.Origin = ORIGIN_MODULE;
  const DWORD code = descriptor.Code;
  DWORD mode = EXECUTION_MODE_RUN;
  // Starting or stopping modules is refused while this module is itself initializing or
  // finalizing; in other states it runs.
  if (code == CONTROL_START_MODULES || code == CONTROL_STOP_MODULES) {
    const DWORD state = State();
    if (state == STATE_INITIALIZING || state == STATE_FINALIZING) mode = EXECUTION_MODE_REFUSE;
  } else if (code >= 128 && code <= 246) {
    Exports bound = BoundExports();
    if (bound.GetExecutionMode) {
      ArgumentArray arguments(parameters);
      ResultBlock block;
      if (!block.Ready(result)) return EXECUTION_MODE_REFUSE;
      mode = bound.GetExecutionMode(code, type, arguments.Count(), arguments.Values(), block.block, context);
      ConvertModuleResult(result, *block.block);
    }
  }
  if (mode != EXECUTION_MODE_REFUSE) return mode;
  // A refusal keeps the module's own error or fatal message; a milder or empty one is replaced by
  // the cannot-execute-in-parallel error.
  if (result.Severity < SEVERITY_ERROR) result.SetMessage(MSG_CANNOT_EXECUTE_IN_PARALLEL, SEVERITY_ERROR);
  return EXECUTION_MODE_REFUSE;
}

void ClientModule::ExecuteCommand(const CommandDescriptor& descriptor, DWORD type,
                                  const std::vector<std::u16string>& parameters, ServiceResult& result,
                                  ULONGLONG context) {
  Exports bound = BoundExports();
  // Without the export the call does nothing and result is left as it was.
  if (!bound.ExecuteCommand) return;
  result.Origin = ORIGIN_MODULE;
  ArgumentArray arguments(parameters);
  ResultBlock block;
  if (!block.Ready(result)) return;
  bound.ExecuteCommand(descriptor.Code, type, arguments.Count(), arguments.Values(), block.block, context);
  ConvertModuleResult(result, *block.block);
}

void ClientModule::OnWindowsSessionChange(DWORD eventType, DWORD sessionId, ServiceResult& result,
                                          ULONGLONG context) {
  Exports bound = BoundExports();
  if (!bound.OnWindowsSessionChange) return;
  result.Origin = ORIGIN_MODULE;
  ResultBlock block;
  if (!block.Ready(result)) return;
  bound.OnWindowsSessionChange(eventType, sessionId, block.block, context);
  ConvertModuleResult(result, *block.block);
}

DWORD ClientModule::ForceFinalize() {
  // Only a module that is finalizing is aborted and marked finalized; in every state the answer is
  // ERROR_GEN_FAILURE.
  if (State() == STATE_FINALIZING) {
    if (Dispatcher* dispatcher = dispatcher_ ? dispatcher_ : AgentDispatcher())
      dispatcher->Abort(AnyModuleInfoMatch(Id()));
    SetState(STATE_FINALIZED);
  }
  return ERROR_GEN_FAILURE;
}

bool ClientModule::IsIdle() {
  // With no dispatcher set and none from the service, the module counts as idle.
  Dispatcher* dispatcher = dispatcher_ ? dispatcher_ : AgentDispatcher();
  return !dispatcher || !dispatcher->FindRunning(AnyModuleInfoMatch(Id()));
}
