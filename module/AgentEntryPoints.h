// The module's identity and the agent's exports it calls back, bound once
// when the library is loaded.
#pragma once

#include <cstdint>

#include "values/Messages.h"
#include "values/ModuleApi.h"

namespace corvane {

inline constexpr char16_t kModuleId[] = u"{109A6AC9-15BD-4669-91DF-6861EE47F8C3}";
inline constexpr char16_t kDisplayName[] = u"Quorlin Corvane 5";
constexpr uint32_t kModuleVersion = 1;
constexpr uint32_t kCommandRange = 0x00870080u;  // 128 to 135
constexpr uint32_t kAutoStart = 1;

// Event category of every status the module logs.
constexpr DWORD kModuleEventCategory = 4;

struct AgentEntryPoints {
  AGENT_UPDATE_COMMAND_PROGRESS UpdateCommandProgress = nullptr;
  AGENT_LOG_MODULE_EVENT LogModuleEvent = nullptr;
  AGENT_LOAD_MODULE_STRING LoadModuleString = nullptr;
  AGENT_GET_THREAD GetThread = nullptr;
  // Keeps the module's library mapped for the life of the process (set by
  // the library's entry; null where the module is linked in).
  void (*PinLibrary)() = nullptr;
};

// The process-wide entry points; written only while the library is loaded
// and unloaded (and by tests that stand in for the agent).
AgentEntryPoints& Agent();
// Looks the four exports up in the running program.
void BindAgentEntryPoints();

// The calls as the module makes them. A missing export: progress and
// logging do nothing (logging answers 0), GetThread answers
// ERROR_PROC_NOT_FOUND (127).
void UpdateCommandProgress(uint64_t context, DWORD waitHint);
DWORD AgentGetThread(void** thread, AGENT_THREAD_START start, void* parameter, DWORD suspended);
// LogModuleEvent with the status's code, severity, insertion strings and
// system error, category 4.
DWORD LogStatus(const Status& status);

}  // namespace corvane
