#include "TOperationsPayloads_Unit.h"

#include "TOleSerializationStream_Unit.h"

QList<std::int32_t> ReadIdList(const QVariant& Data) {
  TOleSerializationStream Stream;
  Stream.LoadFromVariant(Data);
  QList<std::int32_t> IDs;
  while (Stream.GetPosition() < Stream.GetSize()) IDs.append(Stream.ReadInteger());
  return IDs;
}

QStringList ReadNameList(const QVariant& Data) {
  TOleSerializationStream Stream;
  Stream.LoadFromVariant(Data);
  QStringList Names;
  while (Stream.GetPosition() < Stream.GetSize()) Stream.ReadStrings(Names);
  return Names;
}

TActionPayload ReadActionPayload(const QVariant& Data) {
  TOleSerializationStream Stream;
  Stream.LoadFromVariant(Data);
  TActionPayload Payload;
  Payload.ActionType = Stream.ReadInteger() & 0xFF;
  Payload.Params = CreateTaskParams(Payload.ActionType);
  Payload.Params->LoadFromStream(Stream);
  Payload.Email.LoadFromStream(Stream);
  return Payload;
}
