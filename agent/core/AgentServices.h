// What the agent's exports and its module executables reach of the running
// service: its dispatcher, its module list and the module-stop limit. Set by
// the service when it starts; nothing is set while the library is only
// loaded.
#pragma once

#include <string>

#include "core/ClientExecutionEnvironment.h"

class ClientModule;
class Dispatcher;

void SetAgentDispatcher(Dispatcher* dispatcher);
Dispatcher* AgentDispatcher();

void SetAgentModuleDirectory(IModuleDirectory* directory);
// The plug-in module whose id equals id exactly, or null.
ClientModule* FindClientModule(const std::u16string& id);

// Milliseconds a module stop may take (30000 unless the service says
// otherwise during a system shutdown).
void SetModuleStopLimit(LONG milliseconds);
LONG ModuleStopLimit();
