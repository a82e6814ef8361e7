/*
 * Keeps the console's copy of the server's schedule and sends every change through CallServer,
 * which reports a failure under the operation's caption and answers false. A change is applied to
 * the copy only after the server accepted it, using the ids the server returned. The server's
 * callbacks run while a call waits, so each method first records server ids, targets or recurrence
 * indexes, then finds the events again after the call and skips any that are gone. LoadTasks fills
 * the copy from a serialized stream and links exceptions to their series through
 * TEventsTreeBuildHelper. The data database's open and close events trigger loading and clearing,
 * and the registration function wires the singleton to the server connection and to the database
 * manager, then undoes this in reverse order.
 */
#include "TClientScheduleManager_Unit.h"

#include <QHash>

#include <algorithm>

#include "ManagerConnectors_Unit.h"
#include "TAbstractTreeBuildHelper_Unit.h"
#include "TClientDatabaseManager_Unit.h"
#include "TClientManagers_Unit.h"
#include "TCOMOstrik_Unit.h"
#include "TDeleteClientTaskRelatedDataCommand_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TaskEventRecord_Unit.h"
#include "com/ComErrors.h"
#include "com/OleVariant.h"
#include "widgets/SchedulerRecurrenceSelection.h"

namespace {

// The tree builder's nodes are the events themselves: it only keeps the
// pointers and hands them back to Attach.
TBaseTreeNode* AsNode(TcxSchedulerEvent* Event) { return static_cast<TBaseTreeNode*>(static_cast<void*>(Event)); }
// The inverse of AsNode: both casts go through void*, so a node pointer comes back as the same
// event.
TcxSchedulerEvent* AsEvent(TBaseTreeNode* Node) { return static_cast<TcxSchedulerEvent*>(static_cast<void*>(Node)); }

// Links every exception and changed occurrence to its recurring task once
// all records are in.
class TEventsTreeBuildHelper : public TAbstractTreeBuildHelper {
 public:
  TEventsTreeBuildHelper() : TAbstractTreeBuildHelper(true, nullptr) {}

 protected:
  // The child's pattern is set inside an edit, so the storage sees one change per link.
  void Attach(TBaseTreeNode* ParentNode, TBaseTreeNode* ChildNode) override {
    TcxSchedulerEvent* Child = AsEvent(ChildNode);
    Child->BeginEditing();
    Child->SetPattern(AsEvent(ParentNode));
    Child->EndEditing();
  }
};

// The recurrence selection dialog in its delete mode.
TDeleteRecurrenceAnswer AskDeleteRecurrence(TcxSchedulerEvent* Event) {
  // Any answer other than Occurrence or Series, such as a closed dialog, counts as a cancel.
  switch (TSchedulerRecurrenceSelectionDialog::Ask(TRecurrenceSelectionMode::Delete, Event->GetCaption())) {
    case TRecurrenceSelectionAnswer::Occurrence: return draOccurrence;
    case TRecurrenceSelectionAnswer::Series: return draSeries;
    default: return draCancel;
  }
}

// The series an event belongs to: a recurring task itself, else its pattern.
TcxSchedulerEvent* RecurringTaskOf(TcxSchedulerEvent* Event) {
  return Event->GetEventType() == EventTypePattern ? Event : Event->GetPattern();
}

// The events of Events that are still there.
QList<TcxSchedulerEvent*> Present(QList<TcxSchedulerEvent*> Events) {
  // FindTaskEvents yields null for tasks it could not find again; the list is taken by value, so
  // the caller's list is left as it was.
  Events.removeAll(nullptr);
  return Events;
}

}  // namespace

TClientScheduleManager::TClientScheduleManager() = default;

TClientScheduleManager::~TClientScheduleManager() = default;

std::unique_ptr<TBaseScheduleStorageController> TClientScheduleManager::CreateStorageController() {
  return std::make_unique<TClientScheduleStorageController>();
}

HRESULT TClientScheduleManager::ConnectToServer(ISrvScheduleManager* Schedule, TCOMOstrik* Controller) {
  // Null arguments answer E_POINTER before any sink is made.
  if (!Schedule || !Controller) return E_POINTER;
  // The sink is made on the first connection and reused for every later one.
  if (!FSink) FSink = NewInterfacedObject<TScheduleEventsSink>(this);
  return Controller->AdviseSink(FSink.Get(), Schedule);
}

ComPtr<ISrvScheduleManager> TClientScheduleManager::ServerScheduleManager(quint64& Connection) {
  TDusklaneApplication* Application = DusklaneApplication();
  // Raises CLIENT_E_NOTCONNECTED, which CallServer catches and reports like a refused call.
  if (!Application) OleCheck(CLIENT_E_NOTCONNECTED);
  ComPtr<ISrvScheduleManager> Schedule;
  SafeCallCheck(Application->GetServerInterface(&Connection)->GetScheduleManager(&Schedule));
  return Schedule;
}

void TClientScheduleManager::ReportServerCallError(const QString& Operation, std::exception_ptr Failure,
                                                   std::optional<quint64> Connection) {
  // Without an application the failure is dropped unreported.
  if (TDusklaneApplication* Application = DusklaneApplication())
    Application->HandleServerCallError(Operation, Failure, Connection);
}

void TClientScheduleManager::QueueTaskDataCleanup(const QList<int>& TaskIDs) {
  // Without an operations manager no cleanup is queued.
  if (TOperationsManager* Operations = TOperationsManager::Instance())
    Operations->ExecuteOperation(new TDeleteClientTaskRelatedDataCommand(TaskIDs), false);
}

QVariant TClientScheduleManager::FetchServerEvents() {
  // Without a connected sink the server is not asked, and a null variant is returned.
  if (!FSink || !FSink->IsConnected()) return VarNull();
  return FSink->GetServerEvents();
}

bool TClientScheduleManager::CallServer(const QString& Operation,
                                        const std::function<void(ISrvScheduleManager*)>& Call) {
  // A failure counts against the connection the call was made on: one made
  // while the call waited is left alone.
  std::optional<quint64> Connection;
  try {
    quint64 Taken = 0;
    ComPtr<ISrvScheduleManager> Schedule = ServerScheduleManager(Taken);
    // Set only after ServerScheduleManager returned, so a failure to reach the manager is reported
    // with no connection.
    Connection = Taken;
    // A null manager raises E_POINTER and is reported like any other failure.
    if (!Schedule) OleCheck(E_POINTER);
    Call(Schedule.Get());
    return true;
  } catch (...) {
    ReportServerCallError(Operation, std::current_exception(), Connection);
    return false;
  }
}

TcxSchedulerEvent* TClientScheduleManager::CreateControlEvent(const TcxSchedulerEvent* Source) {
  TcxSchedulerEvent* Event = GetStorageController()->GetStorage()->CreateEvent();
  if (Source) Event->Assign(*Source);
  return Event;
}

bool TClientScheduleManager::ModifyTask(TcxSchedulerEvent*& LocalEvent, TcxSchedulerEvent* EditedEvent,
                                        bool DeleteExceptions) {
  // Stays -1 when an existing task is edited; only CreateEvent sets it.
  LONG NewID = -1;
  // The task is looked up again after the call: the server's callbacks run
  // while it waits, and may delete it.
  const int LocalServerID = LocalEvent ? TaskServerID(LocalEvent) : -1;
  const bool Sent = CallServer(QStringLiteral("Task Modification"), [&](ISrvScheduleManager* Schedule) {
    if (LocalEvent)
      SafeCallCheck(
          Schedule->EditEvent(EditEventPayload(TaskServerID(LocalEvent), *EditedEvent), DeleteExceptions ? 1 : 0));
    else
      SafeCallCheck(Schedule->CreateEvent(CreateEventPayload(*EditedEvent), &NewID));
  });
  if (!Sent) {
    // A lost connection closes the data database, which empties the copy.
    if (LocalEvent) LocalEvent = FindStoredTask(*GetStorageController(), TTaskTarget{LocalServerID});
    return false;
  }
  TBaseScheduleStorageController* Controller = GetStorageController();
  // The server accepted the change but the task has since gone from the copy, so there is nothing
  // to update and the call still counts as a success.
  if (LocalEvent && !(LocalEvent = FindStoredTask(*Controller, TTaskTarget{LocalServerID}))) return true;
  TSchedulerUpdateBracket Update(*Controller->GetStorage());
  if (LocalEvent) {
    TcxSchedulerEvent* Series = EditedEvent->GetPattern();
    // The series is EditedEvent's pattern, or LocalEvent itself when it is a recurring task; for a
    // simple task there is none, and no exceptions are removed.
    if (!Series && LocalEvent->GetEventType() == EventTypePattern) Series = LocalEvent;
    if (DeleteExceptions && Series) {
      QList<TcxSchedulerEvent*> Exceptions;
      // The exceptions are collected first and removed together, so the index loop over the
      // controller's events is not disturbed by the removals.
      for (int i = 0; i < Controller->GetEventCount(); ++i) {
        TcxSchedulerEvent* Event = Controller->GetEvent(i);
        const int Type = Event->GetEventType();
        // Both stored kinds of occurrence count: deleted occurrences (EventTypeException) and
        // changed ones (EventTypeCustom) of this series.
        if ((Type == EventTypeException || Type == EventTypeCustom) && Event->GetPattern() == Series)
          Exceptions.append(Event);
      }
      Controller->RemoveOccurrenceExceptions(Exceptions);
    }
    LocalEvent->BeginEditing();
    LocalEvent->Assign(*EditedEvent);
    LocalEvent->EndEditing();
  } else {
    // A new task is copied from EditedEvent under the id the server returned, then posted.
    LocalEvent = Controller->CreateEventCopy(EditedEvent, int(NewID));
    LocalEvent->Post();
  }
  return true;
}

void TClientScheduleManager::CopyTasks(const QList<TDraggedTask>& Tasks) {
  if (Tasks.isEmpty()) return;
  // Found again after the call, whose wait lets the schedule change.
  QList<TTaskTarget> Sources;
  for (const TDraggedTask& Task : Tasks) Sources.append(TaskTargetOf(Task.Event));
  LONG First = -1;
  if (!CallServer(QStringLiteral("Copy Task via Drag&Drop"), [&](ISrvScheduleManager* Schedule) {
        SafeCallCheck(Schedule->CopyEvents(CopyEventsPayload(Tasks), &First));
      }))
    return;
  TBaseScheduleStorageController* Controller = GetStorageController();
  std::list<TSchedulerEventList> Lists;
  const QList<TcxSchedulerEvent*> Found = FindTaskEvents(*Controller, Sources, Lists);
  TSchedulerUpdateBracket Update(*Controller->GetStorage());
  for (qsizetype n = 0; n < Tasks.size(); ++n)
    if (Found[n]) Controller->CopyEvent(Found[n], int(First + n), Tasks[n].Start);
}

void TClientScheduleManager::MoveSelectedTasks(const QList<TDraggedTask>& Tasks) {
  if (Tasks.isEmpty()) return;
  QList<TDraggedTask> Occurrences, Others;
  for (const TDraggedTask& Task : Tasks)
    (Task.Event->GetEventType() == EventTypeOccurrence ? Occurrences : Others).append(Task);
  QList<TTaskTarget> OtherTargets;
  // The targets are taken before MoveRecurringTask, whose call lets the schedule change.
  for (const TDraggedTask& Task : Others) OtherTargets.append(TaskTargetOf(Task.Event));
  // One update spans both server calls and their local changes.
  TSchedulerUpdateBracket Update(*GetStorageController()->GetStorage());
  if (!Occurrences.isEmpty()) MoveRecurringTask(Occurrences);
  // The first call's wait let the schedule change.
  std::list<TSchedulerEventList> Lists;
  const QList<TcxSchedulerEvent*> Found = FindTaskEvents(*GetStorageController(), OtherTargets, Lists);
  QList<TDraggedTask> Present;
  for (qsizetype n = 0; n < Others.size(); ++n)
    if (Found[n]) Present.append({Found[n], Others[n].Start});
  if (!Present.isEmpty()) MoveTasks(Present);
}

void TClientScheduleManager::MoveTasks(const QList<TDraggedTask>& Tasks) {
  QList<TTaskTarget> Targets;
  for (const TDraggedTask& Task : Tasks) Targets.append(TaskTargetOf(Task.Event));
  if (!CallServer(QStringLiteral("Move Tasks"), [&](ISrvScheduleManager* Schedule) {
        SafeCallCheck(Schedule->MoveEvents(MoveEventsPayload(Tasks)));
      }))
    return;
  std::list<TSchedulerEventList> Lists;
  const QList<TcxSchedulerEvent*> Found = FindTaskEvents(*GetStorageController(), Targets, Lists);
  TSchedulerUpdateBracket Update(*GetStorageController()->GetStorage());
  for (qsizetype n = 0; n < Tasks.size(); ++n) {
    TcxSchedulerEvent* Event = Found[n];
    if (!Event) continue;
    const TDraggedTask& Task = Tasks[n];
    Event->BeginEditing();
    // A moved event of a series is marked as a changed occurrence; a simple task keeps its type.
    if (Event->GetEventType() != EventTypeSimple) Event->SetEventType(EventTypeCustom);
    Event->MoveTo(Task.Start);
    Event->EndEditing();
    // Events that were never posted, such as computed occurrences, are posted after the move.
    if (!Event->IsPosted()) Event->Post();
  }
}

void TClientScheduleManager::MoveRecurringTask(const QList<TDraggedTask>& Occurrences) {
  // Computed occurrences are read before the call: its wait lets the
  // schedule change, which frees them.
  struct TMove {
    int Series;
    int Index;
    double Start;
  };
  QList<TMove> Moves;
  for (const TDraggedTask& Task : Occurrences)
    Moves.append({TaskServerID(Task.Event->GetPattern()), Task.Event->GetRecurrenceIndex(), Task.Start});
  LONG First = -1;
  if (!CallServer(QStringLiteral("Move Recurring Task"), [&](ISrvScheduleManager* Schedule) {
        SafeCallCheck(Schedule->MoveOcurrences(MoveOcurrencesPayload(Occurrences), &First));
      }))
    return;
  TBaseScheduleStorageController* Controller = GetStorageController();
  TSchedulerUpdateBracket Update(*Controller->GetStorage());
  for (qsizetype n = 0; n < Moves.size(); ++n)
    if (TcxSchedulerEvent* Series = FindStoredTask(*Controller, TTaskTarget{Moves[n].Series}))
      Controller->CreateMovedOccurrence(Series, Moves[n].Index, int(First + n), Moves[n].Start);
}

void TClientScheduleManager::DeleteSelectedTasks(const QList<TcxSchedulerEvent*>& Events) {
  // Kept as values: each question, and each call's wait, lets the schedule
  // change, which frees computed occurrences and deleted tasks.
  struct TItem {
    TTaskTarget Task;
    int Series;  // the "ServerID" of its recurring task; -1 for none
  };
  TBaseScheduleStorageController* Controller = GetStorageController();
  QList<TItem> Deleted, Exceptions;
  for (const TTaskTarget& Target : TaskTargetsOf(Events)) {
    TSchedulerEventList List;
    // Selected events that can no longer be found are skipped without a question.
    TcxSchedulerEvent* Event = FindTaskEvent(*Controller, Target, List);
    if (!Event) continue;
    if (!IsRecurringTask(Event)) {
      Deleted.append({Target, -1});
      continue;
    }
    const int Series = TaskServerID(RecurringTaskOf(Event));
    const auto OfSeries = [Series](const TItem& Item) { return Item.Series == Series; };
    // When the whole series is already queued for deletion, its other items are skipped without
    // asking: after two occurrences of series 7 are selected and the first is answered with
    // Series, the second is not asked about.
    if (std::any_of(Deleted.begin(), Deleted.end(), [Series](const TItem& Item) {
          return Item.Task.ServerID == Series && !Item.Task.Occurrence;
        }))
      continue;
    const TDeleteRecurrenceAnswer Answer = OnAskDeleteRecurrence ? OnAskDeleteRecurrence(Event) : AskDeleteRecurrence(Event);
    if (Answer == draOccurrence) {
      (Target.Occurrence ? Exceptions : Deleted).append({Target, Series});
    } else if (Answer == draSeries) {
      // Deleting the series replaces every earlier item of that series with a single item for the
      // recurring task.
      Deleted.removeIf(OfSeries);
      Exceptions.removeIf(OfSeries);
      Deleted.append({TTaskTarget{Series}, Series});
    }
  }
  const auto Targets = [](const QList<TItem>& Items) {
    QList<TTaskTarget> Result;
    for (const TItem& Item : Items) Result.append(Item.Task);
    return Result;
  };
  TSchedulerUpdateBracket Update(*Controller->GetStorage());
  std::list<TSchedulerEventList> Lists;
  // Tasks are deleted before occurrences; the events are found again, and those not found are
  // dropped by Present.
  if (!Deleted.isEmpty()) DeleteTasks(Present(FindTaskEvents(*Controller, Targets(Deleted), Lists)));
  if (!Exceptions.isEmpty()) DeleteTaskExceptions(Present(FindTaskEvents(*Controller, Targets(Exceptions), Lists)));
}

void TClientScheduleManager::DeleteTasks(const QList<TcxSchedulerEvent*>& Events) {
  if (Events.isEmpty()) return;
  // Found again after the call, whose wait lets the schedule change.
  QList<int> IDs;
  for (const TcxSchedulerEvent* Event : Events) IDs.append(TaskServerID(Event));
  if (!CallServer(QStringLiteral("Delete Task"), [&](ISrvScheduleManager* Schedule) {
        SafeCallCheck(Schedule->DeleteEvents(DeleteEventsPayload(Events)));
      }))
    return;
  QList<TcxSchedulerEvent*> Still;
  for (int ID : IDs)
    if (TcxSchedulerEvent* Event = FindStoredTask(*GetStorageController(), TTaskTarget{ID})) Still.append(Event);
  // Only the tasks still stored are removed locally, but the cleanup is queued for every id the
  // server deleted.
  GetStorageController()->DeleteEvents(Still);
  QueueTaskDataCleanup(IDs);
}

void TClientScheduleManager::DeleteTaskExceptions(const QList<TcxSchedulerEvent*>& Occurrences) {
  if (Occurrences.isEmpty()) return;
  // Read before the call: its wait lets the schedule change, which frees
  // computed occurrences.
  QList<std::pair<int, int>> Items;
  for (TcxSchedulerEvent* Occurrence : Occurrences)
    Items.append({TaskServerID(RecurringTaskOf(Occurrence)), Occurrence->GetRecurrenceIndex()});
  LONG First = -1;
  if (!CallServer(QStringLiteral("Delete Task Exception"), [&](ISrvScheduleManager* Schedule) {
        SafeCallCheck(Schedule->DeleteOcurrences(DeleteOcurrencesPayload(Occurrences), &First));
      }))
    return;
  TBaseScheduleStorageController* Controller = GetStorageController();
  TSchedulerUpdateBracket Update(*Controller->GetStorage());
  for (qsizetype n = 0; n < Items.size(); ++n)
    if (TcxSchedulerEvent* Series = FindStoredTask(*Controller, TTaskTarget{Items[n].first}))
      Controller->CreateDeletedOccurrence(Series, Items[n].second, int(First + n));
}

void TClientScheduleManager::RestoreTasksDefaultState(const QList<TcxSchedulerEvent*>& Events) {
  QList<int> IDs;
  // The payload builder fills IDs; with none the server is not called, and the steps below get
  // empty lists.
  const QVariant Payload = RestoreEventsDefaultStatePayload(Events, &IDs);
  if (!IDs.isEmpty() && !CallServer(QStringLiteral("Restore Task Defaul State"), [&](ISrvScheduleManager* Schedule) {
        SafeCallCheck(Schedule->RestoreEventsDefaultState(Payload));
      }))
    return;
  // Found again: the call's wait lets the schedule change. Only stored
  // exceptions are removed, so the rest need not be found.
  QList<TcxSchedulerEvent*> Exceptions;
  for (int ID : IDs)
    if (TcxSchedulerEvent* Event = FindStoredTask(*GetStorageController(), TTaskTarget{ID})) Exceptions.append(Event);
  GetStorageController()->RemoveOccurrenceExceptions(Exceptions);
  QueueTaskDataCleanup(IDs);
}

void TClientScheduleManager::ExecuteTasks(const QList<TcxSchedulerEvent*>& Events) {
  if (Events.isEmpty()) return;
  // A failure is only reported, and the copy stays as it was.
  CallServer(QStringLiteral("Execute Task"), [&](ISrvScheduleManager* Schedule) {
    SafeCallCheck(Schedule->ExecuteEvents(ExecuteEventsPayload(Events)));
  });
}

void TClientScheduleManager::AbortTasks(const QList<TcxSchedulerEvent*>& Events) {
  if (Events.isEmpty()) return;
  CallServer(QStringLiteral("Abort Task"), [&](ISrvScheduleManager* Schedule) {
    SafeCallCheck(Schedule->AbortEvents(AbortEventsPayload(Events)));
  });
}

TcxSchedulerEvent* TClientScheduleManager::CreateTaskException(TcxSchedulerEvent* Occurrence, double Date) {
  LONG Index = -1;
  LONG ServerID = -1;
  // The series is looked up again after the call, whose wait lets the
  // schedule change.
  const int Series = TaskServerID(RecurringTaskOf(Occurrence));
  if (!CallServer(QStringLiteral("Create Task Exception"), [&](ISrvScheduleManager* Schedule) {
        // The server is sent the occurrence's own id and returns the new exception's recurrence
        // index and server id.
        SafeCallCheck(Schedule->CreateOcurrence(TaskServerID(Occurrence), Date, &Index, &ServerID));
      }))
    return nullptr;
  TBaseScheduleStorageController* Controller = GetStorageController();
  TSchedulerUpdateBracket Update(*Controller->GetStorage());
  TcxSchedulerEvent* Event =
      Controller->CreateCustomOccurrence(FindStoredTask(*Controller, TTaskTarget{Series}), int(ServerID), Date);
  if (Event) {
    Event->BeginEditing();
    // The recurrence index is the one the server returned, not one computed here.
    Event->SetRecurrenceIndex(int(Index));
    Event->EndEditing();
  }
  return Event;
}

void TClientScheduleManager::SetTaskReminder(int ServerID, bool Active) {
  // No server call is made; an id that is not in the copy is ignored.
  TcxSchedulerEvent* Event = GetStorageController()->FindEventByServerID(ServerID);
  if (!Event) return;
  Event->BeginEditing();
  Event->SetReminder(Active);
  Event->EndEditing();
}

void TClientScheduleManager::LoadTasks(const QVariant& Data) {
  FLoadState = slsLoading;
  struct TLoaded {
    std::uint8_t& State;
    ~TLoaded() { State = slsLoaded; }
  } Loaded{FLoadState};
  TOleSerializationStream Stream;
  Stream.LoadFromVariant(Data);
  TBaseScheduleStorageController* Controller = GetStorageController();
  TSchedulerUpdateBracket Update(*Controller->GetStorage());
  TEventsTreeBuildHelper Tree;
  // Each record is a server id, a parent variant and the task's fields, read until the stream
  // ends.
  while (Stream.GetPosition() < Stream.GetSize()) {
    const int ServerID = Stream.ReadInteger();
    QVariant Parent;
    Stream.ReadVariant(Parent);
    TcxSchedulerEvent* Event = Controller->CreateEvent(ServerID);
    try {
      DeserializeTaskEvent(Stream, *Event);
    } catch (...) {
      Event->Delete();  // never posted: freed
      throw;
    }
    Event->Post();
    // An invalid or null parent makes the task a root (-1).
    const bool NoParent = !Parent.isValid() || VarIsNull(Parent);
    Tree.AddItem(ServerID, NoParent ? -1 : Parent.toInt(), AsNode(Event));
  }
  // Parents are linked only after every record has been read, so a record may name a parent that
  // comes later in the stream.
  Tree.LinkItems();
}

void TClientScheduleManager::ClearTasks() {
  FLoadState = slsClearing;
  struct TCleared {
    std::uint8_t& State;
    ~TCleared() { State = slsIdle; }
  } Cleared{FLoadState};
  GetStorageController()->ClearEvents();
}

void TClientScheduleManager::DatabaseOpened(TAbstractAppDataBase* /*Database*/) {
  RunOnMainThread([this] {
    // The events are fetched before the copy is cleared.
    const QVariant Data = FetchServerEvents();
    if (GetStorageController()->GetEventCount() > 0) ClearTasks();  // opened again without a close
    LoadTasks(Data);
  });
}

void TClientScheduleManager::DatabaseClosed() {
  RunOnMainThread([this] { ClearTasks(); });
}

// Null when there is no singleton or it is of another class.
TClientScheduleManager* ClientScheduleManager() { return dynamic_cast<TClientScheduleManager*>(GetScheduleManager()); }

void RegisterClientScheduleManager() {
  RegisterClientManagerFactory(
      cmkSchedule,
      {[] {
         // The class is registered before the instance is made, so the singleton is a
         // TClientScheduleManager and the static_cast is valid.
         RegisterScheduleManagerClass<TClientScheduleManager>();
         TClientScheduleManager* Manager = static_cast<TClientScheduleManager*>(TBaseScheduleManager::CreateInstance());
         SetApplicationManagerConnector<ISrvScheduleManager>(
             TCOMOstrik::mkSchedule, [](ISrvScheduleManager* Schedule, TCOMOstrik* Controller) {
               // The manager is looked up on each connection rather than captured, so a connection
               // made after teardown answers E_UNEXPECTED.
               TClientScheduleManager* Manager = ClientScheduleManager();
               return Manager ? Manager->ConnectToServer(Schedule, Controller) : E_UNEXPECTED;
             });
         // Listening starts only when a client database manager exists.
         if (TClientDatabaseManager* Databases = ClientDatabaseManager()) Databases->AddDataDBListener(Manager);
       },
       [] {
         TClientScheduleManager* Manager = ClientScheduleManager();
         if (!Manager) return;
         // The connector and the listener are removed before the instance is destroyed, so neither
         // can call into a destroyed manager.
         ClearApplicationManagerConnector(TCOMOstrik::mkSchedule);
         if (TClientDatabaseManager* Databases = ClientDatabaseManager()) Databases->RemoveDataDBListener(Manager);
         TBaseScheduleManager::DestroyInstance();
       }});
}
