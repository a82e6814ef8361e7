/*
 * Carries out the power and session operations. Shutdown, restart and log-off go through
 * ExitWindowsEx, sleep and hibernation through SetSuspendState, and the workstation lock through
 * LockWorkStation. All but log-off and the lock first enable the shutdown privilege in
 * DoInitialize, and their DoFinalize does nothing.
 */
#include "PowerOperations.h"

#include "win/Power.h"
#include "win/Sessions.h"
#include "win/WinError.h"

namespace nimbrel {

DWORD EnableShutdownPrivilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return GetLastError();
  TOKEN_PRIVILEGES privileges;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // AdjustTokenPrivileges runs only after the lookup succeeded. The token is closed on both paths.
  BOOL ok = LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid) &&
            AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  CloseHandle(token);
  return error;
}

DWORD ExitWindowsOperation::DoInitialize(const OperationParams* params) {
  if (kind_ != LogOff) {
    if (DWORD error = EnableShutdownPrivilege()) return error;
  }
  for (const std::u16string& option : params->Options())
    if (IsOption(option, u"-f")) force_ = 1;
  return ERROR_SUCCESS;
}

DWORD ExitWindowsOperation::Execute(HINSTANCE) {
  // Restart and log-off differ only in the flag passed, so a new Kind also needs its own branch
  // here.
  UINT flags = kind_ == Shutdown ? EWX_SHUTDOWN : kind_ == Restart ? EWX_REBOOT : EWX_LOGOFF;
  if (force_) flags |= EWX_FORCE;
  return ExitWindowsEx(flags, 0) ? ERROR_SUCCESS : GetLastError();
}

DWORD ExitWindowsOperation::DoFinalize(const OperationParams*) { return ERROR_SUCCESS; }

DWORD SuspendWindowsOperation::DoInitialize(const OperationParams*) { return EnableShutdownPrivilege(); }

DWORD SuspendWindowsOperation::Execute(HINSTANCE) {
  // The first argument picks hibernation over sleep, and the last one disables wake events.
  return SetSuspendState(kind_ == Hibernate, FALSE, TRUE) ? ERROR_SUCCESS : GetLastError();
}

DWORD SuspendWindowsOperation::DoFinalize(const OperationParams*) { return ERROR_SUCCESS; }

DWORD LockWkstOperation::DoInitialize(const OperationParams*) { return ERROR_SUCCESS; }

DWORD LockWkstOperation::Execute(HINSTANCE) { return LockWorkStation() ? ERROR_SUCCESS : GetLastError(); }

DWORD LockWkstOperation::DoFinalize(const OperationParams*) { return ERROR_SUCCESS; }

}  // namespace nimbrel
