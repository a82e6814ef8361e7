// A stand-in agent for the controller's tests, registered under the agent's
// service name. It answers control codes as the files of
// "<machine root>/stub-agent/" say and records what it saw in "log" there.
//
//   exit             present: the program ends at once, before its dispatcher
//   refuse-stop      present: a stop is answered with 1052
//   <code>           how control code <code> is answered, one line each:
//     answer <n>     the handler's answer (default 0)
//     delay <ms>     before anything is written to the record
//     hold <name>    waits until the file <name> is there (at most 60 s), so
//                    that a test lets the agent go on once it has seen what
//                    it waits for, however slow the machine
//     checkpoint <every ms> <wait hint> <count>
//                    raises "Checkpoint" from 1 to count, every <every ms>
//     <name>\t<dword|sz|multi|none>\t<data>
//                    a value written to the newest record of the code,
//                    in file order; multi items are separated by "|"
// A code without a file is answered 0 and nothing is written. For every
// control the log gets "control <code> <value names of the record in order>".
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "win/KnownFolders.h"
#include "win/Processes.h"
#include "win/Registry.h"
#include "win/Services.h"
#include "win/WinStrings.h"

namespace {

namespace fs = std::filesystem;

SERVICE_STATUS_HANDLE gHandle = nullptr;
SERVICE_STATUS gStatus{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
std::atomic<bool> gStop{false};

const std::u16string kCommands =
    u"SOFTWARE\\Quorlin\\Farcourt\\Dusklane\\v5\\Commands\\{67073388-aca2-43d2-8df0-a6c386b9e156}\\";

fs::path Folder() { return MachineRoot() / "stub-agent"; }

void Log(const std::string& line) { std::ofstream(Folder() / "log", std::ios::app) << line << "\n"; }

void Report(DWORD state) {
  gStatus.dwCurrentState = state;
  gStatus.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  SetServiceStatus(gHandle, &gStatus);
}

// The newest record of a code: the last sub-key that holds "State".
std::u16string RecordOf(DWORD code) {
  HKEY parent = nullptr;
  std::u16string path = kCommands + Utf8ToUtf16(std::to_string(code));
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &parent)) return {};
  std::u16string found;
  for (DWORD i = 0;; ++i) {
    char16_t name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(parent, i, name, &length, nullptr, nullptr, nullptr, nullptr)) break;
    found = path + u"\\" + std::u16string(name, length);
  }
  RegCloseKey(parent);
  return found;
}

std::string ValueNames(const std::u16string& record) {
  HKEY key = nullptr;
  if (record.empty() || RegOpenKeyExW(HKEY_LOCAL_MACHINE, record.c_str(), 0, KEY_READ, &key)) return "-";
  std::string names;
  for (DWORD i = 0;; ++i) {
    char16_t name[256];
    DWORD length = 256;
    if (RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr)) break;
    names += (names.empty() ? "" : ",") + Utf16ToUtf8(std::u16string(name, length));
  }
  RegCloseKey(key);
  return names;
}

void Write(HKEY key, const std::string& name, const std::string& type, const std::string& data) {
  std::u16string wideName = Utf8ToUtf16(name);
  if (type == "dword") {
    DWORD value = static_cast<DWORD>(std::strtoul(data.c_str(), nullptr, 0));
    RegSetValueExW(key, wideName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  } else if (type == "sz") {
    std::u16string text = Utf8ToUtf16(data);
    RegSetValueExW(key, wideName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * 2));
  } else if (type == "multi") {
    std::u16string text;
    std::stringstream items(data);
    std::string item;
    while (std::getline(items, item, '|')) text += Utf8ToUtf16(item) + u'\0';
    text += u'\0';
    RegSetValueExW(key, wideName.c_str(), 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(text.data()),
                   static_cast<DWORD>(text.size() * 2));
  } else {
    RegSetValueExW(key, wideName.c_str(), 0, REG_NONE, nullptr, 0);
  }
}

// Carries out the lines of a code's file on its record.
void Play(std::vector<std::string> lines, std::u16string record) {
  HKEY key = nullptr;
  if (record.empty() || RegOpenKeyExW(HKEY_LOCAL_MACHINE, record.c_str(), 0, KEY_ALL_ACCESS, &key)) return;
  for (auto& line : lines) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "answer") continue;
    if (first == "delay") {
      long ms = 0;
      words >> ms;
      ::usleep(static_cast<useconds_t>(ms) * 1000);
    } else if (first == "hold") {
      std::string name;
      words >> name;
      for (int waited = 0; waited < 60000 && !fs::exists(Folder() / name); waited += 10) ::usleep(10 * 1000);
    } else if (first == "checkpoint") {
      long every = 0, count = 0;
      DWORD hint = 0;
      words >> every >> hint >> count;
      for (DWORD i = 1; i <= static_cast<DWORD>(count); ++i) {
        ::usleep(static_cast<useconds_t>(every) * 1000);
        RegSetValueExW(key, u"Wait Hint", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&hint), 4);
        RegSetValueExW(key, u"Checkpoint", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4);
      }
    } else {
      std::size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
      if (tab1 == std::string::npos) continue;
      Write(key, line.substr(0, tab1), line.substr(tab1 + 1, tab2 == std::string::npos ? std::string::npos : tab2 - tab1 - 1),
            tab2 == std::string::npos ? std::string() : line.substr(tab2 + 1));
    }
  }
  RegCloseKey(key);
}

DWORD Handler(DWORD control, DWORD, void*, void*) {
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
    Log("control " + std::to_string(control));
    if (control == SERVICE_CONTROL_STOP && fs::exists(Folder() / "refuse-stop")) return ERROR_INVALID_SERVICE_CONTROL;
    Report(SERVICE_STOP_PENDING);
    gStop = true;
    return 0;
  }
  if (control == SERVICE_CONTROL_INTERROGATE) return 0;
  std::u16string record = RecordOf(control);
  Log("control " + std::to_string(control) + " " + ValueNames(record));
  std::ifstream in(Folder() / std::to_string(control));
  std::vector<std::string> lines;
  DWORD answer = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("answer ", 0) == 0) answer = static_cast<DWORD>(std::strtoul(line.c_str() + 7, nullptr, 0));
    lines.push_back(line);
  }
  if (answer == 0 && !lines.empty()) std::thread(Play, lines, record).detach();
  return answer;
}

void ServiceMain(DWORD, LPWSTR*) {
  gHandle = RegisterServiceCtrlHandlerExW(u"", Handler, nullptr);
  Report(SERVICE_RUNNING);
  while (!gStop) ::usleep(5000);
  Report(SERVICE_STOPPED);
}

}  // namespace

int main() {
  if (fs::exists(Folder() / "exit")) return 1;
  Log("pid " + std::to_string(::getpid()));
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(u"QuorlinDusklane5"), ServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) ExitProcess(GetLastError());
  return 0;
}
