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
