/*
 * Keeps an event log as rows of a SQLite table. RegisterEventSourceW wraps a source name, and the
 * log it belongs to, in a kernel handle, looking the log up once in the registry. ReportEventW
 * appends one row per event through the shared database under its lock. DeregisterEventSource
 * closes the handle.
 */
#include "win/EventLog.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "KernelObjects.h"
#include "MachineDatabase.h"
#include "win/Machine.h"
#include "win/Registry.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

using machinedb::Database;
using machinedb::Statement;

namespace {

// Built once on first use and never destroyed, so it stays usable until the process exits. The
// callback creates the events table, whose record column SQLite numbers on each insert, and turns
// a failing sqlite code into an error through ErrorOf.
Database& EventLogDb() {
  static auto* db = new Database("eventlog.db", ERROR_GEN_FAILURE, [](Database& d) {
    int rc = sqlite3_exec(d.handle(),
                          "CREATE TABLE events(record INTEGER PRIMARY KEY, time INTEGER NOT NULL, log TEXT NOT NULL, "
                          "source TEXT NOT NULL, type INTEGER NOT NULL, category INTEGER NOT NULL, "
                          "event_id INTEGER NOT NULL, strings TEXT NOT NULL, data BLOB)",
                          nullptr, nullptr, nullptr);
    return d.ErrorOf(rc);
  });
  return *db;
}

struct EventSourceObject : winkernel::KernelObject {
  std::string source;
  std::string log;
  // A source handle reports itself unsignalled to every thread.
  bool IsSignalled(winkernel::ThreadObject*) override { return false; }
};

// The log whose EventLog key lists the source, else "Application".
std::string LogOf(const std::u16string& source) {
  HKEY logs;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\EventLog", 0, KEY_READ, &logs))
    return "Application";
  std::string found = "Application";
  for (DWORD i = 0;; ++i) {
    char16_t name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(logs, i, name, &length, nullptr, nullptr, nullptr, nullptr)) break;
    std::u16string path = std::u16string(name, length) + u"\\" + source;
    HKEY key;
    if (RegOpenKeyExW(logs, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
      RegCloseKey(key);
      found = Utf16ToUtf8(std::u16string(name, length));
      break;
    }
  }
  RegCloseKey(logs);
  return found;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

// Only this machine is served. The log is fixed at registration, so later registry changes do not
// move an open source.
HANDLE RegisterEventSourceW(LPCWSTR serverName, LPCWSTR sourceName) {
  if (!IsLocalMachineName(serverName)) {
    SetLastError(ERROR_BAD_NETPATH);
    return nullptr;
  }
  if (!sourceName || !*sourceName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<EventSourceObject>();
  object->source = Utf16ToUtf8(sourceName);
  object->log = LogOf(sourceName);
  return winkernel::NewHandle(std::move(object), 0);
}

BOOL DeregisterEventSource(HANDLE eventLog) {
  // A handle that is not an event source makes the call return FALSE and stays open.
  if (!winkernel::ReferenceAs<EventSourceObject>(eventLog)) return FALSE;
  return CloseHandle(eventLog);
}

BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, void*, WORD numStrings, DWORD dataSize,
                  LPCWSTR* strings, void* rawData) {
  auto source = winkernel::ReferenceAs<EventSourceObject>(eventLog);
  if (!source) return FALSE;
  if ((numStrings && !strings) || (dataSize && !rawData)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Insertion strings are stored as one JSON array, with a null entry as an empty string: alice
  // and 5 give ["alice","5"].
  std::string json = "[";
  for (WORD i = 0; i < numStrings; ++i) {
    if (i) json += ",";
    json += JsonString(Utf16ToUtf8(strings[i] ? strings[i] : u""));
  }
  json += "]";

  Database& db = EventLogDb();
  // The database lock is held across Ensure and the insert.
  std::lock_guard lock(db.lock());
  DWORD error = db.Ensure();
  if (!error) {
    Statement s = db.Query(
        "INSERT INTO events(time, log, source, type, category, event_id, strings, data) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    // time is whole seconds since the epoch. The event id is widened to 64 bits so that ids above
    // 2^31 stay positive.
    s.Bind(1, static_cast<std::int64_t>(std::time(nullptr)))
        .Bind(2, source->log)
        .Bind(3, source->source)
        .Bind(4, type)
        .Bind(5, category)
        .Bind(6, static_cast<std::int64_t>(eventId))
        .Bind(7, json);
    // Without raw data, the data column holds NULL rather than an empty blob.
    if (dataSize)
      s.BindBlob(8, rawData, dataSize);
    else
      s.BindNull(8);
    if (int rc = s.Step(); rc != SQLITE_DONE) error = db.ErrorOf(rc);
  }
  // A failure from Ensure or from the insert becomes the thread's last error.
  if (error) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}
