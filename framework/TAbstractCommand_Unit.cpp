/*
 * Implements command results, the base command's life cycle and the two compositions. Execute
 * wraps DoExecute so that any exception, including one from finishing the progress monitor, ends
 * as an Error result. AfterExecute then either reports to the parent or, at the top of the tree,
 * logs the whole tree and deletes the command. DoExecute returns either a fresh result that
 * Execute frees or one of two shared results that are recognised by address. A composite runs its
 * children in turn and goes on or stops by each child's run condition; a master hands its children
 * to the operations manager and blocks on an event until every one has reported back.
 */
#include "TAbstractCommand_Unit.h"

#include <cxxabi.h>

#include <algorithm>

#include "CommandSummary_Unit.h"
#include "Exception_Unit.h"
#include "StringUtils_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TLockGuard_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TProgressManager_Unit.h"
#include "TThreadsManager_Unit.h"

namespace {

// The two shared results live as long as the program and are handed out by address; IsSharedResult
// keeps commands from deleting them.
TCMDResult g_success(crcSuccess, QStringLiteral("The operation was completed successfully."));
TCMDResult g_canceled(crcCanceled, QStringLiteral("The operation was canceled by the user."));

// Maps a result code n to bit 1<<n of LogSet.
constexpr std::uint8_t Bit(TCmdResultCode Code) { return static_cast<std::uint8_t>(1u << Code); }

}  // namespace

TCMDResult* const CmdResultSuccess = &g_success;
TCMDResult* const CmdResultCanceled = &g_canceled;

// Compares identity, not value: a freshly created result with code crcSuccess is not shared and
// must still be freed.
bool IsSharedResult(const TCMDResult* Result) { return Result == CmdResultSuccess || Result == CmdResultCanceled; }

TCMDResult* CreateCmdResult(TCmdResultCode Code, const QString& Message) { return new TCMDResult(Code, Message); }

TCMDResult* CreateCmdResultSysError(TCmdResultCode Code, const QString& Message, DWORD OSError) {
  return new TCMDResult(Code, FormatSysError(Message, OSError));
}

TCMDResult* CreateCmdResultSysErrorEx(TCmdResultCode Code, const QString& Message, const QString& Details,
                                      DWORD OSError) {
  return new TCMDResult(Code, FormatSysErrorEx(Message, Details, OSError));
}

// --- TAbstractCommand ---

TAbstractCommand::TAbstractCommand(const QString& Name, const QString& QueueName)
    : Name(Name),
      LogSet(Bit(crcWarning) | Bit(crcError) | Bit(crcCanceled)),
      Result(crcSuccess, QStringLiteral("Command was not Executed")),
      QueueName(QueueName),
      ProgressMonitor(new TCmdProgressMonitor(this)) {
  // Marks the placeholder as not yet set, so NeedsLogging ignores the own result of a command that
  // never ran.
  Result.Assigned = false;
}

TAbstractCommand::~TAbstractCommand() {
  // The command owns its sub-commands and deletes them before its own monitor is handled.
  for (TAbstractCommand* command : SubCommands) delete command;
  SubCommands.clear();
  // Without a progress manager no visualizer can hold the monitor any more.
  if (TProgressManager::Instance()) ProgressMonitor->WaitForRelease();
  // A monitor with a parent is deleted later by that parent; CommandFreed copies the name into it
  // so its caption outlives the command.
  if (ProgressMonitor->GetParent())
    ProgressMonitor->CommandFreed(Name);  // its parent monitor owns it
  else
    delete ProgressMonitor;
}

FORCED_UNWIND_PASSES void TAbstractCommand::Execute() {
  // Remembered so that only the manager instance the monitor was registered with unregisters it.
  TProgressManager* registeredWith = nullptr;
  bool failed = false;
  QString failure;
  try {
    if (HasVisibleProgress()) {
      if (TProgressManager* manager = TProgressManager::Instance()) {
        manager->RegisterMonitor(ProgressMonitor);
        registeredWith = manager;
      }
    }
    ProgressMonitor->Start();
    TCMDResult* result = DoExecute();
    // The returned result is copied into Result, then freed unless it is one of the two shared
    // results.
    Result.Assign(*result);
    if (!IsSharedResult(result)) delete result;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    failed = true;
    failure = CurrentExceptionMessage();
  }
  // Finish runs even after a failure, so the monitor still reaches 100% and leaves the manager.
  try {
    ProgressMonitor->Finish();
    if (registeredWith && registeredWith == TProgressManager::Instance()) registeredWith->UnregisterMonitor(ProgressMonitor);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    // The first failure's message wins: an error in Finish after a failed DoExecute keeps the
    // earlier text.
    if (!failed) failure = CurrentExceptionMessage();
    failed = true;
  }
  if (failed) Result.SetResult(crcError, QStringLiteral("Critical Error: %1").arg(failure));
}

bool TAbstractCommand::BeforeExecuteFailed(const QString& Message) {
  Result.SetResult(crcError, QStringLiteral("Critical Error: %1").arg(Message));
  return true;
}

// At the top, LogResult starts with parent id -1 and the command then deletes itself, so nothing
// may touch it after AfterExecute returns.
void TAbstractCommand::AfterExecute() {
  BeforeFinish();
  if (Parent) {
    Parent->SubCommandFinished(this);
    return;
  }
  LogResult(-1);
  delete this;
}

TRunnableExecuter* TAbstractCommand::GetExecuter() {
  // Without its own executer a command uses the nearest ancestor's, or none at the root.
  if (TRunnableExecuter* own = TAbstractRunnable::GetExecuter()) return own;
  return Parent ? Parent->GetExecuter() : nullptr;
}

bool TAbstractCommand::AddSubCommand(TAbstractCommand* Command) {
  SubCommands.push_back(Command);
  Command->SetParent(this);
  // SetCanceled reaches only the children present at that time, so a child added after
  // cancellation is cancelled here.
  if (IsCanceled()) Command->ProgressMonitor->Cancel();
  return true;
}

bool TAbstractCommand::NeedsLogging() {
  // With the default LogSet, a successful command is logged only after SetLogSuccess(true) or when
  // a descendant needs logging.
  if (Result.Assigned && (LogSet & Bit(Result.Code)) != 0) return true;
  return std::any_of(SubCommands.begin(), SubCommands.end(), [](TAbstractCommand* c) { return c->NeedsLogging(); });
}

void TAbstractCommand::LogResult(int ParentID) {
  if (!NeedsLogging()) return;
  TBaseLogManager* log = LogManager();
  if (!log) return;
  // The returned id becomes the parent id of each child's entry, so the log keeps the tree shape.
  // A node whose own result is not logged is still written when a descendant needs logging, giving
  // that descendant a parent.
  const int id = log->Log(Name, Result.Message, Result.Code, ParentID);
  for (TAbstractCommand* command : SubCommands) command->LogResult(id);
}

QString TAbstractCommand::GetQueueName() {
  // An empty queue name is inherited from the nearest ancestor that has one.
  if (!QueueName.isEmpty() || !Parent) return QueueName;
  return Parent->GetQueueName();
}

bool TAbstractCommand::HasVisibleProgress() {
  return VisibleProgress ||
         std::any_of(SubCommands.begin(), SubCommands.end(), [](TAbstractCommand* c) { return c->HasVisibleProgress(); });
}

void TAbstractCommand::SetLogSuccess(bool Flag) {
  if (Flag)
    LogSet |= Bit(crcSuccess);
  else
    LogSet &= static_cast<std::uint8_t>(~Bit(crcSuccess));
}

void TAbstractCommand::SetParent(TAbstractCommand* Value) {
  Parent = Value;
  if (Value) Value->ProgressMonitor->AddChild(ProgressMonitor);
}

// --- TCompositeCommand ---

bool TCompositeCommand::UsesLimitedExecuter() {
  return std::any_of(SubCommands.begin(), SubCommands.end(), [](TAbstractCommand* c) { return c->UsesLimitedExecuter(); });
}

TCMDResult* TCompositeCommand::GetResult() {
  // A successful composite shows the shared success; otherwise the first child with an error, then
  // the last child with a warning, then its own result.
  if (Result.Code == crcSuccess) return CmdResultSuccess;
  for (TAbstractCommand* child : SubCommands)
    if (child->GetResult()->Code == crcError) return child->GetResult();
  for (auto it = SubCommands.rbegin(); it != SubCommands.rend(); ++it)
    if ((*it)->GetResult()->Code == crcWarning) return (*it)->GetResult();
  return &Result;
}

TCMDResult* TCompositeCommand::DoExecute() {
  // Tracks the highest child code as an integer; the summary code is that maximum.
  int max = crcSuccess;
  TAbstractCommand* prev = nullptr;
  for (TAbstractCommand* child : SubCommands) {
    // Example: A (rcAfterSuccess) then B (rcAfterError). If A fails, B runs, A's error becomes a
    // warning and max restarts, so the composite ends with B's code. If A succeeds, the loop stops
    // at B. The first child always runs.
    if (prev && prev->Result.Code == crcError) {
      if (child->RunCondition == rcAfterSuccess) break;
      // The error counts as handled by this child.
      prev->Result.SetCode(crcWarning);
      max = crcSuccess;
    } else if (prev && child->RunCondition == rcAfterError) {
      break;
    }
    // Cancellation is checked before each child, and a cancelled child ends the run with the
    // shared cancelled result.
    if (IsCanceled()) return CmdResultCanceled;
    TRunnableExecuter::RunRunnable(child);
    prev = child;
    max = std::max<int>(max, prev->Result.Code);
    if (prev->Result.Code == crcCanceled) return CmdResultCanceled;
  }
  // Any other maximum becomes a new result such as "Some errors took place during operation
  // execution. See child nodes for details."
  if (max == crcSuccess) return CmdResultSuccess;
  const auto code = static_cast<TCmdResultCode>(max);
  return CreateCmdResult(code, CompositeSummaryMessage(code));
}

QString CompositeSummarySentence(TCmdResultCode Code) {
  return QStringLiteral("Some %1 took place during operation execution.")
      .arg(Code == crcError ? QStringLiteral("errors") : QStringLiteral("warnings"));
}

QString CompositeSummaryMessage(TCmdResultCode Code) {
  return CompositeSummarySentence(Code) + QStringLiteral(" See child nodes for details.");
}

void TCompositeCommand::AddCommand(TAbstractCommand* Command, std::uint8_t Condition) {
  Command->RunCondition = Condition;
  AddSubCommand(Command);
}

// --- TAbstractMasterCommand ---

TAbstractMasterCommand::TAbstractMasterCommand(const QString& Name)
    : TAbstractCommand(Name, CreateGUIDString()), CompletionEvent(CreateManualEvent(true)) {
  // Masters always show progress; the queue name passed above is a new GUID string, so each master
  // gets a queue of its own.
  VisibleProgress = true;
}

TAbstractMasterCommand::~TAbstractMasterCommand() {
  CloseHandle(CompletionEvent);
}

void TAbstractMasterCommand::SubCommandFinished(TAbstractCommand*) {
  TLockGuard guard(CountLock);
  ++FinishedCount;
  // The last child to report sets the completion event while still holding CountLock.
  if (FinishedCount == static_cast<int>(SubCommands.size())) SetEvent(CompletionEvent);
}

FORCED_UNWIND_PASSES TCMDResult* TAbstractMasterCommand::DoExecute() {
  // Refuses the main thread, because this method blocks until every child has reported.
  if (IsMainThread()) throw Exception(QStringLiteral("Master command cannot be executed directly"));
  {
    TLockGuard guard(CountLock);
    FinishedCount = 0;
  }
  // PrepareChildren fills SubCommands; its result decides later whether the summary is built.
  TCMDResult* prepared = PrepareChildren();
  if (!SubCommands.empty()) {
    ResetEvent(CompletionEvent);
    std::size_t started = 0;
    try {
      TOperationsManager* operations = TOperationsManager::Instance();
      if (!operations) throw Exception(QStringLiteral("The operations manager does not exist."));
      for (; started < SubCommands.size(); ++started) {
        BeforeStartChild(SubCommands[started]);
        // Each child is queued without waiting and reports back through its AfterExecute and
        // SubCommandFinished.
        operations->ExecuteOperation(SubCommands[started], false);
      }
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
      // The children handed in still report here: wait for them before the
      // failure ends this command, counting the others as finished.
      for (std::size_t i = started; i < SubCommands.size(); ++i) SubCommandFinished(SubCommands[i]);
      WaitForSingleObject(CompletionEvent, INFINITE);
      // The rethrow skips the normal return, so the prepared result is freed here; Execute then
      // turns the exception into an Error result.
      if (!IsSharedResult(prepared)) delete prepared;
      throw;
    }
  }
  WaitForSingleObject(CompletionEvent, INFINITE);
  { TLockGuard guard(CountLock); }
  // A prepared result other than success is returned unchanged, but only after all children have
  // finished.
  if (prepared != CmdResultSuccess) return prepared;

  int counts[4] = {0, 0, 0, 0};
  // The mask keeps each index within the four counters.
  for (TAbstractCommand* child : SubCommands) ++counts[child->Result.Code & 3];
  const int total = static_cast<int>(SubCommands.size());
  const TCmdResultCode code =
      SummaryResultCode(counts[crcSuccess], counts[crcWarning], counts[crcError], counts[crcCanceled]);
  // Example: three children, two successful and one failed, give "Processed: 3 items (Successful:
  // 2, Warnings: 0, Errors: 1, Cancel: 0)"; one child gives "1 item".
  return CreateCmdResult(code, QStringLiteral("Processed: %1 item%2 (Successful: %3, Warnings: %4, Errors: %5, Cancel: %6)")
                                   .arg(total)
                                   .arg(total == 1 ? QString() : QStringLiteral("s"))
                                   .arg(counts[crcSuccess])
                                   .arg(counts[crcWarning])
                                   .arg(counts[crcError])
                                   .arg(counts[crcCanceled]));
}
