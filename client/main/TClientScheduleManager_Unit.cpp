/*
 * Keeps the client's copy of the schedule in step with the server's schedule manager. Each task
 * change is first sent through CallServer, and only when that call succeeds is the same change
 * made to the local scheduler storage, inside an update bracket. A failed call is reported to the
 * application and leaves the storage as it was. LoadTasks fills the local copy from the serialized
 * events the sink fetches when the data database opens, and ClearTasks empties it when the
 * database closes; FLoadState marks those phases. Where the server creates several records in one
 * call, it returns the first new ID and the nth item is given First + n.
 */
#include "TClientScheduleManager_Unit.h"

#include <QHash>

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
// Both casts go through void*, so no pointer adjustment is made; AsEvent must only be given
// pointers that AsNode produced.
TcxSchedulerEvent* AsEvent(TBaseTreeNode* Node) { return static_cast<TcxSchedulerEvent*>(static_cast<void*>(Node)); }

// Links every exception and changed occurrence to its recurring task once
// all records are in.
class TEventsTreeBuildHelper : public TAbstractTreeBuildHelper {
 public:
  TEventsTreeBuildHelper() : TAbstractTreeBuildHelper(true, nullptr) {}

 protected:
  // LinkItems calls this for each record whose parent ID it found; the parent becomes the child's
  // pattern within one edit.
  void Attach(TBaseTreeNode* ParentNode, TBaseTreeNode* ChildNode) override {
    TcxSchedulerEvent* Child = AsEvent(ChildNode);
    Child->BeginEditing();
    Child->SetPattern(AsEvent(ParentNode));
    Child->EndEditing();
  }
};

// The recurrence selection dialog in its delete mode.
TDeleteRecurrenceAnswer AskDeleteRecurrence(TcxSchedulerEvent* Event) {
  // Any answer other than occurrence or series maps to draCancel, and DeleteSelectedTasks then
  // leaves that event alone.
  switch (TSchedulerRecurrenceSelectionDialog::Ask(TRecurrenceSelectionMode::Delete, Event->GetCaption())) {
    case TRecurrenceSelectionAnswer::Occurrence: return draOccurrence;
    case TRecurrenceSelectionAnswer::Series: return draSeries;
    default: return draCancel;
  }
}

// The series an event belongs to: a recurring task itself, else its pattern.
TcxSchedulerEvent* RecurringTaskOf(TcxSchedulerEvent* Event) {
  // DeleteSelectedTasks and DeleteTaskExceptions use this to group events by series: occurrences
  // of one series map to the same pattern pointer.
  return Event->GetEventType() == EventTypePattern ? Event : Event->GetPattern();
}

}  // namespace

TClientScheduleManager::TClientScheduleManager() = default;

TClientScheduleManager::~TClientScheduleManager() = default;

std::unique_ptr<TBaseScheduleStorageController> TClientScheduleManager::CreateStorageController() {
  return std::make_unique<TClientScheduleStorageController>();
}

HRESULT TClientScheduleManager::ConnectToServer(ISrvScheduleManager* Schedule, TCOMOstrik* Controller) {
  // Both pointers are required. The sink is created on the first connection and kept, so a
  // reconnect advises the same sink again.
  if (!Schedule || !Controller) return E_POINTER;
  if (!FSink) FSink = NewInterfacedObject<TScheduleEventsSink>(this);
  return Controller->AdviseSink(FSink.Get(), Schedule);
}

// Throws through OleCheck when no application exists and through SafeCallCheck when the request
// fails, so callers must catch; CallServer does.
ComPtr<ISrvScheduleManager> TClientScheduleManager::ServerScheduleManager() {
  TDusklaneApplication* Application = DusklaneApplication();
  if (!Application) OleCheck(CLIENT_E_NOTCONNECTED);
  ComPtr<ISrvScheduleManager> Schedule;
  SafeCallCheck(Application->GetServerInterface()->GetScheduleManager(&Schedule));
  return Schedule;
}

void TClientScheduleManager::ReportServerCallError(const QString& Operation, std::exception_ptr Failure) {
  // With no application the failure is dropped silently.
  if (TDusklaneApplication* Application = DusklaneApplication()) Application->HandleServerCallError(Operation, Failure);
}

void TClientScheduleManager::QueueTaskDataCleanup(const QList<int>& TaskIDs) {
  // Skipped when no operations manager exists, so client-side data of the deleted tasks then
  // stays.
  if (TOperationsManager* Operations = TOperationsManager::Instance())
    Operations->ExecuteOperation(new TDeleteClientTaskRelatedDataCommand(TaskIDs), false);
}

QVariant TClientScheduleManager::FetchServerEvents() {
  // Null when no sink exists yet or it is disconnected.
  if (!FSink || !FSink->IsConnected()) return VarNull();
  return FSink->GetServerEvents();
}

// Any exception raised while getting the interface or inside Call is reported under Operation and
// turned into false. Callers change local storage only when this returns true.
bool TClientScheduleManager::CallServer(const QString& Operation,
                                        const std::function<void(ISrvScheduleManager*)>& Call) {
  try {
    ComPtr<ISrvScheduleManager> Schedule = ServerScheduleManager();
    // A null interface with no error is still treated as a failed call.
    if (!Schedule) OleCheck(E_POINTER);
    Call(Schedule.Get());
    return true;
  } catch (...) {
    ReportServerCallError(Operation, std::current_exception());
    return false;
  }
}

// The storage creates the event; Source, when given, only supplies its values.
TcxSchedulerEvent* TClientScheduleManager::CreateControlEvent(const TcxSchedulerEvent* Source) {
  TcxSchedulerEvent* Event = GetStorageController()->GetStorage()->CreateEvent();
  if (Source) Event->Assign(*Source);
  return Event;
}

// With a null LocalEvent a task is created: the server returns its ID, and a posted local copy
// with that ID is written back through the reference. Otherwise the server edits the stored task
// by its server ID, and LocalEvent takes the edited values.
bool TClientScheduleManager::ModifyTask(TcxSchedulerEvent*& LocalEvent, TcxSchedulerEvent* EditedEvent,
                                        bool DeleteExceptions) {
  LONG NewID = -1;
  // The local ID is taken before the call because a failure may empty the storage, after which
  // LocalEvent must not be dereferenced.
  const int LocalID = LocalEvent ? LocalEvent->GetID() : -1;
  const bool Sent = CallServer(QStringLiteral("Task Modification"), [&](ISrvScheduleManager* Schedule) {
    if (LocalEvent)
      SafeCallCheck(
          Schedule->EditEvent(EditEventPayload(TaskServerID(LocalEvent), *EditedEvent), DeleteExceptions ? 1 : 0));
    else
      SafeCallCheck(Schedule->CreateEvent(CreateEventPayload(*EditedEvent), &NewID));
  });
  if (!Sent) {
    // A lost connection closes the data database, which empties the copy.
    if (LocalEvent && GetStorageController()->GetEventByID(LocalID) != LocalEvent) LocalEvent = nullptr;
    return false;
  }
  TBaseScheduleStorageController* Controller = GetStorageController();
  TSchedulerUpdateBracket Update(*Controller->GetStorage());
  if (LocalEvent) {
    TcxSchedulerEvent* Series = EditedEvent->GetPattern();
    // The series is the edited copy's pattern, or the local event itself when it is the recurring
    // task.
    if (!Series && LocalEvent->GetEventType() == EventTypePattern) Series = LocalEvent;
    if (DeleteExceptions && Series) {
      QList<TcxSchedulerEvent*> Exceptions;
      // Matching exceptions and custom occurrences are collected first and removed in one call, so
      // the storage is not changed while it is being indexed.
      for (int i = 0; i < Controller->GetEventCount(); ++i) {
        TcxSchedulerEvent* Event = Controller->GetEvent(i);
        const int Type = Event->GetEventType();
        if ((Type == EventTypeException || Type == EventTypeCustom) && Event->GetPattern() == Series)
          Exceptions.append(Event);
      }
      Controller->RemoveOccurrenceExceptions(Exceptions);
    }
    LocalEvent->BeginEditing();
    LocalEvent->Assign(*EditedEvent);
    LocalEvent->EndEditing();
  } else {
    // The server's LONG ID is narrowed to the storage's int.
    LocalEvent = Controller->CreateEventCopy(EditedEvent, int(NewID));
    LocalEvent->Post();
  }
  return true;
}

void TClientScheduleManager::CopyTasks(const QList<TDraggedTask>& Tasks) {
  if (Tasks.isEmpty()) return;
  LONG First = -1;
  // The server copies every task in one call. Locally the nth task gets First + n (First 40 gives
  // 40, 41 and 42 for three tasks), which relies on the server numbering the copies consecutively
  // in list order.
  if (!CallServer(QStringLiteral("Copy Task via Drag&Drop"), [&](ISrvScheduleManager* Schedule) {
        SafeCallCheck(Schedule->CopyEvents(CopyEventsPayload(Tasks), &First));
      }))
    return;
  TBaseScheduleStorageController* Controller = GetStorageController();
  TSchedulerUpdateBracket Update(*Controller->GetStorage());
  for (qsizetype n = 0; n < Tasks.size(); ++n) Controller->CopyEvent(Tasks[n].Event, int(First + n), Tasks[n].Start);
}

void TClientScheduleManager::MoveSelectedTasks(const QList<TDraggedTask>& Tasks) {
  if (Tasks.isEmpty()) return;
  // Computed occurrences go to the server as moved occurrences; every other event is moved as
  // itself. Both batches run inside one update bracket.
  QList<TDraggedTask> Occurrences, Others;
  for (const TDraggedTask& Task : Tasks)
    (Task.Event->GetEventType() == EventTypeOccurrence ? Occurrences : Others).append(Task);
  TSchedulerUpdateBracket Update(*GetStorageController()->GetStorage());
  if (!Occurrences.isEmpty()) MoveRecurringTask(Occurrences);
  if (!Others.isEmpty()) MoveTasks(Others);
}

void TClientScheduleManager::MoveTasks(const QList<TDraggedTask>& Tasks) {
  if (!CallServer(QStringLiteral("Move Tasks"), [&](ISrvScheduleManager* Schedule) {
        SafeCallCheck(Schedule->MoveEvents(MoveEventsPayload(Tasks)));
      }))
    return;
  TSchedulerUpdateBracket Update(*GetStorageController()->GetStorage());
  for (const TDraggedTask& Task : Tasks) {
    TcxSchedulerEvent* Event = Task.Event;
    Event->BeginEditing();
    // Every non-simple event is marked custom once moved; simple events keep their type.
    if (Event->GetEventType() != EventTypeSimple) Event->SetEventType(EventTypeCustom);
    Event->MoveTo(Task.Start);
    Event->EndEditing();
    // An event that is not yet posted is posted after the move.
    if (!Event->IsPosted()) Event->Post();
  }
}

void TClientScheduleManager::MoveRecurringTask(const QList<TDraggedTask>& Occurrences) {
  LONG First = -1;
  // Occurrence n becomes a moved occurrence with server ID First + n.
  if (!CallServer(QStringLiteral("Move Recurring Task"), [&](ISrvScheduleManager* Schedule) {
        SafeCallCheck(Schedule->MoveOcurrences(MoveOcurrencesPayload(Occurrences), &First));
      }))
    return;
  // Computed occurrences are read before the storage changes.
  struct TMove {
    TcxSchedulerEvent* Pattern;
    int Index;
    double Start;
  };
  QList<TMove> Moves;
  for (const TDraggedTask& Task : Occurrences)
    Moves.append({Task.Event->GetPattern(), Task.Event->GetRecurrenceIndex(), Task.Start});
  TBaseScheduleStorageController* Controller = GetStorageController();
  TSchedulerUpdateBracket Update(*Controller->GetStorage());
  // First 7 gives IDs 7 and 8 for two moves, in the order the occurrences were passed.
  for (qsizetype n = 0; n < Moves.size(); ++n)
    Controller->CreateMovedOccurrence(Moves[n].Pattern, Moves[n].Index, int(First + n), Moves[n].Start);
}

// Non-recurring events are deleted outright. For each recurring one, OnAskDeleteRecurrence (when
// set) or the dialog chooses occurrence or series. Once a series is chosen, its events already
// collected are dropped in favour of the series itself, and later events of it are skipped without
// asking.
void TClientScheduleManager::DeleteSelectedTasks(const QList<TcxSchedulerEvent*>& Events) {
  QList<TcxSchedulerEvent*> Deleted, Exceptions;
  for (TcxSchedulerEvent* Event : Events) {
    if (!IsRecurringTask(Event)) {
      Deleted.append(Event);
      continue;
    }
    TcxSchedulerEvent* Series = RecurringTaskOf(Event);
    // A series already queued for deletion covers this event, so the question is not asked again.
    if (Deleted.contains(Series)) continue;
    const TDeleteRecurrenceAnswer Answer = OnAskDeleteRecurrence ? OnAskDeleteRecurrence(Event) : AskDeleteRecurrence(Event);
    if (Answer == draOccurrence) {
      (Event->GetEventType() == EventTypeOccurrence ? Exceptions : Deleted).append(Event);
    } else if (Answer == draSeries) {
      const auto OfSeries = [Series](TcxSchedulerEvent* Item) { return RecurringTaskOf(Item) == Series; };
      // Example: occurrence A answered "occurrence" sits in Exceptions; occurrence B of the same
      // series answered "series" removes A there and queues the series alone.
      Deleted.removeIf(OfSeries);
      Exceptions.removeIf(OfSeries);
      Deleted.append(Series);
    }
  }
  TSchedulerUpdateBracket Update(*GetStorageController()->GetStorage());
  if (!Deleted.isEmpty()) DeleteTasks(Deleted);
  if (!Exceptions.isEmpty()) DeleteTaskExceptions(Exceptions);
}

void TClientScheduleManager::DeleteTasks(const QList<TcxSchedulerEvent*>& Events) {
  if (Events.isEmpty()) return;
  if (!CallServer(QStringLiteral("Delete Task"), [&](ISrvScheduleManager* Schedule) {
        SafeCallCheck(Schedule->DeleteEvents(DeleteEventsPayload(Events)));
      }))
    return;
  QList<int> IDs;
  // Server IDs are read before DeleteEvents removes the local events; they then drive the client
  // data cleanup.
  for (const TcxSchedulerEvent* Event : Events) IDs.append(TaskServerID(Event));
  GetStorageController()->DeleteEvents(Events);
  QueueTaskDataCleanup(IDs);
}

void TClientScheduleManager::DeleteTaskExceptions(const QList<TcxSchedulerEvent*>& Occurrences) {
  if (Occurrences.isEmpty()) return;
  LONG First = -1;
  if (!CallServer(QStringLiteral("Delete Task Exception"), [&](ISrvScheduleManager* Schedule) {
        // Each occurrence is replaced by a deleted-occurrence record of its series at its
        // recurrence index, with ID First + n.
        SafeCallCheck(Schedule->DeleteOcurrences(DeleteOcurrencesPayload(Occurrences), &First));
      }))
    return;
  QList<std::pair<TcxSchedulerEvent*, int>> Items;
  for (TcxSchedulerEvent* Occurrence : Occurrences)
    Items.append({RecurringTaskOf(Occurrence), Occurrence->GetRecurrenceIndex()});
  TBaseScheduleStorageController* Controller = GetStorageController();
  TSchedulerUpdateBracket Update(*Controller->GetStorage());
  for (qsizetype n = 0; n < Items.size(); ++n)
    Controller->CreateDeletedOccurrence(Items[n].first, Items[n].second, int(First + n));
}

void TClientScheduleManager::RestoreTasksDefaultState(const QList<TcxSchedulerEvent*>& Events) {
  QList<int> IDs;
  const QVariant Payload = RestoreEventsDefaultStatePayload(Events, &IDs);
  // The payload builder fills IDs. When IDs stays empty the server is not called, yet the local
  // exceptions are still removed and the cleanup is still queued.
  if (!IDs.isEmpty() && !CallServer(QStringLiteral("Restore Task Defaul State"), [&](ISrvScheduleManager* Schedule) {
        SafeCallCheck(Schedule->RestoreEventsDefaultState(Payload));
      }))
    return;
  GetStorageController()->RemoveOccurrenceExceptions(Events);
  QueueTaskDataCleanup(IDs);
}

void TClientScheduleManager::ExecuteTasks(const QList<TcxSchedulerEvent*>& Events) {
  if (Events.isEmpty()) return;
  // Only the server acts; local storage is not changed here, and a failure is only reported.
  CallServer(QStringLiteral("Execute Task"), [&](ISrvScheduleManager* Schedule) {
    SafeCallCheck(Schedule->ExecuteEvents(ExecuteEventsPayload(Events)));
  });
}

void TClientScheduleManager::AbortTasks(const QList<TcxSchedulerEvent*>& Events) {
  if (Events.isEmpty()) return;
  CallServer(QStringLiteral("Abort Task"), [&](ISrvScheduleManager* Schedule) {
    // As with ExecuteTasks, nothing local changes and a failure is only reported.
    SafeCallCheck(Schedule->AbortEvents(AbortEventsPayload(Events)));
  });
}

// The server creates the record for Date and returns its recurrence index and server ID. Locally a
// custom occurrence of the series gets that ID and index. Returns null when the call fails or the
// storage creates no event.
TcxSchedulerEvent* TClientScheduleManager::CreateTaskException(TcxSchedulerEvent* Occurrence, double Date) {
  LONG Index = -1;
  LONG ServerID = -1;
  if (!CallServer(QStringLiteral("Create Task Exception"), [&](ISrvScheduleManager* Schedule) {
        SafeCallCheck(Schedule->CreateOcurrence(TaskServerID(Occurrence), Date, &Index, &ServerID));
      }))
    return nullptr;
  TBaseScheduleStorageController* Controller = GetStorageController();
  TSchedulerUpdateBracket Update(*Controller->GetStorage());
  TcxSchedulerEvent* Event = Controller->CreateCustomOccurrence(RecurringTaskOf(Occurrence), int(ServerID), Date);
  if (Event) {
    Event->BeginEditing();
    Event->SetRecurrenceIndex(int(Index));
    Event->EndEditing();
  }
  return Event;
}

void TClientScheduleManager::SetTaskReminder(int ServerID, bool Active) {
  // An unknown server ID is ignored.
  TcxSchedulerEvent* Event = GetStorageController()->FindEventByServerID(ServerID);
  if (!Event) return;
  Event->BeginEditing();
  Event->SetReminder(Active);
  Event->EndEditing();
}

// Reads records until the stream ends: a server ID, a parent ID variant (Null or invalid for a
// top-level task), then the event's fields. Each event is posted and given to the tree builder.
// LinkItems runs after all records exist, so a child may come before its parent in the stream.
void TClientScheduleManager::LoadTasks(const QVariant& Data) {
  FLoadState = slsLoading;
  // The guard resets FLoadState even when reading throws. Declared before the update bracket, it
  // is destroyed after it, so the state becomes loaded only after the bracket has ended.
  struct TLoaded {
    std::uint8_t& State;
    ~TLoaded() { State = slsLoaded; }
  } Loaded{FLoadState};
  TOleSerializationStream Stream;
  Stream.LoadFromVariant(Data);
  TBaseScheduleStorageController* Controller = GetStorageController();
  TSchedulerUpdateBracket Update(*Controller->GetStorage());
  TEventsTreeBuildHelper Tree;
  while (Stream.GetPosition() < Stream.GetSize()) {
    const int ServerID = Stream.ReadInteger();
    QVariant Parent;
    Stream.ReadVariant(Parent);
    TcxSchedulerEvent* Event = Controller->CreateEvent(ServerID);
    try {
      // On a failed read the half-filled event is removed and the error rethrown; events already
      // posted stay in the storage.
      DeserializeTaskEvent(Stream, *Event);
    } catch (...) {
      Event->Delete();  // never posted: freed
      throw;
    }
    Event->Post();
    const bool NoParent = !Parent.isValid() || VarIsNull(Parent);
    // -1 stands for a task with no parent.
    Tree.AddItem(ServerID, NoParent ? -1 : Parent.toInt(), AsNode(Event));
  }
  Tree.LinkItems();
}

void TClientScheduleManager::ClearTasks() {
  // Clearing while clearing, idle afterwards; the guard restores idle even if ClearEvents throws.
  FLoadState = slsClearing;
  struct TCleared {
    std::uint8_t& State;
    ~TCleared() { State = slsIdle; }
  } Cleared{FLoadState};
  GetStorageController()->ClearEvents();
}

void TClientScheduleManager::DatabaseOpened(TAbstractAppDataBase* /*Database*/) {
  // The events are fetched first. A storage that still holds events is cleared before loading, so
  // no record is loaded twice.
  RunOnMainThread([this] {
    const QVariant Data = FetchServerEvents();
    if (GetStorageController()->GetEventCount() > 0) ClearTasks();  // opened again without a close
    LoadTasks(Data);
  });
}

void TClientScheduleManager::DatabaseClosed() {
  RunOnMainThread([this] { ClearTasks(); });
}

// Null when no schedule manager exists or it is another class.
TClientScheduleManager* ClientScheduleManager() { return dynamic_cast<TClientScheduleManager*>(GetScheduleManager()); }

void RegisterClientScheduleManager() {
  // The first function creates the manager and wires it to the server connector and the data
  // database notices. The second undoes that wiring and destroys the manager, doing nothing when
  // no manager of this class exists.
  RegisterClientManagerFactory(
      cmkSchedule,
      {[] {
         RegisterScheduleManagerClass<TClientScheduleManager>();
         // The class is registered just before, so CreateInstance yields a TClientScheduleManager,
         // which this static_cast relies on.
         TClientScheduleManager* Manager = static_cast<TClientScheduleManager*>(TBaseScheduleManager::CreateInstance());
         SetApplicationManagerConnector<ISrvScheduleManager>(
             TCOMOstrik::mkSchedule, [](ISrvScheduleManager* Schedule, TCOMOstrik* Controller) {
               // The manager is looked up at call time rather than captured, so a connection after
               // it is gone gets E_UNEXPECTED.
               TClientScheduleManager* Manager = ClientScheduleManager();
               return Manager ? Manager->ConnectToServer(Schedule, Controller) : E_UNEXPECTED;
             });
         if (TClientDatabaseManager* Databases = ClientDatabaseManager()) Databases->AddDataDBListener(Manager);
       },
       [] {
         TClientScheduleManager* Manager = ClientScheduleManager();
         if (!Manager) return;
         ClearApplicationManagerConnector(TCOMOstrik::mkSchedule);
         if (TClientDatabaseManager* Databases = ClientDatabaseManager()) Databases->RemoveDataDBListener(Manager);
         TBaseScheduleManager::DestroyInstance();
       }});
}
