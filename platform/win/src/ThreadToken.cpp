/*
 * Keeps a per-thread caller identity and exposes it as a token handle. SetThreadCallerIdentity
 * stores the identity, OpenThreadToken wraps the current value in a kernel object, and
 * CallerTokenInformation answers queries on such handles with the elevation type.
 */
#include "ThreadToken.h"

#include <cstring>

#include "KernelObjects.h"
#include "win/WinError.h"

namespace {

thread_local std::shared_ptr<const CallerIdentity> tIdentity;

struct CallerTokenObject : winkernel::KernelObject {
  explicit CallerTokenObject(std::shared_ptr<const CallerIdentity> identity) : identity(std::move(identity)) {}
  bool IsSignalled(winkernel::ThreadObject*) override { return false; }
  const std::shared_ptr<const CallerIdentity> identity;
};

}  // namespace

void SetThreadCallerIdentity(std::shared_ptr<const CallerIdentity> identity) { tIdentity = std::move(identity); }

std::shared_ptr<const CallerIdentity> ThreadCallerIdentity() { return tIdentity; }

BOOL OpenThreadToken(HANDLE thread, DWORD desiredAccess, BOOL, HANDLE* token) {
  if (!token) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *token = nullptr;
  // Only the calling thread's own token can be opened, given either by GetCurrentThread or by a
  // handle whose thread id matches the caller's.
  if (thread != GetCurrentThread() && GetThreadId(thread) != GetCurrentThreadId()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!tIdentity) {
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
  }
  *token = winkernel::NewHandle(std::make_shared<CallerTokenObject>(tIdentity), desiredAccess);
  return *token ? TRUE : FALSE;
}

namespace wintoken {

bool CallerTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, void* information, DWORD length,
                            DWORD* returnLength, BOOL* result) {
  DWORD access = 0;
  // A handle of any other kind yields a null cast and false, leaving *result untouched for the
  // caller to handle.
  auto object = std::dynamic_pointer_cast<CallerTokenObject>(winkernel::Reference(token, &access));
  if (!object) return false;
  *result = FALSE;
  if (infoClass != TokenElevationType) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return true;
  }
  if (!(access & TOKEN_QUERY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return true;
  }
  // The needed size is reported before the buffer check, so a first call with no buffer learns it.
  if (returnLength) *returnLength = sizeof(DWORD);
  if (!information || length < sizeof(DWORD)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return true;
  }
  const DWORD type = object->identity->elevation;
  std::memcpy(information, &type, sizeof type);
  *result = TRUE;
  return true;
}

}  // namespace wintoken
