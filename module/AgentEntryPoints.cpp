/*
 * Holds the agent's callbacks in one process-wide table and wraps each call so that a missing
 * export never crashes the module. BindAgentEntryPoints fills the table from the running program's
 * exports. The wrappers read the table on every call and pass the module id first. Until the table
 * is bound, each wrapper takes its missing-export path.
 */
#include "AgentEntryPoints.h"

#include <vector>

#include "win/Modules.h"
#include "win/WinError.h"

namespace corvane {

AgentEntryPoints& Agent() {
  // A function-local static is built on first use, so code that runs during library load can reach
  // the table regardless of initialisation order.
  static AgentEntryPoints entryPoints;
  return entryPoints;
}

void BindAgentEntryPoints() {
  HMODULE program = GetModuleHandleW(nullptr);
  AgentEntryPoints& agent = Agent();
  agent.UpdateCommandProgress =
      reinterpret_cast<AGENT_UPDATE_COMMAND_PROGRESS>(GetProcAddress(program, "UpdateCommandProgress"));
  agent.LogModuleEvent = reinterpret_cast<AGENT_LOG_MODULE_EVENT>(GetProcAddress(program, "LogModuleEvent"));
  agent.LoadModuleString = reinterpret_cast<AGENT_LOAD_MODULE_STRING>(GetProcAddress(program, "LoadModuleString"));
  agent.GetThread = reinterpret_cast<AGENT_GET_THREAD>(GetProcAddress(program, "GetThread"));
}

void UpdateCommandProgress(uint64_t context, DWORD waitHint) {
  if (AGENT_UPDATE_COMMAND_PROGRESS update = Agent().UpdateCommandProgress) update(kModuleId, context, waitHint);
}

DWORD AgentGetThread(void** thread, AGENT_THREAD_START start, void* parameter, DWORD suspended) {
  AGENT_GET_THREAD getThread = Agent().GetThread;
  if (!getThread) return ERROR_PROC_NOT_FOUND;
  return getThread(kModuleId, thread, start, parameter, suspended);
}

DWORD LogStatus(const Status& status) {
  AGENT_LOG_MODULE_EVENT log = Agent().LogModuleEvent;
  if (!log) return 0;
  std::vector<const MODULE_WCHAR*> strings;
  strings.reserve(status.InsertionStrings.size());
  for (const Parameter& parameter : status.InsertionStrings) strings.push_back(parameter.Text().c_str());
  // An empty insertion list is passed as a null pointer with a count of 0, not as a pointer into
  // an empty vector.
  return log(kModuleId, kModuleEventCategory, status.Code, status.Severity, static_cast<uint32_t>(strings.size()),
             strings.empty() ? nullptr : strings.data(), status.SystemError);
}

}  // namespace corvane
