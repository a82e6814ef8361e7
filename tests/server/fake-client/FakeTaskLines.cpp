/*
 * Builds the byte payloads of the scheduler methods from script words, keeps them by name, and
 * turns hex replies back into readable lines. RunTaskLine parses a verb and writes integers,
 * doubles, variants or whole task records into a stream; records go through WriteRecord, which
 * fills a scheduler event and serializes it. Keep stores the result in the shared name map and
 * prints its size; TaskPayloadArg later hands that stored value to a call line that names it as
 * $NAME. The Print functions load printed hex back into a stream and read it field by field. Every
 * access to the map holds g_payloadsLock.
 */
#include "FakeTaskLines.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>

#include <memory>
#include <mutex>

#include "SchedulerConstants_Unit.h"
#include "StringUtils_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TaskEventRecord_Unit.h"
#include "com/OleVariant.h"
#include "scheduler/SchedulerStorage.h"

namespace {

// Guards g_payloads; each read and write of the map in this file takes it.
std::mutex g_payloadsLock;
// Payloads by name. QMap::insert replaces the old value, so reusing a name keeps only the latest
// payload.
QMap<QString, QVariant> g_payloads;

// Gives the local time as an OLE date: whole days since 1899-12-30 plus the fraction of the day
// gone. For example, noon on 1899-12-31 gives 1 + 43200000/86400000 = 1.5.
double NowOle() {
  const QDateTime now = QDateTime::currentDateTime();
  return static_cast<double>(QDate(1899, 12, 30).daysTo(now.date())) +
         static_cast<double>(now.time().msecsSinceStartOfDay()) / 86400000.0;
}

// An OLE date, or +SECONDS from now.
double DateOf(const QString& Text) {
  // The seconds after '+' are turned into days. For example, "+90" gives now + 90/86400 ≈ now +
  // 0.00104. Text that does not parse reads as 0, so a plain "abc" gives day 0, and "+abc" gives
  // now.
  if (Text.startsWith(QLatin1Char('+'))) return NowOle() + Text.mid(1).toDouble() / 86400.0;
  return Text.toDouble();
}

// Removes a single pair of surrounding quotes, and only when both ends have one. A lone '"' is
// left as it is.
QString Unquoted(QString Text) {
  if (Text.size() >= 2 && Text.startsWith(QLatin1Char('"')) && Text.endsWith(QLatin1Char('"')))
    Text = Text.mid(1, Text.size() - 2);
  return Text;
}

// NAME=VALUE pairs after the line's fixed words.
QMap<QString, QString> Fields(const QStringList& Words, int From) {
  // Splits each word at its first '=', so "a=b=c" stores "b=c" under "a". Words without '=', or
  // that begin with it, are skipped. A repeated name keeps its last value.
  QMap<QString, QString> fields;
  for (int i = From; i < Words.size(); ++i) {
    const int eq = Words[i].indexOf(QLatin1Char('='));
    if (eq > 0) fields.insert(Words[i].left(eq), Unquoted(Words[i].mid(eq + 1)));
  }
  return fields;
}

// Writes one task record from field values with the framework's writer.
void WriteRecord(TOleSerializationStream& Stream, const QMap<QString, QString>& Fields) {
  // A storage of its own, with the task custom fields registered, so the event accepts those
  // fields by name. It and its event go away when the function returns.
  TcxSchedulerStorage storage;
  AddTaskCustomFields(storage);
  TcxSchedulerEvent* event = storage.CreateEvent();
  event->SetCaption(Fields.value(QStringLiteral("caption")));
  event->SetMessage(Fields.value(QStringLiteral("message")));
  event->SetLocation(Fields.value(QStringLiteral("location")));
  // With no start given, the task starts 60 seconds from now. Finish is set to the same instant.
  const double start = DateOf(Fields.value(QStringLiteral("start"), QStringLiteral("+60")));
  event->SetStart(start);
  event->SetFinish(start);
  event->SetEventType(Fields.value(QStringLiteral("type"), QStringLiteral("0")).toInt());
  event->SetRecurrenceIndex(Fields.value(QStringLiteral("index"), QStringLiteral("0")).toInt());
  // Recurrence data is set only when the field is given; its text is passed on as Latin-1 bytes.
  if (Fields.contains(QStringLiteral("recurrence")))
    event->SetRecurrenceInfoData(Fields.value(QStringLiteral("recurrence")).toLatin1());
  // The reminder is on by default; only the exact text "0" turns it off.
  event->SetReminder(Fields.value(QStringLiteral("reminder"), QStringLiteral("1")) != QLatin1String("0"));
  if (Fields.contains(QStringLiteral("reminderdate")))
    event->SetReminderDate(DateOf(Fields.value(QStringLiteral("reminderdate"))));
  // Walks the known task fields in array order; names in Fields that are not among them are
  // ignored. "null" stores an empty variant, and SessionID=new stores a new GUID string. Int
  // fields parse the text as a number, Bool fields are false only for "0", and any other type
  // keeps the text.
  for (int i = 0; i < TaskCustomFieldCount; ++i) {
    const QString name = QString::fromUtf16(TaskCustomFieldNames[i]);
    if (!Fields.contains(name)) continue;
    const QString text = Fields.value(name);
    QVariant value;
    if (text == QLatin1String("null")) value = QVariant();
    else if (name == QLatin1String("SessionID") && text == QLatin1String("new")) value = CreateGUIDString();
    else if (TaskCustomFieldTypes[i] == QMetaType::Int) value = text.toInt();
    else if (TaskCustomFieldTypes[i] == QMetaType::Bool) value = text != QLatin1String("0");
    else value = text;
    event->SetCustomFieldValue(name, value);
  }
  // The record is serialized before the event is deleted, since the writer reads from the live
  // event.
  SerializeTaskEvent(Stream, *event);
  event->Delete();
}

// An empty stream, such as "ids NAME" with no ids, is stored as a null variant rather than as
// empty bytes. The printed size is then 0.
void Keep(const QString& Name, TOleSerializationStream& Stream, const std::function<void(const QString&)>& Print) {
  QVariant payload = VarNull();
  if (Stream.GetSize() > 0) Stream.SaveToVariant(payload);
  {
    std::lock_guard guard(g_payloadsLock);
    g_payloads.insert(Name, payload);
  }
  // Printing happens after the lock is released, so Print never runs while the map is held.
  Print(QStringLiteral("payload %1 %2").arg(Name).arg(Stream.GetSize()));
}

QString Text(const QString& Value) { return QLatin1Char('"') + Value + QLatin1Char('"'); }

// Turns a variant into text: an invalid or null value gives null, strings are quoted, booleans
// give 1 or 0, and anything else uses QVariant's own text.
QString VariantText(const QVariant& Value) {
  if (!Value.isValid() || VarIsNull(Value)) return QStringLiteral("null");
  if (Value.typeId() == QMetaType::QString) return Text(Value.toString());
  if (Value.typeId() == QMetaType::Bool) return Value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
  return Value.toString();
}

// Fixed six decimals, e.g. 45000.5 prints as "45000.500000", so dates always print to the same
// width.
QString Number(double Value) { return QString::number(Value, 'f', 6); }

// A printed byte stream back into a stream; false for null or other values.
bool StreamOf(const QString& Printed, TOleSerializationStream& Stream) {
  // "null" or empty text means no stream, and the caller prints a "none" line instead.
  if (Printed == QLatin1String("null") || Printed.isEmpty()) return false;
  // Qt's fromHex skips characters that are not hex digits, so text with no digits gives no bytes
  // and the result is false.
  const QByteArray bytes = QByteArray::fromHex(Printed.toLatin1());
  if (bytes.isEmpty()) return false;
  Stream.LoadFromVariant(QVariant(bytes));
  return true;
}

// Reads one record in a fixed field order. If this order differs from the one the record was
// written in, every later field is misread.
QString RecordText(TOleSerializationStream& Stream) {
  QStringList parts;
  parts << QStringLiteral("caption=") + Text(Stream.ReadWideString());
  parts << QStringLiteral("message=") + Text(Stream.ReadWideString());
  parts << QStringLiteral("location=") + Text(Stream.ReadWideString());
  parts << QStringLiteral("start=") + Number(Stream.ReadDouble());
  parts << QStringLiteral("type=") + QString::number(Stream.ReadInteger());
  parts << QStringLiteral("index=") + QString::number(Stream.ReadInteger());
  parts << QStringLiteral("recurrence=") + Text(Stream.ReadWideString());
  parts << QStringLiteral("reminderdate=") + Number(Stream.ReadDouble());
  parts << QStringLiteral("reminder=") + (Stream.ReadBoolean() ? QStringLiteral("1") : QStringLiteral("0"));
  // One variant follows for each entry of TaskCustomFieldNames, in array order.
  for (int i = 0; i < TaskCustomFieldCount; ++i) {
    QVariant value;
    Stream.ReadVariant(value);
    parts << QString::fromUtf16(TaskCustomFieldNames[i]) + QLatin1Char('=') + VariantText(value);
  }
  return parts.join(QLatin1Char(' '));
}

// Each entry holds a ServerID integer and a parent variant, followed by a full record. Entries are
// read until the position reaches the stream's size.
void PrintEvents(const QString& Printed, const std::function<void(const QString&)>& Print) {
  TOleSerializationStream stream;
  if (!StreamOf(Printed, stream)) return Print(QStringLiteral("events none"));
  while (stream.GetPosition() < stream.GetSize()) {
    const std::int32_t id = stream.ReadInteger();
    QVariant parent;
    stream.ReadVariant(parent);
    Print(QStringLiteral("event ServerID=%1 parent=%2 %3").arg(id).arg(VariantText(parent), RecordText(stream)));
  }
}

// One run: with TaskID (SynchronizeResults) or without (OnNewResults).
QString RunText(TOleSerializationStream& Stream, bool WithTaskID) {
  // A run holds its ID, an optional TaskID and StartDate, then six integers in the order listed
  // below.
  QStringList parts{QStringLiteral("ID=%1").arg(Stream.ReadInteger())};
  if (WithTaskID) parts << QStringLiteral("TaskID=%1").arg(Stream.ReadInteger());
  parts << QStringLiteral("StartDate=") + Number(Stream.ReadDouble());
  for (const char* name : {"OperationType", "Status", "MachinesCount", "ErrorsCount", "WarningsCount", "CancelCount"})
    parts << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(Stream.ReadInteger());
  return parts.join(QLatin1Char(' '));
}

// A detail holds an optional ResultID, then the completion time, the group and machine names, the
// status and its description.
QString DetailText(TOleSerializationStream& Stream, bool WithResultID) {
  QStringList parts;
  if (WithResultID) parts << QStringLiteral("ResultID=%1").arg(Stream.ReadInteger());
  parts << QStringLiteral("TimeOfCompletion=") + Number(Stream.ReadDouble());
  parts << QStringLiteral("GroupName=") + Text(Stream.ReadWideString());
  parts << QStringLiteral("MachineName=") + Text(Stream.ReadWideString());
  parts << QStringLiteral("Status=%1").arg(Stream.ReadInteger());
  parts << QStringLiteral("StatusDescription=") + Text(Stream.ReadWideString());
  return parts.join(QLatin1Char(' '));
}

// Full decides whether each run includes its TaskID; it must match how the stream was written, or
// the fields that follow shift.
void PrintRuns(const QString& Kind, const QString& Printed, bool Full, const std::function<void(const QString&)>& Print) {
  TOleSerializationStream stream;
  if (!StreamOf(Printed, stream)) return Print(Kind + QStringLiteral(" none"));
  while (stream.GetPosition() < stream.GetSize()) Print(Kind + QLatin1Char(' ') + RunText(stream, Full));
}

void PrintDetails(const QString& Kind, const QString& Printed, bool Full,
                  const std::function<void(const QString&)>& Print) {
  TOleSerializationStream stream;
  if (!StreamOf(Printed, stream)) return Print(Kind + QStringLiteral(" none"));
  while (stream.GetPosition() < stream.GetSize()) Print(Kind + QLatin1Char(' ') + DetailText(stream, Full));
}

}  // namespace

// Returns false, and stores nothing, when there are fewer than two words, for an unknown verb, for
// "edit" with fewer than three words, or for "cut" with fewer than four. Those cases fall through
// to the final else branch.
bool RunTaskLine(const QStringList& Words, const std::function<void(const QString&)>& Print) {
  if (Words.size() < 2) return false;
  const QString& verb = Words[0];
  const QString& name = Words[1];
  TOleSerializationStream stream;
  if (verb == QLatin1String("task")) {
    const QMap<QString, QString> fields = Fields(Words, 2);
    // A missing or "null" parent is written as a null variant. Any other text is written as an
    // integer, so a non-number becomes 0.
    const QString parent = fields.value(QStringLiteral("parent"), QStringLiteral("null"));
    stream.WriteVariant(parent == QLatin1String("null") ? QVariant() : QVariant(parent.toInt()));
    WriteRecord(stream, fields);
  } else if (verb == QLatin1String("edit") && Words.size() >= 3) {
    // The third word is the ServerID, written before the record.
    stream.WriteInteger(Words[2].toInt());
    WriteRecord(stream, Fields(Words, 3));
  } else if (verb == QLatin1String("ids")) {
    // Each remaining word becomes one integer. With none, the stream stays empty and the payload
    // is null.
    for (int i = 2; i < Words.size(); ++i) stream.WriteInteger(Words[i].toInt());
  } else if (verb == QLatin1String("starts") || verb == QLatin1String("occurrences")) {
    for (int i = 2; i < Words.size(); ++i) {
      // For example, "starts" with "7:+30" writes 7, then now plus 30 seconds. "occurrences" with
      // "7:2" writes 7 and 2, and "7:2:45000" also writes 45000.0. A missing part reads as 0.
      const QStringList parts = Words[i].split(QLatin1Char(':'));
      stream.WriteInteger(parts.value(0).toInt());
      if (verb == QLatin1String("starts")) {
        stream.WriteDouble(DateOf(parts.value(1)));
      } else {
        stream.WriteInteger(parts.value(1).toInt());
        if (parts.size() >= 3) stream.WriteDouble(DateOf(parts.value(2)));
      }
    }
  } else if (verb == QLatin1String("cut") && Words.size() >= 4) {
    QVariant whole;
    {
      std::lock_guard guard(g_payloadsLock);
      // The stored value is copied under the lock. An unknown name, or a payload that is not a
      // byte array (such as null), gives empty bytes.
      whole = g_payloads.value(Words[2]);
    }
    const QByteArray bytes = whole.typeId() == QMetaType::QByteArray ? whole.toByteArray() : QByteArray();
    // Keeps only the first COUNT bytes, so decoding can stop inside a record; a COUNT larger than
    // the payload keeps all of it.
    stream.LoadFromVariant(QVariant(bytes.left(Words[3].toInt())));
  } else {
    return false;
  }
  // Reached by every accepted verb, so even an empty stream is stored and printed.
  Keep(name, stream, Print);
  return true;
}

// Only text that begins with '$' is looked up, under the name that follows it. An unknown name
// returns false and leaves Value unchanged.
bool TaskPayloadArg(const QString& Text, QVariant& Value) {
  if (!Text.startsWith(QLatin1Char('$'))) return false;
  std::lock_guard guard(g_payloadsLock);
  const auto it = g_payloads.constFind(Text.mid(1));
  if (it == g_payloads.constEnd()) return false;
  Value = it.value();
  return true;
}

// GetServerEvents decodes its first output. SynchronizeResults decodes two outputs: runs with
// TaskID, then details with ResultID. Any other method prints nothing.
void PrintDecodedReply(const QString& Method, const QStringList& Outs, const std::function<void(const QString&)>& Print) {
  if (Method == QLatin1String("GetServerEvents") && Outs.size() >= 1) PrintEvents(Outs[0], Print);
  if (Method == QLatin1String("SynchronizeResults") && Outs.size() >= 2) {
    PrintRuns(QStringLiteral("result"), Outs[0], true, Print);
    PrintDetails(QStringLiteral("detail"), Outs[1], true, Print);
  }
}

// Only OnNewResults with at least three arguments is decoded. Args[0] is put into each line's
// prefix as it is. Runs and details here carry no TaskID or ResultID.
void PrintDecodedCallback(const QString& Name, const QStringList& Args, const std::function<void(const QString&)>& Print) {
  if (Name != QLatin1String("ISrvExecutionResultsManagerEvents.OnNewResults") || Args.size() < 3) return;
  PrintRuns(QStringLiteral("new-result task=") + Args[0], Args[1], false, Print);
  PrintDetails(QStringLiteral("new-detail task=") + Args[0], Args[2], false, Print);
}
