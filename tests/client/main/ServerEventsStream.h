// The server's schedule as GetServerEvents sends it, made from events of a
// storage in the tests: per task its "ServerID", the reference to its
// recurring task and its task record.
#pragma once

#include <QList>
#include <QVariant>

#include "ClientSchedulePayloads_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TaskEventRecord_Unit.h"
#include "scheduler/SchedulerStorage.h"

namespace scheduletest {

inline QVariant ServerEventsStream(const QList<TcxSchedulerEvent*>& Events) {
  TOleSerializationStream Stream;
  for (TcxSchedulerEvent* Event : Events) {
    Stream.WriteInteger(TaskServerID(Event));
    WriteEventParentServerID(Stream, *Event);
    SerializeTaskEvent(Stream, *Event);
  }
  QVariant Data;
  Stream.SaveToVariant(Data);
  return Data;
}

}  // namespace scheduletest
