/*
 * Starts the helper program and finds the sessions to start it in. EnumerateUserSessions lists the
 * session ids. LaunchProcessAsSessionUser takes the logged-on user's token for one session and
 * starts the helper as that user on the interactive desktop; LaunchProcess starts it under this
 * process's own account. Both build the command line as the helper's file name followed by the
 * arguments, and both leave the process and thread handles in PROCESS_INFORMATION for the caller
 * to close. CreateHelperEvent makes the named event that signals a helper to abort.
 */
#include "HelperProcesses.h"

#include "values/WindowsVersion.h"
#include "win/Handles.h"
#include "win/Modules.h"
#include "win/Sessions.h"
#include "win/WinError.h"

namespace corvane {

namespace {

constexpr DWORD NORMAL_PRIORITY_CLASS_FLAG = 0x00000020;
constexpr SECURITY_IMPERSONATION_LEVEL kSecurityIdentification = 1;
constexpr char16_t kDesktop[] = u"winsta0\\default";

using EnumerateSessionsProc = BOOL (*)(HANDLE, DWORD, DWORD, WTS_SESSION_INFOW**, DWORD*);
using FreeMemoryProc = void (*)(void*);
using QueryUserTokenProc = BOOL (*)(DWORD, HANDLE*);

// The helper's bare file name is the first token, so arguments "-t 30" give Nimbrel.exe -t 30;
// empty arguments leave the name alone.
std::u16string CommandLine(const std::u16string& arguments) {
  std::u16string line = kHelperProgram;
  if (!arguments.empty()) line += u" " + arguments;
  return line;
}

// Some calls fail without setting a last error, which would read as success (0); the fallback
// keeps every failure nonzero.
DWORD ErrorOr(DWORD fallback) {
  DWORD error = GetLastError();
  return error ? error : fallback;
}

}  // namespace

std::u16string HelperProgramPath() {
  char16_t buffer[4096];
  DWORD length = GetModuleFileNameW(nullptr, buffer, 4096);
  // A truncated path comes back with length equal to the buffer size; it is treated as empty, so
  // no partial folder is used and the bare name is returned.
  std::u16string program(buffer, length < 4096 ? length : 0);
  std::size_t slash = program.find_last_of(u"\\/");
  if (slash == std::u16string::npos) return kHelperProgram;
  return program.substr(0, slash + 1) + kHelperProgram;
}

DWORD EnumerateUserSessions(std::vector<DWORD>& sessions) {
  sessions.clear();
  // Wtsapi32 is loaded at run time and freed on each return path after a successful load.
  HMODULE library = LoadLibraryW(u"Wtsapi32.dll");
  if (!library) return ErrorOr(ERROR_MOD_NOT_FOUND);
  auto enumerate = reinterpret_cast<EnumerateSessionsProc>(GetProcAddress(library, "WTSEnumerateSessionsW"));
  auto freeMemory = reinterpret_cast<FreeMemoryProc>(GetProcAddress(library, "WTSFreeMemory"));
  if (!enumerate || !freeMemory) {
    DWORD error = ErrorOr(ERROR_PROC_NOT_FOUND);
    FreeLibrary(library);
    return error;
  }
  WTS_SESSION_INFOW* list = nullptr;
  DWORD count = 0;
  // Reserved must be 0 and version 1 for this API.
  if (!enumerate(WTS_CURRENT_SERVER_HANDLE, 0, 1, &list, &count)) {
    DWORD error = ErrorOr(ERROR_GEN_FAILURE);
    FreeLibrary(library);
    return error;
  }
  // From this version class on, session 0 holds only services and is skipped; earlier it can be a
  // user's console session.
  const bool vistaOrLater = GetWindowsVersionClass() >= 5;
  for (DWORD i = 0; i < count; ++i) {
    DWORD id = list[i].SessionId;
    if (id == LISTENER_SESSION_ID || (id == SERVICES_SESSION_ID && vistaOrLater)) continue;
    sessions.push_back(id);
  }
  freeMemory(list);
  FreeLibrary(library);
  return ERROR_SUCCESS;
}

DWORD LaunchProcessAsSessionUser(DWORD sessionId, const std::u16string& program, const std::u16string& arguments,
                                 PROCESS_INFORMATION& information) {
  std::u16string line = CommandLine(arguments);
  HMODULE library = LoadLibraryW(u"Wtsapi32");
  if (!library) return ErrorOr(ERROR_MOD_NOT_FOUND);
  auto queryToken = reinterpret_cast<QueryUserTokenProc>(GetProcAddress(library, "WTSQueryUserToken"));
  HANDLE token = nullptr;
  DWORD error = ERROR_SUCCESS;
  if (!queryToken) error = ErrorOr(ERROR_PROC_NOT_FOUND);
  else if (!queryToken(sessionId, &token)) error = ErrorOr(ERROR_NO_TOKEN);
  FreeLibrary(library);
  if (error) return error;

  HANDLE primary = nullptr;
  // A separate primary token is made for the launch; both token handles are closed before
  // returning, on failure as well as success.
  if (!DuplicateTokenEx(token, MAXIMUM_ALLOWED, nullptr, kSecurityIdentification, TokenPrimary, &primary)) {
    error = ErrorOr(ERROR_GEN_FAILURE);
    CloseHandle(token);
    return error;
  }
  STARTUPINFOW startup{};
  // lpDesktop needs writable storage that outlives the CreateProcess call; naming the interactive
  // desktop makes the helper's windows visible to the user.
  std::u16string desktop = kDesktop;
  startup.lpDesktop = desktop.data();
  void* environment = nullptr;
  DWORD flags = NORMAL_PRIORITY_CLASS_FLAG;
  // This gives the helper the user's own environment. Without the block, the child inherits this
  // process's environment instead.
  if (CreateEnvironmentBlock(&environment, primary, FALSE)) flags |= CREATE_UNICODE_ENVIRONMENT;
  else environment = nullptr;
  // CreateProcessAsUserW may write into the command-line buffer, so a mutable buffer is passed.
  if (!CreateProcessAsUserW(primary, program.c_str(), line.data(), nullptr, nullptr, FALSE, flags, environment,
                            nullptr, &startup, &information))
    error = ErrorOr(ERROR_GEN_FAILURE);
  if (environment) DestroyEnvironmentBlock(environment);
  CloseHandle(primary);
  CloseHandle(token);
  return error;
}

DWORD LaunchProcess(const std::u16string& program, const std::u16string& arguments,
                    PROCESS_INFORMATION& information) {
  std::u16string line = CommandLine(arguments);
  STARTUPINFOW startup{};
  std::u16string desktop = kDesktop;
  startup.lpDesktop = desktop.data();
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS_FLAG, nullptr,
                      nullptr, &startup, &information))
    return ErrorOr(ERROR_GEN_FAILURE);
  return ERROR_SUCCESS;
}

HANDLE CreateHelperEvent(const std::u16string& id) {
  // Waiting is open to every process; setting stays with this one (the
  // named-event rule), so no other user can close a window or lift a lock.
  SECURITY_ATTRIBUTES attributes{};
  attributes.bInheritHandle = FALSE;
  // Version class 1 has no Global namespace, so the bare id is used there. Elsewhere the prefix
  // makes one event visible across sessions, so a helper in a user's session opens the same
  // object.
  std::u16string name = GetWindowsVersionClass() == 1 ? id : u"Global\\" + id;
  // The event is manual-reset and starts unset, so once set it stays signalled for every waiter.
  // If an event with that name already exists, it is opened instead of created.
  return CreateEventW(&attributes, TRUE, FALSE, name.c_str());
}

}  // namespace corvane
