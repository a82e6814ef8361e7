#include "TSrvScheduleManager_Unit.h"

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "Exception_Unit.h"
#include "SchedulerConstants_Unit.h"
#include "TInterface_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TServerScheduleManager_Unit.h"
#include "TServerSynchronizer_Unit.h"
#include "TaskEventRecord_Unit.h"
#include "com/ComArguments.h"
#include "com/OleVariant.h"
#include "scheduler/SchedulerStorage.h"

TSrvScheduleManager::TSrvScheduleManager(ITypeLib* TypeLib) : TAutoIntfObjectWithCallbacks(TypeLib, ISrvScheduleManager::Iid) {
  RegisterCallbackInterface(ISrvScheduleManagerEvents::Iid);
}

void TSrvScheduleManager::ReminderChanged(std::int32_t ServerID, bool Active) {
  Broadcast(ISrvScheduleManagerEvents::Iid, [ServerID, Active](IUnknown* Sink) {
    ComPtr<ISrvScheduleManagerEvents> events;
    OleCheck(Sink->QueryInterface(ISrvScheduleManagerEvents::Iid, reinterpret_cast<void**>(&events)));
    OleCheck(events->OnReminderChanged(ServerID, Active ? 1 : 0));
  });
}

bool TSrvScheduleManager::AskUserPermissionsToRun(const QString& TaskName, bool& Allowed) {
  Allowed = false;
  auto Answer = std::make_shared<std::atomic<bool>>(false);
  const TAskEnd End = Ask(ISrvScheduleManagerEvents::Iid, [TaskName, Answer](IUnknown* Sink) {
    LONG Allow = 0;
    OleCheck(SinkAs<ISrvScheduleManagerEvents>(Sink)->AskUserPermissionsToRun(TaskName, &Allow));
    *Answer = Allow != 0;
    return true;
  });
  if (End != TAskEnd::Settled) return false;
  Allowed = *Answer;
  return true;
}

namespace {

TServerScheduleManager* Schedule() {
  TServerScheduleManager* manager = GetServerScheduleManager();
  if (!manager) throw Exception(QStringLiteral("The schedule manager does not exist."));
  return manager;
}

// Runs Work on the main thread, where the schedule lives, and waits for it;
// what it raises is raised here.
void OnMainThread(const std::function<void()>& Work) {
  TServerSynchronizer* synchronizer = GetServerSynchronizer();
  if (!synchronizer) throw Exception(QStringLiteral("The server synchronizer does not exist."));
  synchronizer->Synchronize(
      [&](void*) -> DWORD {
        Work();
        return 0;
      },
      nullptr);
}

// Runs Read over a caller's stream; a stream that ends before Read is done,
// or holds a value of a kind no stream carries, is refused as What.
void ReadCallerStream(TOleSerializationStream& Stream, const QString& What,
                      const std::function<void(TOleSerializationStream&)>& Read) {
  try {
    Read(Stream);
  } catch (const EReadError&) {
    RefuseArgument(QStringLiteral("The %1 ends after %2 bytes, before its last value.").arg(What).arg(Stream.GetSize()));
  } catch (const EVariantError& Error) {
    RefuseArgument(QStringLiteral("The %1 does not read: %2").arg(What, QString::fromUtf8(Error.what())));
  }
}

// A repeated payload: Read is called until the stream ends; a Null variant
// is an empty payload, a variant that is no stream is refused, and so is a
// stream whose last entry is cut short. The whole payload is read before
// any of it is used.
void ReadRepeated(const QVariant& Data, const std::function<void(TOleSerializationStream&)>& Read) {
  CheckStreamArgument(Data);
  if (!Data.isValid() || VarIsNull(Data)) return;
  TOleSerializationStream stream;
  stream.LoadFromVariant(Data);
  ReadCallerStream(stream, QStringLiteral("list of tasks"), [&](TOleSerializationStream& Stream) {
    while (Stream.GetPosition() < Stream.GetSize()) Read(Stream);
  });
}

// A payload of one task record after what Head reads: a stream that holds
// the whole record, with texts the task keeps, else refused before the
// schedule is touched.
void CheckRecordPayload(const QVariant& Data, const std::function<void(TOleSerializationStream&)>& Head) {
  CheckStreamArgument(Data);
  TOleSerializationStream stream;
  stream.LoadFromVariant(Data);
  ReadCallerStream(stream, QStringLiteral("task record"), [&](TOleSerializationStream& Stream) {
    Head(Stream);
    CheckTaskEventRecord(Stream);
  });
}

// The ids of a repeated id payload, in payload order.
std::vector<std::int32_t> TaskIDs(const QVariant& Data) {
  std::vector<std::int32_t> ids;
  ReadRepeated(Data, [&](TOleSerializationStream& Stream) { ids.push_back(Stream.ReadInteger()); });
  return ids;
}

// The existing tasks of those ids, in their order; unknown ids are left out.
QList<TcxSchedulerEvent*> ExistingTasks(const std::vector<std::int32_t>& ids) {
  QList<TcxSchedulerEvent*> events;
  for (std::int32_t id : ids)
    if (TcxSchedulerEvent* event = Schedule()->FindEventByServerID(id)) events.append(event);
  return events;
}

void CopyRelatedData(std::int32_t Source, std::int32_t Target) {
  TOperationsManager* operations = TOperationsManager::Instance();
  if (!operations) throw Exception(QStringLiteral("The operations manager does not exist."));
  operations->ExecuteOperation(TCopyTasksRelatedDataCommand::CreateForPair(Source, Target), true);
}

// The deleted and changed occurrences of a pattern.
QList<TcxSchedulerEvent*> ExceptionsOf(const TcxSchedulerEvent* Pattern) {
  TServerScheduleStorageController* controller = Schedule()->GetServerStorageController();
  QList<TcxSchedulerEvent*> exceptions;
  for (int i = 0; i < controller->GetEventCount(); ++i) {
    TcxSchedulerEvent* event = controller->GetEvent(i);
    if (event->GetPattern() == Pattern && (event->GetEventType() == 3 || event->GetEventType() == 4))
      exceptions.append(event);
  }
  return exceptions;
}

std::int32_t ServerIDOf(const TcxSchedulerEvent* Event) {
  return Event->GetCustomFieldValue(QString::fromUtf16(ServerIDFieldName)).toInt();
}

// Ends the event's editing also when a step failed.
class TEditingBracket {
 public:
  explicit TEditingBracket(TcxSchedulerEvent* Event) : Event(Event) { Event->BeginEditing(); }
  ~TEditingBracket() noexcept(false) {
    if (std::uncaught_exceptions() > 0) {
      try {
        Event->EndEditing();
      } catch (...) {
      }
    } else {
      Event->EndEditing();
    }
  }
  TEditingBracket(const TEditingBracket&) = delete;
  TEditingBracket& operator=(const TEditingBracket&) = delete;

 private:
  TcxSchedulerEvent* Event;
};

// Refuses (E_ARGUMENT_REFUSED with the reason) an id that this database
// never gave out: one below 1, or, while a database is open, one above the
// last id given out. The ids up to that one were given out, here or before
// the database was last opened (the counter goes on from the highest stored
// id), whether or not a task still holds them; the counter only grows while
// the database stays open. While no database is open an id above 0 passes:
// the store refuses the task.
void CheckGivenServerID(const TServerScheduleDataProvider& Data, int ServerID) {
  if (ServerID < 1) RefuseArgument(QStringLiteral("Task ID %1 was never given out: task IDs start at 1.").arg(ServerID));
  const int last = Data.GetLastServerID();
  if (last < 0 || ServerID <= last) return;
  if (last == 0)
    RefuseArgument(
        QStringLiteral("Task ID %1 was never given out in this database: none has been given out yet.").arg(ServerID));
  RefuseArgument(QStringLiteral("Task ID %1 was never given out in this database: the largest given out is %2.")
                     .arg(ServerID)
                     .arg(last));
}

}  // namespace

HRESULT TSrvScheduleManager::GenerateServerID(LONG ACount, LONG* StartID) {
  if (!StartID) return E_POINTER;
  // A count below 1, or one that would pass the largest id, is refused and
  // reserves nothing; -1 still says that no data database is open.
  *StartID = Schedule()->GenerateServerIDs(ACount);
  return S_OK;
}

HRESULT TSrvScheduleManager::GetServerEvents(QVariant* AData) {
  if (!AData) return E_POINTER;
  QVariant data;
  OnMainThread([&] { Schedule()->GetServerStorageController()->WriteServerEvents(data); });
  *AData = data;
  return S_OK;
}

HRESULT TSrvScheduleManager::CreateEvent(const QVariant& AEventData, LONG* AEventID) {
  if (!AEventID) return E_POINTER;
  CheckRecordPayload(AEventData, [](TOleSerializationStream& Stream) {
    QVariant parent;
    Stream.ReadVariant(parent);
  });
  LONG newID = -1;
  OnMainThread([&] {
    TServerScheduleManager* schedule = Schedule();
    TServerScheduleStorageController* controller = schedule->GetServerStorageController();
    TOleSerializationStream stream;
    stream.LoadFromVariant(AEventData);
    // Once the ids are used up the call is refused here and nothing is made
    // (every task was made under -1). A closed database still refuses the
    // task when it is stored.
    newID = schedule->GenerateServerIDs(1);
    TcxSchedulerEvent* event = controller->CreateEvent(newID);
    {
      TEditingBracket editing(event);
      controller->ReadEventParentServerID(stream, event);
      controller->DeserializeEvent(stream, event);
    }
    event->Post();
    if (event->GetEventType() == 4 && event->GetPattern())
      CopyRelatedData(ServerIDOf(event->GetPattern()), newID);
  });
  *AEventID = newID;
  return S_OK;
}

HRESULT TSrvScheduleManager::EditEvent(const QVariant& AEventData, LONG ADeleteExceptions) {
  CheckRecordPayload(AEventData, [](TOleSerializationStream& Stream) { Stream.ReadInteger(); });
  OnMainThread([&] {
    TServerScheduleManager* schedule = Schedule();
    TServerScheduleStorageController* controller = schedule->GetServerStorageController();
    TOleSerializationStream stream;
    stream.LoadFromVariant(AEventData);
    const std::int32_t serverID = stream.ReadInteger();
    TcxSchedulerEvent* event = schedule->FindEventByServerID(serverID);
    const bool created = !event;
    if (created) {
      // An id that names no task is created only if this database gave it
      // out (a task deleted while a console still edits it comes back under
      // its id). Any other id is refused before anything is made: one taken
      // from the top used the ids up until the next start, and tasks under
      // 0 or -1 were stored and ran.
      CheckGivenServerID(*schedule->GetDataProvider(), serverID);
      event = controller->CreateEvent(serverID);
    } else if (ADeleteExceptions != 0) {
      controller->RemoveOccurrenceExceptions(ExceptionsOf(event));
    }
    {
      TEditingBracket editing(event);
      controller->DeserializeEvent(stream, event);
      controller->GetReminders()->MarkEventHandled(serverID);
    }
    if (created) event->Post();
  });
  return S_OK;
}

HRESULT TSrvScheduleManager::CopyEvents(const QVariant& AData, LONG* AFirstEventID) {
  if (!AFirstEventID) return E_POINTER;
  std::vector<TCopyEventData> list;
  ReadRepeated(AData, [&](TOleSerializationStream& Stream) {
    TCopyEventData data;
    data.ServerID = Stream.ReadInteger();
    data.Start = Stream.ReadDouble();
    list.push_back(data);
  });
  LONG first = -1;
  OnMainThread([&] {
    if (list.empty()) return;
    int firstID = -1;
    Schedule()->CopyEvents(list, firstID);
    first = firstID;
  });
  *AFirstEventID = first;
  return S_OK;
}

HRESULT TSrvScheduleManager::MoveEvents(const QVariant& AData) {
  std::vector<std::pair<std::int32_t, double>> moves;
  ReadRepeated(AData, [&](TOleSerializationStream& Stream) {
    const std::int32_t id = Stream.ReadInteger();
    moves.emplace_back(id, Stream.ReadDouble());
  });
  OnMainThread([&] {
    TServerScheduleManager* schedule = Schedule();
    TServerScheduleStorageController* controller = schedule->GetServerStorageController();
    controller->BeginUpdate();
    try {
      for (const auto& [id, start] : moves) {
        TcxSchedulerEvent* event = schedule->FindEventByServerID(id);
        if (!event) continue;
        TEditingBracket editing(event);
        event->MoveTo(start);
        controller->GetReminders()->MarkEventHandled(id);
      }
    } catch (...) {
      controller->EndUpdate();
      throw;
    }
    controller->EndUpdate();
  });
  return S_OK;
}

HRESULT TSrvScheduleManager::DeleteEvents(const QVariant& AData) {
  const std::vector<std::int32_t> ids = TaskIDs(AData);
  OnMainThread([&] {
    const QList<TcxSchedulerEvent*> events = ExistingTasks(ids);
    if (!events.isEmpty()) Schedule()->DeleteEvents(events);
  });
  return S_OK;
}

HRESULT TSrvScheduleManager::MoveOcurrences(const QVariant& AData, LONG* AFirstServerID) {
  if (!AFirstServerID) return E_POINTER;
  std::vector<TMoveOcurrenceData> list;
  ReadRepeated(AData, [&](TOleSerializationStream& Stream) {
    TMoveOcurrenceData data;
    data.ServerID = Stream.ReadInteger();
    data.RecurrenceIndex = Stream.ReadInteger();
    data.Start = Stream.ReadDouble();
    list.push_back(data);
  });
  LONG first = -1;
  OnMainThread([&] {
    if (list.empty()) return;
    int firstID = -1;
    Schedule()->MoveOccurrences(list, firstID);
    first = firstID;
  });
  *AFirstServerID = first;
  return S_OK;
}

HRESULT TSrvScheduleManager::DeleteOcurrences(const QVariant& AData, LONG* AFirstServerID) {
  if (!AFirstServerID) return E_POINTER;
  std::vector<TDeleteOcurrenceData> list;
  ReadRepeated(AData, [&](TOleSerializationStream& Stream) {
    TDeleteOcurrenceData data;
    data.ServerID = Stream.ReadInteger();
    data.RecurrenceIndex = Stream.ReadInteger();
    list.push_back(data);
  });
  LONG first = -1;
  OnMainThread([&] {
    if (list.empty()) return;
    int firstID = -1;
    Schedule()->DeleteOccurrences(list, firstID);
    first = firstID;
  });
  *AFirstServerID = first;
  return S_OK;
}

HRESULT TSrvScheduleManager::RestoreEventsDefaultState(const QVariant& AData) {
  const std::vector<std::int32_t> ids = TaskIDs(AData);
  OnMainThread([&] {
    const QList<TcxSchedulerEvent*> events = ExistingTasks(ids);
    if (!events.isEmpty()) Schedule()->RemoveOccurrenceExceptions(events);
  });
  return S_OK;
}

HRESULT TSrvScheduleManager::CreateOcurrence(LONG APatternEventSrvID, DATE AStartDate, LONG* ARecurrenceIndex,
                                             LONG* AOccurenceSrvID) {
  if (!ARecurrenceIndex || !AOccurenceSrvID) return E_POINTER;
  LONG index = 0, id = 0;
  OnMainThread([&] {
    TServerScheduleManager* schedule = Schedule();
    TcxSchedulerEvent* pattern = schedule->FindEventByServerID(APatternEventSrvID);
    if (!pattern) throw Exception(QStringLiteral("Unable create ocurrence. Unable to find server Event."));
    TcxSchedulerEvent* occurrence = schedule->CreateOccurrence(pattern, AStartDate);
    if (!occurrence) throw Exception(QStringLiteral("Unable create ocurrence."));
    index = occurrence->GetRecurrenceIndex();
    id = ServerIDOf(occurrence);
  });
  *ARecurrenceIndex = index;
  *AOccurenceSrvID = id;
  return S_OK;
}

HRESULT TSrvScheduleManager::ExecuteEvents(const QVariant& AData) {
  const std::vector<std::int32_t> ids = TaskIDs(AData);
  OnMainThread([&] {
    for (TcxSchedulerEvent* event : ExistingTasks(ids)) Schedule()->ExecuteEvent(event);
  });
  return S_OK;
}

HRESULT TSrvScheduleManager::AbortEvents(const QVariant& AData) {
  const std::vector<std::int32_t> ids = TaskIDs(AData);
  OnMainThread([&] {
    for (TcxSchedulerEvent* event : ExistingTasks(ids)) Schedule()->AbortEvent(event);
  });
  return S_OK;
}

HRESULT TSrvScheduleManager::SetEventReminderState(LONG AEventID, LONG AReminderState) {
  OnMainThread([&] {
    TServerScheduleManager* schedule = Schedule();
    if (TcxSchedulerEvent* event = schedule->FindEventByServerID(AEventID))
      schedule->SetEventReminderState(event, AReminderState != 0);
  });
  return S_OK;
}
