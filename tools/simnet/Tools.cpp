/*
 * Command-line tools that act on a simulated Windows machine through its Win32-style registry,
 * service, file and host-wire APIs: reg query/add/delete, sc query/start/stop/control/delete,
 * event log listing, session changes, power-failure settings, directory listing, file printing,
 * shutdown notices and service installation. Each command returns 0 on success, 1 on failure and 2
 * on bad arguments. Most of them take no machine root and rely on the library's current machine.
 * EventLogCommand and PowerCommand read files under a root they are given.
 */
#include "Tools.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "win/Files.h"
#include "win/HostWire.h"
#include "win/KnownFolders.h"
#include "win/Registry.h"
#include "win/Services.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace simnet {

namespace fs = std::filesystem;

namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Looks up the system message for a code and strips trailing line breaks, so it fits in one-line
// output.
std::string MessageText(DWORD code) {
  std::u16string text;
  LookupSystemMessage(code, text);
  std::string utf8 = Utf16ToUtf8(text);
  while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r')) utf8.pop_back();
  return utf8;
}

// ---------------------------------------------------------------------------
// reg

struct RegPath {
  HKEY root = nullptr;
  std::string rootName;
  std::u16string sub;
};

// Splits at the first backslash. The part before names the hive in short or long form, in any
// case; the rest is the subkey, which is empty when there is none. Only these three hives are
// accepted, so HKCU\Software fails.
bool ParseKey(const std::string& text, RegPath& path) {
  std::size_t slash = text.find('\\');
  std::string root = Upper(text.substr(0, slash));
  path.sub = slash == std::string::npos ? u"" : Utf8ToUtf16(text.substr(slash + 1));
  if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE") {
    path.root = HKEY_LOCAL_MACHINE;
    path.rootName = "HKEY_LOCAL_MACHINE";
  } else if (root == "HKU" || root == "HKEY_USERS") {
    path.root = HKEY_USERS;
    path.rootName = "HKEY_USERS";
  } else if (root == "HKCR" || root == "HKEY_CLASSES_ROOT") {
    path.root = HKEY_CLASSES_ROOT;
    path.rootName = "HKEY_CLASSES_ROOT";
  } else {
    return false;
  }
  return true;
}

// Unknown type codes print as REG_NONE.
const char* TypeName(DWORD type) {
  switch (type) {
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_QWORD: return "REG_QWORD";
    default: return "REG_NONE";
  }
}

// Decodes raw little-endian value bytes. Strings are read as UTF-16 up to the first NUL.
// Multi-strings drop trailing NULs and show each inner NUL as \0. DWORD and QWORD values print as
// hex, and anything else as upper-case hex bytes. An odd trailing byte of string data is ignored.
std::string FormatData(DWORD type, const std::vector<BYTE>& data) {
  char buffer[32];
  auto text = [&data](bool multi) {
    std::u16string s;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) s.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    if (!multi) return Utf16ToUtf8(s.substr(0, s.find(u'\0')));
    while (!s.empty() && s.back() == u'\0') s.pop_back();
    std::string out;
    for (char16_t c : s) out += c ? Utf16ToUtf8(std::u16string(1, c)) : std::string("\\0");
    return out;
  };
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      return text(false);
    case REG_MULTI_SZ:
      return text(true);
    case REG_DWORD: {
      DWORD v = 0;
      // Short data is zero-extended: the two bytes 34 12 give 0x1234.
      for (std::size_t i = 0; i < 4 && i < data.size(); ++i) v |= static_cast<DWORD>(data[i]) << (8 * i);
      std::snprintf(buffer, sizeof buffer, "0x%x", v);
      return buffer;
    }
    case REG_QWORD: {
      unsigned long long v = 0;
      for (std::size_t i = 0; i < 8 && i < data.size(); ++i) v |= static_cast<unsigned long long>(data[i]) << (8 * i);
      std::snprintf(buffer, sizeof buffer, "0x%llx", v);
      return buffer;
    }
    default: {
      std::string hex;
      for (BYTE b : data) {
        std::snprintf(buffer, sizeof buffer, "%02X", b);
        hex += buffer;
      }
      return hex;
    }
  }
}

// ERROR_FILE_NOT_FOUND gets a fixed message and other codes print the system message; the result
// is always 1.
int RegError(DWORD code) {
  if (code == ERROR_FILE_NOT_FOUND)
    std::cerr << "ERROR: The system was unable to find the specified registry key or value.\n";
  else
    std::cerr << "ERROR: " << MessageText(code) << "\n";
  return 1;
}

void PrintValue(const std::u16string& name, DWORD type, const std::vector<BYTE>& data) {
  std::cout << "    " << (name.empty() ? "(Default)" : Utf16ToUtf8(name)) << "    " << TypeName(type) << "    "
            << FormatData(type, data) << "\n";
}

}  // namespace

// args are the verb, the key, then /v NAME, /ve, /t TYPE and /d DATA in any order and case.
// Unknown switches and a switch missing its argument are ignored, and a later /v or /ve replaces
// an earlier one. The result is 2 for too few arguments or an unknown verb.
int RegCommand(const std::vector<std::string>& args) {
  if (args.size() < 2) return 2;
  std::string verb = args[0];
  RegPath path;
  if (!ParseKey(args[1], path)) {
    std::cerr << "ERROR: Invalid key name.\n";
    return 1;
  }
  // keyText uses the long hive name even when a short one was typed.
  std::string keyText = path.rootName + (path.sub.empty() ? "" : "\\" + Utf16ToUtf8(path.sub));
  std::optional<std::u16string> value;
  std::string type = "REG_SZ", data;
  for (std::size_t i = 2; i < args.size(); ++i) {
    std::string a = Upper(args[i]);
    if (a == "/V" && i + 1 < args.size()) value = Utf8ToUtf16(args[++i]);
    else if (a == "/VE") value = u"";
    else if (a == "/T" && i + 1 < args.size()) type = Upper(args[++i]);
    else if (a == "/D" && i + 1 < args.size()) data = args[++i];
  }

  if (verb == "query") {
    HKEY key;
    if (DWORD e = RegOpenKeyExW(path.root, path.sub.c_str(), 0, KEY_READ, &key)) return RegError(e);
    int rc = 0;
    if (value) {
      DWORD t = 0, size = 0;
      // The first call asks only for the size, and the second fills a buffer of that size. The
      // vector is then trimmed to the size actually returned.
      DWORD e = RegQueryValueExW(key, value->c_str(), nullptr, &t, nullptr, &size);
      std::vector<BYTE> bytes(size);
      if (!e) e = RegQueryValueExW(key, value->c_str(), nullptr, &t, bytes.data(), &size);
      if (e) {
        RegCloseKey(key);
        return RegError(e);
      }
      bytes.resize(size);
      std::cout << "\n" << keyText << "\n";
      PrintValue(*value, t, bytes);
    } else {
      std::cout << "\n" << keyText << "\n";
      // Lists values by index until enumeration fails. nameLength must be reset before the second
      // call because the first overwrote it with the name's length.
      for (DWORD i = 0;; ++i) {
        char16_t name[16384];
        DWORD nameLength = 16384, t = 0, size = 0;
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &t, nullptr, &size)) break;
        std::vector<BYTE> bytes(size);
        nameLength = 16384;
        RegEnumValueW(key, i, name, &nameLength, nullptr, &t, bytes.data(), &size);
        bytes.resize(size);
        PrintValue(std::u16string(name, nameLength), t, bytes);
      }
      std::cout << "\n";
      // Subkeys follow after a blank line, each printed as its full path.
      for (DWORD i = 0;; ++i) {
        char16_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr)) break;
        std::cout << keyText << "\\" << Utf16ToUtf8(std::u16string(name, length)) << "\n";
      }
    }
    std::cout << "\n";
    RegCloseKey(key);
    return rc;
  }
  if (verb == "add") {
    HKEY key;
    // Creates the key if it is missing; without /v or /ve only the key is created.
    if (DWORD e = RegCreateKeyExW(path.root, path.sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
      return RegError(e);
    DWORD e = ERROR_SUCCESS;
    if (value) {
      std::vector<BYTE> bytes;
      DWORD t = REG_SZ;
      auto putText = [&bytes](const std::u16string& s) {
        for (char16_t c : s) {
          bytes.push_back(static_cast<BYTE>(c));
          bytes.push_back(static_cast<BYTE>(c >> 8));
        }
        bytes.push_back(0);
        bytes.push_back(0);
      };
      if (type == "REG_DWORD" || type == "REG_QWORD") {
        t = type == "REG_DWORD" ? REG_DWORD : REG_QWORD;
        // Base 0 accepts decimal, 0x hex or leading-0 octal. A REG_DWORD keeps only the low 4
        // bytes, so 0x100000001 stores 1.
        unsigned long long v = std::strtoull(data.c_str(), nullptr, 0);
        for (int i = 0; i < (t == REG_DWORD ? 4 : 8); ++i) bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
      } else if (type == "REG_MULTI_SZ") {
        t = REG_MULTI_SZ;
        std::string rest = data;
        // /d text is split at each literal backslash-zero pair. Each piece gets its own NUL and
        // the list an extra final NUL, so a\0b becomes a, NUL, b, NUL, NUL in UTF-16.
        for (;;) {
          std::size_t at = rest.find("\\0");
          putText(Utf8ToUtf16(rest.substr(0, at)));
          if (at == std::string::npos) break;
          rest = rest.substr(at + 2);
        }
        bytes.push_back(0);
        bytes.push_back(0);
      } else if (type == "REG_BINARY") {
        t = REG_BINARY;
        // Reads two hex digits per byte; an odd final digit is dropped, and a pair parses only as
        // far as strtoul reads hex.
        for (std::size_t i = 0; i + 1 < data.size(); i += 2)
          bytes.push_back(static_cast<BYTE>(std::strtoul(data.substr(i, 2).c_str(), nullptr, 16)));
      } else {
        // Any other /t text, including none, stores a plain REG_SZ.
        t = type == "REG_EXPAND_SZ" ? REG_EXPAND_SZ : REG_SZ;
        putText(Utf8ToUtf16(data));
      }
      e = RegSetValueExW(key, value->c_str(), 0, t, bytes.data(), static_cast<DWORD>(bytes.size()));
    }
    RegCloseKey(key);
    if (e) return RegError(e);
    std::cout << "The operation completed successfully.\n";
    return 0;
  }
  if (verb == "delete") {
    DWORD e;
    // With /v or /ve only that value is removed; otherwise the key is deleted with its whole
    // subtree.
    if (value) {
      HKEY key;
      e = RegOpenKeyExW(path.root, path.sub.c_str(), 0, KEY_ALL_ACCESS, &key);
      if (!e) {
        e = RegDeleteValueW(key, value->c_str());
        RegCloseKey(key);
      }
    } else {
      e = RegDeleteTreeW(path.root, path.sub.c_str());
    }
    if (e) return RegError(e);
    std::cout << "The operation completed successfully.\n";
    return 0;
  }
  return 2;
}

// ---------------------------------------------------------------------------
// sc

namespace {

// Prints the failure and returns the low byte of the code as the exit status, or 1 when that byte
// is 0: code 1060 (0x424) gives 0x24 = 36.
int ScFailed(const char* call, DWORD code) {
  std::cout << "[SC] " << call << " FAILED " << code << ":\n\n" << MessageText(code) << "\n\n";
  return static_cast<int>(code & 0xFF ? code & 0xFF : 1);
}

const char* StateName(DWORD state) {
  static const char* names[] = {"",        "STOPPED",          "START_PENDING", "STOP_PENDING",
                                "RUNNING", "CONTINUE_PENDING", "PAUSE_PENDING", "PAUSED"};
  // States 1 to 7 have names; 0 and anything above 7 print as empty.
  return state <= 7 ? names[state] : "";
}

// TYPE reads as share-process whenever that bit is set and as own-process otherwise. Each
// accepted-control flag prints as its capable or not-capable word.
void PrintStatus(const std::string& name, const SERVICE_STATUS& s) {
  char line[160];
  std::cout << "\nSERVICE_NAME: " << name << " \n";
  std::snprintf(line, sizeof line, "        TYPE               : %x  %s  \n", s.dwServiceType,
                (s.dwServiceType & SERVICE_WIN32_SHARE_PROCESS) ? "WIN32_SHARE_PROCESS" : "WIN32_OWN_PROCESS");
  std::cout << line;
  std::snprintf(line, sizeof line, "        STATE              : %u  %s \n", s.dwCurrentState,
                StateName(s.dwCurrentState));
  std::cout << line;
  std::cout << "                                ("
            << ((s.dwControlsAccepted & SERVICE_ACCEPT_STOP) ? "STOPPABLE" : "NOT_STOPPABLE") << ", "
            << ((s.dwControlsAccepted & SERVICE_ACCEPT_PAUSE_CONTINUE) ? "PAUSABLE" : "NOT_PAUSABLE") << ", "
            << ((s.dwControlsAccepted & SERVICE_ACCEPT_SHUTDOWN) ? "ACCEPTS_SHUTDOWN" : "IGNORES_SHUTDOWN") << ")\n";
  std::snprintf(line, sizeof line, "        WIN32_EXIT_CODE    : %u  (0x%x)\n", s.dwWin32ExitCode, s.dwWin32ExitCode);
  std::cout << line;
  std::snprintf(line, sizeof line, "        SERVICE_EXIT_CODE  : %u  (0x%x)\n", s.dwServiceSpecificExitCode,
                s.dwServiceSpecificExitCode);
  std::cout << line;
  std::snprintf(line, sizeof line, "        CHECKPOINT         : 0x%x\n", s.dwCheckPoint);
  std::cout << line;
  std::snprintf(line, sizeof line, "        WAIT_HINT          : 0x%x\n", s.dwWaitHint);
  std::cout << line;
}

}  // namespace

int ScCommand(const std::vector<std::string>& args) {
  if (args.size() < 2) return 2;
  const std::string& verb = args[0];
  const std::string& name = args[1];
  // The manager and the named service are opened with full access before the verb is examined, so
  // a missing service fails before an unknown verb is noticed.
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return ScFailed("OpenSCManager", GetLastError());
  SC_HANDLE service = OpenServiceW(manager, Utf8ToUtf16(name).c_str(), SERVICE_ALL_ACCESS);
  if (!service) {
    DWORD e = GetLastError();
    CloseServiceHandle(manager);
    return ScFailed("OpenService", e);
  }
  SERVICE_STATUS status{};
  int rc = 0;
  if (verb == "query") {
    if (!QueryServiceStatus(service, &status)) rc = ScFailed("QueryServiceStatus", GetLastError());
    else PrintStatus(name, status);
  } else if (verb == "start") {
    std::vector<std::u16string> extra;
    for (std::size_t i = 2; i < args.size(); ++i) extra.push_back(Utf8ToUtf16(args[i]));
    std::vector<LPCWSTR> argv;
    for (auto& a : extra) argv.push_back(a.c_str());
    // Arguments after the service name become its start arguments; with none, a null vector is
    // passed.
    if (!StartServiceW(service, static_cast<DWORD>(argv.size()), argv.empty() ? nullptr : argv.data()))
      rc = ScFailed("StartService", GetLastError());
    else if (QueryServiceStatus(service, &status))
      PrintStatus(name, status);
  } else if (verb == "stop" || verb == "control") {
    DWORD control = SERVICE_CONTROL_STOP;
    if (verb == "control") {
      if (args.size() < 3) return 2;
      std::string c = Upper(args[2]);
      // The four named controls map to their codes; any other word is parsed as a decimal number.
      control = c == "PAUSE" ? 2 : c == "CONTINUE" ? 3 : c == "INTERROGATE" ? 4 : c == "PARAMCHANGE" ? 6
                                                                          : static_cast<DWORD>(std::stoul(args[2]));
    }
    if (!ControlService(service, control, &status)) rc = ScFailed("ControlService", GetLastError());
    else PrintStatus(name, status);
  } else if (verb == "delete") {
    if (!DeleteService(service)) rc = ScFailed("DeleteService", GetLastError());
    else std::cout << "[SC] DeleteService SUCCESS\n";
  } else {
    rc = 2;
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return rc;
}

// ---------------------------------------------------------------------------
// eventlog, session, power, ls, cat

int EventLogCommand(const fs::path& root) {
  fs::path file = root / "eventlog.db";
  // A machine without eventlog.db has no events, so nothing is printed and 0 is returned.
  if (!fs::exists(file)) return 0;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::cerr << "simnet: cannot open " << file << "\n";
    sqlite3_close(db);
    return 1;
  }
  // Waits up to 10 seconds for a writer holding the database lock instead of failing at once.
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db,
                              "SELECT record, datetime(time, 'unixepoch'), log, source, type, category, event_id, "
                              "strings FROM events ORDER BY record",
                              -1, &s, nullptr);
  // Rows print tab-separated in record order, with the time as UTC text and NULL columns as empty.
  // A failed prepare prints nothing and returns 1.
  while (rc == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
    for (int i = 0; i < 8; ++i) {
      const unsigned char* text = sqlite3_column_text(s, i);
      std::cout << (i ? "\t" : "") << (text ? reinterpret_cast<const char*>(text) : "");
    }
    std::cout << "\n";
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return rc == SQLITE_OK ? 0 : 1;
}

int SessionCommand(const std::vector<std::string>& args) {
  // args are logon or logoff and a user name. The host's reply starts with the session number as a
  // u32.
  if (args.size() != 2 || (args[0] != "logon" && args[0] != "logoff")) return 2;
  std::shared_ptr<hostwire::Connection> connection;
  DWORD e = hostwire::Connect(u"", connection);
  std::string answer;
  if (!e)
    e = connection->Call(hostwire::Writer(hostwire::Op::SessionChange)
                             .U32(args[0] == "logon" ? WTS_SESSION_LOGON : WTS_SESSION_LOGOFF)
                             .Str(Utf8ToUtf16(args[1])),
                         answer);
  if (e) {
    std::cerr << "simnet: " << MessageText(e) << " (" << e << ")\n";
    return 1;
  }
  hostwire::Reader in(answer);
  std::cout << "session " << in.U32() << "\n";
  return 0;
}

// With no arguments, prints power.log. --clear removes the [Power] section. --fail CALL=VALUE
// drops any earlier line for the same CALL, compared case-insensitively, and appends the new one.
int PowerCommand(const fs::path& root, const std::vector<std::string>& args) {
  if (args.empty()) {
    std::ifstream in(root / "power.log");
    std::cout << in.rdbuf();
    return 0;
  }
  bool clear = args[0] == "--clear";
  if (!clear && (args[0] != "--fail" || args.size() != 2 || args[1].find('=') == std::string::npos)) return 2;
  // Rewrite machine.ini's [Power] section.
  std::ifstream in(root / "machine.ini");
  std::vector<std::string> lines;
  std::string line;
  bool inPower = false;
  while (std::getline(in, line)) {
    // Each header line decides whether the following lines belong to [Power]. Other headers are
    // kept, while [Power] itself is dropped.
    if (!line.empty() && line.front() == '[') inPower = Upper(line) == "[POWER]";
    if (inPower) continue;
    lines.push_back(line);
  }
  std::ifstream again(root / "machine.ini");
  std::vector<std::string> power;
  inPower = false;
  while (std::getline(again, line)) {
    if (!line.empty() && line.front() == '[') {
      inPower = Upper(line) == "[POWER]";
      continue;
    }
    if (inPower && !line.empty()) power.push_back(line);
  }
  if (clear) {
    power.clear();
  } else {
    std::string call = Upper(args[1].substr(0, args[1].find('=')));
    std::erase_if(power, [&call](const std::string& l) { return Upper(l.substr(0, l.find('='))) == call; });
    power.push_back(args[1]);
  }
  // Rewrites the file in place and omits [Power] when it has no lines left.
  std::ofstream out(root / "machine.ini", std::ios::trunc);
  for (auto& l : lines) out << l << "\n";
  if (!power.empty()) {
    out << "\n[Power]\n";
    for (auto& l : power) out << l << "\n";
  }
  return out ? 0 : 1;
}

int ListCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) return 2;
  // Maps the Windows path to its host folder. Entries are sorted by upper-cased name; directories
  // show as <DIR> and files show their size right-aligned in 14 columns.
  fs::path folder = WinPathToHost(Utf8ToUtf16(args[0]));
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (auto& e : fs::directory_iterator(folder, ec)) entries.push_back(e);
  // Any iteration error, including a missing folder, prints File Not Found.
  if (ec) {
    std::cerr << "File Not Found\n";
    return 1;
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return Upper(a.path().filename().string()) < Upper(b.path().filename().string());
  });
  for (auto& e : entries) {
    char line[64];
    if (e.is_directory(ec)) std::snprintf(line, sizeof line, "%-14s ", "<DIR>");
    else std::snprintf(line, sizeof line, "%14llu ", static_cast<unsigned long long>(e.file_size(ec)));
    std::cout << line << e.path().filename().string() << "\n";
  }
  return 0;
}

int CatCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) return 2;
  // Copies the file's bytes unchanged to stdout.
  std::ifstream in(WinPathToHost(Utf8ToUtf16(args[0])), std::ios::binary);
  if (!in) {
    std::cerr << "The system cannot find the file specified.\n";
    return 1;
  }
  std::cout << in.rdbuf();
  return 0;
}

}  // namespace simnet

namespace simnet {

// Sends a ShutdownNotice to the host and only reports whether the call succeeded.
int ShutdownNoticeCommand() {
  std::shared_ptr<hostwire::Connection> connection;
  DWORD e = hostwire::Connect(u"", connection);
  std::string answer;
  if (!e) e = connection->Call(hostwire::Writer(hostwire::Op::ShutdownNotice), answer);
  if (e) {
    std::cerr << "simnet: " << MessageText(e) << " (" << e << ")\n";
    return 1;
  }
  return 0;
}

// args are the service name and the target folder, then the files and an optional --display NAME
// anywhere after the folder. The display name defaults to the service name.
int InstallCommand(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  std::string display;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--display" && i + 1 < args.size()) display = args[++i];
    else files.push_back(args[i]);
  }
  if (args.size() < 2 || files.empty()) return 2;
  const std::u16string service = Utf8ToUtf16(args[0]);
  std::u16string folder = Utf8ToUtf16(args[1]);
  while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
  // Trailing slashes are removed first; the folder must then start with a drive letter and colon,
  // e.g. C:\Tools.
  if (folder.size() < 2 || folder[1] != u':') {
    std::cerr << "simnet: the folder must be a path on a drive of the machine, such as C:\\Program Files\\X\n";
    return 2;
  }
  // The folder and every folder above it, then the files.
  for (std::size_t at = folder.find_first_of(u"\\/", 3);; at = folder.find_first_of(u"\\/", at + 1)) {
    // Walks separators from index 3, past "C:\", creating each missing prefix in turn. For C:\A\B
    // it checks C:\A, then C:\A\B once at reaches npos.
    std::u16string part = folder.substr(0, at);
    if (GetFileAttributesW(part.c_str()) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(part.c_str(), nullptr)) {
      std::cerr << "simnet: cannot create " << Utf16ToUtf8(part) << ": " << MessageText(GetLastError()) << "\n";
      return 1;
    }
    if (at == std::u16string::npos) break;
  }
  std::u16string program;
  for (const std::string& file : files) {
    const std::u16string target = folder + u"\\" + Utf8ToUtf16(fs::path(file).filename().string());
    // The first file copied becomes the service's program path.
    if (program.empty()) program = target;
    // Files already in the folder are overwritten, since fail-if-exists is FALSE.
    if (!CopyFileW(Utf8ToUtf16(fs::absolute(file).string()).c_str(), target.c_str(), FALSE)) {
      std::cerr << "simnet: cannot copy " << file << ": " << MessageText(GetLastError()) << "\n";
      return 1;
    }
  }
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return ScFailed("OpenSCManager", GetLastError());
  // Registers an own-process, demand-start service with normal error control, whose command line
  // is the first copied file.
  SC_HANDLE handle = CreateServiceW(manager, service.c_str(), display.empty() ? service.c_str() : Utf8ToUtf16(display).c_str(),
                                    SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                    SERVICE_ERROR_NORMAL, program.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  int rc = 0;
  if (!handle) rc = ScFailed("CreateService", GetLastError());
  else std::cout << "[SC] CreateService SUCCESS: " << Utf16ToUtf8(program) << "\n";
  if (handle) CloseServiceHandle(handle);
  CloseServiceHandle(manager);
  return rc;
}

}  // namespace simnet
