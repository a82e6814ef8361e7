// A task's run as the server announces it to the client's results sink,
// for feeding the result cache in the test process.
#pragma once

#include <QVariant>

#include "TOleSerializationStream_Unit.h"

namespace clienttest {

// Run ID of a Lock Workstation task: its start, status (error when any
// machine failed) and counts.
inline QVariant RunRecord(int ID, double Start, int Machines, int Errors = 0, int Warnings = 0, int Cancel = 0) {
  TOleSerializationStream s;
  s.WriteInteger(ID);
  s.WriteDouble(Start);
  s.WriteInteger(9);  // Lock Workstation
  s.WriteInteger(Errors ? 3 : 1);
  s.WriteInteger(Machines);
  s.WriteInteger(Errors);
  s.WriteInteger(Warnings);
  s.WriteInteger(Cancel);
  QVariant v;
  s.SaveToVariant(v);
  return v;
}

}  // namespace clienttest
