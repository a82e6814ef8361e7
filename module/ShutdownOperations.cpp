/*
 * Runs the steps of a shutdown command on a worker thread, showing countdown, message and
 * input-lock windows through helper processes and carrying out the power, log-off and lock
 * actions. BuildOperationTree picks a tree for the session code, Operation::Start hands its root
 * to ThreadProc, and ThreadProc executes, unlists, finalizes and deletes it. A CompositeOperation
 * runs its children in turn and forwards session logon and logoff events to whichever child is
 * running. AbstractOperation keeps the list of launched helpers under a mutex, and that list is
 * shared by the worker's polling and by the session-change callbacks.
 */
#include "ShutdownOperations.h"

#include <algorithm>

#include "AgentEntryPoints.h"
#include "HelperProcesses.h"
#include "ModuleMessages.h"
#include "values/WindowsVersion.h"
#include "win/Rpc.h"
#include "win/WinError.h"

namespace corvane {

namespace {

constexpr DWORD kPollMilliseconds = 500;
constexpr DWORD kCloseMilliseconds = 1000;
constexpr DWORD kHelperClosedExitCode = 100;
constexpr DWORD kHelperCanceledExitCode = 101;
constexpr DWORD kErrorTimeout = 1460;
constexpr DWORD WTS_SESSION_LOGON_EVENT = 5;
constexpr DWORD WTS_SESSION_LOGOFF_EVENT = 6;

Status Failure(DWORD code, DWORD severity, std::vector<Parameter> parameters = {}, DWORD systemError = 0) {
  Status status;
  status.SetMessage(code, severity, std::move(parameters), systemError);
  return status;
}

Status SystemFailure(DWORD code, DWORD systemError) {
  return Failure(code, SEVERITY_ERROR, {Parameter(SYSTEM_ERROR_PLACEHOLDER)}, systemError);
}

// The handles of `records` in groups of at most 64 that share `total` ms:
// each group gets total / n, the last also the remainder.
template <class Wait>
void InGroups(std::size_t count, DWORD total, Wait wait) {
  // Ceiling division of the count into groups of MAXIMUM_WAIT_OBJECTS: 130 handles give 3 groups
  // of 64, 64 and 2, and with total 1000 each group gets 333 ms and the last 334.
  const std::size_t groups = (count + MAXIMUM_WAIT_OBJECTS - 1) / MAXIMUM_WAIT_OBJECTS;
  if (groups == 0) return;
  const DWORD share = total / static_cast<DWORD>(groups);
  const DWORD rest = total % static_cast<DWORD>(groups);
  for (std::size_t g = 0; g < groups; ++g) {
    const bool last = g + 1 == groups;
    const std::size_t first = g * MAXIMUM_WAIT_OBJECTS;
    const std::size_t size = std::min<std::size_t>(MAXIMUM_WAIT_OBJECTS, count - first);
    // A callback returning false skips the remaining groups, so the total wait can end early.
    if (!wait(first, static_cast<DWORD>(size), last ? share + rest : share, last)) return;
  }
}

}  // namespace

// --- Operation -------------------------------------------------------------

Status Operation::Start(const ProgressMonitor&) {
  HANDLE thread = nullptr;
  if (DWORD error = Session->Manager->CreateCommandThread(Session, &Operation::ThreadProc, this, &thread))
    return SystemFailure(MSG_THREAD_NOT_STARTED, error);
  // Only the thread handle is closed; the thread keeps running and now owns this root, which
  // ThreadProc deletes.
  CloseHandle(thread);
  return Status();
}

DWORD Operation::ThreadProc(void* parameter) {
  auto* root = static_cast<Operation*>(parameter);
  Status status = root->Execute();
  // Unlisting comes before Finalize and delete, and takes the session's trees lock, so session
  // changes no longer reach this tree once it is freed.
  root->Session->RemoveOperation(root);
  DWORD error = root->Finalize(nullptr);
  // A finalize failure is reported only when Execute succeeded, and then only as a warning.
  if (error != ERROR_SUCCESS && status.Severity == SEVERITY_SUCCESS) {
    status = SystemFailure(MSG_UNABLE_TO_FINALIZE, error);
    status.Severity = SEVERITY_WARNING;
  }
  delete root;
  if (status.Severity != SEVERITY_SUCCESS) LogStatus(status);
  return 0;
}

// --- Composite ---------------------------------------------------------------

DWORD CompositeOperation::DoInitialize(OperationParameters* parameters) {
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (DWORD error = children_[i]->Initialize(parameters)) {
      // Rollback finalizes only the children already initialized, newest first: a failure at i = 2
      // finalizes child 1, then child 0.
      for (std::size_t j = i; j-- > 0;) children_[j]->Finalize(parameters);
      return error;
    }
  }
  return ERROR_SUCCESS;
}

DWORD CompositeOperation::DoFinalize(OperationParameters* parameters) {
  DWORD first = ERROR_SUCCESS;
  for (auto& child : children_) {
    DWORD error = child->Finalize(parameters);
    // Every child is finalized even after an error, and the first non-zero error is the one
    // returned.
    if (first == ERROR_SUCCESS) first = error;
  }
  return first;
}

Status CompositeOperation::Execute() {
  Status status;
  for (auto& child : children_) {
    {
      // current_ is set under the lock so that OnSessionChange forwards only to the child that is
      // actually running.
      std::lock_guard lock(lock_);
      current_ = child.get();
    }
    status = child->Execute();
    // Warnings do not stop the sequence; the status returned is that of the last child run.
    if (status.Severity == SEVERITY_ERROR) break;
  }
  std::lock_guard lock(lock_);
  current_ = nullptr;
  return status;
}

Status CompositeOperation::OnSessionChange(DWORD event, DWORD windowsSessionId, const ProgressMonitor& monitor) {
  std::lock_guard lock(lock_);
  // Holding the lock during the forward keeps current_ from changing mid-call; between children
  // and after the last one, the event is ignored.
  return current_ ? current_->OnSessionChange(event, windowsSessionId, monitor) : Status();
}

// --- Helper processes --------------------------------------------------------

CommandData::~CommandData() {
  if (ThreadHandle) CloseHandle(ThreadHandle);
  if (Process) CloseHandle(Process);
  if (Event) CloseHandle(Event);
}

AbstractOperation::~AbstractOperation() = default;

DWORD AbstractOperation::DoInitialize(OperationParameters* parameters) {
  static const std::vector<std::u16string> none;
  // Null parameters are parsed as an empty list; a parse failure becomes E_INVALIDARG.
  return ParseParameters(parameters ? *parameters : none) ? ERROR_SUCCESS : static_cast<DWORD>(E_INVALIDARG);
}

Status AbstractOperation::OnSessionChange(DWORD event, DWORD windowsSessionId, const ProgressMonitor&) {
  if (event == WTS_SESSION_LOGON_EVENT) return OnSessionLogon(windowsSessionId);
  if (event == WTS_SESSION_LOGOFF_EVENT) return OnSessionLogoff(windowsSessionId);
  return Status();
}

DWORD AbstractOperation::LaunchHelper(const std::u16string& arguments, LONG windowsSessionId) {
  UUID uuid;
  // A fresh UUID string identifies this helper; it is handed to the helper with -id and also given
  // to CreateHelperEvent.
  if (UuidCreate(&uuid) != RPC_S_OK) return ERROR_GEN_FAILURE;
  RPC_WSTR text = nullptr;
  if (UuidToStringW(&uuid, &text) != RPC_S_OK || !text) return ERROR_GEN_FAILURE;
  std::u16string id = text;
  RpcStringFreeW(&text);
  if (id.empty()) return ERROR_GEN_FAILURE;

  HANDLE event = CreateHelperEvent(id);
  if (!event) return GetLastError();
  const std::u16string line = arguments + u" -id " + id;
  PROCESS_INFORMATION information{};
  // Session -1 launches through LaunchProcess; any other id launches as that session's user.
  DWORD error = windowsSessionId == -1
                    ? LaunchProcess(HelperProgramPath(), line, information)
                    : LaunchProcessAsSessionUser(static_cast<DWORD>(windowsSessionId), HelperProgramPath(), line,
                                                 information);
  if (error != ERROR_SUCCESS) {
    // No record takes ownership of the event on failure, so it is closed here.
    CloseHandle(event);
    return error;
  }
  std::lock_guard lock(helpersLock_);
  // The record owns the process, thread and event handles, and its destructor closes them.
  helpers_.push_back(std::make_unique<CommandData>(windowsSessionId, information, event));
  return ERROR_SUCCESS;
}

DWORD AbstractOperation::LaunchHelperInUserSessions(const std::u16string& arguments) {
  // When the version class is 2 or lower, a single helper is launched with session -1 instead of
  // one per user session.
  if (GetWindowsVersionClass() <= 2) return LaunchHelper(arguments, -1);
  std::vector<DWORD> sessions;
  if (DWORD error = EnumerateUserSessions(sessions)) return error;
  for (DWORD id : sessions) {
    DWORD error = LaunchHelper(arguments, static_cast<LONG>(id));
    // ERROR_NO_TOKEN is skipped silently and other launch errors are logged as warnings; the call
    // returns success even if no helper started.
    if (error != ERROR_SUCCESS && error != ERROR_NO_TOKEN)
      LogStatus(Failure(MSG_UNABLE_TO_INITIATE_IN_SESSION, SEVERITY_WARNING,
                        {Parameter(id, 'd'), Parameter(SYSTEM_ERROR_PLACEHOLDER)}, error));
  }
  return ERROR_SUCCESS;
}

void AbstractOperation::CloseHelper(LONG windowsSessionId) {
  std::lock_guard lock(helpersLock_);
  // Only the first record with this session id is closed.
  auto it = std::find_if(helpers_.begin(), helpers_.end(),
                         [windowsSessionId](const auto& record) { return record->SessionId == windowsSessionId; });
  if (it == helpers_.end()) return;
  CommandData& record = **it;
  // Setting the event asks the helper to close; if it is still running after kCloseMilliseconds,
  // it is terminated with exit code 100.
  SetEvent(record.Event);
  if (WaitForSingleObject(record.Process, kCloseMilliseconds) != WAIT_OBJECT_0)
    TerminateProcess(record.Process, kHelperClosedExitCode);
  // Erasing destroys the record, which closes its handles.
  helpers_.erase(it);
}

void AbstractOperation::CloseAllHelpers() {
  std::lock_guard lock(helpersLock_);
  if (helpers_.empty()) return;
  std::vector<HANDLE> processes;
  for (const auto& record : helpers_) {
    SetEvent(record->Event);
    processes.push_back(record->Process);
  }
  // Waits for all helpers in each group, within a shared kCloseMilliseconds. A group that times
  // out still lets the next group wait, and WAIT_FAILED stops the waiting.
  InGroups(processes.size(), kCloseMilliseconds, [&](std::size_t first, DWORD count, DWORD wait, bool last) {
    DWORD r = WaitForMultipleObjects(count, processes.data() + first, TRUE, wait);
    return r != WAIT_FAILED && !(last && r != WAIT_TIMEOUT);
  });
  // Every helper still running after the shared wait ends, whichever group
  // it was in.
  for (HANDLE process : processes)
    if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) TerminateProcess(process, kHelperClosedExitCode);
  // Clearing destroys every record, closing its handles.
  helpers_.clear();
}

int AbstractOperation::PollHelpers(DWORD milliseconds, DWORD& exitCode) {
  // The wait is made on copies of the handles, outside the list's mutex, so
  // that a session change that closes one helper is not kept waiting by
  // polls that follow each other.
  std::vector<HANDLE> processes;
  // ids runs parallel to processes, so after the lock is released an ended handle can be matched
  // back to its record by process id.
  std::vector<DWORD> ids;
  {
    std::lock_guard lock(helpersLock_);
    if (helpers_.empty()) return 0;
    for (const auto& record : helpers_) {
      HANDLE copy = nullptr;
      // Duplicates stay valid even if CloseHelper erases the record and closes the original handle
      // during the wait.
      if (!DuplicateHandle(GetCurrentProcess(), record->Process, GetCurrentProcess(), &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        for (HANDLE process : processes) CloseHandle(process);
        // 3 means the wait could not be prepared; the copies already made are closed first.
        return 3;
      }
      processes.push_back(copy);
      ids.push_back(record->ProcessId);
    }
  }
  int outcome = 2;
  // Waits for any one helper; the time is split across groups, so 70 helpers with 500 ms wait 250
  // ms per group.
  InGroups(processes.size(), milliseconds, [&](std::size_t first, DWORD count, DWORD wait, bool) {
    DWORD r = WaitForMultipleObjects(count, processes.data() + first, FALSE, wait);
    if (r == WAIT_FAILED) {
      outcome = 3;
      return false;
    }
    // Only WAIT_OBJECT_0 results below the group size name a signalled handle; WAIT_TIMEOUT goes
    // on to the next group.
    if (r < WAIT_OBJECT_0 + count) {
      const DWORD id = ids[first + (r - WAIT_OBJECT_0)];
      std::lock_guard lock(helpersLock_);
      auto it = std::find_if(helpers_.begin(), helpers_.end(), [id](const auto& record) { return record->ProcessId == id; });
      // Gone from the list meanwhile (closed for a logoff): nothing to report.
      if (it != helpers_.end()) {
        DWORD code = 0;
        // The exit code is read through the listed handle before erasing the record closes it.
        GetExitCodeProcess((*it)->Process, &code);
        exitCode = code;
        helpers_.erase(it);
        outcome = 1;
      }
      // At most one ended helper is reported per call; the remaining groups are not waited on.
      return false;
    }
    return true;
  });
  for (HANDLE process : processes) CloseHandle(process);
  return outcome;
}

// --- Windowed steps ------------------------------------------------------------

TimeoutWindowedOperation::TimeoutWindowedOperation(DusklaneSession* session, std::u16string verb)
    : AbstractOperation(session), startTick_(GetTickCount64()), verb_(std::move(verb)) {}

LONG TimeoutWindowedOperation::RemainingTime() const {
  if (timeout_ == -1) return -1;
  // Whole seconds since construction: a timeout of 30 with 12.7 s elapsed gives 12, leaving 18.
  const auto elapsed = static_cast<LONGLONG>((GetTickCount64() - startTick_) / 1000);
  const LONGLONG left = static_cast<LONGLONG>(timeout_) - elapsed;
  return left < 0 ? 0 : static_cast<LONG>(left);
}

std::u16string TimeoutWindowedOperation::BuildHelperArguments() {
  std::u16string arguments = verb_;
  if (allowCancel_) arguments += u" -a";
  if (showMessage_) arguments += u" -m " + QuoteArgument(message_, true);
  if (!sender_.empty()) arguments += u" -s " + QuoteArgument(sender_, true);
  // The time still left is passed, so a helper launched later at logon counts down only what
  // remains.
  if (timeout_ != -1) arguments += u" -t " + IntToString(RemainingTime());
  arguments += u" -c " + IntToString(Session->Code);
  return arguments;
}

Status TimeoutWindowedOperation::Execute() {
  // A zero timeout skips the step entirely: no window and no wait.
  if (timeout_ == 0) return Status();
  // Launch errors are ignored here; with no helper listed, WaitForHelpers still honours the
  // timeout.
  if (showWindow_) LaunchHelperInUserSessions(BuildHelperArguments());
  Status status = WaitForHelpers();
  // Helpers still running after a timeout, cancel or abort are told to close, or terminated.
  CloseAllHelpers();
  return status;
}

Status TimeoutWindowedOperation::WaitForHelpers() {
  for (;;) {
    // Running out of time is success, so the composite goes on to its next child.
    if (timeout_ != -1 && RemainingTime() == 0) return Status();
    DWORD exitCode = 0;
    switch (PollHelpers(kPollMilliseconds, exitCode)) {
      case 0:
        // With no helper and no limit there is nothing to wait for; with a limit, waiting goes on
        // because a logon may still add a helper.
        if (timeout_ == -1) return Status();
        Sleep(kPollMilliseconds);
        break;
      case 1:
        // Exit code 101 cancels only when cancelling is allowed; any other exit just keeps the
        // loop going.
        if (allowCancel_ && exitCode == kHelperCanceledExitCode) return Failure(MSG_OPERATION_CANCELED, SEVERITY_ERROR);
        break;
      // After a failed poll, the pause stands in for the wait that did not happen.
      case 3: Sleep(kPollMilliseconds); break;
      default: break;
    }
    // An abort is checked on every round, whatever the poll returned.
    if (AbortRequested()) return Failure(MSG_OPERATION_TERMINATED, SEVERITY_ERROR);
  }
}

bool TimeoutWindowedOperation::ShouldShowOnLogon() {
  // Helpers are launched at logon only when windows are shown and time is still left on a limited
  // countdown.
  return showWindow_ != 0 && timeout_ != -1 && RemainingTime() > 0;
}

Status TimeoutWindowedOperation::OnSessionLogon(DWORD windowsSessionId) {
  if (!ShouldShowOnLogon()) return Status();
  if (DWORD error = LaunchHelper(BuildHelperArguments(), static_cast<LONG>(windowsSessionId)))
    return Failure(MSG_UNABLE_TO_INITIATE_IN_SESSION, SEVERITY_ERROR,
                   {Parameter(windowsSessionId, 'd'), Parameter(SYSTEM_ERROR_PLACEHOLDER)}, error);
  return Status();
}

Status TimeoutWindowedOperation::OnSessionLogoff(DWORD windowsSessionId) {
  CloseHelper(static_cast<LONG>(windowsSessionId));
  return Status();
}

bool DelayOperation::ParseParameters(OperationParameters& parameters) {
  // Five or more parameters are needed; a negative timeout means no limit (-1).
  if (parameters.size() < 5) return false;
  timeout_ = ReadNumber(parameters[0]);
  if (timeout_ < 0) timeout_ = -1;
  showWindow_ = ReadNumber(parameters[1]) != 0;
  allowCancel_ = ReadNumber(parameters[2]) != 0;
  showMessage_ = ReadNumber(parameters[3]) != 0;
  message_ = parameters[4];
  return true;
}

bool SendMessageOperation::ParseParameters(OperationParameters& parameters) {
  // Exactly three parameters are needed; a negative timeout means no limit.
  if (parameters.size() != 3) return false;
  timeout_ = ReadNumber(parameters[0]);
  if (timeout_ < 0) timeout_ = -1;
  sender_ = parameters[1];
  message_ = parameters[2];
  return true;
}

// The input lock lasts until an abort, whatever the helpers do; Execute then closes them.
Status LockInputDevicesOperation::WaitForHelpers() {
  while (!AbortRequested()) Sleep(kPollMilliseconds);
  return Status();
}

// --- Power, log-off and lock ---------------------------------------------------

bool PowerManagementOperation::ParseParameters(OperationParameters& parameters) {
  // Missing parameters keep the defaults: no force and no countdown; a negative countdown counts
  // as 0.
  if (parameters.size() > 5) force_ = ReadNumber(parameters[5]) != 0;
  if (!parameters.empty()) countdown_ = static_cast<ULONGLONG>(std::max<LONG>(ReadNumber(parameters[0]), 0));
  return true;
}

Status PowerManagementOperation::Execute() {
  const int32_t code = Session->Code;
  std::u16string verb;
  switch (code) {
    case 129: verb = u"-reboot"; break;
    case 130: verb = u"-logoff"; break;
    case 132: verb = u"-hibernate"; break;
    case 133: verb = u"-sleep"; break;
    case 134: verb = u"-lockWorkstation"; break;
    // Code 128 falls here, along with any other code that is not listed above.
    default: verb = u"-shutdown"; break;
  }
  if (force_) verb += u" -f";
  // Only shutdown, reboot, hibernate and sleep get the grace period; log-off and lock start at
  // once.
  const bool powerAction = code == 128 || code == 129 || code == 132 || code == 133;
  if (powerAction) {
    const ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < kGraceMilliseconds) {
      if (AbortRequested()) return Failure(MSG_OPERATION_TERMINATED, SEVERITY_ERROR);
      Sleep(kPollMilliseconds);
    }
    if (AbortRequested()) return Failure(MSG_OPERATION_TERMINATED, SEVERITY_ERROR);
  }
  Status status;
  // Log-off and lock run in every user session; the other actions use one helper launched with
  // session -1.
  DWORD outcome = (code == 130 || code == 134) ? LaunchHelperInUserSessions(verb) : LaunchHelper(verb, -1);
  if (outcome == ERROR_SUCCESS) {
    // Every helper is waited for: with log-off or lock in several user
    // sessions, the first to end does not cut the others' action short. The
    // first one that ends decides the outcome.
    // A helper that never ends would keep the session, and refuse every
    // later command of its code: the wait ends at the countdown plus the
    // limit, counted from the start of the command.
    const ULONGLONG deadline = startTick_ + countdown_ * 1000 + kHelperLimitMilliseconds;
    bool first = true;
    for (;;) {
      DWORD exitCode = 0;
      int r = PollHelpers(kPollMilliseconds, exitCode);
      // 2 means no helper ended in this round, so the abort and the deadline are checked.
      if (r == 2) {
        if (AbortRequested()) {
          status = Failure(MSG_OPERATION_TERMINATED, SEVERITY_ERROR);
          break;
        }
        if (GetTickCount64() >= deadline) {
          // The timeout error applies only if no helper has already set a failure code.
          if (outcome == ERROR_SUCCESS) outcome = kErrorTimeout;
          break;
        }
        continue;
      }
      // 0 (every helper ended and was removed) or 3 (failed wait) ends the loop.
      if (r != 1) break;
      // The first helper's exit code is kept as the result; exit code 0 counts as success.
      if (first) outcome = exitCode;
      first = false;
    }
  }
  CloseAllHelpers();
  // A non-zero outcome replaces the status with MSG_UNABLE_TO_INITIATE, even when the abort had
  // already set one.
  if (outcome != ERROR_SUCCESS) status = SystemFailure(MSG_UNABLE_TO_INITIATE, outcome);
  return status;
}

std::unique_ptr<Operation> BuildOperationTree(DusklaneSession* session, int32_t code) {
  // A message runs on its own; codes 128 to 134 run a countdown step first, then the input lock
  // (131) or the power action.
  if (code == 135) return std::make_unique<SendMessageOperation>(session);
  if (code < 128 || code > 134) return nullptr;
  auto tree = std::make_unique<CompositeOperation>(session);
  tree->Add(std::make_unique<DelayOperation>(session));
  if (code == 131) tree->Add(std::make_unique<LockInputDevicesOperation>(session));
  else tree->Add(std::make_unique<PowerManagementOperation>(session));
  return tree;
}

}  // namespace corvane
