// The payloads of runs and their machines that clients receive
// (SynchronizeResults, OnNewResults), decoded into rows.
#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>
#include <vector>

#include "TOleSerializationStream_Unit.h"

namespace test {

// One run's summary as a client receives it; TaskID is -1 when the payload was decoded without
// task ids.
struct ResultRow {
  std::int32_t ID, TaskID;
  double StartDate;
  std::int32_t OperationType, Status, Machines, Errors, Warnings, Cancels;
};

// One machine's outcome within a run; ResultID is -1 when the payload was decoded without result
// ids.
struct DetailRow {
  std::int32_t ResultID;
  double TimeOfCompletion;
  QString Group, Machine;
  std::int32_t Status;
  QString Description;
};

// Reads records back to back until the stream position reaches its size, so a stream of size 0
// gives no rows. Each record is the ID, the task id only when WithTaskID is set, the start date,
// then six integers in the struct's field order.
inline std::vector<ResultRow> DecodeResults(const QVariant& Data, bool WithTaskID) {
  TOleSerializationStream stream;
  stream.LoadFromVariant(Data);
  std::vector<ResultRow> rows;
  while (stream.GetPosition() < stream.GetSize()) {
    ResultRow r{};
    r.ID = stream.ReadInteger();
    // The reads must follow the writer's order exactly; one read out of place shifts every later
    // field and record.
    r.TaskID = WithTaskID ? stream.ReadInteger() : -1;
    r.StartDate = stream.ReadDouble();
    r.OperationType = stream.ReadInteger();
    r.Status = stream.ReadInteger();
    r.Machines = stream.ReadInteger();
    r.Errors = stream.ReadInteger();
    r.Warnings = stream.ReadInteger();
    r.Cancels = stream.ReadInteger();
    rows.push_back(r);
  }
  return rows;
}

// Same loop as DecodeResults: the optional result id, the completion time, the group and machine
// as wide strings, the status, then the description.
inline std::vector<DetailRow> DecodeDetails(const QVariant& Data, bool WithResultID) {
  TOleSerializationStream stream;
  stream.LoadFromVariant(Data);
  std::vector<DetailRow> rows;
  while (stream.GetPosition() < stream.GetSize()) {
    DetailRow d{};
    d.ResultID = WithResultID ? stream.ReadInteger() : -1;
    d.TimeOfCompletion = stream.ReadDouble();
    d.Group = stream.ReadWideString();
    d.Machine = stream.ReadWideString();
    d.Status = stream.ReadInteger();
    d.Description = stream.ReadWideString();
    rows.push_back(d);
  }
  return rows;
}

}  // namespace test
