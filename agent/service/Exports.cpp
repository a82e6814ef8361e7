// The agent library's exports: four for modules, which bind them by name in
// the agent's process, and QueryVersion for the control server, which loads
// the library only to ask it.
#include "core/AgentApi.h"

#define AGENT_EXPORT extern "C" __attribute__((visibility("default")))

AGENT_EXPORT void UpdateCommandProgress(const MODULE_WCHAR* moduleId, uint64_t context, uint32_t waitHint) {
  AgentUpdateCommandProgress(moduleId, context, waitHint);
}

AGENT_EXPORT uint32_t LogModuleEvent(const MODULE_WCHAR* moduleId, uint32_t category, uint32_t messageCode,
                                     uint32_t severity, uint32_t count, const MODULE_WCHAR* const* strings,
                                     uint32_t systemError) {
  return AgentLogModuleEvent(moduleId, category, messageCode, severity, count, strings, systemError);
}

AGENT_EXPORT uint32_t LoadModuleString(const MODULE_WCHAR* moduleId, uint32_t stringId, MODULE_WCHAR* buffer,
                                       uint32_t* capacity) {
  return AgentLoadModuleString(moduleId, stringId, buffer, capacity);
}

AGENT_EXPORT uint32_t GetThread(const MODULE_WCHAR* moduleId, void** thread, AGENT_THREAD_START start,
                                void* parameter, uint32_t suspended) {
  return AgentGetThread(moduleId, thread, start, parameter, suspended);
}

AGENT_EXPORT uint32_t QueryVersion(void) { return AGENT_INTERFACE_VERSION; }
