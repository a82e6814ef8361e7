/*
 * Decodes the variant payloads of operations into id lists, name lists and action payloads, each
 * read from a serialization stream after the variant has passed the stream-argument check.
 */
#include "TOperationsPayloads_Unit.h"

#include "TBaseServerModelTreeNode_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "com/ComArguments.h"

namespace {

void LoadPayload(TOleSerializationStream& Stream, const QVariant& Data) {
  CheckStreamArgument(Data);
  Stream.LoadFromVariant(Data);
}

}  // namespace

QList<std::int32_t> ReadIdList(const QVariant& Data) {
  TOleSerializationStream Stream;
  LoadPayload(Stream, Data);
  QList<std::int32_t> IDs;
  while (Stream.GetPosition() < Stream.GetSize()) IDs.append(Stream.ReadInteger());
  return IDs;
}

QStringList ReadNameList(const QVariant& Data) {
  TOleSerializationStream Stream;
  LoadPayload(Stream, Data);
  QStringList Names;
  while (Stream.GetPosition() < Stream.GetSize()) Stream.ReadStrings(Names);
  // Every name is checked against NodeNameLength, and only after all of them have been read.
  for (const QString& Name : Names) CheckTextArgument(Name, NodeNameLength);
  return Names;
}

TActionPayload ReadActionPayload(const QVariant& Data) {
  TOleSerializationStream Stream;
  LoadPayload(Stream, Data);
  TActionPayload Payload;
  // Only the low 8 bits are kept, so 0x0103 becomes 3; the params made for that type are read
  // next, then the email, in that order.
  Payload.ActionType = Stream.ReadInteger() & 0xFF;
  Payload.Params = CreateTaskParams(Payload.ActionType);
  Payload.Params->LoadFromStream(Stream);
  Payload.Email.LoadFromStream(Stream);
  return Payload;
}
