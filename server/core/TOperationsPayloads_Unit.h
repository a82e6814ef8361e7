// The payloads that clients hand to the operations object: lists of entry,
// link or task ids, lists of machine names, and the record of a remote
// action. Each is read whole before anything is done with it; a payload cut
// short raises the stream's read error, a variant that is no stream or a
// name longer than an entry keeps is refused (E_ARGUMENT_REFUSED).
#pragma once

#include <QList>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <memory>

#include "TaskParams_Unit.h"

// Integers back to back, read to the end of the payload.
QList<std::int32_t> ReadIdList(const QVariant& Data);
// One or more string lists back to back, as one list.
QStringList ReadNameList(const QVariant& Data);

// A remote action: its type (the low byte of the first integer), the
// parameter record of that type and the e-mail record.
struct TActionPayload {
  std::int32_t ActionType = 0;
  std::unique_ptr<TBaseTaskParams> Params;
  TEmailParams Email;
};
TActionPayload ReadActionPayload(const QVariant& Data);
