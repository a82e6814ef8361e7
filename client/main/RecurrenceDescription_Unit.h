// The text of a task's recurrence ("every 2 weeks on Monday and Wednesday at
// 09:00"), as the task information page and the recurrence editor show it.
// Day and month names, the short date and the short time come from the
// default QLocale.
#pragma once

#include <QString>

#include "scheduler/SchedulerRecurrence.h"

class TcxSchedulerEvent;

// The text of Info for a series whose recurring task runs from PatternStart
// to PatternFinish (OLE dates) and is an all-day task when AllDay is set.
// With Full: "Occurs <rule> effective <start date>[ until <last date>][ at
// <time>]."; without: "<rule>[ at <time>]". The time is left out for an
// all-day task of exactly one day. Always answers true.
bool GetRecurrenceDescription(const TSchedulerRecurrenceInfo& Info, double PatternStart, double PatternFinish,
                              bool AllDay, bool Full, QString& Text);

// The text of a recurring event's rule (its own, else its recurring task's),
// with the times of its recurring task: the event itself when it is the
// recurring task or has none. Text is empty and the answer false for an
// event that is not recurring.
bool GetRecurrenceDescription(const TcxSchedulerEvent& Event, bool Full, QString& Text);
