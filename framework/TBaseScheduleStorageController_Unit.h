// The schedule storage controller shared by the control server and the
// client: it owns the scheduler storage, finds tasks by their "ServerID" and
// makes the copies and occurrence exceptions that schedule edits need.
#pragma once

#include <QList>

#include <memory>

#include "TInterface_Unit.h"
#include "scheduler/SchedulerStorage.h"

class TBaseScheduleStorageController : public TInterface {
 public:
  // Keeps Storage and becomes the alert handler of its reminders, which give
  // new events no reminder and a lead time of 0 minutes.
  explicit TBaseScheduleStorageController(std::unique_ptr<TcxSchedulerStorage> Storage);
  ~TBaseScheduleStorageController() override;

  // Called by the storage's reminders for each reminder that becomes due.
  virtual void OnReminderAlert(TSchedulerReminder& Reminder, bool& Handled) = 0;

  void BeginUpdate();
  void EndUpdate();

  // The event with that storage id; null when there is none.
  TcxSchedulerEvent* GetEventByID(int ID) const;
  // The first event, in storage order, whose "ServerID" is ID; null when none.
  TcxSchedulerEvent* FindEventByServerID(int ID) const;

  // A new, unposted event whose "ServerID" is ServerID.
  TcxSchedulerEvent* CreateEvent(int ServerID);
  // The same with every field of Source copied first (when given).
  TcxSchedulerEvent* CreateEventCopy(const TcxSchedulerEvent* Source, int ServerID);
  // A posted simple event copied from Source, moved to Start with its
  // duration, with a new "SessionID" and its reminder on.
  TcxSchedulerEvent* CopyEvent(const TcxSchedulerEvent* Source, int ServerID, double Start);
  // Posted exceptions of Pattern: a deleted occurrence, and a changed one
  // moved to Start.
  TcxSchedulerEvent* CreateDeletedOccurrence(TcxSchedulerEvent* Pattern, int RecurrenceIndex, int ServerID);
  TcxSchedulerEvent* CreateMovedOccurrence(TcxSchedulerEvent* Pattern, int RecurrenceIndex, int ServerID,
                                           double Start);
  // The pattern's regular occurrence on the calendar day of Date made a
  // posted changed occurrence; null when Pattern is not a pattern or has no
  // such occurrence.
  TcxSchedulerEvent* CreateCustomOccurrence(TcxSchedulerEvent* Pattern, int ServerID, double Date);
  // Removes the deleted and changed occurrences among Events, so that their
  // patterns' regular occurrences return; other events stay.
  void RemoveOccurrenceExceptions(const QList<TcxSchedulerEvent*>& Events);
  void DeleteEvents(const QList<TcxSchedulerEvent*>& Events);

  int GetEventCount() const;
  TcxSchedulerEvent* GetEvent(int Index) const;

  // The client's: empties the storage, and the storage itself.
  void ClearEvents();
  TcxSchedulerStorage* GetStorage() const { return FStorage.get(); }

 private:
  std::unique_ptr<TcxSchedulerStorage> FStorage;
};

// Every occurrence and simple or changed event between the OLE date
// -700000 and now, whatever period it is asked for.
class TPassedSchedulerEventsList : public TSchedulerEventList {
 public:
  static constexpr double FirstDate = -700000;
  void SelectEvents(TcxSchedulerStorage& Storage, double Start, double Finish) override;
};

// Whether a pattern has run out: every occurrence of a counted series has
// finished, or now lies after the end of its finish date. Raises "Cannot
// check recurrence completion for non pattern events." for any other event.
bool IsRecurrenceFinished(const TcxSchedulerEvent* Event);

// For a pattern about to be saved whose recurrence started in the past and
// still has occurrences to start: moves its dismiss date on to the day
// before today (or before yesterday, when the pattern's time of day is
// still to come today), never back. Start, count, end and exceptions stay,
// so nothing already passed fires again and every occurrence keeps its index.
void AdjustRecurrenceDismissDate(TcxSchedulerEvent* Pattern);
