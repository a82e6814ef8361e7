// The edit buffer bound to a task of the schedule: the action values of a
// TShutdownTaskEditInfo read from the event's task fields when it is made
// and written back by Save.
#pragma once

#include <QString>
#include <QVariant>

#include "TShutdownTaskEditInfo_Unit.h"

class TcxSchedulerEvent;

class TEventEditInfo : public TShutdownTaskEditInfo {
 public:
  // Loads at once from Event (not owned).
  TEventEditInfo(bool IsNew, TcxSchedulerEvent* Event, bool EditSeries);

  // Every task field that holds a value replaces the buffer's default.
  void Load();
  // Writes every action value into the event's task fields.
  void Save();
  // The event's task field; false when it holds no value (Null).
  bool GetFieldValue(const QString& Name, QVariant& Value) const;

  TcxSchedulerEvent* const Event;
  // The "ServerID" of the stored task the edited event is a working copy of
  // (the recurring task when a series is edited); -1 for a new task.
  int StoredServerID = -1;
  // That stored task, looked up at each call: a schedule change while the
  // wizard is open may delete it (null then).
  TcxSchedulerEvent* StoredEvent() const;
  // The recurring task as a whole is edited, not one occurrence.
  bool EditSeries;
  // The event had an action type when it was loaded; it may not change.
  bool ActionTypeFixed = false;
  // The recurrence changed so that the task's exceptions must go.
  bool DeleteExceptions = false;
};
