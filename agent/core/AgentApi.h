// What the agent offers its modules (and the control server) through the
// exports of its library. Unknown module ids change nothing: progress is
// ignored, strings and threads answer ERROR_INVALID_PARAMETER, events 0.
#pragma once

#include "values/ModuleApi.h"
#include "win/WinTypes.h"

// The version of this interface.
constexpr DWORD AGENT_INTERFACE_VERSION = 2;

void AgentUpdateCommandProgress(const MODULE_WCHAR* moduleId, ULONGLONG context, DWORD waitHint);
DWORD AgentLogModuleEvent(const MODULE_WCHAR* moduleId, DWORD category, DWORD messageCode, DWORD severity,
                          DWORD count, const MODULE_WCHAR* const* strings, DWORD systemError);
DWORD AgentLoadModuleString(const MODULE_WCHAR* moduleId, DWORD stringId, MODULE_WCHAR* buffer, DWORD* capacity);
DWORD AgentGetThread(const MODULE_WCHAR* moduleId, void** thread, AGENT_THREAD_START start, void* parameter,
                     DWORD suspended);
