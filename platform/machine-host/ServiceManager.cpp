/*
 * The machine's service control manager, kept in the registry. Service records are keys under the
 * Services key, and each service that has been opened or created gets one ServiceRuntime in
 * runtimes_, keyed by its A–Z upper-cased name. Start forks the image with a socketpair channel. A
 * detached Watch thread per process reads that channel's frames, updates the shared state under
 * lock_ and wakes changed_, on which Start, Deliver and Shutdown wait. When the channel closes,
 * Watch marks the service stopped and removes a record marked for delete, and only then reaps the
 * child.
 */
#include "ServiceManager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "HostRegistry.h"
#include "win/HostWire.h"
#include "win/KnownFolders.h"
#include "win/Machine.h"
#include "win/Processes.h"
#include "win/WinStrings.h"

namespace machinehost {

using hostwire::Reader;
using hostwire::Writer;
namespace fs = std::filesystem;

// One launch of a service's image.
struct ServiceProcess {
  // Both stay -1 until Start fills them in; Watch sets channel back to -1 after closing it, which
  // Deliver reads as "no longer reachable".
  pid_t pid = -1;
  int channel = -1;
  // Set by Watch on a Hello frame; Start sends the Start message only once this is set.
  bool hello = false;    // the dispatcher connected
  bool running = false;  // ServiceMain's thread runs
  // Set by Watch after the child has exited but before it is reaped.
  bool ended = false;
  // Cleared by Deliver before each control and set by Watch when an Answer frame arrives.
  bool answered = false;
  DWORD answer = 0;
  // Deliver returns this snapshot rather than the live status, which later Status frames may
  // already have changed.
  SERVICE_STATUS answerStatus{};  // the status when the handler answered
};

namespace {

constexpr char16_t kServicesKey[] = u"SYSTEM\\CurrentControlSet\\Services";
constexpr char16_t kRemoteRegistry[] = u"RemoteRegistry";

// For example, "Spooler" gives "SYSTEM\\CurrentControlSet\\Services\\Spooler".
std::u16string RecordPath(std::u16string_view name) {
  return std::u16string(kServicesKey) + u"\\" + std::u16string(name);
}

// Names of 1 to 256 characters, with no slash, backslash or control character, so a name is always
// exactly one key below the Services key.
bool ValidName(std::u16string_view name) {
  if (name.empty() || name.size() > 256) return false;
  return std::none_of(name.begin(), name.end(), [](char16_t c) { return c == u'\\' || c == u'/' || c < 32; });
}

// The host file of a Windows program path; empty when it is not one.
fs::path ProgramOnDisk(const std::u16string& program) {
  // Only drive paths such as "C:\\a.exe" or "C:/a.exe" map to host files; relative, UNC and short
  // paths give an empty path, which Start answers with ERROR_FILE_NOT_FOUND.
  if (program.size() >= 3 && program[1] == u':' && (program[2] == u'\\' || program[2] == u'/'))
    return WinPathToHost(program);
  return {};
}

// Every status report of a service's process, one line each, in
// run/services/<name>.status (emptied when the service starts).
fs::path StatusLogPath(std::u16string_view name) {
  return MachineRoot() / "run" / "services" / (Utf16ToUtf8(name) + ".status");
}

void LogStatus(std::u16string_view name, const SERVICE_STATUS& s) {
  // Longer lines are cut to 160 bytes by snprintf.
  char line[160];
  std::snprintf(line, sizeof line, "state=%u controls=0x%X exit=%u specific=%u checkpoint=%u hint=%u\n",
                s.dwCurrentState, s.dwControlsAccepted, s.dwWin32ExitCode, s.dwServiceSpecificExitCode,
                s.dwCheckPoint, s.dwWaitHint);
  // The file is opened once per report; a report whose file cannot be opened is dropped.
  int fd = ::open(StatusLogPath(name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!::write(fd, line, std::strlen(line));
  ::close(fd);
}

}  // namespace

ServiceManager::ServiceManager() = default;

ServiceManager::~ServiceManager() = default;

// In milliseconds, 30000 when the value is absent; it bounds both the whole of a start and each
// control's wait for an answer.
DWORD ServiceManager::PipeTimeout() {
  return ReadDword(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control", u"ServicesPipeTimeout")
      .value_or(30000);
}

// The caller holds lock_. With create false, a name with no runtime gives null; a new runtime is
// built in when its name equals "RemoteRegistry", ignoring A–Z case.
std::shared_ptr<ServiceRuntime> ServiceManager::RuntimeOf(std::u16string_view name, bool create) {
  std::u16string key = UpperCaseAZ(name);
  auto it = runtimes_.find(key);
  if (it != runtimes_.end()) return it->second;
  if (!create) return nullptr;
  auto runtime = std::make_shared<ServiceRuntime>();
  runtime->name = std::u16string(name);
  runtime->builtIn = SameTextAZ(name, kRemoteRegistry);
  runtimes_[key] = runtime;
  return runtime;
}

std::vector<std::u16string> ServiceManager::Names() {
  std::vector<std::u16string> names;
  HKEY key;
  // A nonzero result is a failure: a Services key that cannot be opened gives an empty list.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServicesKey, 0, KEY_READ, &key)) return names;
  for (DWORD i = 0;; ++i) {
    char16_t name[256];
    DWORD length = 256;
    // `length` is the buffer size going in and the name's length coming out; the loop ends at the
    // first failure, which includes the end of the keys.
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr)) break;
    names.emplace_back(name, length);
  }
  RegCloseKey(key);
  // Sorting by upper-cased copies makes the order ignore A–Z case.
  std::sort(names.begin(), names.end(),
            [](const std::u16string& a, const std::u16string& b) { return UpperCaseAZ(a) < UpperCaseAZ(b); });
  return names;
}

void ServiceManager::StartAutomaticServices() {
  for (const auto& name : Names()) {
    // A missing Start value counts as 3 (demand start), so that service is skipped.
    if (ReadDword(HKEY_LOCAL_MACHINE, RecordPath(name), u"Start").value_or(3) != SERVICE_AUTO_START) continue;
    std::shared_ptr<ServiceRuntime> runtime;
    // Start blocks until the service runs, ends or times out, so the services start one after
    // another; a failure does not stop the rest.
    if (Open(name, runtime) == ERROR_SUCCESS) Start(runtime, {});
  }
}

DWORD ServiceManager::Open(std::u16string_view name, std::shared_ptr<ServiceRuntime>& runtime) {
  if (!ValidName(name)) return ERROR_INVALID_NAME;
  HKEY key;
  std::lock_guard lock(lock_);
  auto existing = RuntimeOf(name, false);
  // A runtime marked for delete refuses every further open, even while its record is still in the
  // registry.
  if (existing && existing->deleted) return ERROR_SERVICE_MARKED_FOR_DELETE;
  // Only the key's existence is checked; a runtime is made only for a name whose record exists.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RecordPath(name).c_str(), 0, KEY_READ, &key))
    return ERROR_SERVICE_DOES_NOT_EXIST;
  RegCloseKey(key);
  runtime = RuntimeOf(name, true);
  return ERROR_SUCCESS;
}

DWORD ServiceManager::Create(std::u16string_view name, std::u16string_view displayName, DWORD type,
                             DWORD startType, DWORD errorControl, std::u16string_view imagePath,
                             std::u16string_view account, std::shared_ptr<ServiceRuntime>& runtime) {
  if (!ValidName(name)) return ERROR_INVALID_NAME;
  // Start types above SERVICE_DISABLED (4) are refused.
  if (startType > SERVICE_DISABLED || imagePath.empty()) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(lock_);
  auto existing = RuntimeOf(name, false);
  if (existing && existing->deleted) return ERROR_SERVICE_MARKED_FOR_DELETE;
  HKEY key;
  DWORD disposition = 0;
  if (DWORD e = RegCreateKeyExW(HKEY_LOCAL_MACHINE, RecordPath(name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &key, &disposition))
    return e;
  // RegCreateKeyExW opens a key that already exists too; the disposition tells the cases apart,
  // and an existing record is left as it was.
  if (disposition != REG_CREATED_NEW_KEY) {
    RegCloseKey(key);
    return ERROR_SERVICE_EXISTS;
  }
  // Each write runs only when every earlier one succeeded; the first error is returned.
  DWORD e = WriteDword(key, u"Type", type);
  if (!e) e = WriteDword(key, u"Start", startType);
  if (!e) e = WriteDword(key, u"ErrorControl", errorControl);
  if (!e) e = WriteString(key, u"ImagePath", imagePath, REG_EXPAND_SZ);
  if (!e) e = WriteString(key, u"DisplayName", displayName.empty() ? name : displayName);
  if (!e) e = WriteString(key, u"ObjectName", account.empty() ? u"LocalSystem" : account);
  RegCloseKey(key);
  if (e) return e;
  runtime = RuntimeOf(name, true);
  // So that a status query before the first start reports the new type.
  runtime->status.dwServiceType = type;
  return ERROR_SUCCESS;
}

DWORD ServiceManager::Start(const std::shared_ptr<ServiceRuntime>& runtime,
                            const std::vector<std::u16string>& arguments) {
  std::unique_lock lock(lock_);
  if (runtime->deleted) return ERROR_SERVICE_MARKED_FOR_DELETE;
  // A service that is starting counts as running here too.
  if (runtime->status.dwCurrentState != SERVICE_STOPPED) return ERROR_SERVICE_ALREADY_RUNNING;
  std::u16string path = RecordPath(runtime->name);
  // The record is read again at each start, so edits take effect at the next start.
  DWORD startType = ReadDword(HKEY_LOCAL_MACHINE, path, u"Start").value_or(SERVICE_DEMAND_START);
  if (startType == SERVICE_DISABLED) return ERROR_SERVICE_DISABLED;
  DWORD type = ReadDword(HKEY_LOCAL_MACHINE, path, u"Type").value_or(SERVICE_WIN32_OWN_PROCESS);
  // Clears the exit code and other fields of the last run; the state stays STOPPED until the fork
  // succeeds, so every early return leaves it stopped.
  runtime->status = SERVICE_STATUS{type, SERVICE_STOPPED, 0, 0, 0, 0, 0};
  // A built-in service has no process: it goes straight to running, accepting only stop.
  if (runtime->builtIn) {
    runtime->status.dwCurrentState = SERVICE_RUNNING;
    runtime->status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
    return ERROR_SUCCESS;
  }

  // The image: a quoted path is split by the Windows rules; an unquoted one
  // is the program as a whole and is never tried at its blanks.
  std::u16string imagePath = ReadString(HKEY_LOCAL_MACHINE, path, u"ImagePath").value_or(u"");
  // For example, "\"C:\\Svc\\a b.exe\" -x" gives the program "C:\\Svc\\a b.exe" and argument "-x",
  // while C:\\Svc\\a b.exe -x unquoted is looked up as one file name.
  std::vector<std::u16string> argv;
  if (!imagePath.empty() && imagePath[0] == u'"')
    argv = CommandLineToArgv(imagePath);
  else
    argv.push_back(imagePath);
  fs::path program = ProgramOnDisk(argv[0]);
  struct stat st{};
  // The image must be an executable regular file; the code also goes into the status, so later
  // queries show why the start failed.
  if (program.empty() || ::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      ::access(program.c_str(), X_OK) != 0) {
    runtime->status.dwWin32ExitCode = ERROR_FILE_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
  }

  fs::path root = MachineRoot();
  std::error_code ec;
  // Errors are ignored here; a directory that is still missing shows up when the open below fails.
  fs::create_directories(root / "run" / "services", ec);
  fs::create_directories(root / "run" / "exit", ec);
  fs::path workDir = WinPathToHost(u"C:\\Windows\\System32");
  fs::create_directories(workDir, ec);
  std::string logPath = (root / "run" / "services" / (Utf16ToUtf8(runtime->name) + ".log")).string();
  fs::remove(StatusLogPath(runtime->name), ec);
  int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  int pair[2];
  // pair[0] stays with the host and pair[1] goes to the child; both are close-on-exec so other
  // children never inherit them.
  if (log < 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    if (log >= 0) ::close(log);
    return Win32ErrorFromErrno(errno);
  }

  // Everything the child needs, made before the fork.
  std::vector<std::string> args;
  for (auto& a : argv) args.push_back(Utf16ToUtf8(a));
  // The child gets only these variables plus the ones kept below. The channel variable carries the
  // descriptor number of pair[1], which the child keeps across exec.
  std::vector<std::string> env = {
      "DUSKLANE_MACHINE_ROOT=" + root.string(),
      "windir=C:\\Windows",
      "SystemRoot=C:\\Windows",
      "SystemDrive=C:",
      "TMP=C:\\Windows\\TEMP",
      "TEMP=C:\\Windows\\TEMP",
      "COMPUTERNAME=" + Utf16ToUtf8(LoadMachineConfig().name),
      "PATH=/usr/bin:/bin",
      std::string(DUSKLANE_SERVICE_CHANNEL_VARIABLE) + "=" + std::to_string(pair[1]),
      "DUSKLANE_EXIT_CODE_FILE=" + (root / "run" / "exit" / (Utf16ToUtf8(runtime->name) + ".code")).string(),
  };
  // The display settings reach services so that the programs they start in
  // users' sessions can show windows.
  for (const char* keep : {"LANG", "LC_ALL", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "DISPLAY",
                           "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM"})
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  // These point into `args` and `env`, which outlive the execve; building everything before the
  // fork spares the child any allocation.
  std::vector<char*> cargs, cenv;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  std::string image = program.string();
  std::string cwd = workDir.string();

  pid_t pid = ::fork();
  if (pid == 0) {
    // Standard input reads /dev/null; standard output and error go to the service's .log file.
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    ::fcntl(pair[1], F_SETFD, 0);
    if (::chdir(cwd.c_str()) != 0) _exit(127);
    ::execve(image.c_str(), cargs.data(), cenv.data());
    // A failed chdir or execve ends the child with 127, which the host sees only as the channel
    // closing, so Start returns ERROR_PROCESS_ABORTED.
    _exit(127);
  }
  ::close(log);
  ::close(pair[1]);
  // The parent's copies of the log and pair[1] are closed first, so the channel ends as soon as
  // the child exits.
  if (pid < 0) {
    ::close(pair[0]);
    return Win32ErrorFromErrno(errno);
  }
  auto process = std::make_shared<ServiceProcess>();
  process->pid = pid;
  process->channel = pair[0];
  runtime->process = process;
  // It stays START_PENDING with a 2000 ms hint until the service reports its own status.
  runtime->status.dwCurrentState = SERVICE_START_PENDING;
  runtime->status.dwWaitHint = 2000;
  processes_.push_back(process);
  // The thread holds both shared pointers, so they stay alive even after RemoveRecord drops the
  // runtime from the map.
  std::thread(&ServiceManager::Watch, this, runtime, process).detach();

  // One PipeTimeout covers the whole start, including the wait for Hello.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PipeTimeout());
  bool sent = false;
  for (;;) {
    if (process->running) return ERROR_SUCCESS;
    if (process->ended) return ERROR_PROCESS_ABORTED;
    // The Start message goes out once, right after Hello: the kind, the service name, the argument
    // count and the arguments.
    if (process->hello && !sent) {
      Writer start;
      start.U32(static_cast<std::uint32_t>(servicechannel::ToService::Start))
          .Str(runtime->name)
          .U32(static_cast<std::uint32_t>(arguments.size()));
      for (auto& a : arguments) start.Str(a);
      hostwire::SendFrame(process->channel, start.data());
      sent = true;
      // The flags are checked again before waiting, since Watch may already have set running.
      continue;
    }
    // wait_until releases lock_ so that Watch can record frames. On timeout the child is killed,
    // and Watch then marks the service stopped with ERROR_PROCESS_ABORTED.
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && !process->running && !process->ended) {
      ::kill(pid, SIGKILL);
      return ERROR_SERVICE_REQUEST_TIMEOUT;
    }
  }
}

void ServiceManager::Watch(std::shared_ptr<ServiceRuntime> runtime, std::shared_ptr<ServiceProcess> process) {
  std::string frame;
  // Ends when ReceiveFrame fails, that is, once the child's end of the channel has closed.
  while (hostwire::ReceiveFrame(process->channel, frame)) {
    Reader in(frame);
    auto kind = static_cast<servicechannel::ToHost>(in.U32());
    std::lock_guard lock(lock_);
    switch (kind) {
      case servicechannel::ToHost::Hello:
        process->hello = true;
        break;
      case servicechannel::ToHost::Running:
        process->running = true;
        break;
      case servicechannel::ToHost::Status: {
        // The service name in the frame is skipped.
        in.Str();
        SERVICE_STATUS s;
        hostwire::ReadServiceStatus(in, s);
        // Frames that do not decode, that come from a process no longer the service's own, or that
        // carry a state outside 1 (stopped) to 7 (paused) are dropped.
        if (in.ok() && runtime->process == process && s.dwCurrentState >= SERVICE_STOPPED &&
            s.dwCurrentState <= SERVICE_PAUSED) {
          runtime->status = s;
          LogStatus(runtime->name, s);  // logged before anyone can see it
        }
        break;
      }
      case servicechannel::ToHost::Answer:
        process->answer = in.U32();
        process->answerStatus = runtime->status;
        process->answered = true;
        break;
    }
    // Every frame wakes all waiters; each checks its own condition again.
    changed_.notify_all();
  }
  // Wait for the exit but reap only after the bookkeeping below: a caller who
  // sees the process gone must also see the service stopped and, when it was
  // deleted, its record removed.
  siginfo_t exited{};
  // WNOWAIT leaves the child a zombie, so its pid cannot be reused while processes_ still lists it
  // for Shutdown to kill; the call is retried on EINTR.
  while (::waitid(P_PID, static_cast<id_t>(process->pid), &exited, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  std::unique_lock lock(lock_);
  ::close(process->channel);
  process->channel = -1;
  process->ended = true;
  if (runtime->process == process) {
    // A service that reported STOPPED keeps its own exit code; otherwise it counts as aborted.
    if (runtime->status.dwCurrentState != SERVICE_STOPPED) {
      runtime->status.dwCurrentState = SERVICE_STOPPED;
      runtime->status.dwWin32ExitCode = ERROR_PROCESS_ABORTED;
    }
    runtime->status.dwControlsAccepted = 0;
    runtime->status.dwCheckPoint = 0;
    runtime->status.dwWaitHint = 0;
    runtime->process.reset();
    // A delete that waited for the stop is completed here.
    if (runtime->deleted) RemoveRecord(runtime->name);
  }
  std::erase(processes_, process);
  ::waitpid(process->pid, nullptr, 0);
  lock.unlock();
  // This wakes Start (ended), Deliver (ended) and Shutdown (processes_ empty).
  changed_.notify_all();
}

// The caller holds lock_. After this, Open finds no key and answers ERROR_SERVICE_DOES_NOT_EXIST.
void ServiceManager::RemoveRecord(std::u16string_view name) {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, RecordPath(name).c_str());
  runtimes_.erase(UpperCaseAZ(name));
}

DWORD ServiceManager::Deliver(const std::shared_ptr<ServiceRuntime>& runtime, DWORD control, DWORD eventType,
                              const std::string& data, SERVICE_STATUS& status) {
  // controlLock is taken before lock_, so each service handles one control at a time, even while
  // lock_ is released during the wait.
  std::lock_guard one(runtime->controlLock);
  std::unique_lock lock(lock_);
  auto process = runtime->process;
  if (!process || process->channel < 0) {
    status = runtime->status;
    return ERROR_SERVICE_NOT_ACTIVE;
  }
  // Cleared before sending, so an earlier answer is not taken for this one.
  process->answered = false;
  Writer message;
  message.U32(static_cast<std::uint32_t>(servicechannel::ToService::Control))
      .Str(runtime->name)
      .U32(control)
      .U32(eventType)
      .Bytes(data);
  hostwire::SendFrame(process->channel, message.data());
  // The wait releases lock_ and is true when the handler answered or the process ended within
  // PipeTimeout.
  bool done = changed_.wait_for(lock, std::chrono::milliseconds(PipeTimeout()),
                                [&] { return process->answered || process->ended; });
  status = runtime->status;
  if (process->answered) {
    status = process->answerStatus;
    return process->answer;
  }
  // A process that ended without answering but left the service stopped counts as success, for
  // example a stop handler that simply exits.
  if (done && status.dwCurrentState == SERVICE_STOPPED) return ERROR_SUCCESS;
  return ERROR_SERVICE_REQUEST_TIMEOUT;
}

DWORD ServiceManager::Control(const std::shared_ptr<ServiceRuntime>& runtime, DWORD control,
                              SERVICE_STATUS& status) {
  // Codes below 128 that only the system sends.
  bool callerCode = (control >= 1 && control <= 4) || (control >= 6 && control <= 10) ||
                    (control >= 128 && control <= 255);
  {
    std::lock_guard lock(lock_);
    // Copied before the checks, so every early error still returns the current status.
    status = runtime->status;
    if (!callerCode) return ERROR_INVALID_PARAMETER;
    DWORD state = runtime->status.dwCurrentState;
    if (state == SERVICE_STOPPED) return ERROR_SERVICE_NOT_ACTIVE;
    if (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING) return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    DWORD accepted = runtime->status.dwControlsAccepted;
    // For example, control 2 needs SERVICE_ACCEPT_PAUSE_CONTINUE; interrogate and codes 128 to 255
    // need no bit.
    DWORD needed = control == SERVICE_CONTROL_STOP                  ? SERVICE_ACCEPT_STOP
                   : control == 2 || control == 3                   ? SERVICE_ACCEPT_PAUSE_CONTINUE
                   : control == SERVICE_CONTROL_PARAMCHANGE         ? SERVICE_ACCEPT_PARAMCHANGE
                   : control >= 7 && control <= 10                  ? SERVICE_ACCEPT_NETBINDCHANGE
                                                                    : 0;
    if (needed && !(accepted & needed)) return ERROR_INVALID_SERVICE_CONTROL;
    // A built-in service is answered here: stop ends it at once and finishes a pending delete,
    // interrogate returns its status, and any other control is refused.
    if (runtime->builtIn) {
      if (control == SERVICE_CONTROL_STOP) {
        runtime->status.dwCurrentState = SERVICE_STOPPED;
        runtime->status.dwControlsAccepted = 0;
        if (runtime->deleted) RemoveRecord(runtime->name);
      } else if (control != SERVICE_CONTROL_INTERROGATE) {
        return ERROR_INVALID_SERVICE_CONTROL;
      }
      status = runtime->status;
      return ERROR_SUCCESS;
    }
  }
  // This runs outside the lock_ scope, since Deliver takes controlLock before lock_.
  return Deliver(runtime, control, 0, {}, status);
}

SERVICE_STATUS ServiceManager::Status(const std::shared_ptr<ServiceRuntime>& runtime) {
  std::lock_guard lock(lock_);
  return runtime->status;
}

DWORD ServiceManager::Delete(const std::shared_ptr<ServiceRuntime>& runtime) {
  std::lock_guard lock(lock_);
  if (runtime->deleted) return ERROR_SERVICE_MARKED_FOR_DELETE;
  runtime->deleted = true;
  // The record goes at once only when nothing runs; otherwise Watch, or the built-in stop in
  // Control, removes it later.
  if (runtime->status.dwCurrentState == SERVICE_STOPPED && !runtime->process) RemoveRecord(runtime->name);
  return ERROR_SUCCESS;
}

DWORD ServiceManager::SetDescription(const std::shared_ptr<ServiceRuntime>& runtime, std::u16string_view text) {
  std::lock_guard lock(lock_);
  if (runtime->deleted) return ERROR_SERVICE_MARKED_FOR_DELETE;
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RecordPath(runtime->name).c_str(), 0, KEY_SET_VALUE, &key))
    return ERROR_SERVICE_DOES_NOT_EXIST;
  DWORD e = WriteString(key, u"Description", text);
  RegCloseKey(key);
  return e;
}

DWORD ServiceManager::QueryConfig(const std::shared_ptr<ServiceRuntime>& runtime, Config& config) {
  std::lock_guard lock(lock_);
  std::u16string path = RecordPath(runtime->name);
  auto type = ReadDword(HKEY_LOCAL_MACHINE, path, u"Type");
  // A record without a Type value counts as no service.
  if (!type) return ERROR_SERVICE_DOES_NOT_EXIST;
  config.type = *type;
  config.startType = ReadDword(HKEY_LOCAL_MACHINE, path, u"Start").value_or(SERVICE_DEMAND_START);
  config.errorControl = ReadDword(HKEY_LOCAL_MACHINE, path, u"ErrorControl").value_or(SERVICE_ERROR_NORMAL);
  config.imagePath = ReadString(HKEY_LOCAL_MACHINE, path, u"ImagePath").value_or(u"");
  config.displayName = ReadString(HKEY_LOCAL_MACHINE, path, u"DisplayName").value_or(runtime->name);
  config.account = ReadString(HKEY_LOCAL_MACHINE, path, u"ObjectName").value_or(u"LocalSystem");
  return ERROR_SUCCESS;
}

bool ServiceManager::IsRunning(std::u16string_view name) {
  std::lock_guard lock(lock_);
  auto runtime = RuntimeOf(name, false);
  // A name that no one has opened has no runtime, so it counts as not running.
  return runtime && runtime->status.dwCurrentState == SERVICE_RUNNING;
}

void ServiceManager::NotifySessionChange(DWORD event, DWORD sessionId) {
  std::vector<std::shared_ptr<ServiceRuntime>> targets;
  {
    std::lock_guard lock(lock_);
    // The targets are gathered under lock_ and served after it is released, because Deliver takes
    // its own locks; each may wait up to PipeTimeout.
    for (auto& [key, runtime] : runtimes_)
      if (runtime->process && runtime->status.dwCurrentState == SERVICE_RUNNING &&
          (runtime->status.dwControlsAccepted & SERVICE_ACCEPT_SESSIONCHANGE))
        targets.push_back(runtime);
  }
  WTSSESSION_NOTIFICATION notification;
  notification.dwSessionId = sessionId;
  // The notification's raw bytes are the control's data, with `event` as its event type.
  std::string data(reinterpret_cast<const char*>(&notification), sizeof notification);
  for (auto& runtime : targets) {
    SERVICE_STATUS status;
    Deliver(runtime, SERVICE_CONTROL_SESSIONCHANGE, event, data, status);
  }
}

std::vector<std::thread> ServiceManager::SendShutdownNotices() {
  std::vector<std::shared_ptr<ServiceRuntime>> targets;
  {
    std::lock_guard lock(lock_);
    for (auto& [key, runtime] : runtimes_)
      if (runtime->process && (runtime->status.dwControlsAccepted & SERVICE_ACCEPT_SHUTDOWN))
        targets.push_back(runtime);
  }
  std::vector<std::thread> senders;
  for (auto& runtime : targets)
    senders.emplace_back([this, runtime] {
      SERVICE_STATUS status;
      Deliver(runtime, SERVICE_CONTROL_SHUTDOWN, 0, {}, status);
    });
  return senders;
}

void ServiceManager::NotifyShutdown() {
  for (auto& t : SendShutdownNotices()) t.join();
}

void ServiceManager::Shutdown(DWORD timeoutMs) {
  // The time counts from the notice: a service that does not answer it
  // (or is still busy with an earlier control) holds neither the others
  // nor the machine past that time. Its sender returns once it has ended.
  std::vector<std::thread> senders = SendShutdownNotices();
  {
    std::unique_lock lock(lock_);
    // Watch's erase and notify end this wait early once every process has gone.
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return processes_.empty(); });
    // The survivors are killed, then Watch threads get up to 5 s to reap them.
    for (auto& process : processes_) ::kill(process->pid, SIGKILL);
    changed_.wait_for(lock, std::chrono::seconds(5), [this] { return processes_.empty(); });
  }
  // A sender returns once its handler answers or its process ends, so after the kills this join
  // can finish.
  for (auto& t : senders) t.join();
}

}  // namespace machinehost
