// Registry value types as the registry stores them.
#pragma once

#include "win/Registry.h"
