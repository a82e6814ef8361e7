// The console's receiver of the control server's schedule events: reminder
// switches go to the schedule manager's copy, and the question whether a
// task whose start has passed may run now is asked here.
#pragma once

#include <QString>
#include <QVariant>

#include <functional>

#include "TBaseCallbackSink_Unit.h"

class TClientScheduleManager;

class TScheduleEventsSink : public TCallbackSink<ISrvScheduleManagerEvents> {
 public:
  // Manager (not owned) keeps the copy.
  explicit TScheduleEventsSink(TClientScheduleManager* Manager) : FManager(Manager) {}

  // The manager's SetTaskReminder; an id the copy lacks changes nothing.
  HRESULT OnReminderChanged(LONG AEventSrvID, LONG AActive) override;
  // "Confirm Execution" with Yes and No, No the default; 1 for Yes.
  HRESULT AskUserPermissionsToRun(const QString& ATaskName, LONG* isAllowed) override;

  // Every task of the server's schedule, through the object the sink is
  // advised on; raises the call's failure.
  QVariant GetServerEvents();

  // The question's text for a task name.
  static QString RunPassedTaskQuestion(const QString& TaskName);

 private:
  TClientScheduleManager* FManager;
};
