/*
 * Runs one remote action against a list of machines: a master command creates one machine command
 * per machine through a global provider, tells status reporters at start, at each machine's finish
 * and at the end, and counts outcomes. Runs that are not aborts register their machine commands in
 * a shared list until the master is freed, so that a later abort run can ask matching commands to
 * stop. The Wake-on-LAN master additionally paces child starts in groups, with a delay between
 * groups taken from preferences.
 */
#include "TBaseActionMasterCommand_Unit.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "Exception_Unit.h"
#include "ShutdownConstants_Unit.h"
#include "TBaseMachineCommand_Unit.h"
#include "TLockGuard_Unit.h"
#include "TPreferencesManager_Unit.h"

namespace {

// The provider is set and read atomically, so it can be swapped while runs prepare; a null
// provider makes preparation fail.
std::atomic<IShutdownCommandProvider*> g_provider{nullptr};

constexpr DWORD kPacingStepMs = 100;

// A run whose machine commands exist, as an abort looks for it: its machines'
// names (read when it prepared them) with their commands.
struct TListedRun {
  const TBaseActionMasterCommand* Master;
  std::int32_t ActionType;
  QString SessionID;
  std::vector<std::pair<QString, TBaseMachineCommand*>> Machines;
};

// Every such run, from its preparation until it is freed.
std::mutex g_runsLock;
// Entries hold raw command pointers; they stay valid because a master removes its entry before
// deleting its children.
std::vector<TListedRun> g_runs;

// The control code of the commands an abort with CodeToAbort cancels on an
// agent: 0 cancels any.
bool AbortReaches(std::int32_t CodeToAbort, std::int32_t ActionType) {
  // An invalid action type is never matched by a specific code, only by 0.
  return CodeToAbort == 0 || (IsValidActionType(ActionType) && ActionTypeControlCodes[ActionType] == CodeToAbort);
}

}  // namespace

IShutdownCommandProvider* ShutdownCommandProvider() { return g_provider.load(); }
void SetShutdownCommandProvider(IShutdownCommandProvider* Provider) { g_provider.store(Provider); }

double NowAsOleDate() {
  const QDateTime now = QDateTime::currentDateTime();
  // Days since 1899-12-30 plus the elapsed fraction of the day: noon on 1900-01-01 gives 2 + 0.5 =
  // 2.5.
  return static_cast<double>(QDate(1899, 12, 30).daysTo(now.date())) +
         static_cast<double>(now.time().msecsSinceStartOfDay()) / 86400000.0;
}

// --- TBaseActionMasterCommand ---

TBaseActionMasterCommand::TBaseActionMasterCommand(const QString& Caption, std::int32_t ActionType,
                                                   const QString& SessionID, TBaseActionParams* Params)
    : TAbstractMasterCommand(Caption),
      StartDate(NowAsOleDate()),
      ActionType(ActionType),
      Params(Params),
      SessionID(SessionID) {}

TBaseActionMasterCommand::~TBaseActionMasterCommand() {
  {
    std::lock_guard guard(g_runsLock);
    // Removal happens under the lock before the children are deleted, so a concurrent abort never
    // reaches a freed command.
    std::erase_if(g_runs, [this](const TListedRun& Run) { return Run.Master == this; });
  }
  // The children read the parameters: they go first.
  for (TAbstractCommand* command : SubCommands) delete command;
  SubCommands.clear();
}

void TBaseActionMasterCommand::SetMachines(const std::vector<IRemoteMachine*>& List, bool LogOwn) {
  Machines = List;
  LogOwnResult = LogOwn;
}

void TBaseActionMasterCommand::SetMachines(std::vector<std::unique_ptr<IRemoteMachine>> List, bool LogOwn) {
  std::vector<IRemoteMachine*> machines;
  // The raw pointers are taken before the list is moved in; moving the unique_ptrs leaves their
  // targets in place, so the pointers stay valid.
  for (const auto& machine : List) machines.push_back(machine.get());
  SetMachines(machines, LogOwn);
  OwnedMachines = std::move(List);
}

void TBaseActionMasterCommand::AddStatusReporter(TBaseActionStatusReporter* Reporter) {
  Reporters.emplace_back(Reporter);
}

TCMDResult* TBaseActionMasterCommand::PrepareChildren() {
  if (Machines.empty()) {
    // With no machines, only the master's own result can show the warning, so it must be logged.
    LogOwnResult = true;
    return CreateCmdResult(crcWarning, QStringLiteral("The task cannot be executed because its machine queue is empty."));
  }
  try {
    for (auto& reporter : Reporters) reporter->OnStart(this);
    IShutdownCommandProvider* factory = ShutdownCommandProvider();
    if (!factory) throw Exception(QStringLiteral("The action factory does not exist."));
    // An abort cancels matching runs before creating its own children, and it is never listed
    // itself, so aborts cannot cancel each other.
    if (ActionType == atAbort) AbortRunningCommands();
    for (IRemoteMachine* machine : Machines)
      AddSubCommand(factory->CreateMachineCommand(ActionType, SessionID, machine, Params.get()));
  } catch (...) {
    // A failure before any child runs would leave no child result, so the master logs its own.
    LogOwnResult = true;
    throw;
  }
  if (ActionType != atAbort) ListRunning();
  return CmdResultSuccess;
}

void TBaseActionMasterCommand::ListRunning() {
  TListedRun Run{this, ActionType, SessionID, {}};
  // Child i is paired with machine i; a child that is not a machine command is left out, since it
  // cannot be asked to abort.
  for (std::size_t i = 0; i < SubCommands.size() && i < Machines.size(); ++i)
    if (auto* command = dynamic_cast<TBaseMachineCommand*>(SubCommands[i]))
      Run.Machines.emplace_back(Machines[i]->GetName(), command);
  std::lock_guard guard(g_runsLock);
  g_runs.push_back(std::move(Run));
}

void TBaseActionMasterCommand::AbortRunningCommands() {
  const auto* abort = dynamic_cast<const TAbortActionParams*>(Params.get());
  const std::int32_t code = abort ? abort->CodeToAbort : 0;
  QStringList names;
  for (IRemoteMachine* machine : Machines) names.append(machine->GetName());
  std::lock_guard guard(g_runsLock);
  for (const TListedRun& run : g_runs) {
    // As on the agents: an abort with a session reaches only that session's
    // commands, one without reaches any.
    if ((!SessionID.isEmpty() && run.SessionID != SessionID) || !AbortReaches(code, run.ActionType)) continue;
    for (const auto& [name, command] : run.Machines)
      if (names.contains(name, Qt::CaseInsensitive)) command->RequestAbort();
  }
}

void TBaseActionMasterCommand::SubCommandFinished(TAbstractCommand* Command) {
  // A child the run could not hand over reaches here unrun.
  const auto it = std::find(SubCommands.begin(), SubCommands.end(), Command);
  // Only a child that has a result and belongs to this run is reported, by its position in the
  // run.
  if (Command->Result.Assigned && it != SubCommands.end()) {
    const auto index = static_cast<std::int32_t>(it - SubCommands.begin());
    for (auto& reporter : Reporters) reporter->OnMachineFinished(this, index);
  }
  TAbstractMasterCommand::SubCommandFinished(Command);
}

TCMDResult* TBaseActionMasterCommand::DoExecute() {
  TCMDResult* outcome = TAbstractMasterCommand::DoExecute();
  // An empty run, or one whose child count differs from its machines, returns without telling the
  // reporters.
  if (Machines.empty() || SubCommands.size() != Machines.size()) return outcome;
  // The reporters are told here, while the run's progress still shows: a
  // cancel of the run reaches what they wait for (a results write held up).
  // They read the run's own result.
  Result.Assign(*outcome);
  try {
    TellTheEnd();
  } catch (...) {
    // The outcome is deleted here only if it is not a shared result, so a shared one is never
    // freed.
    if (!IsSharedResult(outcome)) delete outcome;
    throw;
  }
  return outcome;
}

void TBaseActionMasterCommand::TellTheEnd() {
  // Counts are rebuilt from scratch on each call. Any code other than success, warning or canceled
  // counts as an error.
  WarningsCount = ErrorsCount = CancelCount = 0;
  for (TAbstractCommand* child : SubCommands) {
    switch (child->Result.Code) {
      case crcSuccess: break;
      case crcWarning: ++WarningsCount; break;
      case crcCanceled: ++CancelCount; break;
      default: ++ErrorsCount; break;
    }
  }
  for (auto& reporter : Reporters) reporter->OnFinish(this);
}

bool TBaseActionMasterCommand::NeedsLogging() { return LogOwnResult && TAbstractMasterCommand::NeedsLogging(); }

TAbstractCommand* TBaseActionMasterCommand::GetMachineCommand(std::int32_t Index) {
  if (Index < 0 || static_cast<std::size_t>(Index) >= SubCommands.size()) return nullptr;
  return SubCommands[static_cast<std::size_t>(Index)];
}

IRemoteMachine* TBaseActionMasterCommand::GetMachine(std::int32_t Index) {
  if (Index < 0 || static_cast<std::size_t>(Index) >= Machines.size()) return nullptr;
  return Machines[static_cast<std::size_t>(Index)];
}

std::int32_t TBaseActionMasterCommand::GetSuccessCount() {
  // Successes are whatever is left: 10 machines with 2 errors, 1 warning and 0 cancels give 7.
  return GetMachinesCount() - ErrorsCount - WarningsCount - CancelCount;
}

// --- TWOLActionMasterCommand ---

TWOLActionMasterCommand::TWOLActionMasterCommand(const QString& Caption, std::int32_t ActionType,
                                                 const QString& SessionID, TBaseActionParams* Params)
    : TBaseActionMasterCommand(Caption, ActionType, SessionID, Params), FinishedLock(CreateLock()) {
  TPreferencesManager* prefs = TPreferencesManager::GetInstance();
  if (!prefs) {
    // The handle is closed here because this class's destructor does not run when its constructor
    // throws.
    CloseHandle(FinishedLock);
    throw Exception(QStringLiteral("The preferences manager does not exist."));
  }
  MachinesInGroup = prefs->GetIntegerPreference(QStringLiteral("WOL Power Peaks"), QStringLiteral("MachinesInGroup"));
  PeakDelay = prefs->GetIntegerPreference(QStringLiteral("WOL Power Peaks"), QStringLiteral("PeakDelay"));
}

TWOLActionMasterCommand::~TWOLActionMasterCommand() { CloseHandle(FinishedLock); }

void TWOLActionMasterCommand::SubCommandFinished(TAbstractCommand* Command) {
  {
    // Children finish on other threads, so the counter changes only under FinishedLock.
    TLockGuard guard(FinishedLock);
    ++Finished;
  }
  TBaseActionMasterCommand::SubCommandFinished(Command);
}

std::int32_t TWOLActionMasterCommand::FinishedCount() {
  TLockGuard guard(FinishedLock);
  return Finished;
}

void TWOLActionMasterCommand::BeforeStartChild(TAbstractCommand*) {
  // A group below one machine paces machine by machine.
  const std::int32_t group = std::max<std::int32_t>(MachinesInGroup, 1);
  // Without a delay, and for the first child, starts are never held up. With a group of 5, the
  // child that would be number 6 waits, then number 11, and so on.
  if (PeakDelay <= 0 || StartedCount == 0 || StartedCount % group != 0) {
    ++StartedCount;
    return;
  }
  // A full group has started: wait for it to finish.
  while (FinishedCount() < StartedCount) {
    // A cancel returns without counting the start.
    if (IsCanceled()) return;
    Sleep(kPacingStepMs);
  }
  TProgressData progress;
  GetProgressMonitor()->GetProgressData(progress);
  // The delay is slept in steps of at most 100 ms, so a cancel is noticed quickly. The remaining
  // time is shown while the percent stays where it was.
  for (std::int32_t waited = 0; waited < PeakDelay;) {
    if (IsCanceled()) return;
    const DWORD step = static_cast<DWORD>(std::min<std::int32_t>(kPacingStepMs, PeakDelay - waited));
    Sleep(step);
    waited += static_cast<std::int32_t>(step);
    SetProgress(QStringLiteral("Waiting for timeout (%1 ms)...").arg(std::max<std::int32_t>(PeakDelay - waited, 0)),
                progress.Percent);
  }
  ++StartedCount;
}
