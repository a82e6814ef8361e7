/*
 * Implements the calls modules make into the agent. Each one first resolves the caller's module id
 * through FindClientModule, so a null or unknown id ends the call at once. The call then works
 * through the service's dispatcher from AgentDispatcher, or through the module's own string table.
 */
#include "core/AgentApi.h"

#include <string>

#include "core/AgentServices.h"
#include "core/ClientModule.h"
#include "core/Dispatcher.h"
#include "core/EventLog.h"

namespace {
// A null id returns null without a lookup.
ClientModule* Find(const MODULE_WCHAR* moduleId) { return moduleId ? FindClientModule(moduleId) : nullptr; }
}  // namespace

void AgentUpdateCommandProgress(const MODULE_WCHAR* moduleId, ULONGLONG context, DWORD waitHint) {
  if (!Find(moduleId)) return;
  // With no dispatcher set, the progress is dropped.
  if (Dispatcher* dispatcher = AgentDispatcher()) dispatcher->UpdateProgress(context, waitHint);
}

DWORD AgentLogModuleEvent(const MODULE_WCHAR* moduleId, DWORD category, DWORD messageCode, DWORD severity,
                          DWORD count, const MODULE_WCHAR* const* strings, DWORD systemError) {
  ClientModule* module = Find(moduleId);
  if (!module) return 0;
  Status status;
  std::vector<Parameter> parameters;
  // A null strings array is taken as no parameters, and a null entry becomes an empty string.
  for (DWORD i = 0; strings && i < count; ++i) parameters.emplace_back(strings[i] ? strings[i] : u"");
  status.SetMessage(messageCode, severity, std::move(parameters), systemError);
  const std::u16string text = status.FormatText(module->Strings());
  // Only the low 16 bits are kept; for example 0x10005 becomes category 5.
  const WORD eventCategory = static_cast<WORD>(category & 0xFFFFu);
  // Success writes an information event with the name and text. Warning and every other severity,
  // including unknown values, also append the message code.
  switch (severity) {
    case SEVERITY_SUCCESS:
      return WriteEvent(EVENTLOG_INFORMATION_TYPE, eventCategory, EVENT_MODULE_EVENT_INFORMATION, "ss",
                        {module->Name(), text});
    case SEVERITY_WARNING:
      return WriteEvent(EVENTLOG_WARNING_TYPE, eventCategory, EVENT_MODULE_EVENT_WARNING, "ssx",
                        {module->Name(), text, messageCode});
    default:
      return WriteEvent(EVENTLOG_ERROR_TYPE, eventCategory, EVENT_MODULE_EVENT_ERROR, "ssx",
                        {module->Name(), text, messageCode});
  }
}

DWORD AgentLoadModuleString(const MODULE_WCHAR* moduleId, DWORD stringId, MODULE_WCHAR* buffer, DWORD* capacity) {
  ClientModule* module = Find(moduleId);
  if (!module || !buffer || !capacity) return ERROR_INVALID_PARAMETER;
  WCHAR text[512];
  int length = module->Strings().Load(stringId, text, 512);
  if (length <= 0) {
    DWORD error = GetLastError();
    return error ? error : ERROR_RESOURCE_NAME_NOT_FOUND;
  }
  // There must be room for the terminator: length 10 with capacity 10 gives ERROR_MORE_DATA, and
  // capacity is not changed.
  if (static_cast<DWORD>(length) >= *capacity) return ERROR_MORE_DATA;
  // Copies length + 1 characters, so the terminator comes along.
  std::copy(text, text + length + 1, buffer);
  return ERROR_SUCCESS;
}

DWORD AgentGetThread(const MODULE_WCHAR* moduleId, void** thread, AGENT_THREAD_START start, void* parameter,
                     DWORD suspended) {
  ClientModule* module = Find(moduleId);
  if (!module || !thread || !start) return ERROR_INVALID_PARAMETER;
  // Only a running service watches module threads.
  Dispatcher* dispatcher = AgentDispatcher();
  if (!dispatcher) return ERROR_SERVICE_NOT_ACTIVE;
  ThreadGate gate = 0;
  HANDLE handle = CreateModuleThread(module->Id(), start, parameter, suspended ? CREATE_SUSPENDED : 0, &gate);
  if (!handle) return GetLastError();
  *thread = handle;
  // Registered under command code 0 together with the gate from CreateModuleThread, so the
  // dispatcher can watch the thread.
  dispatcher->RegisterModuleThread(module, CommandDescriptor(0), handle, gate, handle);
  return ERROR_SUCCESS;
}
