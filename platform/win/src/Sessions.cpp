/*
 * Implements the Windows terminal-session, token and user-name calls on top of a SQLite sessions
 * table and environment variables. The table starts with rows for ids 0 and 65536 and no user;
 * LogonSession adds rows and WTSLogoffSession removes them. A process learns its own session and
 * user from the session and user variables that both process-creation calls set on every child.
 * Tokens are kernel objects holding a session id, user and domain. OpenProcessToken,
 * WTSQueryUserToken and DuplicateTokenEx create them, and the information, environment and launch
 * calls read them. Blocks handed to callers are single calloc allocations released with free.
 */
#include "win/Sessions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "KernelObjects.h"
#include "MachineDatabase.h"
#include "ProcessLaunch.h"
#include "ThreadToken.h"
#include "win/KnownFolders.h"
#include "win/Machine.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

extern char** environ;

using machinedb::Database;
using machinedb::Statement;
using machinedb::Transaction;

namespace {

// Every launched child gets the session and user variables, and OwnSessionId and
// CurrentSessionIdentity read them back inside that child.
constexpr const char* kSessionVariable = "DUSKLANE_SESSION_ID";
constexpr const char* kUserVariable = "DUSKLANE_USER";
// Each of these that is set in this process is copied into every environment block
// CreateEnvironmentBlock builds.
constexpr const char* kMachineVariables[] = {"DUSKLANE_MACHINE_ROOT", "PATH", "DISPLAY", "WAYLAND_DISPLAY",
                                             "XAUTHORITY", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM"};

// [Test] HelperAutomation=yes in machine.ini.
bool HelperAutomationEnabled() {
  const std::filesystem::path root = MachineRoot();
  // With no machine root there is no ini to read, so automation is off.
  if (root.empty()) return false;
  const auto ini = ReadIniFile((root / "machine.ini").string());
  const auto section = ini.find("TEST");
  if (section == ini.end()) return false;
  const auto value = section->second.find("HELPERAUTOMATION");
  if (value == section->second.end()) return false;
  std::string text = value->second;
  // The value is lowered first, so "Yes", "TRUE" and "1" all enable it; anything else, such as
  // "on", does not.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text == "yes" || text == "1" || text == "true";
}

Database& SessionsDb() {
  // The schema lambda runs its statements in order and returns the first SQLite failure mapped
  // through ErrorOf, or success once all three have run.
  static auto* db = new Database("sessions.db", ERROR_GEN_FAILURE, [](Database& d) {
    static const char* const kSchema[] = {
        "CREATE TABLE sessions(id INTEGER PRIMARY KEY, state INTEGER NOT NULL, user TEXT, domain TEXT)",
        "INSERT INTO sessions(id, state) VALUES (0, 4)",
        "INSERT INTO sessions(id, state) VALUES (65536, 6)",
    };
    for (const char* sql : kSchema)
      if (int rc = sqlite3_exec(d.handle(), sql, nullptr, nullptr, nullptr); rc != SQLITE_OK) return d.ErrorOf(rc);
    return static_cast<DWORD>(ERROR_SUCCESS);
  });
  return *db;
}

struct SessionRow {
  DWORD id = 0;
  // The default state is WTSDown; ReadSessions always overwrites it from the row.
  WTS_CONNECTSTATE_CLASS state = WTSDown;
  std::u16string user;
  std::u16string domain;
};

// All sessions in id order, or the error.
DWORD ReadSessions(std::vector<SessionRow>& rows) {
  Database& db = SessionsDb();
  // The lock is held for Ensure and the whole query, so other callers that take db.lock() cannot
  // change the table mid-read.
  std::lock_guard lock(db.lock());
  if (DWORD error = db.Ensure()) return error;
  Statement s = db.Query("SELECT id, state, user, domain FROM sessions ORDER BY id");
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW)
    rows.push_back({static_cast<DWORD>(s.Int(0)), static_cast<WTS_CONNECTSTATE_CLASS>(s.Int(1)),
                    Utf8ToUtf16(s.Text(2)), Utf8ToUtf16(s.Text(3))});
  // Rows read before a failing step stay in rows, but the error is returned.
  return rc == SQLITE_DONE ? ERROR_SUCCESS : db.ErrorOf(rc);
}

// Both "not found" and "read failed" give nullopt. Callers tell them apart by error, which is
// ERROR_SUCCESS when the table was read but the id was absent.
std::optional<SessionRow> FindSession(DWORD id, DWORD& error) {
  std::vector<SessionRow> rows;
  error = ReadSessions(rows);
  for (const SessionRow& row : rows)
    if (row.id == id) return row;
  return std::nullopt;
}

std::u16string StationName(DWORD id) {
  // Only the two reserved ids have names of their own; every other session is named Console.
  if (id == SERVICES_SESSION_ID) return u"Services";
  if (id == LISTENER_SESSION_ID) return u"RDP-Tcp";
  return u"Console";
}

DWORD OwnSessionId() {
  const char* value = std::getenv(kSessionVariable);
  // A missing or empty variable means session 0. strtoul reads leading digits, so "3x" gives 3 and
  // non-numeric text gives 0.
  return value && *value ? static_cast<DWORD>(std::strtoul(value, nullptr, 10)) : 0;
}

std::u16string MachineDomain(const MachineConfig& machine) {
  return machine.inDomain ? machine.domainOrWorkgroup : machine.name;
}

// The object behind a token handle. IsSignalled is always false, so a wait on a token is never
// satisfied by the token itself.
struct TokenObject : winkernel::KernelObject {
  DWORD sessionId;
  std::u16string user;
  std::u16string domain;
  TokenObject(DWORD id, std::u16string u, std::u16string d) : sessionId(id), user(std::move(u)), domain(std::move(d)) {}
  bool IsSignalled(winkernel::ThreadObject*) override { return false; }
};

// The path is built from the name alone; for example, user "guest" gives C:\Users\guest.
std::u16string UserProfile(const std::u16string& user) { return u"C:\\Users\\" + user; }

// Copies texts into one block the caller frees with free().
template <typename Fill>
void* NewBlock(std::size_t bytes, Fill fill) {
  // calloc zeroes the block. On allocation failure fill is skipped and null is returned.
  void* block = std::calloc(1, bytes);
  if (block) fill(static_cast<BYTE*>(block));
  return block;
}

LPWSTR NewText(const std::u16string& text, DWORD* bytes) {
  // Counts the NUL too; for example, a four-character name gives 10 bytes.
  std::size_t size = (text.size() + 1) * sizeof(char16_t);
  if (bytes) *bytes = static_cast<DWORD>(size);
  return static_cast<LPWSTR>(NewBlock(size, [&](BYTE* p) { std::memcpy(p, text.c_str(), size); }));
}

}  // namespace

// The session id comes from the environment, then user and domain from its row. The user variable
// overrides the row, and any gaps fall back to the process's account and the machine's domain or
// name. A failed table read is ignored and simply leaves the fallbacks.
SessionIdentity CurrentSessionIdentity() {
  SessionIdentity identity;
  identity.sessionId = OwnSessionId();
  DWORD error = 0;
  std::optional<SessionRow> row = FindSession(identity.sessionId, error);
  if (row) {
    identity.user = row->user;
    identity.domain = row->domain;
  }
  // A process launched for a user keeps that user after the session ended.
  if (const char* user = std::getenv(kUserVariable); user && *user) identity.user = Utf8ToUtf16(user);
  if (identity.user.empty()) identity.user = CurrentUserName();
  if (identity.domain.empty()) identity.domain = MachineDomain(LoadMachineConfig());
  return identity;
}

BOOL WTSEnumerateSessionsW(HANDLE server, DWORD, DWORD version, WTS_SESSION_INFOW** sessions, DWORD* count) {
  if (server != WTS_CURRENT_SERVER_HANDLE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Only version 1 and the local server handle are accepted.
  if (version != 1 || !sessions || !count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<SessionRow> rows;
  if (DWORD error = ReadSessions(rows)) {
    SetLastError(error);
    return FALSE;
  }
  // One block holds the info array, then each station name with its NUL. For example, two Console
  // sessions take two structs plus 2×8 units, so 32 bytes of text.
  std::size_t bytes = rows.size() * sizeof(WTS_SESSION_INFOW);
  for (const SessionRow& row : rows) bytes += (StationName(row.id).size() + 1) * sizeof(char16_t);
  auto* block = static_cast<WTS_SESSION_INFOW*>(NewBlock(bytes, [&](BYTE* p) {
    auto* info = reinterpret_cast<WTS_SESSION_INFOW*>(p);
    // The name pointers point into the same block, so a single WTSFreeMemory frees everything.
    auto* text = reinterpret_cast<char16_t*>(p + rows.size() * sizeof(WTS_SESSION_INFOW));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      std::u16string name = StationName(rows[i].id);
      std::memcpy(text, name.c_str(), (name.size() + 1) * sizeof(char16_t));
      info[i] = {rows[i].id, text, rows[i].state};
      text += name.size() + 1;
    }
  }));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  *sessions = block;
  *count = static_cast<DWORD>(rows.size());
  return TRUE;
}

BOOL WTSQuerySessionInformationW(HANDLE server, DWORD sessionId, WTS_INFO_CLASS infoClass, LPWSTR* buffer,
                                 DWORD* bytes) {
  if (server != WTS_CURRENT_SERVER_HANDLE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!buffer || !bytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // WTS_CURRENT_SESSION maps to this process's own session, taken from the environment.
  if (sessionId == WTS_CURRENT_SESSION) sessionId = OwnSessionId();
  DWORD error = 0;
  std::optional<SessionRow> row = FindSession(sessionId, error);
  if (!row) {
    // An absent session is ERROR_FILE_NOT_FOUND; a table read error is passed on as it is.
    SetLastError(error ? error : ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // Numeric classes return a four-byte block and set bytes to 4.
  auto dword = [&](DWORD value) {
    *bytes = sizeof(DWORD);
    *buffer = static_cast<LPWSTR>(NewBlock(sizeof(DWORD), [&](BYTE* p) { std::memcpy(p, &value, sizeof value); }));
  };
  switch (infoClass) {
    case WTSUserName: *buffer = NewText(row->user, bytes); break;
    // A session with no user reports an empty domain. Otherwise it reports the row's domain, or
    // the machine's when the row has none.
    case WTSDomainName:
      *buffer = NewText(row->user.empty() ? u"" : (row->domain.empty() ? MachineDomain(LoadMachineConfig()) : row->domain),
                        bytes);
      break;
    case WTSWinStationName: *buffer = NewText(StationName(row->id), bytes); break;
    case WTSConnectState: dword(static_cast<DWORD>(row->state)); break;
    case WTSSessionId: dword(row->id); break;
    default: SetLastError(ERROR_NOT_SUPPORTED); return FALSE;
  }
  // Every supported case sets *buffer, so null here means the allocation failed.
  if (!*buffer) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

// Pairs with NewBlock's calloc; each block these calls return is one allocation.
void WTSFreeMemory(void* memory) { std::free(memory); }

// Returns the first session in id order whose state is WTSActive. A read error or no active row
// gives 0xFFFFFFFF.
DWORD WTSGetActiveConsoleSessionId() {
  std::vector<SessionRow> rows;
  if (ReadSessions(rows)) return 0xFFFFFFFFu;
  for (const SessionRow& row : rows)
    if (row.state == WTSActive) return row.id;
  return 0xFFFFFFFFu;
}

BOOL WTSQueryUserToken(DWORD sessionId, HANDLE* token) {
  if (!token) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat root {};
  // A non-root caller qualifies only when it owns the machine root directory. A failed stat counts
  // as not owning it.
  if (geteuid() != 0 && (stat(MachineRoot().c_str(), &root) != 0 || root.st_uid != geteuid())) {
    SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return FALSE;
  }
  DWORD error = 0;
  std::optional<SessionRow> row = FindSession(sessionId, error);
  if (!row) {
    SetLastError(error ? error : ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // A session with no user has no token to give.
  if (row->user.empty()) {
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
  }
  // The domain is resolved now and stored in the token, so later changes to the machine config do
  // not alter it.
  std::u16string domain = row->domain.empty() ? MachineDomain(LoadMachineConfig()) : row->domain;
  *token = winkernel::NewHandle(std::make_shared<TokenObject>(row->id, row->user, domain), TOKEN_ALL_ACCESS);
  return TRUE;
}

// Adds a session for user at the lowest free id from 1 up to 65535 and returns that id.
BOOL LogonSession(LPCWSTR user, LPCWSTR domain, DWORD* sessionId) {
  if (!user || !*user || !sessionId) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Database& db = SessionsDb();
  std::lock_guard lock(db.lock());
  DWORD error = db.Ensure();
  // The id scan and the insert run in one transaction under db.lock(), so logons that go through
  // this lock cannot pick the same id.
  Transaction t(db, true);
  if (!error) error = t.status();
  DWORD id = 1;
  if (!error) {
    // Walks the ids in order while each matches the expected next one: with 1, 2 and 4 taken, id
    // stops at 3; with none taken, it stays 1.
    Statement s = db.Query("SELECT id FROM sessions WHERE id >= 1 AND id < 65536 ORDER BY id");
    while (s.Step() == SQLITE_ROW && static_cast<DWORD>(s.Int(0)) == id) ++id;
  }
  if (!error) {
    Statement s = db.Query("INSERT INTO sessions(id, state, user, domain) VALUES (?, 0, ?, ?)");
    // A null domain is stored as an empty string, which the query and token calls treat as "use
    // the machine's domain".
    s.Bind(1, id).Bind(2, Utf16ToUtf8(user)).Bind(3, Utf16ToUtf8(domain ? domain : u""));
    if (int rc = s.Step(); rc != SQLITE_DONE) error = db.ErrorOf(rc);
  }
  // Commit runs only when no earlier step failed.
  if (!error) error = t.Commit();
  if (error) {
    SetLastError(error);
    return FALSE;
  }
  *sessionId = id;
  return TRUE;
}

BOOL WTSLogoffSession(HANDLE server, DWORD sessionId, BOOL) {
  if (server != WTS_CURRENT_SERVER_HANDLE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The two reserved sessions cannot be logged off.
  if (sessionId == SERVICES_SESSION_ID || sessionId == LISTENER_SESSION_ID) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Database& db = SessionsDb();
  std::lock_guard lock(db.lock());
  DWORD error = db.Ensure();
  if (!error) {
    Statement s = db.Query("DELETE FROM sessions WHERE id = ?");
    s.Bind(1, sessionId);
    // A delete that changed no row means the session did not exist, and this is reported as
    // ERROR_INVALID_PARAMETER.
    if (int rc = s.Step(); rc != SQLITE_DONE) error = db.ErrorOf(rc);
    else if (sqlite3_changes(db.handle()) == 0) error = ERROR_INVALID_PARAMETER;
  }
  if (error) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL ProcessIdToSessionId(DWORD processId, DWORD* sessionId) {
  if (!sessionId) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // This process answers from its own environment without reading /proc.
  if (processId == GetCurrentProcessId()) {
    *sessionId = OwnSessionId();
    return TRUE;
  }
  std::string path = "/proc/" + std::to_string(processId) + "/environ";
  // A missing /proc entry means there is no such process. One that exists but cannot be opened
  // gives ERROR_ACCESS_DENIED instead.
  if (access(("/proc/" + std::to_string(processId)).c_str(), F_OK) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  *sessionId = 0;
  // The environ file is NUL-separated. Without the variable the answer is 0, and if it appears
  // more than once the last one wins.
  const std::string prefix = std::string(kSessionVariable) + "=";
  for (std::string entry; std::getline(in, entry, '\0');)
    if (entry.rfind(prefix, 0) == 0) *sessionId = static_cast<DWORD>(std::strtoul(entry.c_str() + prefix.size(), nullptr, 10));
  return TRUE;
}

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token) {
  if (!token) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only the current process's pseudo-handle is supported. The token takes the session identity as
  // it is at call time.
  if (process != GetCurrentProcess()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  SessionIdentity identity = CurrentSessionIdentity();
  *token = winkernel::NewHandle(
      std::make_shared<TokenObject>(identity.sessionId, identity.user, identity.domain), desiredAccess);
  return TRUE;
}

BOOL DuplicateTokenEx(HANDLE token, DWORD desiredAccess, LPSECURITY_ATTRIBUTES, SECURITY_IMPERSONATION_LEVEL,
                      TOKEN_TYPE, HANDLE* newToken) {
  // The copy is a new object, so changing the duplicate's session id leaves the original alone.
  // MAXIMUM_ALLOWED becomes full token access.
  auto object = winkernel::ReferenceAs<TokenObject>(token);
  if (!object) return FALSE;
  if (!newToken) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *newToken = winkernel::NewHandle(std::make_shared<TokenObject>(*object),
                                   desiredAccess == MAXIMUM_ALLOWED ? TOKEN_ALL_ACCESS : desiredAccess);
  return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, void* information, DWORD length,
                         DWORD* returnLength) {
  // Handles that wintoken recognises are answered there first; otherwise only token objects made
  // here are served.
  if (BOOL result; wintoken::CallerTokenInformation(token, infoClass, information, length, returnLength, &result))
    return result;
  auto object = winkernel::ReferenceAs<TokenObject>(token);
  if (!object) return FALSE;
  if (infoClass != TokenSessionId && infoClass != TokenElevation) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // The length is reported before the buffer check, so a sizing call with null information learns
  // it needs 4 bytes.
  if (returnLength) *returnLength = sizeof(DWORD);
  if (!information || length < sizeof(DWORD)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (infoClass == TokenElevation) {
    // The token counts as elevated only when running as root and the machine config does not deny
    // elevation.
    const TOKEN_ELEVATION elevation{::geteuid() == 0 && !LoadMachineConfig().elevationDenied ? 1u : 0u};
    std::memcpy(information, &elevation, sizeof elevation);
    return TRUE;
  }
  std::memcpy(information, &object->sessionId, sizeof(DWORD));
  return TRUE;
}

BOOL SetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, void* information, DWORD length) {
  DWORD access = 0;
  auto object = winkernel::ReferenceAs<TokenObject>(token, &access);
  if (!object) return FALSE;
  if (infoClass != TokenSessionId || !information || length < sizeof(DWORD)) {
    SetLastError(infoClass != TokenSessionId ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only handles holding TOKEN_ADJUST_SESSIONID may change the id. The TOKEN_ALL_ACCESS given to
  // WTSQueryUserToken handles and to MAXIMUM_ALLOWED duplicates includes it.
  if (!(access & TOKEN_ADJUST_SESSIONID)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::memcpy(&object->sessionId, information, sizeof(DWORD));
  return TRUE;
}

BOOL CreateEnvironmentBlock(void** environment, HANDLE token, BOOL inherit) {
  if (!environment) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SessionIdentity identity;
  // A null token describes the calling process itself.
  if (token) {
    auto object = winkernel::ReferenceAs<TokenObject>(token);
    if (!object) return FALSE;
    identity = {object->sessionId, object->user, object->domain};
  } else {
    identity = CurrentSessionIdentity();
  }
  // The block's own entries come first. The session and user entries are what OwnSessionId and
  // CurrentSessionIdentity read in the child.
  std::vector<std::u16string> entries = {
      u"USERNAME=" + identity.user,
      u"USERDOMAIN=" + identity.domain,
      u"USERPROFILE=" + UserProfile(identity.user),
      u"APPDATA=" + UserProfile(identity.user) + u"\\AppData\\Roaming",
      u"DUSKLANE_SESSION_ID=" + Utf8ToUtf16(std::to_string(identity.sessionId)),
      u"DUSKLANE_USER=" + identity.user,
  };
  // What a user's programs need of the machine they run on: its root, the
  // program search path and the display.
  for (const char* name : kMachineVariables)
    if (const char* value = std::getenv(name)) entries.push_back(Utf8ToUtf16(std::string(name) + "=" + value));
  // A test machine whose session helpers are watched: each keeps its state
  // in a folder of its own under run/helpers.
  if (HelperAutomationEnabled())
    entries.push_back(Utf8ToUtf16("DUSKLANE_HELPER_AUTOMATION=" + (MachineRoot() / "run" / "helpers").string()));
  // An inherited variable is added only when no earlier entry has the same name, so the identity
  // and machine entries win over this process's values. Names are compared exactly, and an entry
  // without '=' is compared whole.
  if (inherit) {
    for (char** e = environ; *e; ++e) {
      std::u16string entry = Utf8ToUtf16(*e);
      std::u16string name = entry.substr(0, entry.find(u'='));
      bool replaced = false;
      for (const std::u16string& own : entries) replaced = replaced || own.substr(0, own.find(u'=')) == name;
      if (!replaced) entries.push_back(entry);
    }
  }
  std::u16string block;
  for (const std::u16string& entry : entries) {
    block += entry;
    block += u'\0';
  }
  // The extra NUL ends the block; for example, entries "A=1" and "B=2" give A=1\0B=2\0\0, which is
  // 9 units.
  block += u'\0';
  *environment = NewBlock(block.size() * sizeof(char16_t),
                          [&](BYTE* p) { std::memcpy(p, block.data(), block.size() * sizeof(char16_t)); });
  if (!*environment) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

// Frees a block from CreateEnvironmentBlock and always returns TRUE.
BOOL DestroyEnvironmentBlock(void* environment) {
  std::free(environment);
  return TRUE;
}

BOOL CreateProcessAsUserW(HANDLE token, LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES,
                          LPSECURITY_ATTRIBUTES, BOOL, DWORD creationFlags, void* environment,
                          LPCWSTR currentDirectory, STARTUPINFOW* startupInfo,
                          PROCESS_INFORMATION* processInformation) {
  auto object = winkernel::ReferenceAs<TokenObject>(token);
  if (!object) return FALSE;
  // The launch is recorded with the token's session and user, and with the flag set to true, where
  // CreateProcessW passes false.
  winkernel::LaunchRecord record{"CreateProcessAsUserW", object->sessionId, object->user, true,
                                 startupInfo ? startupInfo->lpDesktop : nullptr};
  // The child gets the token's session and user as its variables, so its own identity calls report
  // that user even after the session's row is gone.
  return winkernel::LaunchProcess(applicationName, commandLine, creationFlags, environment, currentDirectory,
                                  processInformation,
                                  {std::string(kSessionVariable) + "=" + std::to_string(object->sessionId),
                                   std::string(kUserVariable) + "=" + Utf16ToUtf8(object->user),
                                   winkernel::ShowCommandEntry(startupInfo)},
                                  record, startupInfo);
}

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD creationFlags, void* environment, LPCWSTR currentDirectory, STARTUPINFOW* startupInfo,
                    PROCESS_INFORMATION* processInformation) {
  // The caller's own session and account: nothing is looked up.
  const char* user = std::getenv(kUserVariable);
  // Passing the same variables on keeps the child in this process's session and account.
  std::u16string account = user && *user ? Utf8ToUtf16(user) : CurrentUserName();
  DWORD session = OwnSessionId();
  winkernel::LaunchRecord record{"CreateProcessW", session, account, false,
                                 startupInfo ? startupInfo->lpDesktop : nullptr};
  return winkernel::LaunchProcess(applicationName, commandLine, creationFlags, environment, currentDirectory,
                                  processInformation,
                                  {std::string(kSessionVariable) + "=" + std::to_string(session),
                                   std::string(kUserVariable) + "=" + Utf16ToUtf8(account),
                                   winkernel::ShowCommandEntry(startupInfo)},
                                  record, startupInfo);
}

BOOL GetUserNameW(LPWSTR buffer, DWORD* size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string user = CurrentSessionIdentity().user;
  // needed counts characters including the NUL. With a short or null buffer, *size receives it and
  // the call fails.
  DWORD needed = static_cast<DWORD>(user.size() + 1);
  if (!buffer || *size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // On success *size also includes the NUL, unlike GetUserNameExW.
  std::memcpy(buffer, user.c_str(), needed * sizeof(char16_t));
  *size = needed;
  return TRUE;
}

BOOLEAN GetUserNameExW(EXTENDED_NAME_FORMAT format, LPWSTR buffer, ULONG* size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (format != NameSamCompatible) {
    SetLastError(ERROR_NONE_MAPPED);
    return FALSE;
  }
  SessionIdentity identity = CurrentSessionIdentity();
  std::u16string name = identity.domain + u"\\" + identity.user;
  // Example: domain "WG" and user "guest" need 9 characters. A shorter buffer gets ERROR_MORE_DATA
  // with *size set to 9, while success sets *size to 8, without the NUL.
  if (!buffer || *size < name.size() + 1) {
    *size = static_cast<ULONG>(name.size() + 1);
    SetLastError(ERROR_MORE_DATA);
    return FALSE;
  }
  std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(char16_t));
  *size = static_cast<ULONG>(name.size());
  return TRUE;
}
