// A stand-in for the agent's process: it exports the agent's four names,
// loads a module and runs export calls from a script, one call a line.
// Every outcome, progress report, event and thread request is printed as
// one line "<ms since start> <what>".
//
//   module_host <module file> <script file>
//
// Script lines (words split at blanks; "..." is one word, with \" and \\):
//   init [context]                 finalize [context]
//   query <code> <type> <context> <args...>
//   execute <code> <type> <context> <args...>
//   change <event> <session> [context]
//   seed <user>                    (a new session, nobody told)
//   seed-row <id> [user]           (a session of that id, with or without a user)
//   logon <user>                   (a new session, then event 5 for it)
//   logoff <session>               (the session ends, then event 6)
//   async <line>                   (runs the line on a thread of its own)
//   join                           (waits for every async line)
//   sleep <ms>
//   getthread-fail <error>         getthread-ok
//   hold-events                    (the next event call blocks ...)
//   wait-held                      (... until it has come ...)
//   release                        (... and until this)
//   wait-file <file> <text> <ms>   (until the machine root's file holds the text)
//   wait-lines <file> <text> <n> <ms>  (until n of its lines hold the text)
//   wait-shown <n> <ms>            (until n helpers of a machine with HelperAutomation
//                                  show their window, so each reads its close event)
//   wait-threads <ms>              (until every thread made by GetThread ended)
//   unload
// Arguments: the word "<null>" passes a null pointer.
#include <dlfcn.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "values/ModuleApi.h"
#include "win/Handles.h"
#include "win/Heap.h"
#include "win/KnownFolders.h"
#include "win/Sessions.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

// Gives the four agent functions C linkage and default visibility, so they keep unmangled names
// that the module can look up.
#define AGENT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Set during static initialization, so every stamp that Out prints counts from process start.
const auto g_start = std::chrono::steady_clock::now();
// Serializes printing, so lines from the script thread, async lines and module threads never
// interleave within a line.
std::mutex g_outLock;
// Zero lets GetThread create threads. Any other value is returned by GetThread as its error.
// getthread-fail sets it and getthread-ok clears it. It is atomic because module threads read it.
std::atomic<uint32_t> g_getThreadFailure{0};

// Hold handshake: hold-events sets g_holdNext, the next LogModuleEvent consumes it, sets g_held
// and blocks until release sets g_released. Neither g_held nor g_released is ever reset, so after
// one release a later hold passes straight through and wait-held returns at once.
std::mutex g_holdLock;
std::condition_variable g_holdChanged;
bool g_holdNext = false;
bool g_held = false;
bool g_released = false;

// Duplicates of every handle GetThread made, kept apart from the handle given to the module so
// that wait-threads does not depend on that one staying open.
std::mutex g_threadsLock;
std::vector<HANDLE> g_threads;

void Out(const std::string& line) {
  // The stamp is taken before the lock, so two lines written at nearly the same moment may print
  // in an order that differs from their stamps.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_start).count();
  std::lock_guard lock(g_outLock);
  std::printf("%lld %s\n", static_cast<long long>(ms), line.c_str());
  // Flushing each line lets a test read output.txt while the host runs, or after it is killed, and
  // still see every complete line.
  std::fflush(stdout);
}

// A null pointer prints as "<null>", the same word a script uses to pass one.
std::string Narrow(const char16_t* text) { return text ? Utf16ToUtf8(text) : std::string("<null>"); }

// Formats as eight uppercase hex digits, for example 5 becomes "0x00000005". The 11 bytes this
// needs fit in the buffer.
std::string Hex(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", value);
  return buffer;
}

}  // namespace

AGENT_EXPORT void UpdateCommandProgress(const MODULE_WCHAR*, uint64_t context, uint32_t waitHint) {
  Out("progress context=" + std::to_string(context) + " hint=" + std::to_string(waitHint));
}

AGENT_EXPORT uint32_t LogModuleEvent(const MODULE_WCHAR* moduleId, uint32_t category, uint32_t code, uint32_t severity,
                                     uint32_t count, const MODULE_WCHAR* const* strings, uint32_t systemError) {
  std::string list;
  // Joins the strings with '|', so two strings "a" and "b" print as strings=[a|b].
  for (uint32_t i = 0; i < count; ++i) list += (i ? "|" : "") + Narrow(strings[i]);
  Out("event module=" + Narrow(moduleId) + " category=" + std::to_string(category) + " code=" + Hex(code) +
      " severity=" + std::to_string(severity) + " strings=[" + list + "] system=" + std::to_string(systemError));
  // The event line is printed before this check, so in the output it comes before "held". A held
  // call blocks the module's calling thread until release.
  std::unique_lock lock(g_holdLock);
  if (g_holdNext) {
    g_holdNext = false;
    g_held = true;
    g_holdChanged.notify_all();
    g_holdChanged.wait(lock, [] { return g_released; });
    Out("event released");
  }
  // Every event is reported as accepted.
  return 1;
}

// Returns 1813 for every request and writes nothing to the buffer, so the module never gets a
// loaded string.
AGENT_EXPORT uint32_t LoadModuleString(const MODULE_WCHAR*, uint32_t, MODULE_WCHAR*, uint32_t*) { return 1813; }

AGENT_EXPORT uint32_t GetThread(const MODULE_WCHAR*, void** thread, AGENT_THREAD_START start, void* parameter,
                                uint32_t suspended) {
  // While a failure is set, no thread is created and *thread is left unwritten.
  if (uint32_t failure = g_getThreadFailure.load()) {
    Out("thread refused " + std::to_string(failure));
    return failure;
  }
  HANDLE handle = CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(start), parameter,
                               suspended ? CREATE_SUSPENDED : 0, nullptr);
  // A failed CreateThread also leaves *thread unwritten.
  if (!handle) return GetLastError();
  HANDLE kept = nullptr;
  // The duplicate goes to g_threads for wait-threads. The original handle goes to the module.
  DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &kept, 0, FALSE, DUPLICATE_SAME_ACCESS);
  {
    std::lock_guard lock(g_threadsLock);
    g_threads.push_back(kept);
  }
  *thread = handle;
  Out(std::string("thread suspended=") + (suspended ? "1" : "0"));
  return 0;
}

namespace {

// Entry points are resolved by name in main. An export the module lacks leaves its pointer null,
// and unload resets all of them to null.
struct Module {
  void* library = nullptr;
  MODULE_INITIALIZE initialize = nullptr;
  MODULE_FINALIZE finalize = nullptr;
  MODULE_GET_EXECUTION_MODE getExecutionMode = nullptr;
  MODULE_EXECUTE_COMMAND executeCommand = nullptr;
  MODULE_ON_WINDOWS_SESSION_CHANGE onSessionChange = nullptr;
} g_module;

// Only spaces separate words, so a tab stays inside a word. Inside quotes a backslash takes the
// next character literally: the line say "a \"b\" c" d gives say, a "b" c, and d. A quote that is
// never closed runs to the end of the line, and "" gives an empty word.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        word += line[i];
      }
      // Skips the closing quote. A quoted word needs no blank after it, so "a"b gives the two
      // words a and b.
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ') word += line[i++];
    }
    words.push_back(word);
  }
  return words;
}

// A fresh result block as the agent prepares it, printed and freed after
// the call.
struct Block {
  // Zero-filled apart from Valid=1. The destructor frees InsertionStrings and Data from the
  // process heap, so the module has to allocate them there.
  MODULE_RESULT result{};
  Block() { result.Valid = 1; }
  ~Block() {
    HeapFree(GetProcessHeap(), 0, result.InsertionStrings);
    HeapFree(GetProcessHeap(), 0, result.Data);
  }
  // Reads InsertionStrings as a run of NUL-terminated UTF-16 strings within InsertionStringsSize
  // bytes and stops at an empty string or at the end. For example, 10 bytes holding "ab\0c\0" give
  // 5 units: "ab" moves p to 3, "c" moves p to 5, and the result is strings=[ab|c].
  std::string Text() const {
    std::string strings;
    if (result.InsertionStrings) {
      const auto* p = static_cast<const char16_t*>(result.InsertionStrings);
      const char16_t* end = p + result.InsertionStringsSize / 2;
      bool first = true;
      while (p < end && *p) {
        std::u16string text(p);
        strings += (first ? "" : "|") + Utf16ToUtf8(text);
        first = false;
        p += text.size() + 1;
      }
    }
    return "valid=" + std::to_string(result.Valid) + " severity=" + std::to_string(result.Severity) +
           " code=" + Hex(result.ResultCode) + " strings=[" + strings + "] size=" +
           std::to_string(result.InsertionStringsSize) + " system=" + std::to_string(result.SystemError) +
           " datatype=" + std::to_string(result.DataType) + " datasize=" + std::to_string(result.DataSize);
  }
};

// Owns UTF-16 copies, so the pointers stay valid for the whole call. All texts are added before
// any pointer is taken, because growing the vector can move short strings and leave their c_str
// stale. A "<null>" word still gets a text, which keeps i - first aligned.
struct Arguments {
  std::vector<std::u16string> texts;
  std::vector<const MODULE_WCHAR*> pointers;
  explicit Arguments(const std::vector<std::string>& words, std::size_t first) {
    for (std::size_t i = first; i < words.size(); ++i) texts.push_back(Utf8ToUtf16(words[i]));
    for (std::size_t i = first; i < words.size(); ++i)
      pointers.push_back(words[i] == "<null>" ? nullptr : texts[i - first].c_str());
  }
};

// Base 0 accepts "0x10" as 16 and "010" as 8. A word that is not a number throws out of stoul, and
// values above 32 bits are cut by the cast.
uint32_t Number(const std::string& word) { return static_cast<uint32_t>(std::stoul(word, nullptr, 0)); }

// Threads running async lines. They are joined by join and again at the end of main.
std::vector<std::thread> g_async;

void Run(const std::string& line);

void RunWords(const std::vector<std::string>& w, const std::string& line) {
  const std::string& verb = w[0];
  if (verb == "init") {
    Block block;
    // init, finalize and change pass contexts 1, 2 and 3 when the script gives none.
    g_module.initialize(0, nullptr, &block.result, w.size() > 1 ? Number(w[1]) : 1);
    Out("init -> " + block.Text());
  } else if (verb == "finalize") {
    Block block;
    g_module.finalize(&block.result, w.size() > 1 ? Number(w[1]) : 2);
    Out("finalize -> " + block.Text());
  } else if (verb == "query" || verb == "execute") {
    Arguments arguments(w, 4);
    Block block;
    const uint32_t code = Number(w[1]), type = Number(w[2]);
    const uint64_t context = Number(w[3]);
    const auto count = static_cast<uint32_t>(arguments.pointers.size());
    // With no arguments the module gets a null array, not a pointer into an empty vector.
    const MODULE_WCHAR* const* array = count ? arguments.pointers.data() : nullptr;
    if (verb == "query") {
      uint32_t mode = g_module.getExecutionMode(code, type, count, array, &block.result, context);
      Out("query " + w[1] + " -> " + std::to_string(mode) + " " + block.Text());
    } else {
      g_module.executeCommand(code, type, count, array, &block.result, context);
      Out("execute " + w[1] + " -> " + block.Text());
    }
  } else if (verb == "change") {
    Block block;
    g_module.onSessionChange(Number(w[1]), Number(w[2]), &block.result, w.size() > 3 ? Number(w[3]) : 3);
    Out("change -> " + block.Text());
  } else if (verb == "seed") {
    DWORD id = 0;
    // Creates a session that the module is not told about. The new id is discarded.
    if (!LogonSession(Utf8ToUtf16(w[1]).c_str(), nullptr, &id)) Out("seed failed " + std::to_string(GetLastError()));
  } else if (verb == "seed-row") {
    WTS_SESSION_INFOW* sessions = nullptr;
    DWORD count = 0;
    if (WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count)) WTSFreeMemory(sessions);
    sqlite3* db = nullptr;
    std::string file = (MachineRoot() / "sessions.db").string();
    if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 5000);
      sqlite3_stmt* statement = nullptr;
      // Writes the row straight into sessions.db under the machine root with state 4. INSERT OR
      // REPLACE overwrites an existing id, and a missing user is stored as NULL. The 5 s busy
      // timeout waits out locks held by other processes.
      sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO sessions(id, state, user) VALUES (?, 4, ?)", -1, &statement,
                         nullptr);
      sqlite3_bind_int64(statement, 1, Number(w[1]));
      if (w.size() > 2) sqlite3_bind_text(statement, 2, w[2].c_str(), -1, SQLITE_TRANSIENT);
      else sqlite3_bind_null(statement, 2);
      if (sqlite3_step(statement) != SQLITE_DONE) Out("seed-row failed");
      sqlite3_finalize(statement);
    }
    sqlite3_close(db);
  } else if (verb == "logon") {
    DWORD id = 0;
    // If the logon fails, the module gets no event.
    if (!LogonSession(Utf8ToUtf16(w[1]).c_str(), nullptr, &id)) {
      Out("logon failed " + std::to_string(GetLastError()));
      return;
    }
    Out("logon " + w[1] + " session=" + std::to_string(id));
    Block block;
    g_module.onSessionChange(5, id, &block.result, 3);
    Out("change -> " + block.Text());
  } else if (verb == "logoff") {
    DWORD id = Number(w[1]);
    // The session is ended before the module hears of it, and the logoff result is ignored.
    WTSLogoffSession(WTS_CURRENT_SERVER_HANDLE, id, FALSE);
    Out("logoff " + w[1]);
    Block block;
    g_module.onSessionChange(6, id, &block.result, 3);
    Out("change -> " + block.Text());
  } else if (verb == "async") {
    // Takes the text after the first "async" and one blank: "async sleep 100" runs "sleep 100".
    // The copy in the lambda outlives line.
    std::string rest = line.substr(line.find("async") + 6);
    g_async.emplace_back([rest] { Run(rest); });
  } else if (verb == "join") {
    // Waits only for async lines started before this point.
    for (std::thread& t : g_async) t.join();
    g_async.clear();
  } else if (verb == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(Number(w[1])));
  } else if (verb == "getthread-fail") {
    g_getThreadFailure = Number(w[1]);
  } else if (verb == "getthread-ok") {
    g_getThreadFailure = 0;
  } else if (verb == "hold-events") {
    std::lock_guard lock(g_holdLock);
    g_holdNext = true;
  } else if (verb == "wait-held") {
    std::unique_lock lock(g_holdLock);
    g_holdChanged.wait(lock, [] { return g_held; });
    Out("held");
  } else if (verb == "release") {
    std::lock_guard lock(g_holdLock);
    g_released = true;
    g_holdChanged.notify_all();
  } else if (verb == "wait-file") {
    // Re-reads the whole file every 20 ms, and a missing file reads as empty. A timeout prints a
    // line and the script goes on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Number(w[3]));
    for (;;) {
      std::ifstream in(MachineRoot() / w[1]);
      std::string all((std::istreambuf_iterator<char>(in)), {});
      if (all.find(w[2]) != std::string::npos) break;
      if (std::chrono::steady_clock::now() > deadline) {
        Out("wait-file timed out " + w[1] + " " + w[2]);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  } else if (verb == "wait-lines") {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Number(w[4]));
    for (;;) {
      std::ifstream in(MachineRoot() / w[1]);
      uint32_t count = 0;
      // Each line is counted at most once, however often the text appears in it.
      for (std::string l; std::getline(in, l);) count += l.find(w[2]) != std::string::npos;
      if (count >= Number(w[3])) break;
      if (std::chrono::steady_clock::now() > deadline) {
        Out("wait-lines timed out " + w[1] + " " + w[2]);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  } else if (verb == "wait-shown") {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Number(w[2]));
    for (;;) {
      uint32_t count = 0;
      std::error_code error;
      // The error_code turns a missing helpers folder into a count of zero instead of an
      // exception. Each helper folder counts if its state.json contains "shown": true.
      for (const auto& folder : std::filesystem::directory_iterator(MachineRoot() / "run" / "helpers", error)) {
        std::ifstream in(folder.path() / "state.json");
        std::string all((std::istreambuf_iterator<char>(in)), {});
        count += all.find("\"shown\": true") != std::string::npos;
      }
      if (count >= Number(w[1])) break;
      if (std::chrono::steady_clock::now() > deadline) {
        Out("wait-shown timed out " + w[1]);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  } else if (verb == "wait-threads") {
    std::vector<HANDLE> threads;
    {
      std::lock_guard lock(g_threadsLock);
      // The list is copied under the lock so GetThread can keep adding while this waits. Threads
      // made later are not waited for.
      threads = g_threads;
    }
    bool all = true;
    // The wait comes before && so every handle is waited on even after one times out. Each wait
    // can take the full time, so the total can reach that time multiplied by the number of
    // threads.
    for (HANDLE t : threads) all = WaitForSingleObject(t, Number(w[1])) == WAIT_OBJECT_0 && all;
    Out(all ? "threads ended" : "threads running");
  } else if (verb == "unload") {
    // dlerror is only consulted when dlclose fails. Resetting g_module afterwards nulls every
    // entry point.
    Out(std::string("unload ") + (dlclose(g_module.library) == 0 ? "ok" : dlerror()));
    g_module = Module();
  } else {
    Out("unknown " + verb);
  }
}

// Blank lines and lines whose first word starts with '#' are skipped. An empty first word such as
// "" reads '\0' there and still runs.
void Run(const std::string& line) {
  std::vector<std::string> words = Split(line);
  if (words.empty() || words[0][0] == '#') return;
  RunWords(words, line);
}

}  // namespace

// Exits with 2 on bad usage and 3 when the module does not load. Script lines run in order on the
// main thread, then the remaining async threads are joined before "end" is printed.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: module_host <module> <script>\n");
    return 2;
  }
  // RTLD_NOW resolves every symbol at load, so an agent import the host cannot supply makes dlopen
  // fail.
  g_module.library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!g_module.library) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 3;
  }
  g_module.initialize = reinterpret_cast<MODULE_INITIALIZE>(dlsym(g_module.library, "Initialize"));
  g_module.finalize = reinterpret_cast<MODULE_FINALIZE>(dlsym(g_module.library, "Finalize"));
  g_module.getExecutionMode = reinterpret_cast<MODULE_GET_EXECUTION_MODE>(dlsym(g_module.library, "GetExecutionMode"));
  g_module.executeCommand = reinterpret_cast<MODULE_EXECUTE_COMMAND>(dlsym(g_module.library, "ExecuteCommand"));
  g_module.onSessionChange =
      reinterpret_cast<MODULE_ON_WINDOWS_SESSION_CHANGE>(dlsym(g_module.library, "OnWindowsSessionChange"));
  std::ifstream script(argv[2]);
  for (std::string line; std::getline(script, line);) Run(line);
  for (std::thread& t : g_async) t.join();
  Out("end");
  return 0;
}
