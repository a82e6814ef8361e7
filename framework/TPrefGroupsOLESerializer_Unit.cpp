/*
 * Encodes preference groups as a flat stream of group name, parameter count and named values, each
 * value encoded by the receiving parameter's own kind. Reading first stages every value and runs
 * the optional check. It then refuses strings the settings file cannot hold, and only after that
 * assigns anything, so a failure partway leaves all parameters unchanged. Each group named is
 * collected once and appended to the caller's list.
 */
#include "TPrefGroupsOLESerializer_Unit.h"

#include <vector>

#include "TApplicationRegistry_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "com/ComArguments.h"
#include "com/ComErrors.h"

namespace {

// No type tag is written; the reader takes the kind from its own parameter, so both sides need
// matching parameter definitions.
void WriteValue(const TPrefValue& Value, TOleSerializationStream& Stream) {
  switch (Value.GetValueType()) {
    case pvtInteger: Stream.WriteInteger(Value.AsInteger()); break;
    case pvtInt64: Stream.WriteInt64(Value.AsInt64()); break;
    case pvtString: Stream.WriteWideString(Value.AsString()); break;
    case pvtFloat: Stream.WriteDouble(Value.AsFloat()); break;
    case pvtBoolean: Stream.WriteBoolean(Value.AsBoolean()); break;
  }
}

// The kind comes from the receiving parameter, not from the stream; a kind outside the enumeration
// raises before anything is read.
QVariant ReadValue(TPrefValueType Kind, TOleSerializationStream& Stream) {
  switch (Kind) {
    case pvtInteger: return QVariant(Stream.ReadInteger());
    case pvtInt64: return QVariant::fromValue<qint64>(Stream.ReadInt64());
    case pvtString: return QVariant(Stream.ReadWideString());
    case pvtFloat: return QVariant(Stream.ReadDouble());
    case pvtBoolean: return QVariant(Stream.ReadBoolean());
  }
  throw EPreferencesError(QStringLiteral("Parameter type not supported."));
}

void SetTyped(TPrefParameter* Parameter, const QVariant& Value) {
  switch (Parameter->GetValueType()) {
    case pvtInteger: Parameter->SetAsInteger(Value.toInt()); break;
    case pvtInt64: Parameter->SetAsInt64(Value.toLongLong()); break;
    case pvtString: Parameter->SetAsString(Value.toString()); break;
    case pvtFloat: Parameter->SetAsFloat(Value.toDouble()); break;
    case pvtBoolean: Parameter->SetAsBoolean(Value.toBool()); break;
  }
}

// A parameter paired with the value read for it, held until the whole payload has been accepted.
struct TStagedValue {
  TPrefParameter* Parameter;
  QVariant Value;
};

}  // namespace

// Writes each parameter's current value, not its saved one, so unsaved edits travel too.
void TPrefGroupsOLESerializer::SerializeGroups(const TPreferenceGroupList& Groups, TOleSerializationStream& Stream) {
  for (const TBasePreferenceGroup* group : Groups) {
    Stream.WriteWideString(group->GetName());
    Stream.WriteInteger(group->GetParameterCount());
    for (int i = 0; i < group->GetParameterCount(); ++i) {
      const TPrefParameter* parameter = group->GetParameterByIndex(i);
      Stream.WriteWideString(parameter->GetName());
      WriteValue(parameter->GetCurrent(), Stream);
    }
  }
}

void TPrefGroupsOLESerializer::DeserializeGroups(TOleSerializationStream& Stream, TPreferenceGroupList& List,
                                                 const TValueCheck& Check) {
  const TPreferencesManager* manager = TPreferencesManager::GetInstance();
  TPreferenceGroupList groups;
  std::vector<TStagedValue> staged;
  // An empty stream stages nothing, and List is left unchanged.
  while (Stream.GetPosition() < Stream.GetSize()) {
    // An unknown group name raises here from GetGroup, before any of its values are staged.
    TBasePreferenceGroup* group = manager->GetGroup(Stream.ReadWideString());
    // A group sent twice is listed once. Its parameters are staged twice, and the later value wins
    // when applied.
    if (!groups.contains(group)) groups.append(group);
    const std::int32_t count = Stream.ReadInteger();
    for (std::int32_t i = 0; i < count; ++i) {
      TPrefParameter* parameter = group->GetParameter(Stream.ReadWideString());
      staged.push_back({parameter, ReadValue(parameter->GetValueType(), Stream)});
      if (Check) Check(*group, *parameter, staged.back().Value);
    }
  }
  // A text the settings file cannot hold is refused before anything changes.
  for (const TStagedValue& value : staged)
    if (value.Parameter->GetValueType() == pvtString && !IsXmlText(value.Value.toString()))
      RefuseArgument(QStringLiteral("The value of \"%1\" holds characters the settings file cannot keep.")
                         .arg(value.Parameter->GetName()));
  // Values are applied in stream order through the typed setters. They become current but stay
  // unsaved until the caller saves them.
  for (const TStagedValue& value : staged) SetTyped(value.Parameter, value.Value);
  for (TBasePreferenceGroup* group : groups)
    if (!List.contains(group)) List.append(group);
}
