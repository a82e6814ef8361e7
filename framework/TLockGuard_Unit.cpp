#include "TLockGuard_Unit.h"

#include "Exception_Unit.h"
#include "StringUtils_Unit.h"
#include "win/WinError.h"

namespace {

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
  if (Owner.load(std::memory_order_relaxed) == self) {
    ++Count;
    return;
  }
  pthread_mutex_lock(&Mutex);
  Owner.store(self, std::memory_order_relaxed);
  Count = 1;
}

void TLock::Unlock() {
  if (--Count > 0) return;
  Owner.store(0, std::memory_order_relaxed);
  pthread_mutex_unlock(&Mutex);
}

HANDLE CreateLock() { return Checked(CreateMutexW(nullptr, FALSE, nullptr), "Could not create a lock."); }

HANDLE CreateManualEvent(bool Signalled) {
  return Checked(CreateEventW(nullptr, TRUE, Signalled ? TRUE : FALSE, nullptr), "Could not create an event.");
}

HANDLE DuplicateObjectHandle(HANDLE Handle) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), Handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    throw Exception(FormatSysError(QStringLiteral("Could not duplicate a handle."), GetLastError()));
  return copy;
}
