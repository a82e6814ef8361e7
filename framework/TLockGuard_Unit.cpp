/*
 * Implements the recursive process-local lock on an adaptive pthread mutex, plus helpers that
 * create and duplicate kernel objects and raise on failure. TLock tracks its owning thread and a
 * recursion count beside the mutex: only the first Lock or TryLock of a thread touches the mutex,
 * and only the Unlock that brings the count to zero releases it.
 */
#include "TLockGuard_Unit.h"

#include <time.h>

#include "Exception_Unit.h"
#include "StringUtils_Unit.h"
#include "win/WinError.h"

namespace {

// A creation call that returns either null or INVALID_HANDLE_VALUE counts as failed, and the
// thread's last system error is formatted into the raised message.
HANDLE Checked(HANDLE Handle, const char* What) {
  if (Handle == nullptr || Handle == INVALID_HANDLE_VALUE)
    throw Exception(FormatSysError(QString::fromLatin1(What), GetLastError()));
  return Handle;
}

}  // namespace

TLock::TLock() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
  pthread_mutex_init(&Mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

TLock::~TLock() { pthread_mutex_destroy(&Mutex); }

void TLock::Lock() {
  const DWORD self = GetCurrentThreadId();
  // Only this thread ever stores its own id into Owner, so a relaxed read that matches proves this
  // thread holds the lock; Count is touched only by the owner.
  if (Owner.load(std::memory_order_relaxed) == self) {
    ++Count;
    return;
  }
  pthread_mutex_lock(&Mutex);
  Owner.store(self, std::memory_order_relaxed);
  Count = 1;
}

bool TLock::TryLock(DWORD Timeout) {
  if (Timeout == INFINITE) {
    Lock();
    return true;
  }
  // An INFINITE timeout never reaches this point.
  const DWORD self = GetCurrentThreadId();
  if (Owner.load(std::memory_order_relaxed) == self) {
    ++Count;
    return true;
  }
  int Result;
  if (Timeout == 0) {
    Result = pthread_mutex_trylock(&Mutex);
  } else {
    // The deadline is absolute on the monotonic clock, so wall-clock changes do not stretch or cut
    // the wait; e.g. 2500 ms from 5 s 700,000,000 ns gives 7 s 1,200,000,000 ns, carried to 8 s
    // 200,000,000 ns.
    timespec Deadline{};
    clock_gettime(CLOCK_MONOTONIC, &Deadline);
    Deadline.tv_sec += static_cast<time_t>(Timeout / 1000);
    Deadline.tv_nsec += static_cast<long>(Timeout % 1000) * 1000000L;
    if (Deadline.tv_nsec >= 1000000000L) {
      ++Deadline.tv_sec;
      Deadline.tv_nsec -= 1000000000L;
    }
    Result = pthread_mutex_clocklock(&Mutex, CLOCK_MONOTONIC, &Deadline);
  }
  // On a busy or timed-out mutex, Owner and Count are left as they were.
  if (Result != 0) return false;
  Owner.store(self, std::memory_order_relaxed);
  Count = 1;
  return true;
}

void TLock::Unlock() {
  // Owner is cleared before the mutex is released; clearing it afterwards could overwrite the id
  // of a thread that has just taken the lock.
  if (--Count > 0) return;
  Owner.store(0, std::memory_order_relaxed);
  pthread_mutex_unlock(&Mutex);
}

HANDLE CreateLock() { return Checked(CreateMutexW(nullptr, FALSE, nullptr), "Could not create a lock."); }

HANDLE CreateManualEvent(bool Signalled) {
  return Checked(CreateEventW(nullptr, TRUE, Signalled ? TRUE : FALSE, nullptr), "Could not create an event.");
}

// The copy has the same access, is not inheritable and stays in this process.
HANDLE DuplicateObjectHandle(HANDLE Handle) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), Handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    throw Exception(FormatSysError(QStringLiteral("Could not duplicate a handle."), GetLastError()));
  return copy;
}
