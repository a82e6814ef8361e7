// A module for the agent's tests. It follows the module rules: the agent's
// exports are bound once when the library is loaded, with null tolerated;
// its result blocks come from the process heap; it never calls a power
// function.
//
// What it answers comes from "<machine root>/test-modules/<file>.script"
// (file: the library's name without ".dll"), read at every call; every call
// is appended to "<machine root>/test-modules/<file>.log". Script lines:
//   id=<guid> name=<text> version=<n> range=<n> autostart=<n>   (GetInfo)
//   initialize <result>            finalize <result>
//   code <n> mode=<n> <result>
// where <result> is any of valid= severity= code= system= type= data=<hex
// bytes> strings=<a,b,...> delay=<ms, -1 for ever> hold=1 (waits until the
// file <file>.release appears) progress=<wait hint>
// thread=<ms the GetThread thread runs; -1 until the file <file>.release
// appears> progress2=<wait hint, reported twice at the start of a second>
// event=<category>,<code>,<severity>,<text> (LogModuleEvent with one
// insertion string and the result's system error). Numbers are decimal or
// 0x hex. Unloading logs "Detach".
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "values/ModuleApi.h"
#include "win/Heap.h"
#include "win/StringResources.h"

// Gives each entry point C linkage and default visibility, so the agent can find it by its plain
// name even when the library hides its other symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Set only by Attach, from whatever the host process exports; each one stays null when its symbol
// is missing, and Answer checks the three it calls before each use.
AGENT_UPDATE_COMMAND_PROGRESS g_updateProgress = nullptr;
AGENT_LOG_MODULE_EVENT g_logEvent = nullptr;
AGENT_LOAD_MODULE_STRING g_loadString = nullptr;
AGENT_GET_THREAD g_getThread = nullptr;
// Serializes appends from the agent's calling threads and from the thread SleepThread runs on, so
// log lines never interleave within this process.
std::mutex g_logLock;

// Keeps each UTF-16 unit below 0x80 and turns every other unit into '?', so u"é1" becomes "?1"; a
// null pointer gives an empty string.
std::string Narrow(const char16_t* text) {
  std::string out;
  for (; text && *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Asks dladdr which shared object holds this very function, so each copy of the module loaded
// under its own file name finds its own script and log: "/m/TestB.dll" gives "TestB".
std::string BaseName() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&BaseName), &info) || !info.dli_fname) return "TestModule";
  std::string name = info.dli_fname;
  // With no '/' the search gives npos, and npos + 1 wraps to 0, keeping the whole name.
  name = name.substr(name.find_last_of('/') + 1);
  // Only a trailing ".dll" in that exact case is stripped, and a name that is just ".dll" stays
  // whole.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0) name.resize(name.size() - 4);
  return name;
}

// Read again at every call, so a root the test sets after loading still counts; without one, /tmp
// is the root.
std::string Folder() {
  const char* root = std::getenv("DUSKLANE_MACHINE_ROOT");
  return std::string(root ? root : "/tmp") + "/test-modules/";
}

void Log(const std::string& line) {
  std::lock_guard lock(g_logLock);
  // The stream is opened for appending and closed at the end of this statement, so each line is on
  // disk before the export returns and a test can read it while the module still waits.
  std::ofstream(Folder() + BaseName() + ".log", std::ios::app) << line << "\n";
}

using Settings = std::map<std::string, std::string>;

// The settings of the script line whose first words are `head`.
Settings Section(const std::string& head) {
  Settings settings;
  // An absent or unreadable script gives an empty map, and every caller then falls back to its
  // defaults.
  std::ifstream in(Folder() + BaseName() + ".script");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word, first;
    words >> first;
    std::string key = first;
    // Code lines are keyed by their first two words as written, so ExecuteCommand for code 16
    // looks up "code 16" and a line written "code 0x10" never matches.
    if (first == "code") {
      words >> word;
      key += " " + word;
    }
    // A line whose first word already holds '=' is the GetInfo line, which has no head word; it
    // serves only the "info" lookup.
    const bool header = first.find('=') != std::string::npos;
    if (header ? head != "info" : key != head) continue;
    // The line is read again from its start; words without '=' are skipped, later words overwrite
    // earlier ones, and several matching lines merge in file order. A value ends at whitespace, so
    // none can hold a space.
    std::istringstream all(line);
    while (all >> word) {
      std::size_t eq = word.find('=');
      if (eq != std::string::npos) settings[word.substr(0, eq)] = word.substr(eq + 1);
    }
  }
  return settings;
}

uint32_t Number(const Settings& s, const char* key, uint32_t fallback) {
  auto it = s.find(key);
  // Base 0 takes decimal, 0x hex and a leading 0 as octal, so "010" is 8; text that is no number
  // gives 0, and "-1" wraps to 0xFFFFFFFF, which the users of delay and thread cast back to -1.
  return it == s.end() ? fallback : static_cast<uint32_t>(std::strtoll(it->second.c_str(), nullptr, 0));
}

void* HeapCopy(const void* bytes, std::size_t size) {
  // The block comes from the process heap, where the agent frees it; when the allocation fails
  // nothing is copied and null is returned.
  void* block = HeapAlloc(GetProcessHeap(), 0, size);
  if (block) std::memcpy(block, bytes, size);
  return block;
}

uint32_t SleepThread(void* parameter) {
  // The wait in milliseconds travels in the pointer value itself; the int32 cast turns the
  // 0xFFFFFFFF of "thread=-1" back into -1, which polls every 10 ms for the release file.
  const auto ms = static_cast<int32_t>(reinterpret_cast<uintptr_t>(parameter));
  if (ms < 0)
    while (access((Folder() + BaseName() + ".release").c_str(), F_OK) != 0) usleep(10000);
  else
    usleep(static_cast<useconds_t>(ms) * 1000);
  Log("ThreadEnd");
  return 0;
}

void Wait(long ms) {
  // A negative delay pauses forever, so "delay=-1" keeps the call from ever returning.
  if (ms < 0)
    for (;;) pause();
  usleep(static_cast<useconds_t>(ms) * 1000);
}

std::u16string ModuleId() {
  // Read again for each call; without an id= on the GetInfo line a fixed id is used, and the same
  // id goes as the first argument of every agent export called.
  Settings info = Section("info");
  auto it = info.find("id");
  return Widen(it == info.end() ? "{109A6AC9-15BD-4669-91DF-6861EE47F8C3}" : it->second);
}

// Carries out what the script says for one call.
void Answer(const Settings& s, MODULE_RESULT* result, uint64_t context) {
  // The plain progress hint is sent once, before any waiting the same line asks for.
  if (s.count("progress") && g_updateProgress)
    g_updateProgress(ModuleId().c_str(), context, Number(s, "progress", 0));
  if (s.count("progress2") && g_updateProgress) {
    // Spins until the wall-clock second changes, then sends both reports back to back so they land
    // early in one second.
    const time_t start = time(nullptr);
    while (time(nullptr) == start) usleep(1000);
    for (int i = 0; i < 2; ++i) g_updateProgress(ModuleId().c_str(), context, Number(s, "progress2", 0));
  }
  if (auto it = s.find("event"); it != s.end() && g_logEvent) {
    // The value splits at the first three commas; the text keeps any further commas. A missing
    // field parses as 0: "event=1,2" gives severity 0 and an empty text.
    std::istringstream fields(it->second);
    std::string category, code, severity, text;
    std::getline(fields, category, ',');
    std::getline(fields, code, ',');
    std::getline(fields, severity, ',');
    std::getline(fields, text);
    const std::u16string insert = Widen(text);
    // The one insertion string lives in insert until the call returns; the system error passed is
    // the same system= value the result gets.
    const MODULE_WCHAR* strings[] = {insert.c_str()};
    const uint32_t written = g_logEvent(ModuleId().c_str(), static_cast<uint32_t>(std::strtoll(category.c_str(), nullptr, 0)),
                                        static_cast<uint32_t>(std::strtoll(code.c_str(), nullptr, 0)),
                                        static_cast<uint32_t>(std::strtoll(severity.c_str(), nullptr, 0)), 1, strings,
                                        Number(s, "system", 0));
    Log("LogModuleEvent " + std::to_string(written));
  }
  if (s.count("thread") && g_getThread) {
    void* thread = nullptr;
    uint32_t error = g_getThread(ModuleId().c_str(), &thread, SleepThread,
                                 reinterpret_cast<void*>(static_cast<uintptr_t>(Number(s, "thread", 0))), 0);
    Log("GetThread " + std::to_string(error));
  }
  // Waits come after all callbacks and before the result is filled, so a held call shows its
  // progress and events first and its result only on release.
  if (s.count("delay")) Wait(static_cast<int32_t>(Number(s, "delay", 0)));
  if (s.count("hold"))
    while (access((Folder() + BaseName() + ".release").c_str(), F_OK) != 0) usleep(10000);
  if (!result) return;
  // Missing keys give a valid result whose severity, code and system error are 0.
  result->Valid = Number(s, "valid", 1);
  result->Severity = Number(s, "severity", 0);
  result->ResultCode = Number(s, "code", 0);
  result->SystemError = Number(s, "system", 0);
  if (auto it = s.find("strings"); it != s.end()) {
    std::u16string block;
    std::string text = it->second;
    std::size_t start = 0;
    // Splits at every comma, keeping empty pieces, with a null after each string and one more at
    // the end: "a,b" gives "a\0b\0\0", five units, so the size is 10 bytes.
    for (;;) {
      std::size_t comma = text.find(',', start);
      block += Widen(text.substr(start, comma - start));
      block += u'\0';
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    block += u'\0';
    result->InsertionStringsSize = static_cast<uint32_t>(block.size() * 2);
    result->InsertionStrings = HeapCopy(block.data(), block.size() * 2);
  }
  result->DataType = Number(s, "type", 0);
  if (auto it = s.find("data"); it != s.end()) {
    std::vector<uint8_t> bytes;
    // Reads two hex digits at a time and drops an odd last digit: "0A0b1" gives 0A 0B and a size
    // of 2. With no bytes, Data is left untouched.
    for (std::size_t i = 0; i + 1 < it->second.size(); i += 2)
      bytes.push_back(static_cast<uint8_t>(std::stoi(it->second.substr(i, 2), nullptr, 16)));
    result->DataSize = static_cast<uint32_t>(bytes.size());
    if (!bytes.empty()) result->Data = HeapCopy(bytes.data(), bytes.size());
  }
}

// Formats the call's arguments for the log as "argc=2 argv=a|b", each narrowed to ASCII.
std::string Arguments(uint32_t argc, const MODULE_WCHAR* const* argv) {
  std::string out = "argc=" + std::to_string(argc) + " argv=";
  for (uint32_t i = 0; i < argc; ++i) out += (i ? "|" : "") + Narrow(argv[i]);
  return out;
}

template <class F>
F Bind(const char* name) {
  // RTLD_DEFAULT searches the symbols already global in the process; an absent name yields null,
  // which is how missing exports are tolerated.
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

// Runs as the library loads, before any export can be called; the log shows exports=1 only when
// all four were found.
__attribute__((constructor)) void Attach() {
  g_updateProgress = Bind<AGENT_UPDATE_COMMAND_PROGRESS>("UpdateCommandProgress");
  g_logEvent = Bind<AGENT_LOG_MODULE_EVENT>("LogModuleEvent");
  g_loadString = Bind<AGENT_LOAD_MODULE_STRING>("LoadModuleString");
  g_getThread = Bind<AGENT_GET_THREAD>("GetThread");
  Log(std::string("Attach exports=") + (g_updateProgress && g_logEvent && g_loadString && g_getThread ? "1" : "0"));
}

__attribute__((destructor)) void Detach() { Log("Detach"); }

}  // namespace

extern "C" {
// A const array has internal linkage in C++; this extern declaration with default visibility gives
// it external linkage, so the table is exported under its C name. Readers stop at the entry with a
// null text.
__attribute__((visibility("default"))) extern const DUSKLANE_STRING_ENTRY DusklaneStringTable[];
const DUSKLANE_STRING_ENTRY DusklaneStringTable[] = {
    {0, u"the test module"},
    {1, u"%1 (%2)."},
    {0x3005, u"Test module failed: %SYSTEM_ERROR%"},
    {0x3006, u"Test module note %1."},
    {0x3007, u"12345"},
    {0, nullptr},
};
}

EXPORT uint32_t GetInfo(MODULE_INFO* info) {
  Settings s = Section("info");
  std::u16string id = ModuleId();
  std::u16string name = Widen(s.count("name") ? s["name"] : "Test Module");
  // Zeroing first leaves every unit after the copied text zero; the id is cut at 38 units and the
  // name at 256.
  std::memset(info, 0, sizeof(*info));
  std::memcpy(info->ModuleId, id.c_str(), std::min<std::size_t>(id.size(), 38) * 2);
  std::memcpy(info->DisplayName, name.c_str(), std::min<std::size_t>(name.size(), 256) * 2);
  info->ModuleVersion = Number(s, "version", 1);
  info->CommandRange = Number(s, "range", 0x00870080);
  info->AutoStart = Number(s, "autostart", 1);
  Log("GetInfo");
  return 0;
}

// Always returns 0; what the script says goes only into the result block.
EXPORT uint32_t Initialize(uint32_t argc, const MODULE_WCHAR* const* argv, MODULE_RESULT* result, uint64_t context) {
  Log("Initialize " + Arguments(argc, argv) + " context=" + std::to_string(context));
  Answer(Section("initialize"), result, context);
  return 0;
}

EXPORT uint32_t Finalize(MODULE_RESULT* result, uint64_t context) {
  Log("Finalize context=" + std::to_string(context));
  Answer(Section("finalize"), result, context);
  // Logged after Answer returns, so a test can tell a Finalize still held from one that has ended.
  Log("FinalizeEnd");
  return 0;
}

EXPORT uint32_t GetExecutionMode(uint32_t code, uint32_t type, uint32_t argc, const MODULE_WCHAR* const* argv,
                                 MODULE_RESULT*, uint64_t context) {
  Log("GetExecutionMode code=" + std::to_string(code) + " type=" + std::to_string(type) + " " +
      Arguments(argc, argv) + " context=" + std::to_string(context));
  // Shares the line ExecuteCommand answers from, so one line gives both the mode and the result; a
  // code without a line gets mode 0.
  Settings s = Section("code " + std::to_string(code));
  return Number(s, "mode", 0);
}

EXPORT uint32_t ExecuteCommand(uint32_t code, uint32_t type, uint32_t argc, const MODULE_WCHAR* const* argv,
                               MODULE_RESULT* result, uint64_t context) {
  Log("ExecuteCommand code=" + std::to_string(code) + " type=" + std::to_string(type) + " " +
      Arguments(argc, argv) + " context=" + std::to_string(context));
  Answer(Section("code " + std::to_string(code)), result, context);
  Log("ExecuteCommandEnd code=" + std::to_string(code));
  return 0;
}

EXPORT uint32_t OnWindowsSessionChange(uint32_t eventType, uint32_t sessionId, MODULE_RESULT* result,
                                       uint64_t context) {
  Log("OnWindowsSessionChange event=" + std::to_string(eventType) + " session=" + std::to_string(sessionId) +
      " context=" + std::to_string(context));
  // Answers from a line whose first word is "session".
  Answer(Section("session"), result, context);
  return 0;
}
