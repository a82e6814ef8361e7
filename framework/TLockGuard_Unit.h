// The kernel objects the framework's lists and hand-shakes stand on: unnamed
// recursive mutexes held for a scope, and unnamed events.
#pragma once

#include "win/Handles.h"

// A new unnamed mutex, recursive for its owning thread; raises when the system
// has none left.
HANDLE CreateLock();
// A new unnamed manual-reset event.
HANDLE CreateManualEvent(bool Signalled);
// One more handle to the same kernel object (closed separately).
HANDLE DuplicateObjectHandle(HANDLE Handle);

// Holds a kernel mutex for the life of the object. A mutex abandoned by a
// thread that ended while holding it is taken over as it is.
class TLockGuard {
 public:
  explicit TLockGuard(HANDLE Lock) : Lock(Lock) { WaitForSingleObject(Lock, INFINITE); }
  ~TLockGuard() { ReleaseMutex(Lock); }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

 private:
  HANDLE Lock;
};
