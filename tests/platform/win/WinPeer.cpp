// The "other process" of the platform/win tests: one command per run, with
// its answer on standard output.
//
//   reg-write-multi <HKLM sub-key> <value> [items...]
//   reg-read <HKLM sub-key> <value> <buffer size>   -> "<rc> <type> <size> <hex bytes>"
//   reg-create <HKLM sub-key>
//   reg-enum <HKLM sub-key>                          -> one sub-key name a line
//   reg-delete <HKLM sub-key>                        -> "<rc>"
//   reg-hold <HKLM sub-key> <value>                  -> "open", then per input line "<rc>"
//   reg-records <HKLM sub-key> <count>               -> writes records, "State" last
//   reg-watch <HKLM sub-key> <value>                 -> "open", then per input line "<rc> <text>"
//   reg-count <HKLM sub-key> <value>                 -> "open", then per input line "<n>": sets the DWORD
//                                                       value to each next number n times, "<last>"
//   exit-process <code>                              -> ExitProcess(code)
//   sleep <ms>
//   print-args                                       -> one argument a line
//   print-env <name>                                 -> its value
//   print-cwd
//   event-wait <name> <ms>       -> "open <0|error>", then the wait's result, then "set <ok> <error>"
//   semaphore <name>             -> "<0|1 created> <error>", then holds it until stdin ends
//   show-command                 -> "<STARTF_USESHOWWINDOW set 0|1> <wShowWindow>"
//   report-event <source> <type> <category> <id> [strings...]  -> "<ok> <error>"
//   pool-exit <runs>             -> that many runs at once on the thread pool, then a return from main;
//                                   at the exit "threads <n>", the threads left after the pool's exit work
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "win/EventLog.h"
#include "win/PooledThreads.h"
#include "win/Processes.h"
#include "win/Registry.h"
#include "win/Semaphores.h"
#include "win/ShowCommand.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace {

std::u16string W(const char* text) { return Utf8ToUtf16(text); }

int Fail(const char* what) {
  std::fprintf(stderr, "win_peer: %s\n", what);
  return 2;
}

// The threads of this process, from exit work registered before the
// pool's first thread (and so run after the pool's own).
void SayThreadsLeft() {
  int threads = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
  std::printf("threads %d\n", threads);
  std::fflush(stdout);
}

void WriteString(HKEY key, const std::u16string& name, const std::u16string& text) {
  RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * 2));
}

// Opens a key for reading and says "open" once it is.
bool OpenAndSay(const char* path, HKEY& key) {
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(path).c_str(), 0, KEY_READ, &key)) return false;
  std::printf("open\n");
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Fail("no command");
  std::string command = argv[1];
  std::vector<char*> args(argv + 2, argv + argc);

  if (command == "reg-write-multi" && args.size() >= 2) {
    std::u16string data;
    for (std::size_t i = 2; i < args.size(); ++i) data += W(args[i]) + u'\0';
    data += u'\0';
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(args[0]).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr))
      return Fail("create");
    LSTATUS rc = RegSetValueExW(key, W(args[1]).c_str(), 0, REG_MULTI_SZ,
                                reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size() * 2));
    RegCloseKey(key);
    std::printf("%d\n", static_cast<int>(rc));
    return 0;
  }
  if (command == "reg-read" && args.size() == 3) {
    HKEY key;
    if (LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(args[0]).c_str(), 0, KEY_READ, &key)) {
      std::printf("%d\n", static_cast<int>(rc));
      return 0;
    }
    DWORD size = static_cast<DWORD>(std::atoi(args[2])), type = 0;
    std::vector<BYTE> buffer(size);
    LSTATUS rc = RegQueryValueExW(key, W(args[1]).c_str(), nullptr, &type, buffer.data(), &size);
    std::printf("%d %u %u", static_cast<int>(rc), type, size);
    if (rc == ERROR_SUCCESS)
      for (DWORD i = 0; i < size; ++i) std::printf(" %02x", buffer[i]);
    std::printf("\n");
    RegCloseKey(key);
    return 0;
  }
  if (command == "reg-create" && args.size() == 1) {
    HKEY key;
    LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(args[0]).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 &key, nullptr);
    if (!rc) RegCloseKey(key);
    std::printf("%d\n", static_cast<int>(rc));
    return 0;
  }
  if (command == "reg-enum" && args.size() == 1) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(args[0]).c_str(), 0, KEY_READ, &key)) return Fail("open");
    for (DWORD i = 0;; ++i) {
      char16_t name[256];
      DWORD length = 256;
      if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr)) break;
      std::printf("%s\n", Utf16ToUtf8(std::u16string(name, length)).c_str());
    }
    RegCloseKey(key);
    return 0;
  }
  if (command == "reg-delete" && args.size() == 1) {
    std::printf("%d\n", static_cast<int>(RegDeleteKeyW(HKEY_LOCAL_MACHINE, W(args[0]).c_str())));
    return 0;
  }
  if (command == "reg-hold" && args.size() == 2) {
    HKEY key;
    if (!OpenAndSay(args[0], key)) return Fail("open");
    std::string line;
    while (std::getline(std::cin, line)) {
      DWORD size = 0;
      std::printf("%d\n", static_cast<int>(RegQueryValueExW(key, W(args[1]).c_str(), nullptr, nullptr, nullptr,
                                                             &size)));
      std::fflush(stdout);
    }
    RegCloseKey(key);
    return 0;
  }
  if (command == "reg-watch" && args.size() == 2) {
    HKEY key;
    if (!OpenAndSay(args[0], key)) return Fail("open");
    std::string line;
    while (std::getline(std::cin, line)) {
      char16_t text[256] = {};
      DWORD size = sizeof text - 2;
      LSTATUS rc = RegQueryValueExW(key, W(args[1]).c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
      std::printf("%d %s\n", static_cast<int>(rc), rc ? "" : Utf16ToUtf8(text).c_str());
      std::fflush(stdout);
    }
    RegCloseKey(key);
    return 0;
  }
  if (command == "reg-count" && args.size() == 2) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(args[0]).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr))
      return Fail("create");
    std::printf("open\n");
    std::fflush(stdout);
    DWORD value = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
      for (int i = std::atoi(line.c_str()); i > 0; --i) {
        ++value;
        if (RegSetValueExW(key, W(args[1]).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4))
          return Fail("set");
      }
      std::printf("%u\n", value);
      std::fflush(stdout);
    }
    RegCloseKey(key);
    return 0;
  }
  if (command == "reg-records" && args.size() == 2) {
    int count = std::atoi(args[1]);
    for (int i = 0; i < count; ++i) {
      HKEY key;
      std::u16string path = W(args[0]) + u"\\" + Utf8ToUtf16(std::to_string(i));
      if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
        return Fail("create");
      WriteString(key, u"Command", u"shutdown");
      WriteString(key, u"Parameters", u"force");
      WriteString(key, u"State", u"pending");
      RegCloseKey(key);
    }
    return 0;
  }
  if (command == "copy-stdin") {
    // Standard input to standard output, then the count on standard error.
    std::size_t total = 0;
    for (int ch; (ch = std::getchar()) != EOF; ++total) std::putchar(ch);
    std::fflush(stdout);
    std::fprintf(stderr, "%zu bytes\n", total);
    return 0;
  }
  if (command == "pool-exit" && args.size() == 1) {
    std::atexit(SayThreadsLeft);
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<HANDLE> runs;
    for (int i = std::atoi(args[0]); i > 0; --i) {
      auto routine = [](void* event) -> DWORD { return WaitForSingleObject(event, INFINITE); };
      HANDLE run = CreatePooledThread(routine, go, 0, nullptr);
      if (!run) return Fail("pooled run");
      runs.push_back(run);
    }
    SetEvent(go);
    for (HANDLE run : runs) {
      WaitForSingleObject(run, INFINITE);
      CloseHandle(run);
    }
    CloseHandle(go);
    return 0;
  }
  if (command == "exit-process" && args.size() == 1) ExitProcess(static_cast<UINT>(std::strtoul(args[0], nullptr, 0)));
  if (command == "sleep" && args.size() == 1) {
    Sleep(static_cast<DWORD>(std::atoi(args[0])));
    return 0;
  }
  if (command == "print-args") {
    for (char* a : args) std::printf("%s\n", a);
    return 0;
  }
  if (command == "print-env" && args.size() == 1) {
    const char* value = std::getenv(args[0]);
    std::printf("%s\n", value ? value : "(unset)");
    return 0;
  }
  if (command == "print-cwd") {
    std::printf("%s\n", std::filesystem::current_path().c_str());
    return 0;
  }
  if (command == "event-wait" && args.size() == 2) {
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, W(args[0]).c_str());
    std::printf("open %u\n", event ? 0u : GetLastError());
    std::fflush(stdout);
    if (!event) return 0;
    std::printf("%u\n", WaitForSingleObject(event, static_cast<DWORD>(std::atoi(args[1]))));
    BOOL ok = SetEvent(event);
    std::printf("set %d %u\n", ok, ok ? 0u : GetLastError());
    CloseHandle(event);
    return 0;
  }
  if (command == "semaphore" && args.size() == 1) {
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, W(args[0]).c_str());
    std::printf("%d %u\n", semaphore ? 1 : 0, GetLastError());
    std::fflush(stdout);
    for (int c; (c = std::getchar()) != EOF;) {
    }
    if (semaphore) CloseHandle(semaphore);
    return 0;
  }
  if (command == "show-command") {
    STARTUPINFOW startup;
    GetStartupInfoW(&startup);
    std::printf("%d %u\n", (startup.dwFlags & STARTF_USESHOWWINDOW) ? 1 : 0, startup.wShowWindow);
    return 0;
  }
  if (command == "report-event" && args.size() >= 4) {
    HANDLE source = RegisterEventSourceW(nullptr, W(args[0]).c_str());
    std::vector<std::u16string> texts;
    for (std::size_t i = 4; i < args.size(); ++i) texts.push_back(W(args[i]));
    std::vector<LPCWSTR> pointers;
    for (const auto& t : texts) pointers.push_back(t.c_str());
    BOOL ok = ReportEventW(source, static_cast<WORD>(std::atoi(args[1])), static_cast<WORD>(std::atoi(args[2])),
                           static_cast<DWORD>(std::strtoul(args[3], nullptr, 0)), nullptr,
                           static_cast<WORD>(pointers.size()), 0, pointers.data(), nullptr);
    std::printf("%d %u\n", ok, ok ? 0u : GetLastError());
    DeregisterEventSource(source);
    return 0;
  }
  return Fail("unknown command");
}
