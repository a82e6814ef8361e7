/*
 * Holds the service's dispatcher, module directory and module-stop limit in process-wide atomics,
 * so they are set and read across threads without a lock.
 */
#include "core/AgentServices.h"

#include <atomic>

#include "core/ClientModule.h"

namespace {
std::atomic<Dispatcher*> g_dispatcher{nullptr};
std::atomic<IModuleDirectory*> g_directory{nullptr};
std::atomic<LONG> g_moduleStopLimit{30000};
}  // namespace

void SetAgentDispatcher(Dispatcher* dispatcher) { g_dispatcher = dispatcher; }
Dispatcher* AgentDispatcher() { return g_dispatcher; }

void SetAgentModuleDirectory(IModuleDirectory* directory) { g_directory = directory; }

ClientModule* FindClientModule(const std::u16string& id) {
  IModuleDirectory* directory = g_directory;
  // Loaded once into a local, so the null check and the call use the same pointer.
  return directory ? dynamic_cast<ClientModule*>(directory->FindModule(id)) : nullptr;
}

void SetModuleStopLimit(LONG milliseconds) { g_moduleStopLimit = milliseconds; }
LONG ModuleStopLimit() { return g_moduleStopLimit; }
