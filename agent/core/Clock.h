// The agent's time: whole seconds of the system clock, in milliseconds.
#pragma once

#include <ctime>

#include "win/WinTypes.h"

inline LONGLONG CurrentTimeMs() { return static_cast<LONGLONG>(std::time(nullptr)) * 1000; }
