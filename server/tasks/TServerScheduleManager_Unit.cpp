/*
 * Ties the shared schedule storage controller to the server. The manager creates the data provider
 * and the controller, wires the controller's four callbacks to its own methods, and makes the task
 * executer and a one-second reminder timer in Create. Each operation that makes tasks takes its
 * new ids from the data provider first. The list operations change the storage inside one update
 * bracket, and copies and moves then hand the machine queue copy to the operations manager.
 * Reminder changes pile up in a locked queue from any thread and leave in one batch when the timer
 * fires.
 */
#include "TServerScheduleManager_Unit.h"

#include <QCoreApplication>
#include <QThread>

#include <exception>

#include "Exception_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TNetworkManager_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TSrvDBCommands_Unit.h"
#include "TTaskResults_Unit.h"
#include "TThreadsManager_Unit.h"
#include "db/DBEngine.h"

namespace {

// One lock guards both the executer factory and the reminder sink; readers take a copy under it
// and call the copy outside it.
std::mutex FactoryLock;
TEventsExecuterFactory ExecuterFactory;
TReminderChangesSink ChangesSink;

TEventsExecuterFactory CurrentExecuterFactory() {
  std::lock_guard Guard(FactoryLock);
  return ExecuterFactory;
}

TReminderChangesSink CurrentChangesSink() {
  std::lock_guard Guard(FactoryLock);
  return ChangesSink;
}

// The page of the preferences where the missed-task option lives.
const QString ConfirmationsPage = QStringLiteral("Confirmations");

// Runs Steps inside an update bracket of Controller; the bracket is closed
// also after a failure, which then comes out.
template <typename F>
void InUpdate(TBaseScheduleStorageController& Controller, F&& Steps) {
  Controller.BeginUpdate();
  std::exception_ptr Failure;
  try {
    Steps();
  } catch (...) {
    Failure = std::current_exception();
  }
  try {
    Controller.EndUpdate();
  } catch (...) {
    // A failure of EndUpdate is rethrown only when the steps succeeded; after a failing step, that
    // step's exception is the one that comes out.
    if (!Failure) Failure = std::current_exception();
  }
  if (Failure) std::rethrow_exception(Failure);
}

// Hands the copy of machine queues to the operations manager and waits for it.
void CopyRelatedData(TCopyTasksRelatedDataCommand* Command) {
  TOperationsManager* Operations = TOperationsManager::Instance();
  // The callers pass a new command and keep no pointer to it, so it is freed here when there is no
  // operations manager to take it.
  if (!Operations) {
    delete Command;
    return;
  }
  Operations->ExecuteOperation(Command, true);
}

}  // namespace

void SetEventsExecuterFactory(TEventsExecuterFactory Factory) {
  std::lock_guard Guard(FactoryLock);
  ExecuterFactory = std::move(Factory);
}

void SetReminderChangesSink(TReminderChangesSink Sink) {
  std::lock_guard Guard(FactoryLock);
  ChangesSink = std::move(Sink);
}

// --- manager ---

TServerScheduleManager::TServerScheduleManager() = default;

TServerScheduleManager::~TServerScheduleManager() {
  // The controller is freed later by the base, so its callbacks, which capture this manager, are
  // cleared first to keep it from calling into a half-destroyed object.
  if (TServerScheduleStorageController* Controller = GetServerStorageController()) {
    Controller->OnReminderStateChanged = nullptr;
    Controller->OnTaskDue = nullptr;
    Controller->OnPassedTaskSkipped = nullptr;
    Controller->OnEventDeleted = nullptr;
  }
  if (ReminderTimer) ReminderTimer->stop();
  ReminderTimer.reset();
  Executer.reset();
  // The provider lets go of the storage (emptied, without deletion
  // notices); then the base frees the controller and its storage.
  DataProvider.reset();
}

std::unique_ptr<TBaseScheduleStorageController> TServerScheduleManager::CreateStorageController() {
  // The provider is made before the controller, which takes it by reference and attaches its
  // storage to the provider's table in its constructor.
  DataProvider = std::make_unique<TServerScheduleDataProvider>();
  auto Controller = std::make_unique<TServerScheduleStorageController>(*DataProvider);
  Controller->OnReminderStateChanged = [this](TcxSchedulerEvent* Event) { EnqueueReminderChange(Event); };
  Controller->OnTaskDue = [this](TcxSchedulerEvent* Event) { TaskDue(Event); };
  Controller->OnPassedTaskSkipped = [this](TcxSchedulerEvent* Event) { PassedTaskSkipped(Event); };
  Controller->OnEventDeleted = [this](TcxSchedulerEvent* Event) { EventDeleted(Event); };
  return Controller;
}

void TServerScheduleManager::Create() {
  TBaseScheduleManager::Create();
  // Without a factory set before Create, Executer stays null and ExecuteEvent, AbortEvent and
  // TaskDue do nothing.
  if (TEventsExecuterFactory Factory = CurrentExecuterFactory()) Executer = Factory();
  ReminderTimer = std::make_unique<QTimer>();
  // Repeats every 1000 ms until a flush stops it; EnqueueReminderChange starts it again, so
  // changes go out within about a second of being queued.
  ReminderTimer->setInterval(1000);
  ReminderTimer->setSingleShot(false);
  QObject::connect(ReminderTimer.get(), &QTimer::timeout, [this] { FlushReminderChanges(); });
}

int TServerScheduleManager::GenerateServerIDs(int Count) { return DataProvider->GenerateServerIDs(Count); }

TcxSchedulerEvent* TServerScheduleManager::FindEventByServerID(int ServerID) {
  return GetStorageController()->FindEventByServerID(ServerID);
}

void TServerScheduleManager::DeleteEvents(const QList<TcxSchedulerEvent*>& Events) {
  GetStorageController()->DeleteEvents(Events);
}

void TServerScheduleManager::RemoveOccurrenceExceptions(const QList<TcxSchedulerEvent*>& Events) {
  GetStorageController()->RemoveOccurrenceExceptions(Events);
}

void TServerScheduleManager::CopyEvents(const std::vector<TCopyEventData>& List, int& FirstServerID) {
  TServerScheduleStorageController* Controller = GetServerStorageController();
  // Ids are taken for the whole list before anything is looked up; with a list of three and
  // FirstServerID 10, entries get 10, 11 and 12, and if the second task is gone, 11 stays unused.
  FirstServerID = GenerateServerIDs(int(List.size()));
  QList<std::int32_t> Sources, Targets;
  InUpdate(*Controller, [&] {
    for (size_t i = 0; i < List.size(); ++i) {
      TcxSchedulerEvent* Source = Controller->FindEventByServerID(List[i].ServerID);
      if (!Source) continue;
      const int NewID = FirstServerID + int(i);
      Sources.append(List[i].ServerID);
      Targets.append(NewID);
      Controller->CopyEvent(Source, NewID, List[i].Start);
      Controller->GetReminders()->MarkEventHandled(NewID);
    }
  });
  // The machine queues are copied only after the update bracket has closed, and only for the
  // entries whose source was found, pairing each source with its new id.
  if (!Sources.isEmpty()) CopyRelatedData(new TCopyTasksRelatedDataCommand(Sources, Targets));
}

void TServerScheduleManager::DeleteOccurrences(const std::vector<TDeleteOcurrenceData>& List, int& FirstServerID) {
  TServerScheduleStorageController* Controller = GetServerStorageController();
  FirstServerID = GenerateServerIDs(int(List.size()));
  // Patterns that are gone are skipped, but their ids are still used up.
  InUpdate(*Controller, [&] {
    for (size_t i = 0; i < List.size(); ++i)
      if (TcxSchedulerEvent* Pattern = Controller->FindEventByServerID(List[i].ServerID))
        Controller->CreateDeletedOccurrence(Pattern, List[i].RecurrenceIndex, FirstServerID + int(i));
  });
}

void TServerScheduleManager::MoveOccurrences(const std::vector<TMoveOcurrenceData>& List, int& FirstServerID) {
  TServerScheduleStorageController* Controller = GetServerStorageController();
  FirstServerID = GenerateServerIDs(int(List.size()));
  QList<std::int32_t> Sources, Targets;
  InUpdate(*Controller, [&] {
    for (size_t i = 0; i < List.size(); ++i) {
      TcxSchedulerEvent* Pattern = Controller->FindEventByServerID(List[i].ServerID);
      if (!Pattern) continue;
      Sources.append(List[i].ServerID);
      Targets.append(FirstServerID + int(i));
      Controller->CreateMovedOccurrence(Pattern, List[i].RecurrenceIndex, FirstServerID + int(i), List[i].Start);
    }
  });
  // As in CopyEvents, the moved occurrences take their pattern's machine queue after the bracket
  // closes.
  if (!Sources.isEmpty()) CopyRelatedData(new TCopyTasksRelatedDataCommand(Sources, Targets));
}

TcxSchedulerEvent* TServerScheduleManager::CreateOccurrence(TcxSchedulerEvent* Pattern, double Date) {
  // The new id is taken before the occurrence is made, and the pattern's id is read now, so the
  // queue copy pairs the pattern with that new id.
  const int NewID = GenerateServerIDs(1);
  const int PatternID = EventServerID(Pattern);
  TcxSchedulerEvent* Occurrence = GetStorageController()->CreateCustomOccurrence(Pattern, NewID, Date);
  CopyRelatedData(TCopyTasksRelatedDataCommand::CreateForPair(PatternID, NewID));
  return Occurrence;
}

void TServerScheduleManager::ExecuteEvent(TcxSchedulerEvent* Event) {
  if (Executer) Executer->ExecuteEvent(Event, true);
}

void TServerScheduleManager::AbortEvent(TcxSchedulerEvent* Event) {
  if (Executer) Executer->AbortEvent(Event);
}

void TServerScheduleManager::SetEventReminderState(TcxSchedulerEvent* Event, bool Active) {
  // An unchanged state returns at once, so no change is queued for the clients.
  if (Event->GetReminder() == Active) return;
  std::exception_ptr Failure;
  Event->BeginEditing();
  try {
    Event->SetReminder(Active);
    const int Type = Event->GetEventType();
    // Custom occurrences are never marked here, whatever their start.
    const bool Past = Type == EventTypeSimple && OleToSchedulerTime(Event->GetStart()) < OleToSchedulerTime(SchedulerNow());
    if (Past || (Type == EventTypePattern && IsRecurrenceFinished(Event)))
      GetServerStorageController()->GetReminders()->MarkEventHandled(EventServerID(Event));
  } catch (...) {
    Failure = std::current_exception();
  }
  try {
    Event->EndEditing();
  } catch (...) {
    if (!Failure) Failure = std::current_exception();
  }
  // The change is queued after EndEditing and also when a step failed, so the clients hear of
  // whatever state the event was left in.
  EnqueueReminderChange(Event);
  if (Failure) std::rethrow_exception(Failure);
}

void TServerScheduleManager::DataDatabaseOpened() {
  // The provider opens its own connection and binds the table before the controller runs its
  // start-up checks on the loaded schedule; closing runs the two steps in the opposite order.
  DataProvider->DatabaseOpened();
  GetServerStorageController()->ScheduleLoaded();
}

void TServerScheduleManager::DataDatabaseClosing() {
  GetServerStorageController()->ScheduleUnloading();
  DataProvider->DatabaseClosed();
}

void TServerScheduleManager::EnqueueReminderChange(TcxSchedulerEvent* Event) {
  std::lock_guard Guard(ReminderChangesLock);
  // The record holds the event's id and reminder state as they are when queued, so later edits of
  // the event do not alter it.
  ReminderChanges.push_back({EventServerID(Event), Event->GetReminder()});
  EnableReminderTimer();
}

void TServerScheduleManager::EnableReminderTimer() {
  QTimer* Timer = ReminderTimer.get();
  if (!Timer) return;
  // On the timer's own thread it is started directly; from another thread the start is queued to
  // the timer's thread, and isActive is checked again there because the timer may have started
  // meanwhile.
  if (QThread::currentThread() == Timer->thread()) {
    if (!Timer->isActive()) Timer->start();
    return;
  }
  // Timers start on their own thread.
  QMetaObject::invokeMethod(
      Timer, [Timer] { if (!Timer->isActive()) Timer->start(); }, Qt::QueuedConnection);
}

void TServerScheduleManager::TaskDue(TcxSchedulerEvent* Event) {
  if (Executer) Executer->ExecuteEvent(Event, false);
}

void TServerScheduleManager::PassedTaskSkipped(TcxSchedulerEvent* Event) {
  if (TBaseLogManager* Log = GetLogManager())
    Log->Log(Event->GetCaption(),
             QStringLiteral("Task execution was skipped, because its start time passed when the application was not "
                            "running. If you want to execute such kind of tasks, select corresponding option on "
                            "'%1' preference page.")
                 .arg(ConfirmationsPage),
             crcWarning, -1);
}

void TServerScheduleManager::EventDeleted(TcxSchedulerEvent* Event) {
  const int ServerID = EventServerID(Event);
  if (TOperationsManager* Operations = TOperationsManager::Instance())
    Operations->ExecuteOperation(new TDeleteTaskRelatedDataCommand(ServerID), false);
}

void TServerScheduleManager::FlushReminderChanges() {
  // The queue is swapped out and the timer stopped under the same lock, so a change queued during
  // the flush restarts the timer and waits for the next one.
  std::lock_guard Guard(ReminderChangesLock);
  std::vector<TReminderChangeRecord> Changes;
  Changes.swap(ReminderChanges);
  if (ReminderTimer) ReminderTimer->stop();
  // An empty queue still stops the timer, so it stays off until the next change.
  if (Changes.empty()) return;
  // The sink is called while the queue lock is still held, so EnqueueReminderChange on any thread
  // waits until the sink returns.
  if (TReminderChangesSink Sink = CurrentChangesSink()) Sink(Changes);
}

int TServerScheduleManager::PendingReminderChanges() {
  std::lock_guard Guard(ReminderChangesLock);
  return int(ReminderChanges.size());
}

void RegisterServerScheduleManager() { RegisterScheduleManagerClass<TServerScheduleManager>(); }

TServerScheduleManager* GetServerScheduleManager() {
  return dynamic_cast<TServerScheduleManager*>(GetScheduleManager());
}

void InstallScheduleDatabaseHooks(TServerDatabaseHooks& Hooks) {
  Hooks.DataDatabaseOpened = [] {
    // Each hook does nothing when no server schedule manager has been made.
    if (TServerScheduleManager* Manager = GetServerScheduleManager()) Manager->DataDatabaseOpened();
  };
  Hooks.DataDatabaseClosing = [] {
    if (TServerScheduleManager* Manager = GetServerScheduleManager()) Manager->DataDatabaseClosing();
  };
}

// --- related data ---

TCopyTasksRelatedDataCommand::TCopyTasksRelatedDataCommand(const QList<std::int32_t>& Sources,
                                                           const QList<std::int32_t>& Targets)
    : TAbstractCommand(QStringLiteral("Copy Task related data")) {
  if (Sources.size() != Targets.size()) throw Exception(QStringLiteral("Invalid Copy tasks related data params"));
  this->Sources = Sources;
  this->Targets = Targets;
}

TCopyTasksRelatedDataCommand* TCopyTasksRelatedDataCommand::CreateForPair(std::int32_t Source, std::int32_t Target) {
  return new TCopyTasksRelatedDataCommand({Source}, {Target});
}

TCMDResult* TCopyTasksRelatedDataCommand::DoExecute() {
  SetProgress(QStringLiteral("Copying Task's machine queue..."), 10);
  TNetworkManager* Network = GetNetworkManager();
  // Without a network manager nothing is copied and the command still reports success.
  if (!Network) return CmdResultSuccess;
  for (qsizetype i = 0; i < Sources.size(); ++i) {
    QList<TAbstractNetEntry*> Entries;
    // A target's queue is touched only when its source has at least one entry.
    if (Network->GetMachineQueueEntries(Sources[i], Entries) > 0) Network->AddMachinesToMachineQueue(Targets[i], Entries);
  }
  return CmdResultSuccess;
}

TDeleteTaskRelatedDataCommand::TDeleteTaskRelatedDataCommand(std::int32_t TaskID)
    : TAbstractCommand(QStringLiteral("Delete Task related data")), TaskID(TaskID), RunsMark(TaskRunsMark()) {
  VisibleProgress = true;
}

TCMDResult* TDeleteTaskRelatedDataCommand::DoExecute() {
  SetProgress(QStringLiteral("Clearing machine queue..."), 5);
  if (TNetworkManager* Network = GetNetworkManager()) Network->DeleteMachineQueue(TaskID);
  SetProgress(QStringLiteral("Clearing task execution results..."), 50);
  // The results are deleted even when there is no network manager.
  DeleteTaskResults(TThreadsManager::Instance()->GetDatabase(true), TaskID, RunsMark);
  return CmdResultSuccess;
}
