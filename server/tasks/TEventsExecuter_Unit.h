// The task executor: turns a due task, or one a client runs or aborts now,
// into the master command of its action on the machines of its machine
// queue, with the result, mail and tray reporters attached.
//
// A task whose start was already past when it was created, copied, moved
// or edited is run by the preference "RunTasksCreatedInThePasts": asked of
// a connected client, skipped or run. The question is asked without the
// server object's lock: the notificator is taken with a reference under the
// lock, and the lock is released before a client is asked.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

#include "ActionParams_Unit.h"
#include "TServerScheduleManager_Unit.h"
#include "com/ComTypes.h"

class TcxSchedulerEvent;

// The server object's schedule notificator: reminder changes to every
// client, and the question whether a past task may run.
struct IServerScheduleNotificator : IUnknown {
  using ComBase = IUnknown;
  static constexpr GUID Iid{0xA1125E68, 0xEA81, 0x4B53, {0xBF, 0xFC, 0x6B, 0x82, 0xB3, 0xF8, 0x7C, 0x56}};
  virtual void ReminderChanged(std::int32_t ServerID, bool Active) = 0;
  // True when a client answered; Allowed is then its answer.
  virtual bool AskUserPermissionsToRun(const QString& TaskName, bool& Allowed) = 0;
};

// How the schedule reaches the notificator: the server sets a source that
// takes it (with a reference) under the server-object lock and releases the
// lock before answering. False: no server object.
using TScheduleNotificatorSource = std::function<bool(ComPtr<IServerScheduleNotificator>& Notificator)>;
void SetScheduleNotificatorSource(TScheduleNotificatorSource Source);
// The notificator, or null without a source or a server object.
ComPtr<IServerScheduleNotificator> TakeScheduleNotificator();

// The skip texts of a past task.
inline const QString NoClientToAskMessage = QStringLiteral(
    "The task execution was automatically skipped, because there was no client to ask for confirmation.");
inline const QString SkippedByUserMessage = QStringLiteral("The task execution was skipped by the user.");
inline const QString PastTaskSkippedMessage =
    QStringLiteral("The task execution was automatically skipped, because the task is a past task.");

class TEventsExecuter : public IEventsExecuter {
 public:
  // Manual: a client asked for the run (true) or the task's time came.
  void ExecuteEvent(TcxSchedulerEvent* Event, bool Manual) override;
  // Aborts the task's action on the machines of its queue, in its session.
  void AbortEvent(TcxSchedulerEvent* Event) override;
  // The task's e-mail overrides resolved against the preferences.
  TEmailNotificationParams ResolveEmailParams(const TcxSchedulerEvent* Event);
  // False with the text to log when a past task must not run.
  bool CanRunEvent(TcxSchedulerEvent* Event, QString& SkipMessage);
  // True when a connected client answered; Allowed is its answer.
  bool AskClientPermission(const QString& TaskName, bool& Allowed);

 private:
  void RunEvent(TcxSchedulerEvent* Event, std::int32_t ActionType, bool Manual);
};
