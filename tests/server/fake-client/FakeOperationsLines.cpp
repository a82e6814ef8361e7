// The fake client's preferences line and progress records (see
// FakeOperationsLines.h).
#include "FakeOperationsLines.h"

#include <QStringList>

#include <stdexcept>

#include <memory>
#include <vector>

#include "TOleSerializationStream_Unit.h"
#include "TPrefGroupAppLogConfiguration_Unit.h"
#include "TPrefGroupApplicationDatabase_Unit.h"
#include "TPrefGroupBalloonNotifications_Unit.h"
#include "TPrefGroupEMailNotifications_Unit.h"
#include "TPrefGroupEnumerationType_Unit.h"
#include "TPrefGroupHyperThreading_Unit.h"
#include "TPrefGroupMACRetrievingMethods_Unit.h"
#include "TPrefGroupMailboxConfiguration_Unit.h"
#include "TPrefGroupRemoteConnection_Unit.h"
#include "TPrefGroupTaskExecutionConfirmations_Unit.h"
#include "TPrefGroupWOLConfiguration_Unit.h"
#include "TPrefGroupWOLPowerPeaks_Unit.h"
#include "TPrefGroupsOLESerializer_Unit.h"

namespace {

// Saves the stream's bytes into a variant, which is the form the transfer payload takes.
QVariant Payload(const TOleSerializationStream& Stream) {
  QVariant Data;
  Stream.SaveToVariant(Data);
  return Data;
}

// A group of the server's preferences with its defaults, found by name.
std::unique_ptr<TBasePreferenceGroup> DefaultGroup(const QString& Name) {
  // Builds a fresh default instance of each of the twelve groups and returns the first whose
  // GetName equals Name. The groups not returned are freed when Groups goes out of scope. A
  // misspelled or unknown name gives nullptr.
  std::vector<std::unique_ptr<TBasePreferenceGroup>> Groups;
  Groups.push_back(std::make_unique<TPrefGroupEnumerationType>());
  Groups.push_back(std::make_unique<TPrefGroupMACRetrievingMethods>());
  Groups.push_back(std::make_unique<TPrefGroupRemoteConnection>());
  Groups.push_back(std::make_unique<TPrefGroupHyperThreading>());
  Groups.push_back(std::make_unique<TPrefGroupWOLConfiguration>());
  Groups.push_back(std::make_unique<TPrefGroupWOLPowerPeaks>());
  Groups.push_back(std::make_unique<TPrefGroupBalloonNotifications>());
  Groups.push_back(std::make_unique<TPrefGroupTaskExecutionConfirmations>());
  Groups.push_back(std::make_unique<TPrefGroupEMailNotifications>());
  Groups.push_back(std::make_unique<TPrefGroupMailboxConfiguration>());
  Groups.push_back(std::make_unique<TPrefGroupApplicationDatabase>());
  Groups.push_back(std::make_unique<TPrefGroupAppLogConfiguration>());
  // std::move takes the match out of the vector so it outlives Groups; its slot is left empty.
  for (auto& Group : Groups)
    if (Group->GetName() == Name) return std::move(Group);
  return nullptr;
}

// Converts Text by the type of the parameter's current value. Integer and float use Qt's parsing,
// so "abc" gives 0. A boolean is true only for "1" or "true" in any case, so "yes" or "0" give
// false. Any other type takes the text as it is.
void SetByKind(TPrefParameter* Parameter, const QString& Text) {
  switch (Parameter->GetCurrent().GetValueType()) {
    case pvtInteger: Parameter->SetAsInteger(Text.toInt()); break;
    case pvtBoolean: Parameter->SetAsBoolean(Text == QLatin1String("1") || Text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0); break;
    case pvtFloat: Parameter->SetAsFloat(Text.toDouble()); break;
    default: Parameter->SetAsString(Text); break;
  }
}

}  // namespace

QVariant PreferenceGroupPayload(const QString& Group, const QString& Parameter, const QString& Value) {
  // Wraps the single pair in a list, so both forms fill and serialize the group the same way.
  return PreferenceGroupPayload(Group, {{Parameter, Value}});
}

QVariant PreferenceGroupPayload(const QString& Group, const QList<std::pair<QString, QString>>& Values) {
  std::unique_ptr<TBasePreferenceGroup> Found = DefaultGroup(Group);
  // An unknown group ends the call with std::runtime_error before anything is serialized.
  if (!Found) throw std::runtime_error("no preferences group " + Group.toStdString());
  // Pairs are applied in list order; when a parameter is named twice, the later value is the one
  // serialized.
  for (const auto& [Parameter, Value] : Values) SetByKind(Found->GetParameter(Parameter), Value);
  TOleSerializationStream Stream;
  // Only this one group goes into the stream; every parameter not named keeps the fresh group's
  // default.
  TPrefGroupsOLESerializer::SerializeGroups({Found.get()}, Stream);
  return Payload(Stream);
}

// Decodes the three streams in order: added, then modified, then removed. Each record is read
// field by field until the stream's position reaches its size, and each record gives one line. An
// added record holds ID, Parent and Percent as integers, then a caption and a text as wide
// strings.
QStringList ProgressLines(const QVariant& Added, const QVariant& Modified, const QVariant& Removed) {
  QStringList Lines;
  auto Quote = [](const QString& Text) { return QLatin1Char('"') + Text + QLatin1Char('"'); };
  // If a read runs past the end of a stream, an error line is appended after the lines already
  // decoded. Any sections after the failing one are not decoded.
  try {
    TOleSerializationStream Stream;
    Stream.LoadFromVariant(Added);
    while (Stream.GetPosition() < Stream.GetSize()) {
      const int ID = Stream.ReadInteger(), Parent = Stream.ReadInteger(), Percent = Stream.ReadInteger();
      const QString Caption = Stream.ReadWideString();
      // The caption is read into a variable first because the same expression reads the text; this
      // keeps the two string reads in stream order.
      Lines << QStringLiteral("progress added %1 %2 %3 %4 %5").arg(ID).arg(Parent).arg(Percent).arg(Quote(Caption), Quote(Stream.ReadWideString()));
    }
    Stream.LoadFromVariant(Modified);
    while (Stream.GetPosition() < Stream.GetSize()) {
      const int ID = Stream.ReadInteger(), Percent = Stream.ReadInteger();
      // A modified record holds ID and Percent, then the text.
      Lines << QStringLiteral("progress modified %1 %2 %3").arg(ID).arg(Percent).arg(Quote(Stream.ReadWideString()));
    }
    Stream.LoadFromVariant(Removed);
    while (Stream.GetPosition() < Stream.GetSize()) Lines << QStringLiteral("progress removed %1").arg(Stream.ReadInteger());
  } catch (const EReadError&) {
    Lines << QStringLiteral("error the progress data ends inside a record");
  }
  return Lines;
}
