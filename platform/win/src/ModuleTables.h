// The tables a module exports under a fixed name (texts, resources).
#pragma once

#include "win/StringResources.h"

// The symbol of that name in the module itself (null: the running program),
// never one of a library it depends on; null when the module has none or is
// not a loaded object (a built-in system library).
const void* FindOwnModuleSymbol(HMODULE module, const char* symbol);
