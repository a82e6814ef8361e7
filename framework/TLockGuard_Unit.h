// The locks and kernel objects the framework's lists and hand-shakes stand
// on: plain recursive locks and unnamed kernel mutexes held for a scope, and
// unnamed events.
#pragma once

#include <pthread.h>

#include <atomic>

#include "win/Handles.h"

// A recursive lock of this process for a list or a hand-shake that no other
// process shares and that is never waited for together with other objects:
// a plain mutex, which costs far less than a kernel one.
class TLock {
 public:
  TLock();
  ~TLock();
  TLock(const TLock&) = delete;
  TLock& operator=(const TLock&) = delete;

  void Lock();
  // Lock when the lock is free (or this thread's already) within Timeout ms;
  // INFINITE waits as long as it takes.
  bool TryLock(DWORD Timeout);
  void Unlock();

 private:
  // Adaptive: a waiter spins a moment before it sleeps, as the sections a
  // lock guards are short and waking a sleeper costs far more.
  pthread_mutex_t Mutex;
  std::atomic<DWORD> Owner{0};
  DWORD Count = 0;
};

// A new unnamed mutex, recursive for its owning thread; raises when the system
// has none left.
HANDLE CreateLock();
// A new unnamed manual-reset event.
HANDLE CreateManualEvent(bool Signalled);
// One more handle to the same kernel object (closed separately).
HANDLE DuplicateObjectHandle(HANDLE Handle);

// Holds a lock or a kernel mutex for the life of the object. A kernel mutex
// abandoned by a thread that ended while holding it is taken over as it is.
class TLockGuard {
 public:
  explicit TLockGuard(HANDLE Lock) : Handle(Lock) { WaitForSingleObject(Lock, INFINITE); }
  explicit TLockGuard(TLock& Lock) : Plain(&Lock) { Lock.Lock(); }
  ~TLockGuard() {
    if (Plain)
      Plain->Unlock();
    else
      ReleaseMutex(Handle);
  }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

 private:
  HANDLE Handle = nullptr;
  TLock* Plain = nullptr;
};
