// Semaphores (kept apart from win/Handles.h, which nearly everything
// includes).
#pragma once

#include "win/Handles.h"

// Named semaphores are files of the machine as named events are (the same
// names and folders). Every open handle holds a shared lock on the file, so
// the semaphore exists while any process holds a handle, and a process that
// ends, even by a crash, lets go of it. Creating a name that exists opens it
// (last error ERROR_ALREADY_EXISTS). Only the name is shared between
// processes: a wait takes one of the count of this process's object. An
// unnamed semaphore is the process's own. Counts outside 0 <= initial <=
// maximum, 0 < maximum answer ERROR_INVALID_PARAMETER.
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount, LPCWSTR name);
