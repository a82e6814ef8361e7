#include "TBaseServerModelTreeNode_Unit.h"

#include "TOleSerializationStream_Unit.h"

void TBaseServerModelTreeNode::LoadFromStream(TOleSerializationStream& Stream) { SetName(Stream.ReadWideString()); }

void TBaseServerModelTreeNode::SaveToStream(TOleSerializationStream& Stream) { Stream.WriteWideString(GetName()); }

QVariant TBaseServerModelTreeNode::GetProperties() {
  TOleSerializationStream Stream;
  SaveToStream(Stream);
  QVariant Result;
  Stream.SaveToVariant(Result);
  return Result;
}

void TBaseServerModelTreeNode::SetProperties(const QVariant& Properties) {
  TOleSerializationStream Stream;
  Stream.LoadFromVariant(Properties);
  LoadFromStream(Stream);
}
