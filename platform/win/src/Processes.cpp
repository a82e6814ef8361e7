/*
 * Runs Windows programs as host processes with posix_spawn and tracks them as kernel objects built
 * on pidfds. LaunchProcess resolves the program, merges the environment, creates a per-child
 * exit-code file whose path it passes in an environment variable, maps standard handles onto pipe
 * descriptors, spawns, opens a pidfd, and puts one ProcessObject behind both the process and the
 * thread handle. A child that ends through ExitProcess writes its full 32-bit exit code to that
 * file because the host status keeps only 8 bits; Reap prefers the file, then a TerminateProcess
 * code, then the host status. Windows command-line splitting and quoting live here too.
 */
#include "win/Processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "KernelObjects.h"
#include "ProcessLaunch.h"
#include "win/KnownFolders.h"
#include "win/ShowCommand.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

extern char** environ;

namespace fs = std::filesystem;

namespace winkernel {

namespace {

// pidfd_open through the raw syscall; -1 with errno set on failure.
int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// reaped turns true once, after which exitCode is final; until then exitCode stays STILL_ACTIVE.
// terminateCode is set only by TerminateProcess.
struct ProcessObject : KernelObject {
  pid_t pid;
  int pidfd;
  std::string exitFile;
  bool reaped = false;
  DWORD exitCode = STILL_ACTIVE;
  std::optional<DWORD> terminateCode;

  ProcessObject(pid_t p, int fd, std::string file) : pid(p), pidfd(fd), exitFile(std::move(file)) {}
  // A process that has already ended is collected here; one still running gets a detached thread
  // that waits for it so no zombie remains, then closes the pidfd and removes the exit file. The
  // thread captures copies of both because the object is gone by then.
  ~ProcessObject() override {
    if (!Reap(WNOHANG)) {
      // Still running: someone must collect it when it ends.
      std::thread([fd = pidfd, file = exitFile] {
        siginfo_t info{};
        waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd), &info, WEXITED);
        close(fd);
        if (!file.empty()) unlink(file.c_str());
      }).detach();
      return;
    }
    close(pidfd);
    if (!exitFile.empty()) unlink(exitFile.c_str());
  }

  // A pidfd turns readable once its process has ended; the zero timeout keeps this from blocking,
  // and it does not collect the process.
  bool Exited() const {
    if (reaped) return true;
    pollfd p{pidfd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }
  bool IsSignalled(ThreadObject*) override { return Exited(); }
  // Each waiter gets its own duplicate of the pidfd to poll.
  int OpenChangeDescriptor() override { return fcntl(pidfd, F_DUPFD_CLOEXEC, 0); }

  // Collects the ended process and settles its exit code. With the lock.
  bool Reap(int flags) {
    if (reaped) return true;
    siginfo_t info{};
    // With WNOHANG and no exit yet, waitid succeeds but leaves si_pid 0, which counts as not
    // ended.
    if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | flags) != 0 ||
        info.si_pid == 0)
      return false;
    reaped = true;
    std::ifstream in(exitFile);
    unsigned long long written = 0;
    // A code written by the child's ExitProcess wins; an empty file, from a child that ended any
    // other way, fails the read and falls through.
    if (!exitFile.empty() && (in >> written)) {
      exitCode = static_cast<DWORD>(written);
    } else if (terminateCode) {
      exitCode = *terminateCode;
    } else if (info.si_code == CLD_EXITED) {
      exitCode = static_cast<DWORD>(info.si_status);
    } else {
      // Killed by a signal: 128 plus the signal number, so SIGKILL (9) gives 137 unless
      // TerminateProcess set a code.
      exitCode = 128 + static_cast<DWORD>(info.si_status);
    }
    return true;
  }
};

// The program a command names; nullopt (ERROR_FILE_NOT_FOUND) for anything
// that would need a search.
std::optional<fs::path> ResolveProgram(std::u16string_view name) {
  // Accepts only a drive path such as "C:\x", an absolute host path, or a bare name looked up
  // beside the running program; relative paths with separators give nullopt. A name without an
  // extension is tried as given and then with ".exe", so "tool" tries tool and then tool.exe.
  const bool drive = name.size() >= 3 && name[1] == u':' && (name[2] == u'\\' || name[2] == u'/') &&
                     ((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z'));
  const bool posix = !name.empty() && name[0] == u'/';
  const bool bare = !name.empty() && name.find_first_of(u"\\/:") == std::u16string_view::npos && name != u"." &&
                    name != u"..";
  if (!drive && !posix && !bare) return std::nullopt;
  auto locate = [&](const std::u16string& spelled) {
    if (drive) return WinPathToHost(spelled);
    if (posix) return fs::path(Utf16ToUtf8(spelled));
    return ProgramFilePath().parent_path() / Utf16ToUtf8(spelled);
  };
  std::error_code ec;
  fs::path path = locate(std::u16string(name));
  if (fs::is_regular_file(path, ec)) return path;
  if (!path.has_extension()) {
    path = locate(std::u16string(name) + u".exe");
    if (fs::is_regular_file(path, ec)) return path;
  }
  return std::nullopt;
}

// The text before the first '='; an entry without '=' is all name.
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// Removes every entry of the same name, compared case-sensitively, and appends the new one, so a
// later entry replaces an earlier one.
void SetEntry(std::vector<std::string>& entries, const std::string& entry) {
  const std::string name = NameOf(entry);
  std::erase_if(entries, [&name](const std::string& e) { return NameOf(e) == name; });
  entries.push_back(entry);
}

// A fresh file in run/ for the child's exit code.
std::string NewExitCodeFile() {
  // mkstemp both picks a unique name and creates the file; on failure the empty result leaves
  // errno from mkstemp. Errors from create_directories are ignored, since mkstemp then fails on
  // its own.
  fs::path run = MachineRoot() / "run";
  std::error_code ec;
  fs::create_directories(run, ec);
  std::string pattern = (run / "exitcode-XXXXXX").string();
  int fd = mkstemp(pattern.data());
  if (fd < 0) return std::string();
  close(fd);
  return pattern;
}

// Tabs and line ends of a field would break the line apart.
std::string LogField(std::string text) {
  // Each tab, carriage return or newline becomes a space.
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

void WriteLaunchLine(const LaunchRecord& record, const std::string& image, const std::u16string& commandLine) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
  gmtime_r(&now.tv_sec, &utc);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, now.tv_nsec / 1000000);
  std::string line = std::string(stamp) + "\t" + record.call + "\t" + std::to_string(record.sessionId) + "\t" +
                     LogField(Utf16ToUtf8(record.user)) + "\t" +
                     LogField(record.desktop ? Utf16ToUtf8(record.desktop) : std::string()) + "\t" +
                     (record.asUser ? "user" : "service") + "\t" + LogField(image) + "\t" +
                     LogField(Utf16ToUtf8(commandLine)) + "\n";
  // One write of one line: launches from several processes do not interleave.
  int fd = open((MachineRoot() / "launch.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // A log that cannot be opened is skipped; the launch still counts as a success.
  if (fd < 0) return;
  ssize_t written = write(fd, line.data(), line.size());
  (void)written;
  close(fd);
}

}  // namespace

// Always returns an entry: with STARTF_USESHOWWINDOW and wShowWindow 3 the value is "3", otherwise
// it is empty.
std::string ShowCommandEntry(const STARTUPINFOW* startupInfo) {
  std::string entry = std::string(DUSKLANE_SHOW_COMMAND_VARIABLE) + "=";
  if (startupInfo && (startupInfo->dwFlags & STARTF_USESHOWWINDOW)) entry += std::to_string(startupInfo->wShowWindow);
  return entry;
}

// The block is a run of NUL-terminated strings ended by an empty one; ANSI entries are converted
// through UTF-16 to reach UTF-8.
std::vector<std::string> EnvironmentBlockEntries(const void* block, bool unicode) {
  std::vector<std::string> entries;
  if (unicode) {
    for (const char16_t* p = static_cast<const char16_t*>(block); *p;) {
      std::u16string_view entry(p);
      entries.push_back(Utf16ToUtf8(entry));
      p += entry.size() + 1;
    }
  } else {
    for (const char* p = static_cast<const char*>(block); *p;) {
      std::string_view entry(p);
      entries.push_back(Utf16ToUtf8(AnsiToUtf16(entry)));
      p += entry.size() + 1;
    }
  }
  return entries;
}

BOOL LaunchProcess(LPCWSTR applicationName, LPWSTR commandLine, DWORD creationFlags, void* environment,
                   LPCWSTR currentDirectory, PROCESS_INFORMATION* processInformation,
                   const std::vector<std::string>& extraEnvironment, const LaunchRecord& record,
                   const STARTUPINFOW* startupInfo) {
  if (!processInformation || (!applicationName && !commandLine)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<std::u16string> args;
  // A given applicationName chooses the program, but args[0] still comes from the command line.
  if (commandLine && *commandLine) args = CommandLineToArgv(commandLine);
  std::u16string program = applicationName && *applicationName ? std::u16string(applicationName)
                                                                 : (args.empty() ? u"" : args[0]);
  // With only an application name, it becomes the sole argument.
  if (args.empty()) args.push_back(program);
  std::optional<fs::path> path = ResolveProgram(program);
  if (!path) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }

  std::vector<std::string> env;
  // A given block replaces the inherited environment entirely; the extras then override it, and
  // the exit-code variable is set last so neither can replace it.
  if (environment) {
    env = EnvironmentBlockEntries(environment, (creationFlags & CREATE_UNICODE_ENVIRONMENT) != 0);
  } else {
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
  }
  for (const std::string& entry : extraEnvironment) SetEntry(env, entry);
  std::string exitFile = NewExitCodeFile();
  if (exitFile.empty()) {
    SetLastError(Win32ErrorFromErrno(errno));
    return FALSE;
  }
  SetEntry(env, std::string(DUSKLANE_EXIT_CODE_FILE_VARIABLE) + "=" + exitFile);

  std::vector<std::string> argStrings;
  for (const std::u16string& a : args) argStrings.push_back(Utf16ToUtf8(a));
  std::vector<char*> argv, envp;
  // argv and envp point into argStrings and env, which must outlive posix_spawn.
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string directory;
  if (currentDirectory && *currentDirectory) {
    directory = WinPathToHost(currentDirectory).string();
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  }
  // With STARTF_USESTDHANDLES each of descriptors 0 to 2 is either a copy of a pipe end or
  // /dev/null (read-only for input, write-only for the others); handles that are not pipe ends
  // also get /dev/null. Without the flag the child keeps this process's standard descriptors.
  if (startupInfo && (startupInfo->dwFlags & STARTF_USESTDHANDLES)) {
    const HANDLE standard[3] = {startupInfo->hStdInput, startupInfo->hStdOutput, startupInfo->hStdError};
    for (int target = 0; target < 3; ++target) {
      const int source = standard[target] ? PipeDescriptor(standard[target]) : -1;
      if (source >= 0)
        posix_spawn_file_actions_adddup2(&actions, source, target);
      else
        posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts with no signals blocked and every disposition at default, so signals this
  // process blocks or ignores do not carry over.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  std::string file = path->string();
  int rc = posix_spawn(&pid, file.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number instead of setting errno; ENOEXEC is reported as a bad
  // executable format.
  if (rc != 0) {
    unlink(exitFile.c_str());
    SetLastError(rc == ENOEXEC ? ERROR_BAD_EXE_FORMAT : Win32ErrorFromErrno(rc));
    return FALSE;
  }
  int pidfd = PidfdOpen(pid);  // the child is not collected before this: its pid stays its own
  if (pidfd < 0) {
    DWORD error = Win32ErrorFromErrno(errno);
    // The child is killed and collected so a failed call leaves no stray process.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    unlink(exitFile.c_str());
    SetLastError(error);
    return FALSE;
  }
  auto object = std::make_shared<ProcessObject>(pid, pidfd, exitFile);
  processInformation->hProcess = NewHandle(object, PROCESS_ALL_ACCESS);
  // The thread handle refers to the same object, so waits and exit codes work through either; the
  // thread id is the pid as well.
  processInformation->hThread = NewHandle(object, PROCESS_ALL_ACCESS);
  processInformation->dwProcessId = static_cast<DWORD>(pid);
  processInformation->dwThreadId = static_cast<DWORD>(pid);
  // Only a started process is logged, with the command line when given and otherwise the program
  // name.
  WriteLaunchLine(record, file, commandLine && *commandLine ? std::u16string(commandLine) : program);
  return TRUE;
}

}  // namespace winkernel

using namespace winkernel;

// The current process always reads STILL_ACTIVE; a child reads it until Reap collects it. The lock
// guards the shared fields that Reap updates.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (process == GetCurrentProcess()) {
    *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto object = ReferenceAs<ProcessObject>(process);
  if (!object) return FALSE;
  std::lock_guard lock(ObjectLock());
  *exitCode = object->Reap(WNOHANG) ? object->exitCode : STILL_ACTIVE;
  return TRUE;
}

// The current process exits at once with the code. A child that has already ended gives
// ERROR_ACCESS_DENIED. The code is stored before the signal so Reap reports it instead of 137,
// unless the child wrote its exit file first.
BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  if (process == GetCurrentProcess()) ExitProcess(exitCode);
  auto object = ReferenceAs<ProcessObject>(process);
  if (!object) return FALSE;
  std::lock_guard lock(ObjectLock());
  if (object->Exited()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  object->terminateCode = exitCode;
  if (syscall(SYS_pidfd_send_signal, object->pidfd, SIGKILL, nullptr, 0) != 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

// Reads the show command a parent passed through ShowCommandEntry; an empty, missing or invalid
// value leaves SW_SHOWNORMAL without STARTF_USESHOWWINDOW.
void GetStartupInfoW(STARTUPINFOW* startupInfo) {
  if (!startupInfo) return;
  *startupInfo = STARTUPINFOW{};
  startupInfo->wShowWindow = SW_SHOWNORMAL;
  const char* text = std::getenv(DUSKLANE_SHOW_COMMAND_VARIABLE);
  if (!text || !*text) return;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  // The value must be all decimal digits and fit a WORD.
  if (*end || value > 0xFFFF) return;
  startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
  startupInfo->wShowWindow = static_cast<WORD>(value);
}

DWORD GetProcessId(HANDLE process) {
  if (process == GetCurrentProcess()) return GetCurrentProcessId();
  auto object = ReferenceAs<ProcessObject>(process);
  return object ? static_cast<DWORD>(object->pid) : 0;
}

// Writes the full code into the file the parent created, so the parent can read codes the host
// status cannot carry; that status keeps only the low 8 bits, so 300 exits as 44. stdio is flushed
// because _exit skips it, along with atexit handlers and destructors.
void ExitProcess(UINT exitCode) {
  if (const char* file = std::getenv(DUSKLANE_EXIT_CODE_FILE_VARIABLE); file && *file) {
    int fd = open(file, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd >= 0) {
      std::string text = std::to_string(exitCode);
      ssize_t written = write(fd, text.data(), text.size());
      (void)written;
      close(fd);
    }
  }
  std::fflush(nullptr);
  _exit(static_cast<int>(exitCode & 0xFF));
}

// An empty line yields just the running program's path. After the program name, arguments split at
// blanks outside quotes, with backslashes special only before a quote.
std::vector<std::u16string> CommandLineToArgv(std::u16string_view line) {
  std::vector<std::u16string> args;
  if (line.empty()) {
    args.push_back(Utf8ToUtf16(ProgramFilePath().string()));
    return args;
  }
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  std::size_t i = 0;
  // The program name: up to the next quote when it starts with one, else up
  // to the next blank; no escapes.
  std::u16string first;
  if (line[0] == u'"') {
    for (i = 1; i < line.size() && line[i] != u'"'; ++i) first += line[i];
    if (i < line.size()) ++i;
  } else {
    for (; i < line.size() && !blank(line[i]); ++i) first += line[i];
  }
  args.push_back(first);
  while (i < line.size() && blank(line[i])) ++i;
  // A line holding only the program name and trailing blanks yields just the program name.
  if (i >= line.size()) return args;

  std::u16string current;
  // Inside a run of quotes the count goes past 1; 2 means a closing quote.
  int quotes = 0;  // 0 outside quotes, 1 inside
  std::size_t backslashes = 0;
  while (i < line.size()) {
    char16_t c = line[i];
    if (blank(c) && quotes == 0) {
      args.push_back(std::move(current));
      current.clear();
      while (i < line.size() && blank(line[i])) ++i;
      backslashes = 0;
      // Blanks at the end of the line add no empty argument.
      if (i >= line.size()) return args;
      continue;
    }
    if (c == u'\\') {
      current += c;
      ++backslashes;
      ++i;
      continue;
    }
    if (c == u'"') {
      // 2n backslashes before a quote keep n and the quote toggles quoting; 2n+1 keep n and the
      // quote is literal. So a\\"b keeps `a\` and opens quoting, while a\\\"b gives `a\"b`.
      current.resize(current.size() - backslashes / 2);
      if (backslashes % 2 == 0) {
        ++quotes;
      } else {
        current.back() = u'"';  // the odd backslash becomes the quote
      }
      backslashes = 0;
      ++i;
      // Quotes in a row: every third one is literal.
      while (i < line.size() && line[i] == u'"') {
        // For example `"a""b"` yields `a"b`: the pair after a brings the count to 3, adds a
        // literal quote and resets it.
        if (++quotes == 3) {
          current += u'"';
          quotes = 0;
        }
        ++i;
      }
      // A lone closing quote leaves the count at 2, meaning outside quotes again.
      if (quotes == 2) quotes = 0;
      continue;
    }
    current += c;
    backslashes = 0;
    ++i;
  }
  // The last argument is kept even when empty, as after a lone pair of quotes.
  args.push_back(std::move(current));
  return args;
}

// One malloc holds a null-terminated pointer array followed by the texts, so LocalFree releases it
// all. A null command line is treated as empty and gives the program path. With 8-byte pointers,
// the arguments "a" and "bc" take 3*8 + 2*2 + 3*2 = 34 bytes.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count) {
  if (!count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<std::u16string> args = CommandLineToArgv(commandLine ? commandLine : u"");
  std::size_t bytes = (args.size() + 1) * sizeof(LPWSTR);
  for (const auto& a : args) bytes += (a.size() + 1) * sizeof(char16_t);
  auto* block = static_cast<LPWSTR*>(std::malloc(bytes));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* text = reinterpret_cast<char16_t*>(block + args.size() + 1);
  for (std::size_t i = 0; i < args.size(); ++i) {
    block[i] = text;
    std::memcpy(text, args[i].c_str(), (args[i].size() + 1) * sizeof(char16_t));
    text += args[i].size() + 1;
  }
  block[args.size()] = nullptr;
  *count = static_cast<int>(args.size());
  return block;
}

void* LocalFree(void* memory) {
  std::free(memory);
  return nullptr;
}

// Returns the argument unchanged when it is non-empty and holds no blank or quote, unless `always`
// is set. Otherwise it is wrapped in quotes, backslashes before a quote are doubled plus one
// escaping it, and trailing backslashes are doubled so the closing quote stays a quote: `a b\`
// becomes `"a b\\"`, and an empty argument becomes `""`.
std::u16string QuoteArgument(std::u16string_view argument, bool always) {
  if (!always && !argument.empty() && argument.find_first_of(u" \t\"") == std::u16string_view::npos)
    return std::u16string(argument);
  std::u16string quoted = u"\"";
  std::size_t backslashes = 0;
  for (char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
    } else if (c == u'"') {
      quoted.append(backslashes + 1, u'\\');
      backslashes = 0;
    } else {
      backslashes = 0;
    }
    quoted += c;
  }
  quoted.append(backslashes, u'\\');
  quoted += u'"';
  return quoted;
}

LPCWSTR GetCommandLineW() {
  // Built once from /proc/self/cmdline, each argument quoted and joined with spaces; the static
  // string keeps the returned pointer valid for the life of the process.
  static const std::u16string line = [] {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    std::u16string result;
    std::size_t start = 0;
    while (start < all.size()) {
      std::size_t end = all.find('\0', start);
      if (end == std::string::npos) end = all.size();
      if (!result.empty()) result += u' ';
      result += QuoteArgument(Utf8ToUtf16(std::string_view(all).substr(start, end - start)));
      start = end + 1;
    }
    return result;
  }();
  return line.c_str();
}
