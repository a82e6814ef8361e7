/*
 * Keeps the accepted commands in a locked list of entries, each owning its command and the threads
 * registered for it, and answers the agent's export calls against that list. GetExecutionMode asks
 * the policy and may add a session entry; ExecuteCommand finds that entry, runs the work on an
 * executor registered as one of its threads, and writes the result into the agent's block. Threads
 * leave when they unregister or when a sweep finds their handle signalled, and an entry's last
 * thread leaving closes it, which finalises the command and can notify a SessionClosingCallback
 * that AbortCommands waits on. DoFinalize aborts every session, waits in bounded steps, then ends
 * workers and moves entries with live threads to the abandoned list. A recursive mutex guards both
 * lists, so locking methods can call each other while holding it.
 */
#include "SessionManager.h"

#include <algorithm>
#include <cstring>

#include "AgentEntryPoints.h"
#include "ModuleMessages.h"
#include "ModuleThreads.h"
#include "win/Heap.h"
#include "win/WinError.h"

namespace corvane {

namespace {

// One wait step: AbortCommands polls its callback in 500 ms steps, and WaitForThreads shares each
// step among its handle groups.
constexpr DWORD kStepMilliseconds = 500;
// The hint passed to UpdateCommandProgress after each step that did not finish.
constexpr DWORD kProgressWaitHint = 2000;
// Checked after each step against the accumulated wait (0, 500, …), so WaitForThreads runs at most
// 21 steps and reports progress 20 times.
constexpr ULONGLONG kStopLimit = 10000;

// An error Result that carries only the message code and error severity.
Result Failure(DWORD code) {
  Result result;
  result.SetMessage(code, SEVERITY_ERROR);
  return result;
}

}  // namespace

// Skips leading space and tab through carriage return, takes one optional sign, then decimal
// digits up to the first other character; text without digits gives 0.
LONG ReadNumber(const std::u16string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    value = std::min<long long>(value * 10 + (text[i] - u'0'), 0x80000000LL);
  if (negative) value = -value;
  return static_cast<LONG>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// --- Export call context -------------------------------------------------

std::u16string SessionManagerExecutionContext::Argument(int32_t index) const {
  // A negative index, one past Count, a null array or a null entry all read as empty, so optional
  // arguments need no Count check.
  if (index < 0 || index >= Count || !Array || !Array[index]) return std::u16string();
  return std::u16string(Array[index]);
}

// A first at or past Count gives an empty vector; a negative first adds an empty string for each
// negative index.
std::vector<std::u16string> SessionManagerExecutionContext::ArgumentsFrom(int32_t first) const {
  std::vector<std::u16string> arguments;
  for (int32_t i = first; i < Count; ++i) arguments.push_back(Argument(i));
  return arguments;
}

bool SessionManagerExecutionContext::WriteResult(const Result& result) const {
  if (!Block) return false;
  std::u16string strings;
  for (const Parameter& parameter : result.InsertionStrings) {
    strings += parameter.Text();
    strings += u'\0';
  }
  // A final null ends the list: "a" and "bc" become a\0bc\0\0, six char16_t or 12 bytes; no
  // strings give no string block at all.
  if (!strings.empty()) strings += u'\0';
  const std::size_t stringBytes = strings.size() * sizeof(char16_t);
  const DWORD dataSize = result.Value ? result.Value->Size() : 0;

  // Both copies are taken from the process heap and handed to the agent; if any allocation fails,
  // what was taken is freed and only Valid is set to 0.
  HANDLE heap = GetProcessHeap();
  void* stringBlock = nullptr;
  void* dataBlock = nullptr;
  if (heap && stringBytes) stringBlock = HeapAlloc(heap, 0, stringBytes);
  if (heap && dataSize) dataBlock = HeapAlloc(heap, 0, dataSize);
  if (!heap || (stringBytes && !stringBlock) || (dataSize && !dataBlock)) {
    if (stringBlock) HeapFree(heap, 0, stringBlock);
    if (dataBlock) HeapFree(heap, 0, dataBlock);
    Block->Valid = 0;
    return false;
  }
  // Fields are written only after every allocation succeeded; an empty string list or a zero-size
  // value leaves its block fields as they were.
  Block->Severity = result.Severity;
  Block->SystemError = result.SystemError;
  Block->ResultCode = result.Code;
  if (stringBlock) {
    std::memcpy(stringBlock, strings.data(), stringBytes);
    Block->InsertionStrings = stringBlock;
    Block->InsertionStringsSize = static_cast<uint32_t>(stringBytes);
  }
  if (dataBlock) {
    std::memcpy(dataBlock, result.Value->Data(), dataSize);
    Block->DataType = result.Value->Type();
    Block->Data = dataBlock;
    Block->DataSize = dataSize;
  }
  return true;
}

// --- Sessions and matches --------------------------------------------------

DWORD Session::Finalize(CommandExecutionContext* context) {
  // Base finalisation first; the callback pointer is cleared before the call so a second Finalize
  // cannot notify it again.
  DWORD result = Command::Finalize(context);
  if (SessionClosingCallback* callback = closingCallback_) {
    closingCallback_ = nullptr;
    callback->OnSessionClosed(this, context && context->Outcome ? *context->Outcome : Result());
  }
  return result;
}

// Only Session commands can match; any other command fails the cast.
bool SessionIDMatch::Matches(const Command& command) const {
  auto* session = dynamic_cast<const Session*>(&command);
  return session && session->SessionId == sessionId_;
}

SessionClosingCallback::SessionClosingCallback(const std::vector<Session*>& sessions)
    : ServiceObject("SessionClosingCallback"), awaited_(sessions), event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  for (Session* session : awaited_) session->SetClosingCallback(this);
}

SessionClosingCallback::~SessionClosingCallback() {
  // A closing thread that still holds the lock is done with this object only
  // once it has let go of it.
  { std::lock_guard lock(lock_); }
  if (event_) CloseHandle(event_);
}

void SessionClosingCallback::OnSessionClosed(Session* session, const Result& result) {
  // Everything, the signal included, under the lock: the waiter may see the
  // list empty and free this object as soon as the lock is free.
  std::lock_guard lock(lock_);
  // Keeps the first result of the highest severity; a later one of equal severity does not replace
  // it.
  if (result.Severity > aggregate_.Severity) aggregate_ = result;
  std::erase(awaited_, session);
  // An unknown session erases nothing; with the list already empty the event is set again.
  if (awaited_.empty()) SetEvent(event_);
}

bool SessionClosingCallback::Wait(DWORD milliseconds) {
  {
    std::lock_guard lock(lock_);
    // Checked first because the auto-reset event is consumed by one wait; a later Wait after the
    // last close returns true here instead of blocking.
    if (awaited_.empty()) return true;
  }
  // A timeout or a failed wait gives false.
  return WaitForSingleObject(event_, milliseconds) == WAIT_OBJECT_0;
}

Result SessionClosingCallback::Aggregate() {
  std::lock_guard lock(lock_);
  return aggregate_;
}

// --- The manager -----------------------------------------------------------

SessionManager::SessionManager(std::unique_ptr<ExecutionModeConfigurator> policy) : policy_(std::move(policy)) {
  SetClassName("SessionManager");
}

// Deletes every thread object still listed, then closes the entries of both lists, each close
// finalising its command and notifying any closing callback.
SessionManager::~SessionManager() {
  std::lock_guard lock(lock_);
  for (Entries* list : {&entries_, &abandoned_}) {
    for (Entry& entry : *list) {
      for (Thread* thread : entry.threads) delete thread;
      entry.threads.clear();
    }
    while (!list->empty()) CloseEntry(*list, list->begin());
  }
}

// The pointers stay owned by the entries and are valid only while those entries exist.
std::vector<Command*> SessionManager::FindSessions(const CommandMatch& match) {
  std::lock_guard lock(lock_);
  std::vector<Command*> found;
  for (Entry& entry : entries_)
    if (match.Matches(*entry.command)) found.push_back(entry.command.get());
  return found;
}

// Linear search by address; end() when absent.
SessionManager::Entries::iterator SessionManager::FindEntry(Entries& entries, const Command* command) {
  return std::find_if(entries.begin(), entries.end(),
                      [command](const Entry& entry) { return entry.command.get() == command; });
}

// The outcome is a fresh default Result, so a closing callback hears success; erasing the entry
// destroys the command through its unique_ptr.
void SessionManager::CloseEntry(Entries& entries, Entries::iterator entry) {
  Result success;
  CommandExecutionContext context({}, &success);
  entry->command->Finalize(&context);
  entries.erase(entry);
}

// Closes entries that no command ran, with no threads, at least kNeverExecutedLimit old: created
// at 1000 and now 13000 closes; now 12999 keeps it.
void SessionManager::CloseStaleSessions() {
  std::lock_guard lock(lock_);
  const ULONGLONG now = Now();
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Taken before the close, which erases and invalidates it.
    auto next = std::next(it);
    if (!it->executed && it->threads.empty() && now - it->created >= kNeverExecutedLimit) CloseEntry(entries_, it);
    it = next;
  }
}

DWORD SessionManager::GetExecutionMode(DWORD code, DWORD type, const SessionManagerExecutionContext& call,
                                       uint64_t context) {
  if (call.Count <= 0) {
    call.WriteResult(Failure(MSG_CLIENT_ID_MISSING));
    return MODULE_EXECUTION_REFUSE;
  }
  const std::u16string clientId = call.Argument(0);
  std::u16string sessionId;
  // Type 1 is sessional and needs a non-empty session id as the second argument.
  if (type == 1) {
    sessionId = call.Argument(1);
    if (call.Count < 2 || sessionId.empty()) {
      call.WriteResult(Failure(MSG_SESSION_ID_MISSING));
      return MODULE_EXECUTION_REFUSE;
    }
  }
  const auto signedCode = static_cast<int32_t>(code);
  std::lock_guard lock(lock_);
  CloseStaleSessions();
  // An existing session with this id is decided wholly by ModeForSameSession, even when it returns
  // 0.
  if (type == 1 && !FindSessions(SessionIDMatch(sessionId)).empty())
    return policy_->ModeForSameSession(signedCode, clientId, sessionId);
  bool sameClient = false;
  // A non-zero policy mode ends the call and 0 goes on to create the entry; a same-client hit
  // skips the same-code check, because a same-client match is also a same-code match.
  if (!clientId.empty() && !FindSessions(ClientMatch(signedCode, clientId)).empty()) {
    if (DWORD mode = policy_->ModeForSameClient(signedCode, clientId, sessionId)) return mode;
    sameClient = true;
  }
  if (!sameClient && !FindSessions(CommandCodeMatch(signedCode)).empty()) {
    if (DWORD mode = policy_->ModeForSameCode(signedCode, clientId, sessionId)) return mode;
  }
  Result result;
  Command* command = type == 1 ? CreateSessionalSession(signedCode, clientId, context, sessionId, result)
                               : CreateSession(signedCode, clientId, context, result);
  if (command) {
    Entry entry;
    entry.command.reset(command);
    // The creation time starts the never-executed clock of CloseStaleSessions.
    entry.created = Now();
    entries_.push_back(std::move(entry));
    return MODULE_EXECUTION_RUN_NOW;
  }
  if (result.Code == 0) result.SetMessage(MSG_SESSION_NOT_CREATED, SEVERITY_ERROR);
  call.WriteResult(result);
  return MODULE_EXECUTION_REFUSE;
}

void SessionManager::ExecuteCommand(DWORD code, DWORD type, const SessionManagerExecutionContext& call,
                                    uint64_t context) {
  Result result;
  // Arguments are client id, session id and command code; an empty code reads as 0, which
  // AbortCommands takes as any code. No lock is taken here.
  if (code == ABORT_COMMAND_CODE) {
    if (call.Count < 3) {
      result = Failure(MSG_NOT_ENOUGH_PARAMETERS);
    } else {
      const std::u16string codeText = call.Argument(2);
      const int32_t abortCode = codeText.empty() ? 0 : ReadNumber(codeText);
      result = AbortCommands(context, call.Argument(0), call.Argument(1), abortCode);
    }
    call.WriteResult(result);
    ReapThreads();
    return;
  }

  std::unique_lock lock(lock_);
  std::vector<Command*> found;
  std::vector<std::u16string> arguments;
  // Type 1 finds the session by argument 1 and passes arguments from 2 on; type 0 finds the
  // command by the agent's context and passes arguments from 1 on; any other type finds nothing.
  if (type == 1) {
    if (call.Count >= 2) found = FindSessions(SessionIDMatch(call.Argument(1)));
    arguments = call.ArgumentsFrom(2);
  } else if (type == 0) {
    found = FindSessions(ContextIDMatch(context));
    arguments = call.ArgumentsFrom(1);
  }
  CommandExecutionContext commandContext(arguments, &result);
  if (found.empty()) {
    lock.unlock();
    if (result.Severity < SEVERITY_ERROR)
      result = Failure(type == 0 ? MSG_COMMAND_HANDLER_NOT_CREATED : MSG_SESSION_NOT_CREATED);
  } else {
    // Only the first match runs; marking it executed keeps CloseStaleSessions and AbortCommands
    // from treating it as never run.
    Command* command = found.front();
    FindEntry(entries_, command)->executed = true;
    auto* executor = new CommandExecutor(command, arguments, ProgressMonitor(context));
    HANDLE self = GetCurrentThread();
    // A non-zero error means the executor was never registered; its status becomes the result and
    // the executor is deleted.
    if (DWORD error = executor->Initialize(&self)) {
      static_cast<Status&>(result) = ExecutorThread::HandleNotDuplicated(error);
      lock.unlock();
      delete executor;
    } else {
      // Registered before the command is initialised, so the entry already lists a thread once the
      // lock is released for the run.
      RegisterThread(executor);
      bool run = true;
      // An initialised command is not initialised again; a failed Initialize skips the run but the
      // executor is still unregistered, and the result is what Initialize wrote through
      // commandContext.
      if (command->State() != STATE_INITIALIZED && command->Initialize(&commandContext) != ERROR_SUCCESS) run = false;
      lock.unlock();
      if (run) {
        executor->RunGuarded();
        result = executor->Outcome;
      }
      // This may close the entry when the executor was its last thread, freeing the command;
      // afterwards command is only compared by address.
      UnregisterThread(executor);
      if (type == 0) {
        // The command is over: its own workers still running are ended. Each
        // stays listed, and keeps what it uses, until it unregisters itself.
        std::lock_guard again(lock_);
        auto entry = FindEntry(entries_, command);
        if (entry != entries_.end()) {
          for (Thread* thread : entry->threads) {
            if (thread->IsWorker() && !thread->Abandoned) {
              TerminateThread(thread->Handle(), ERROR_OPERATION_ABORTED);
              thread->Abandoned = true;
              // Called once per terminated worker, when the agent supplies it.
              if (Agent().PinLibrary) Agent().PinLibrary();
            }
          }
        }
      }
    }
  }
  call.WriteResult(result);
  ReapThreads();
}

// Sessions are chosen under the lock; the wait runs without it so their threads can unregister and
// close them.
Result SessionManager::AbortCommands(uint64_t context, const std::u16string& clientId, const std::u16string& sessionId,
                                     int32_t code) {
  std::unique_ptr<SessionClosingCallback> callback;
  {
    std::lock_guard lock(lock_);
    CloseStaleSessions();
    std::vector<Session*> chosen;
    std::vector<Entries::iterator> neverExecuted;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      auto* session = dynamic_cast<Session*>(it->command.get());
      // Sessions already aborting are skipped, so no abort waits on one twice; an empty id or a
      // code of 0 matches any value.
      if (!session || session->AbortFlag() != 0) continue;
      if ((code == 0 || code == session->Code) && (clientId.empty() || clientId == session->ClientId) &&
          (sessionId.empty() || sessionId == session->SessionId)) {
        session->SetAbortFlag();
        // A session that no command ran has nothing to wait for.
        if (!it->executed && it->threads.empty()) neverExecuted.push_back(it);
        else chosen.push_back(session);
      }
    }
    // Closed after the scan, since erasing during it would invalidate the loop's iterator.
    for (auto it : neverExecuted) CloseEntry(entries_, it);
    if (!chosen.empty()) callback = std::make_unique<SessionClosingCallback>(chosen);
  }
  // Nothing to wait for gives a default success.
  if (!callback) return Result();
  // No time limit: each 500 ms timeout reports progress and reaps finished threads, which can
  // close entries and so notify the callback.
  while (!callback->Wait(kStepMilliseconds)) {
    UpdateCommandProgress(context, kProgressWaitHint);
    ReapThreads();
  }
  // The callback is destroyed on return, only after Wait returned true.
  return callback->Aggregate();
}

// Executors are created and registered under the lock, run one after another outside it, then
// unregistered together under it.
void SessionManager::OnWindowsSessionChange(DWORD event, DWORD windowsSessionId, uint64_t context) {
  std::vector<SessionChangeExecutor*> executors;
  {
    std::lock_guard lock(lock_);
    for (Entry& entry : entries_) {
      auto* session = dynamic_cast<Session*>(entry.command.get());
      // Only sessions that run: a session no command ran yet has nothing to
      // tell, and an executor would close it when it unregisters.
      if (!session || !session->IsActive() || session->State() != STATE_INITIALIZED) continue;
      auto* executor = new SessionChangeExecutor(session, event, windowsSessionId, ProgressMonitor(context));
      HANDLE self = GetCurrentThread();
      if (DWORD error = executor->Initialize(&self)) {
        LogStatus(ExecutorThread::HandleNotDuplicated(error));
        delete executor;
        continue;
      }
      RegisterThread(executor);
      executors.push_back(executor);
    }
  }
  for (SessionChangeExecutor* executor : executors) {
    executor->RunGuarded();
    // Only outcomes with a non-zero code are logged.
    if (executor->Outcome.Code != 0) LogStatus(executor->Outcome);
  }
  std::lock_guard lock(lock_);
  for (SessionChangeExecutor* executor : executors) UnregisterThread(executor);
  ReapThreads();
}

// Threads of commands absent from entries_ are not recorded; abandoned_ is not searched.
void SessionManager::RegisterThread(Thread* thread) {
  std::lock_guard lock(lock_);
  auto entry = FindEntry(entries_, thread->Session());
  if (entry != entries_.end()) entry->threads.push_back(thread);
}

// Whether the thread is found in entries_, in abandoned_ or nowhere, it is finalised and deleted,
// so the caller must not use it afterwards.
void SessionManager::UnregisterThread(Thread* thread) {
  std::lock_guard lock(lock_);
  Entries* list = &entries_;
  auto entry = FindEntry(entries_, thread->Session());
  if (entry == entries_.end()) {
    list = &abandoned_;
    entry = FindEntry(abandoned_, thread->Session());
  }
  if (entry != list->end()) std::erase(entry->threads, thread);
  thread->Finalize(nullptr);
  if (auto* executor = dynamic_cast<ExecutorThread*>(thread)) executor->MarkDone();
  delete thread;
  // Closing on the last thread is also what finally frees an abandoned entry after a stop.
  if (entry != list->end() && entry->threads.empty()) CloseEntry(*list, entry);
  ReapThreads();
}

// Only entries whose command reached STATE_INITIALIZED are swept; a thread is reaped when not
// abandoned and its handle is already signalled.
void SessionManager::ReapThreads() {
  std::lock_guard lock(lock_);
  CloseStaleSessions();
  for (auto it = entries_.begin(); it != entries_.end();) {
    auto next = std::next(it);
    if (it->command->State() == STATE_INITIALIZED) {
      bool reaped = false;
      for (auto t = it->threads.begin(); t != it->threads.end();) {
        Thread* thread = *t;
        if (!thread->Abandoned && thread->Handle() && WaitForSingleObject(thread->Handle(), 0) == WAIT_OBJECT_0) {
          t = it->threads.erase(t);
          thread->Finalize(nullptr);
          if (auto* executor = dynamic_cast<ExecutorThread*>(thread)) executor->MarkDone();
          delete thread;
          reaped = true;
        } else {
          ++t;
        }
      }
      // Closed only when this sweep reaped something and left the list empty; an entry that never
      // had threads is left to CloseStaleSessions.
      if (reaped && it->threads.empty()) CloseEntry(entries_, it);
    }
    it = next;
  }
}

// The agent starts the thread; the worker then reports its own handle, which is the one kept and
// handed out.
DWORD SessionManager::CreateCommandThread(Command* session, DWORD (*routine)(void*), void* parameter, HANDLE* thread) {
  auto* worker = new CommandThread(session, routine, parameter);
  void* agentHandle = nullptr;
  if (DWORD error = AgentGetThread(&agentHandle, &CommandThread::Proc, worker, 0)) {
    delete worker;
    return error;
  }
  DWORD error = ERROR_SUCCESS;
  HANDLE own = worker->AwaitArrival(error);
  // The agent's handle: closing it here only counts when the agent shares
  // this library's handle table; the worker is known by its own handle.
  if (agentHandle) CloseHandle(agentHandle);
  if (own) error = worker->Initialize(&own);
  if (error == ERROR_SUCCESS) {
    RegisterThread(worker);
    // Opened only after RegisterThread, so the entry already lists the worker.
    worker->Open(true);
    if (thread) *thread = own;
    else CloseHandle(own);
    return ERROR_SUCCESS;
  }
  // With a handle, waits without limit for the thread to end before deleting the worker; without
  // one, the worker is not deleted here.
  worker->Open(false);
  if (own) {
    WaitForSingleObject(own, INFINITE);
    CloseHandle(own);
    delete worker;
  }
  return error;
}

// True when abandoned_ is non-empty or any live entry still lists a thread.
bool SessionManager::HasAbandonedThreads() {
  std::lock_guard lock(lock_);
  if (!abandoned_.empty()) return true;
  for (const Entry& entry : entries_)
    if (!entry.threads.empty()) return true;
  return false;
}

void SessionManager::WaitForThreads(const std::vector<HANDLE>& handles, uint64_t context) {
  // Groups of MAXIMUM_WAIT_OBJECTS share each 500 ms step: 130 handles make 3 groups of 166 ms,
  // the last 168. An empty list would divide by zero, which DoFinalize avoids.
  const std::size_t groups = (handles.size() + MAXIMUM_WAIT_OBJECTS - 1) / MAXIMUM_WAIT_OBJECTS;
  const DWORD share = kStepMilliseconds / static_cast<DWORD>(groups);
  const DWORD rest = kStepMilliseconds % static_cast<DWORD>(groups);
  for (ULONGLONG waited = 0;; waited += kStepMilliseconds) {
    bool done = false;
    for (std::size_t g = 0; g < groups; ++g) {
      const bool last = g + 1 == groups;
      const std::size_t first = g * MAXIMUM_WAIT_OBJECTS;
      const auto count = static_cast<DWORD>(std::min<std::size_t>(MAXIMUM_WAIT_OBJECTS, handles.size() - first));
      DWORD r = WaitForMultipleObjects(count, handles.data() + first, TRUE, last ? share + rest : share);
      // Ends on any failure, or when the last group's wait returns other than a timeout; earlier
      // groups that time out are waited on again next step.
      if (r == WAIT_FAILED || (last && r != WAIT_TIMEOUT)) {
        done = true;
        break;
      }
    }
    if (done || waited >= kStopLimit) return;
    UpdateCommandProgress(context, kProgressWaitHint);
  }
}

DWORD SessionManager::DoFinalize(SessionManagerInitializationContext* context) {
  const uint64_t executionContext = context ? context->Context : 0;
  std::vector<HANDLE> handles;
  {
    std::lock_guard lock(lock_);
    for (Entry& entry : entries_) {
      if (auto* session = dynamic_cast<Session*>(entry.command.get())) session->SetAbortFlag();
      for (Thread* thread : entry.threads) {
        HANDLE duplicate = nullptr;
        // Duplicated so the wait does not hang on handles owned by thread objects that may be
        // freed when their threads unregister meanwhile.
        if (thread->WaitHandle() && DuplicateHandle(GetCurrentProcess(), thread->WaitHandle(), GetCurrentProcess(),
                                                    &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS))
          handles.push_back(duplicate);
      }
    }
  }
  if (!handles.empty()) WaitForThreads(handles, executionContext);
  for (HANDLE handle : handles) CloseHandle(handle);

  bool abandoned = false;
  {
    std::lock_guard lock(lock_);
    while (!entries_.empty()) {
      auto entry = entries_.begin();
      for (auto t = entry->threads.begin(); t != entry->threads.end();) {
        Thread* thread = *t;
        HANDLE wait = thread->WaitHandle();
        if (wait && WaitForSingleObject(wait, 0) == WAIT_OBJECT_0 && !thread->IsWorker()) {
          // An executor that is done (it unregisters itself; not reached).
          ++t;
          continue;
        }
        if (thread->IsWorker() && !thread->Abandoned && wait && WaitForSingleObject(wait, 0) == WAIT_OBJECT_0) {
          // The worker's thread is gone without unregistering.
          t = entry->threads.erase(t);
          thread->Finalize(nullptr);
          delete thread;
          continue;
        }
        // Still inside the module's code: a worker is ended, an executor (an
        // agent thread) is left to finish; both keep what they use.
        if (thread->IsWorker() && !thread->Abandoned) TerminateThread(thread->Handle(), ERROR_OPERATION_ABORTED);
        thread->Abandoned = true;
        ++t;
      }
      // Entries left without threads are closed; the others move whole to abandoned_, where a
      // later UnregisterThread finds them.
      if (entry->threads.empty()) {
        CloseEntry(entries_, entry);
      } else {
        abandoned_.splice(abandoned_.end(), entries_, entry);
        abandoned = true;
      }
    }
  }
  if (abandoned && Agent().PinLibrary) Agent().PinLibrary();
  return ERROR_SUCCESS;
}

}  // namespace corvane
