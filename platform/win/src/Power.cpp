/*
 * Stands in for power, privilege and low-level hook calls without acting on the machine: each call
 * appends one tab-separated line to power.log in the machine root and answers with whatever
 * failure code the machine configuration assigns to it. Record looks up the failure and writes the
 * line, and Answer turns the code into the BOOL result and the last error. Privilege names map to
 * LUIDs through one fixed table, used both by LookupPrivilegeValueW and to print names back into
 * the log. Hook handles are heap objects that stay alive until UnhookWindowsHookEx succeeds.
 */
#include "win/Power.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "KernelObjects.h"
#include "win/KnownFolders.h"
#include "win/Machine.h"
#include "win/Sessions.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace {

// A table entry: the privilege's name and the LowPart of its LUID, whose HighPart is always 0.
struct Privilege {
  const char16_t* name;
  DWORD value;
};
constexpr Privilege kPrivileges[] = {
    {u"SeCreateTokenPrivilege", 2},    {u"SeAssignPrimaryTokenPrivilege", 3}, {u"SeLockMemoryPrivilege", 4},
    {u"SeIncreaseQuotaPrivilege", 5},  {u"SeMachineAccountPrivilege", 6},     {u"SeTcbPrivilege", 7},
    {u"SeSecurityPrivilege", 8},       {u"SeTakeOwnershipPrivilege", 9},      {u"SeLoadDriverPrivilege", 10},
    {u"SeSystemProfilePrivilege", 11}, {u"SeSystemtimePrivilege", 12},        {u"SeBackupPrivilege", 17},
    {u"SeRestorePrivilege", 18},       {u"SeShutdownPrivilege", 19},          {u"SeDebugPrivilege", 20},
    {u"SeAuditPrivilege", 21},         {u"SeChangeNotifyPrivilege", 23},      {u"SeRemoteShutdownPrivilege", 24},
    {u"SeUndockPrivilege", 25},        {u"SeImpersonatePrivilege", 29},       {u"SeCreateGlobalPrivilege", 30},
};

// The reverse of LookupPrivilegeValueW; a LUID not in the table, or with a nonzero HighPart,
// prints as its decimal LowPart, so LowPart 99 gives "99".
std::string PrivilegeName(const LUID& luid) {
  for (const Privilege& p : kPrivileges)
    if (luid.HighPart == 0 && luid.LowPart == p.value) return Utf16ToUtf8(p.name);
  return std::to_string(luid.LowPart);
}

// Milliseconds are the microseconds divided by 1000, truncated.
std::string UtcNow() {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm utc{};
  gmtime_r(&now.tv_sec, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(now.tv_usec / 1000));
  return text;
}

// Records one call and answers its configured failure (0 for none): the
// entry <Call>.<variant> when there is one, else <Call>.
DWORD Record(const char* call, const std::string& arguments, const std::string& variant = {}) {
  // Failure keys are matched upper-cased, so SetWindowsHookExW with hook 14 looks for
  // "SETWINDOWSHOOKEXW.14" first and then "SETWINDOWSHOOKEXW".
  MachineConfig machine = LoadMachineConfig();
  std::string upper(call);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto failure = machine.powerFailures.end();
  if (!variant.empty()) failure = machine.powerFailures.find(upper + "." + variant);
  if (failure == machine.powerFailures.end()) failure = machine.powerFailures.find(upper);
  // No configured entry means success.
  DWORD result = failure == machine.powerFailures.end() ? ERROR_SUCCESS : failure->second;

  SessionIdentity identity = CurrentSessionIdentity();
  // Fields: time, session, user, call, arguments, result code.
  std::string line = UtcNow() + "\t" + std::to_string(identity.sessionId) + "\t" + Utf16ToUtf8(identity.user) +
                     "\t" + call + "\t" + arguments + "\t" + std::to_string(result) + "\n";
  std::string path = (MachineRoot() / "power.log").string();
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  // A log that cannot be opened is skipped; the configured answer is still returned.
  if (fd >= 0) {
    ssize_t written = write(fd, line.data(), line.size());  // one write: lines of processes never mix
    (void)written;
    close(fd);
  }
  return result;
}

// The last error is set even on success, to ERROR_SUCCESS.
BOOL Answer(DWORD result) {
  SetLastError(result);
  return result == ERROR_SUCCESS ? TRUE : FALSE;
}

// Keeps the hook id so the unhook call can log which hook it removes.
struct HookObject {
  int id;
};

}  // namespace

// Nothing is shut down; only the flags and reason are logged.
BOOL ExitWindowsEx(UINT flags, DWORD reason) {
  return Answer(Record("ExitWindowsEx", "flags=" + std::to_string(flags) + " reason=" + std::to_string(reason)));
}

BOOLEAN SetSuspendState(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wakeupEventsDisabled) {
  return static_cast<BOOLEAN>(Answer(Record("SetSuspendState", "hibernate=" + std::to_string(hibernate ? 1 : 0) +
                                                                   " force=" + std::to_string(force ? 1 : 0) +
                                                                   " wakeupEventsDisabled=" +
                                                                   std::to_string(wakeupEventsDisabled ? 1 : 0))));
}

BOOL LockWorkStation() { return Answer(Record("LockWorkStation", "")); }

// Names are compared against the table without regard to A-Z case; any name outside the table
// gives ERROR_NO_SUCH_PRIVILEGE.
BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, LUID* luid) {
  if (!IsLocalMachineName(systemName)) {
    SetLastError(ERROR_BAD_NETPATH);
    return FALSE;
  }
  if (!name || !luid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (const Privilege& p : kPrivileges) {
    if (SameTextAZ(p.name, name)) {
      *luid = LUID{p.value, 0};
      return TRUE;
    }
  }
  SetLastError(ERROR_NO_SUCH_PRIVILEGE);
  return FALSE;
}

// The token only has to resolve to some kernel object. Privileges are logged as name:attributes
// joined by commas, and disableAll drops the list. previousState reports no privileges and
// returnLength covers just its count. A configured ERROR_NOT_ALL_ASSIGNED still returns TRUE, so
// callers see it only through the last error.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAllPrivileges, TOKEN_PRIVILEGES* newState, DWORD,
                           TOKEN_PRIVILEGES* previousState, DWORD* returnLength) {
  if (!winkernel::Reference(token)) return FALSE;
  std::string privileges;
  if (newState && !disableAllPrivileges) {
    for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
      if (i) privileges += ",";
      privileges += PrivilegeName(newState->Privileges[i].Luid) + ":" +
                    std::to_string(newState->Privileges[i].Attributes);
    }
  }
  DWORD result = Record("AdjustTokenPrivileges",
                        "disableAll=" + std::to_string(disableAllPrivileges ? 1 : 0) + " privileges=" + privileges);
  if (previousState) previousState->PrivilegeCount = 0;
  if (returnLength) *returnLength = sizeof(DWORD);
  if (result == ERROR_NOT_ALL_ASSIGNED) {
    SetLastError(result);
    return TRUE;
  }
  return Answer(result);
}

// Only low-level keyboard and mouse hooks are accepted, and the procedure is never called. The
// hook id doubles as the variant key, so failures can be configured per hook type.
HHOOK SetWindowsHookExW(int idHook, HOOKPROC procedure, HINSTANCE, DWORD) {
  if ((idHook != WH_KEYBOARD_LL && idHook != WH_MOUSE_LL) || !procedure) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!Answer(Record("SetWindowsHookExW", "hook=" + std::to_string(idHook), std::to_string(idHook)))) return nullptr;
  // The handle is a new heap object that only UnhookWindowsHookEx deletes.
  return reinterpret_cast<HHOOK>(new HookObject{idHook});
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  if (!hook) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto* object = reinterpret_cast<HookObject*>(hook);
  BOOL ok = Answer(Record("UnhookWindowsHookEx", "hook=" + std::to_string(object->id)));
  // A configured failure keeps the object, so the handle stays usable for another unhook.
  if (ok) delete object;
  return ok;
}

// No hooks are ever chained or called, so there is nothing to forward to.
LRESULT CallNextHookEx(HHOOK, int, WPARAM, LPARAM) { return 0; }
