// The payloads the console sends with each change of the schedule to the
// control server's ISrvScheduleManager: one function per operation, each
// giving the byte array variant of a TOleSerializationStream (Null when
// nothing was written). Lists carry no count; the n-th entry belongs to the
// n-th item, so ids the server hands out in return are first, first+1, ...
// in list order.
#pragma once

#include <QList>
#include <QVariant>

#include <list>

class TBaseScheduleStorageController;
class TBaseTaskParams;
class TEmailParams;
class TSchedulerEventList;
class TcxSchedulerEvent;

// A task dragged to a new start: a stored event, or an occurrence computed
// from its recurring task (it shows that task's "ServerID").
struct TDraggedTask {
  TcxSchedulerEvent* Event = nullptr;
  double Start = 0;
};

// The task's "ServerID"; -1 when it holds none.
int TaskServerID(const TcxSchedulerEvent* Event);

// A task of the schedule view as a change keeps it while a question or a
// wizard is open and until its turn comes (a machine-queue change, an
// edit). The view's events cannot be kept that long: an occurrence of a
// recurring task is computed into the view's list, which every change of
// the schedule rebuilds, and a stored task goes when another client
// deletes it.
struct TTaskTarget {
  // The stored task's "ServerID": for an occurrence, its recurring task's.
  int ServerID = -1;
  // The event's start: for an occurrence, the day its own record is made
  // for when the change is for it alone.
  double Start = 0;
  // Taken from an occurrence the view computed.
  bool Occurrence = false;
};
// Main thread, while Event is valid.
TTaskTarget TaskTargetOf(const TcxSchedulerEvent* Event);
// Looked up again after the schedule may have changed: the stored task of
// Target (the recurring task for an occurrence), null when it is gone.
TcxSchedulerEvent* FindStoredTask(const TBaseScheduleStorageController& Storage, const TTaskTarget& Target);
// The event Target was taken from: the stored task, or the occurrence of
// its recurring task at Target's start computed anew into List (valid as
// long as List and the schedule are). Null when it is gone.
TcxSchedulerEvent* FindTaskEvent(const TBaseScheduleStorageController& Storage, const TTaskTarget& Target,
                                 TSchedulerEventList& List);
// The same for events kept together: TaskTargetsOf, then FindTaskEvents
// after the schedule may have changed, which answers an event (null when
// gone) for each target in order; computed occurrences are computed anew
// into Lists, valid as long as Lists and the schedule are.
QList<TTaskTarget> TaskTargetsOf(const QList<TcxSchedulerEvent*>& Events);
QList<TcxSchedulerEvent*> FindTaskEvents(const TBaseScheduleStorageController& Storage,
                                         const QList<TTaskTarget>& Targets, std::list<TSchedulerEventList>& Lists);
// EventType 1 to 4: a recurring task, an occurrence or an exception.
bool IsRecurringTask(const TcxSchedulerEvent* Event);

// A new task: the reference to its recurring task (Null for none), then
// its task record.
QVariant CreateEventPayload(const TcxSchedulerEvent& Edited);
// An existing task: the stored task's "ServerID", then the edited record.
QVariant EditEventPayload(int ServerID, const TcxSchedulerEvent& Edited);
// Per task: "ServerID", new start (Double).
QVariant CopyEventsPayload(const QList<TDraggedTask>& Tasks);
QVariant MoveEventsPayload(const QList<TDraggedTask>& Tasks);
// Per occurrence: "ServerID", RecurrenceIndex, new start.
QVariant MoveOcurrencesPayload(const QList<TDraggedTask>& Occurrences);
// Per task: "ServerID".
QVariant DeleteEventsPayload(const QList<TcxSchedulerEvent*>& Events);
// Per occurrence: "ServerID", RecurrenceIndex.
QVariant DeleteOcurrencesPayload(const QList<TcxSchedulerEvent*>& Occurrences);
// Per recurring event of the list: "ServerID"; the others are left out.
// Collected (when given) receives the ids written.
QVariant RestoreEventsDefaultStatePayload(const QList<TcxSchedulerEvent*>& Events, QList<int>* Collected = nullptr);
// Per task: "ServerID".
QVariant ExecuteEventsPayload(const QList<TcxSchedulerEvent*>& Events);
QVariant AbortEventsPayload(const QList<TcxSchedulerEvent*>& Events);

// Machines of a remote action, an abort or a machine queue: one Integer per
// entry id, in order, with no count.
QVariant MachineIDsPayload(const QList<int>& Machines);
// The action of a run now: the type as an Integer, then the action's
// record when it has one, then the e-mail record.
QVariant RemoteActionPayload(int ActionType, const TBaseTaskParams* ActionParams, const TEmailParams& EmailParams);
