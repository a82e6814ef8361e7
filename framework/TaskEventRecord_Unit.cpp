/*
 * Writes a scheduler task to an OLE serialization stream and reads it back. The event's own fields
 * go in a fixed order, then each custom task field as a variant, by index into
 * TaskCustomFieldNames and TaskCustomFieldTypes. The stream carries no field names, so every
 * reader must follow the writer's exact order. CheckTaskEventRecord reads a record in that order
 * without keeping it, checking text lengths. The parent link travels as the pattern's server ID,
 * resolved on reading through the storage controller.
 */
#include "TaskEventRecord_Unit.h"

#include "SchedulerConstants_Unit.h"
#include "TBaseScheduleStorageController_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "com/ComArguments.h"
#include "com/OleVariant.h"
#include "scheduler/SchedulerStorage.h"
#include "win/WinStrings.h"

namespace {

QString FieldName(int Index) { return QString::fromUtf16(TaskCustomFieldNames[Index]); }

// A value read from the stream in the kind its field declares; Null stays Null.
QVariant AsFieldKind(const QVariant& Value, int Index) {
  // Both an invalid variant and Null become VarNull, so an unset field is written and read as
  // Null.
  if (!Value.isValid() || VarIsNull(Value)) return VarNull();
  // Converts to the field's declared kind: an Int field given the string "12" becomes int 12, and
  // a non-numeric string becomes 0. Text fields turn ANSI bytes into UTF-16 and take UnicodeString
  // text as it is.
  switch (TaskCustomFieldTypes[Index]) {
    case QMetaType::Int: return QVariant(Value.toInt());
    case QMetaType::Bool: return QVariant(Value.toBool());
    default:
      if (Value.metaType() == QMetaType::fromType<AnsiString>()) {
        const QByteArray Bytes = Value.value<AnsiString>().Bytes;
        return QVariant(
            QString::fromStdU16String(AnsiToUtf16(std::string_view(Bytes.constData(), size_t(Bytes.size())))));
      }
      if (Value.metaType() == QMetaType::fromType<UnicodeString>()) return QVariant(Value.value<UnicodeString>().Text);
      return QVariant(Value.toString());
  }
}

}  // namespace

void AddTaskCustomFields(TcxSchedulerStorage& Storage) {
  // The server ID field is added outside the loop over TaskCustomFieldNames;
  // WriteEventParentServerID reads it to link records.
  Storage.AddCustomField(QString::fromUtf16(ServerIDFieldName), QMetaType::Int, false);
  for (int i = 0; i < TaskCustomFieldCount; ++i) Storage.AddCustomField(FieldName(i), TaskCustomFieldTypes[i], true);
}

void WriteEventFields(TOleSerializationStream& Stream, const TcxSchedulerEvent& Event) {
  Stream.WriteWideString(Event.GetCaption());
  Stream.WriteWideString(Event.GetMessage());
  Stream.WriteWideString(Event.GetLocation());
  Stream.WriteDouble(Event.GetStart());
  Stream.WriteInteger(Event.GetEventType());
  Stream.WriteInteger(Event.GetRecurrenceIndex());
  const QByteArray Info = Event.GetRecurrenceInfoData();
  // The recurrence bytes are taken as ANSI and sent as a wide string; ReadEventFields turns them
  // back with Utf16ToAnsi.
  Stream.WriteWideString(
      QString::fromStdU16String(AnsiToUtf16(std::string_view(Info.constData(), size_t(Info.size())))));
  // Every event of the scheduler has a reminder date; a new one has its Start.
  Stream.WriteDouble(Event.GetReminderDate());
  Stream.WriteBoolean(Event.GetReminder());
}

void ReadEventFields(TOleSerializationStream& Stream, TcxSchedulerEvent& Event) {
  Event.SetCaption(Stream.ReadWideString());
  Event.SetMessage(Stream.ReadWideString());
  Event.SetLocation(Stream.ReadWideString());
  const double Start = Stream.ReadDouble();
  Event.SetStart(Start);
  // No finish is in the stream, so the event starts with finish equal to start.
  Event.SetFinish(Start);
  Event.SetEventType(Stream.ReadInteger());
  Event.SetRecurrenceIndex(Stream.ReadInteger());
  const std::string Info = Utf16ToAnsi(Stream.ReadWideString().toStdU16String());
  Event.SetRecurrenceInfoData(QByteArray(Info.data(), qsizetype(Info.size())));
  Event.SetReminderDate(Stream.ReadDouble());
  Event.SetReminder(Stream.ReadBoolean());
}

void WriteTaskFields(TOleSerializationStream& Stream, const TcxSchedulerEvent& Event) {
  for (int i = 0; i < TaskCustomFieldCount; ++i) {
    const QVariant Value = Event.GetCustomFieldValue(FieldName(i));
    Stream.WriteVariant(Value.isValid() ? AsFieldKind(Value, i) : VarNull());
  }
}

void ReadTaskFields(TOleSerializationStream& Stream, TcxSchedulerEvent& Event) {
  // One variant per field, in index order, matching WriteTaskFields.
  for (int i = 0; i < TaskCustomFieldCount; ++i) {
    QVariant Value;
    Stream.ReadVariant(Value);
    Event.SetCustomFieldValue(FieldName(i), AsFieldKind(Value, i));
  }
}

void CheckTaskEventRecord(TOleSerializationStream& Stream) {
  CheckTextArgument(Stream.ReadWideString(), TaskCaptionLength);
  CheckTextArgument(Stream.ReadWideString(), TaskMessageLength);
  CheckTextArgument(Stream.ReadWideString(), TaskLocationLength);
  // These reads only advance the stream, so that the custom fields are read from their own place.
  Stream.ReadDouble();
  Stream.ReadInteger();
  Stream.ReadInteger();
  // The recurrence is no text: it is read into its parts and written anew.
  Stream.ReadWideString();
  Stream.ReadDouble();
  Stream.ReadBoolean();
  for (int i = 0; i < TaskCustomFieldCount; ++i) {
    QVariant Value;
    Stream.ReadVariant(Value);
    const int Length = TaskTextFieldLength(i);
    // A field with length 0 is not text and is not checked.
    if (Length == 0) continue;
    const QVariant Text = AsFieldKind(Value, i);
    // Null text is allowed; only a present value is held to its length.
    if (!VarIsNull(Text)) CheckTextArgument(Text.toString(), Length);
  }
}

void SerializeTaskEvent(TOleSerializationStream& Stream, const TcxSchedulerEvent& Event) {
  WriteEventFields(Stream, Event);
  WriteTaskFields(Stream, Event);
}

void DeserializeTaskEvent(TOleSerializationStream& Stream, TcxSchedulerEvent& Event) {
  ReadEventFields(Stream, Event);
  ReadTaskFields(Stream, Event);
}

void WriteEventParentServerID(TOleSerializationStream& Stream, const TcxSchedulerEvent& Event) {
  const QVariant ParentID = Event.GetParentID();
  TcxSchedulerEvent* Pattern = nullptr;
  // The pattern is looked up by the local parent ID; with no parent, or none found, Null is
  // written.
  if (ParentID.isValid() && !VarIsNull(ParentID)) Pattern = Event.GetStorage()->GetEventByID(ParentID.toInt());
  if (!Pattern) {
    Stream.WriteVariant(VarNull());
    return;
  }
  const QVariant ServerID = Pattern->GetCustomFieldValue(QString::fromUtf16(ServerIDFieldName));
  // The server ID is written in place of the local ID, so another storage can resolve the parent.
  Stream.WriteVariant(VarIsNull(ServerID) ? VarNull() : QVariant(ServerID.toInt()));
}

void ReadEventParentServerID(TOleSerializationStream& Stream, TcxSchedulerEvent& Event,
                             const TBaseScheduleStorageController& Controller) {
  QVariant Value;
  Stream.ReadVariant(Value);
  TcxSchedulerEvent* Pattern = nullptr;
  // A Null or unknown server ID leaves Pattern null, so SetPattern receives nullptr.
  if (Value.isValid() && !VarIsNull(Value)) Pattern = Controller.FindEventByServerID(Value.toInt());
  Event.SetPattern(Pattern);
}
