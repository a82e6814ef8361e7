/*
 * Builds the run-now action payload from an "action NAME TYPE FIELD=VALUE..." line. The type
 * number, the record CreateTaskParams makes for that type with the given fields set, and a default
 * e-mail record are written in that order into one serialization stream. Its variant is stored
 * under NAME in a process-wide map, and ActionPayloadArg hands it out for "$NAME"; both functions
 * hold the same mutex.
 */
#include "FakeActionLines.h"

#include <QMap>

#include <memory>
#include <mutex>

#include "ShutdownConstants_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TaskParams_Unit.h"

namespace {

std::mutex g_actionsLock;
QMap<QString, QVariant> g_actions;

// Strips one pair of enclosing quotes; a lone quote or unquoted text comes back as it is.
QString Unquoted(QString Text) {
  if (Text.size() >= 2 && Text.startsWith(QLatin1Char('"')) && Text.endsWith(QLatin1Char('"')))
    Text = Text.mid(1, Text.size() - 2);
  return Text;
}

// A number, or an action's name (case ignored); -1 for neither.
std::int32_t ActionType(const QString& Text) {
  // Names are tried before numbers, so "send message" matches in any case; otherwise "7" gives 7.
  for (std::int32_t Type = 0; Type < ActionTypeCount; ++Type)
    if (QString::fromUtf16(ActionTypeNames[Type]).compare(Text, Qt::CaseInsensitive) == 0) return Type;
  bool Ok = false;
  const int Number = Text.toInt(&Ok);
  return Ok ? Number : -1;
}

// The Send Message fields; false for a field the record does not have.
bool SetField(TBaseTaskParams* Record, const QString& Field, const QString& Value) {
  // Only a Send Message record takes fields, and any other record refuses every one; AutoClose is
  // true for any value but "0".
  auto* Message = dynamic_cast<TSendMessageParams*>(Record);
  if (!Message) return false;
  if (Field == QLatin1String("Sender")) Message->Sender = Value;
  else if (Field == QLatin1String("Message")) Message->Message = Value;
  else if (Field == QLatin1String("AutoClose")) Message->AutoClose = Value != QLatin1String("0");
  else if (Field == QLatin1String("AutoCloseTimeout")) Message->AutoCloseTimeout = Value.toInt();
  else return false;
  return true;
}

}  // namespace

bool RunActionLine(const QStringList& Words, const std::function<void(const QString&)>& Print) {
  if (Words.size() < 3 || Words[0] != QLatin1String("action")) return false;
  const std::int32_t Type = ActionType(Unquoted(Words[2]));
  if (Type < 0) {
    Print(QStringLiteral("error no such action: ") + Words[2]);
    return true;
  }
  std::unique_ptr<TBaseTaskParams> Record = CreateTaskParams(Type);
  for (int i = 3; i < Words.size(); ++i) {
    const qsizetype At = Words[i].indexOf(QLatin1Char('='));
    // At <= 0 rejects a word with no "=" and one with an empty field name; the first bad word ends
    // the line without storing anything.
    if (At <= 0 || !SetField(Record.get(), Words[i].left(At), Unquoted(Words[i].mid(At + 1)))) {
      Print(QStringLiteral("error no such field: ") + Words[i]);
      return true;
    }
  }
  TOleSerializationStream Stream;
  Stream.WriteInteger(Type);
  Record->SaveToStream(Stream);
  TEmailParams().SaveToStream(Stream);
  QVariant Payload;
  Stream.SaveToVariant(Payload);
  {
    std::lock_guard Guard(g_actionsLock);
    // A later line with the same NAME replaces the earlier payload.
    g_actions.insert(Words[1], Payload);
  }
  Print(QStringLiteral("payload %1 %2").arg(Words[1]).arg(Stream.GetSize()));
  return true;
}

bool ActionPayloadArg(const QString& Text, QVariant& Value) {
  if (!Text.startsWith(QLatin1Char('$'))) return false;
  std::lock_guard Guard(g_actionsLock);
  const auto It = g_actions.constFind(Text.mid(1));
  if (It == g_actions.constEnd()) return false;
  Value = It.value();
  return true;
}
