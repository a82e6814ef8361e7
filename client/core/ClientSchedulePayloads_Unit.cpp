/*
 * Builds the variant payloads of schedule changes and keeps tasks addressable across schedule
 * rebuilds. Every payload goes through Written, which hands a fresh stream to a writing function
 * and saves the result as a variant; ServerIDs and IDsAndStarts are the shared list layouts.
 * TTaskTarget records carry a task's id, start and occurrence flag from the view, and
 * FindStoredTask, FindTaskEvent and FindTaskEvents turn them back into events later.
 */
#include "ClientSchedulePayloads_Unit.h"

#include <functional>

#include "SchedulerConstants_Unit.h"
#include "TBaseScheduleStorageController_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TaskParams_Unit.h"
#include "TaskEventRecord_Unit.h"
#include "com/OleVariant.h"
#include "scheduler/SchedulerStorage.h"

namespace {

QVariant Written(const std::function<void(TOleSerializationStream&)>& Write) {
  TOleSerializationStream Stream;
  Write(Stream);
  QVariant Data;
  Stream.SaveToVariant(Data);
  return Data;
}

QVariant ServerIDs(const QList<TcxSchedulerEvent*>& Events) {
  return Written([&](TOleSerializationStream& Stream) {
    for (const TcxSchedulerEvent* Event : Events) Stream.WriteInteger(TaskServerID(Event));
  });
}

// Two tasks without the index give Integer, Double, Integer, Double; with WithIndex each gains its
// RecurrenceIndex between id and start.
QVariant IDsAndStarts(const QList<TDraggedTask>& Tasks, bool WithIndex) {
  return Written([&](TOleSerializationStream& Stream) {
    for (const TDraggedTask& Task : Tasks) {
      Stream.WriteInteger(TaskServerID(Task.Event));
      if (WithIndex) Stream.WriteInteger(Task.Event->GetRecurrenceIndex());
      Stream.WriteDouble(Task.Start);
    }
  });
}

}  // namespace

int TaskServerID(const TcxSchedulerEvent* Event) {
  const QVariant Value = Event->GetCustomFieldValue(QString::fromUtf16(ServerIDFieldName));
  bool Ok = false;
  // A missing, Null or non-numeric field leaves Ok false, so all three give -1.
  const int ID = (Value.isValid() && !VarIsNull(Value)) ? Value.toInt(&Ok) : -1;
  return Ok ? ID : -1;
}

TTaskTarget TaskTargetOf(const TcxSchedulerEvent* Event) {
  // An occurrence with a pattern is addressed through that pattern's id but keeps its own start;
  // Occurrence is set only when the pattern replaced the event.
  const TcxSchedulerEvent* stored =
      Event->GetEventType() == EventTypeOccurrence && Event->GetPattern() ? Event->GetPattern() : Event;
  return {TaskServerID(stored), Event->GetStart(), stored != Event};
}

TcxSchedulerEvent* FindStoredTask(const TBaseScheduleStorageController& Storage, const TTaskTarget& Target) {
  TcxSchedulerEvent* stored = Target.ServerID >= 0 ? Storage.FindEventByServerID(Target.ServerID) : nullptr;
  // For an occurrence target the found event must be the pattern itself; a negative id skips the
  // lookup.
  return stored && (!Target.Occurrence || stored->GetEventType() == EventTypePattern) ? stored : nullptr;
}

TcxSchedulerEvent* FindTaskEvent(const TBaseScheduleStorageController& Storage, const TTaskTarget& Target,
                                 TSchedulerEventList& List) {
  TcxSchedulerEvent* stored = FindStoredTask(Storage, Target);
  if (!stored || !Target.Occurrence) return stored;
  // List is cleared so no earlier event can match; a window one unit either side of the start
  // recomputes the occurrences, and only one of the same pattern with exactly the same start is
  // answered.
  List.Clear();
  Storage.GetStorage()->GetEvents(List, Target.Start - 1, Target.Start + 1);
  for (int i = 0; i < List.GetCount(); ++i) {
    TcxSchedulerEvent* event = List.GetEvent(i);
    if (event->IsComputedOccurrence() && event->GetPattern() == stored && event->GetStart() == Target.Start)
      return event;
  }
  return nullptr;
}

QList<TTaskTarget> TaskTargetsOf(const QList<TcxSchedulerEvent*>& Events) {
  QList<TTaskTarget> targets;
  for (const TcxSchedulerEvent* event : Events) targets.append(TaskTargetOf(event));
  return targets;
}

QList<TcxSchedulerEvent*> FindTaskEvents(const TBaseScheduleStorageController& Storage,
                                         const QList<TTaskTarget>& Targets, std::list<TSchedulerEventList>& Lists) {
  QList<TcxSchedulerEvent*> events;
  // Each target gets a new list in Lists; std::list keeps earlier elements in place as more are
  // added, so answers pointing into them stay valid.
  for (const TTaskTarget& target : Targets) events.append(FindTaskEvent(Storage, target, Lists.emplace_back()));
  return events;
}

bool IsRecurringTask(const TcxSchedulerEvent* Event) {
  const int Type = Event->GetEventType();
  return Type >= EventTypePattern && Type <= EventTypeCustom;
}

QVariant CreateEventPayload(const TcxSchedulerEvent& Edited) {
  return Written([&](TOleSerializationStream& Stream) {
    WriteEventParentServerID(Stream, Edited);
    SerializeTaskEvent(Stream, Edited);
  });
}

QVariant EditEventPayload(int ServerID, const TcxSchedulerEvent& Edited) {
  return Written([&](TOleSerializationStream& Stream) {
    Stream.WriteInteger(ServerID);
    SerializeTaskEvent(Stream, Edited);
  });
}

// Copy and move produce identical bytes for the same tasks.
QVariant CopyEventsPayload(const QList<TDraggedTask>& Tasks) { return IDsAndStarts(Tasks, false); }

QVariant MoveEventsPayload(const QList<TDraggedTask>& Tasks) { return IDsAndStarts(Tasks, false); }

QVariant MoveOcurrencesPayload(const QList<TDraggedTask>& Occurrences) { return IDsAndStarts(Occurrences, true); }

QVariant DeleteEventsPayload(const QList<TcxSchedulerEvent*>& Events) { return ServerIDs(Events); }

QVariant DeleteOcurrencesPayload(const QList<TcxSchedulerEvent*>& Occurrences) {
  return Written([&](TOleSerializationStream& Stream) {
    for (const TcxSchedulerEvent* Event : Occurrences) {
      Stream.WriteInteger(TaskServerID(Event));
      Stream.WriteInteger(Event->GetRecurrenceIndex());
    }
  });
}

QVariant RestoreEventsDefaultStatePayload(const QList<TcxSchedulerEvent*>& Events, QList<int>* Collected) {
  QList<TcxSchedulerEvent*> Recurring;
  for (TcxSchedulerEvent* Event : Events)
    if (IsRecurringTask(Event)) Recurring.append(Event);
  // Collected is cleared and then filled in the same order as the ids written, leaving out the
  // same non-recurring events.
  if (Collected) {
    Collected->clear();
    for (const TcxSchedulerEvent* Event : Recurring) Collected->append(TaskServerID(Event));
  }
  return ServerIDs(Recurring);
}

QVariant ExecuteEventsPayload(const QList<TcxSchedulerEvent*>& Events) { return ServerIDs(Events); }

QVariant AbortEventsPayload(const QList<TcxSchedulerEvent*>& Events) { return ServerIDs(Events); }

QVariant MachineIDsPayload(const QList<int>& Machines) {
  return Written([&](TOleSerializationStream& Stream) {
    for (int ID : Machines) Stream.WriteInteger(ID);
  });
}

QVariant RemoteActionPayload(int ActionType, const TBaseTaskParams* ActionParams, const TEmailParams& EmailParams) {
  return Written([&](TOleSerializationStream& Stream) {
    Stream.WriteInteger(ActionType);
    // A null ActionParams writes nothing in its place, so the e-mail record then follows the type
    // directly.
    if (ActionParams) ActionParams->SaveToStream(Stream);
    EmailParams.SaveToStream(Stream);
  });
}
