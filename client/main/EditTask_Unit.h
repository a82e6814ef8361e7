// Creating and changing a scheduled task: the schedule views hand the
// event to EditTask, which settles whether one occurrence or the whole
// series is edited, shows the task wizard on a working copy and sends the
// result to the control server. The stored task changes only after the
// server accepted the change.
#pragma once

#include <QString>

class TcxSchedulerEvent;

// Event: an unposted event a view prepared for a new task, a stored task,
// or an occurrence of a recurring task. True when the wizard ended with OK.
bool EditTask(TcxSchedulerEvent* Event, bool EditSeries);

// Sends the edited working copy Event: Stored is the task it stands for
// (null for a new one; for a series, the recurring task). LocalEvent
// receives the stored task that changed or was made. The schedule
// manager's answer.
bool PostEditedTask(TcxSchedulerEvent* Event, TcxSchedulerEvent* Stored, bool IsStoredEvent, bool EditSeries,
                    TcxSchedulerEvent*& LocalEvent, bool DeleteExceptions);

// An unnamed event gets "<base> (<n>)": the base is "New Task" for an
// untyped task (counted as "Task"), else the action's name; n follows the
// last number given, kept under "Scheduler\Task Sequences". False when the
// event already has a name.
bool AssignDefaultTaskName(TcxSchedulerEvent* Event, QString& BaseName, int& Number);

// For a recurring task about to be sent whose recurrence began in the past
// and still has occurrences to come: the occurrences up to the day before
// the one a fresh start would take are marked done. Start, count, end and
// exceptions stay, so no passed occurrence runs again and every exception
// keeps naming its occurrence.
void AdjustRecurrenceStart(TcxSchedulerEvent* Event);

// Whether every occurrence of a recurring task has started. Raises for an
// event that is not a recurring task.
bool IsRecurrenceCompleted(const TcxSchedulerEvent* Event);

// The settings key of the default name counters.
inline const QString TaskSequencesKey = QStringLiteral("Scheduler\\Task Sequences");
