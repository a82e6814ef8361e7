// The preferences, task-record and e-mail commands of framework-probe. They
// run in the control server's application context: settings in
// "ServerAppRegistry.xml" of the common data folder.
//
//   prefs show                        every parameter, "<group>\t<name>\t<value>"
//   prefs set GROUP PARAMETER TEXT    set by the parameter's kind, then save the group
//   prefs export FILE                 the transfer payload of all groups
//   prefs import FILE                 read a payload, then save the groups it named
//   task-params ACTION                hex of the action's default record and a default e-mail record
//   mail SUBJECT BODY                 send with the mailbox preferences
//
// Every group has a listener that prints "changed\t<group>".
#include "prefs_probe.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <exception>
#include <memory>

#include "TBaseApplication_Unit.h"
#include "TEmailSender_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TPrefGroupsOLESerializer_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"
#include "TaskParams_Unit.h"

namespace {

// Writes the text as UTF-8 to standard output and ends it with a newline, so each call gives
// exactly one output line.
void Print(const QString& line) {
  std::fputs(line.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
}

// Log manager that turns every log entry into a line "log\t<kind as a
// number>\t<operation>\t<message>" on standard output.
class TProbeLog : public TBaseLogManager {
 public:
  int Log(const QString& Operation, const QString& Message, TCmdResultCode Kind, int) override {
    Print(QStringLiteral("log\t%1\t%2\t%3").arg(static_cast<int>(Kind)).arg(Operation, Message));
    // Each entry gets the next number from LastID, so the first logged entry returns 1, the second
    // 2, and so on.
    return ++LastID;
  }
  int LastID = 0;
};

class TServerProbeApplication : public TBaseApplication {
 protected:
  // Keeps the settings in ServerAppRegistry.xml inside the common data folder, the same file the
  // control server's application reads.
  std::unique_ptr<TAbstractAppRegistryManager> CreateRegistryManager() override {
    return std::make_unique<TXMLAppRegistryManager>(Settings.get(),
                                                    CommonDataFolder + QStringLiteral("\\ServerAppRegistry.xml"));
  }
};

class TPrintingListener : public IPreferencesListener {
 public:
  // Prints "changed\t<group>" whenever a group this listener is attached to reports a change.
  void PreferencesChanged(TBasePreferenceGroup* Group) override { Print(QStringLiteral("changed\t") + Group->GetName()); }
};

// Formats a value by its kind. A float keeps 15 significant digits, so 0.1 prints as "0.1". A
// boolean prints as "True" or "False". A kind not listed gives an empty string.
QString ValueText(const TPrefValue& Value) {
  switch (Value.GetValueType()) {
    case pvtInteger: return QString::number(Value.AsInteger());
    case pvtInt64: return QString::number(Value.AsInt64());
    case pvtString: return Value.AsString();
    case pvtFloat: return QString::number(Value.AsFloat(), 'g', 15);
    case pvtBoolean: return Value.AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
  }
  return QString();
}

// Parses the text by the parameter's own kind and throws EPreferencesError if it does not parse.
// Because the caller saves only after this returns, a throw here leaves the group unsaved.
void SetFromText(TPrefParameter* Parameter, const QString& Text) {
  bool ok = true;
  switch (Parameter->GetValueType()) {
    case pvtInteger: Parameter->SetAsInteger(Text.toInt(&ok)); break;
    case pvtInt64: Parameter->SetAsInt64(Text.toLongLong(&ok)); break;
    case pvtString: Parameter->SetAsString(Text); break;
    case pvtFloat: Parameter->SetAsFloat(Text.toDouble(&ok)); break;
    case pvtBoolean:
      // Only "true" or "false" in any letter case count as a boolean, so "TRUE" is accepted and
      // "1" is rejected.
      ok = Text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
           Text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0;
      Parameter->SetAsBoolean(Text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
      break;
  }
  if (!ok) throw EPreferencesError(QStringLiteral("'%1' is not a value of that kind.").arg(Text));
}

// Upper-case, two-digit hex per byte, separated by spaces. Bytes 0x0A and 0xFF give "0A FF". The
// cast to quint8 keeps a negative char from printing as a long value.
QString Hex(const QByteArray& Bytes) {
  QStringList parts;
  for (const char b : Bytes) parts.append(QStringLiteral("%1").arg(static_cast<quint8>(b), 2, 16, QLatin1Char('0')).toUpper());
  return parts.join(QLatin1Char(' '));
}

// Takes the arguments after "prefs". It returns 2 for an unknown verb or a wrong argument count,
// and 0 or 1 for a command that ran.
int Prefs(const QStringList& args, TPreferencesManager* preferences) {
  const QString verb = args.value(0);
  if (verb == QLatin1String("show") && args.size() == 1) {
    for (const TBasePreferenceGroup* group : preferences->GetGroups())
      for (int i = 0; i < group->GetParameterCount(); ++i) {
        const TPrefParameter* parameter = group->GetParameterByIndex(i);
        Print(QStringLiteral("%1\t%2\t%3").arg(group->GetName(), parameter->GetName(), ValueText(parameter->GetCurrent())));
      }
    return 0;
  }
  if (verb == QLatin1String("set") && args.size() == 4) {
    TBasePreferenceGroup* group = preferences->GetGroup(args[1]);
    SetFromText(group->GetParameter(args[2]), args[3]);
    preferences->SaveGroup(group);
    return 0;
  }
  if (verb == QLatin1String("export") && args.size() == 2) {
    TOleSerializationStream stream;
    TPrefGroupsOLESerializer::SerializeGroups(preferences->GetGroups(), stream);
    QVariant payload;
    stream.SaveToVariant(payload);
    QFile file(args[1]);
    // Returns 1 if the file cannot be opened, or if fewer bytes were written than the stream
    // holds.
    if (!file.open(QIODevice::WriteOnly) || file.write(payload.toByteArray()) != stream.GetSize()) return 1;
    return 0;
  }
  if (verb == QLatin1String("import") && args.size() == 2) {
    QFile file(args[1]);
    if (!file.open(QIODevice::ReadOnly)) return 1;
    TOleSerializationStream stream;
    // The file's bytes go in as a byte-array variant, the same form that export wrote.
    stream.LoadFromVariant(QVariant(file.readAll()));
    TPreferenceGroupList groups;
    TPrefGroupsOLESerializer::DeserializeGroups(stream, groups);
    // Only the groups the payload named are saved, and a group not in the file keeps its stored
    // values.
    preferences->SaveGroups(groups);
    return 0;
  }
  return 2;
}

// The action has to parse as an integer, otherwise the result is 2 and the usage text is shown.
// The action's default record and a default e-mail record are written one after the other into one
// stream, so the hex line shows both back to back.
int TaskParams(const QString& action) {
  bool ok = false;
  const int type = action.toInt(&ok);
  if (!ok) return 2;
  TOleSerializationStream stream;
  CreateTaskParams(type)->SaveToStream(stream);
  TEmailParams().SaveToStream(stream);
  QVariant bytes;
  stream.SaveToVariant(bytes);
  Print(Hex(bytes.toByteArray()));
  return 0;
}

int Mail(const QString& subject, const QString& body, TPreferencesManager* preferences) {
  const QString group = QStringLiteral("Mailbox Configuration");
  TEmailSender sender;
  sender.LoadMailboxSettings();
  // The SendTo, SendCc and SendBcc preferences are each split into addresses on ";".
  sender.SetRecipients(preferences->GetStringPreference(group, QStringLiteral("SendTo")), QStringLiteral(";"));
  sender.SetCc(preferences->GetStringPreference(group, QStringLiteral("SendCc")), QStringLiteral(";"));
  sender.SetBcc(preferences->GetStringPreference(group, QStringLiteral("SendBcc")), QStringLiteral(";"));
  const bool sent = sender.Send(subject, body);
  // Status and error text are printed whether or not the send succeeded. Only the return value, 0
  // or 1, reports the outcome.
  Print(QStringLiteral("status=") + sender.GetStatusText());
  Print(QStringLiteral("error=") + sender.GetErrorText());
  return sent ? 0 : 1;
}

}  // namespace

bool IsPreferencesProbeCommand(const QString& command) {
  return command == QLatin1String("prefs") || command == QLatin1String("task-params") || command == QLatin1String("mail");
}

int RunPreferencesProbe(const QStringList& args) {
  const QString command = args.value(0);
  // task-params needs no preferences, so it runs before the application is created. With a wrong
  // argument count it falls through and ends as a usage error.
  if (command == QLatin1String("task-params") && args.size() == 2) return TaskParams(args[1]);

  // The log manager class has to be registered before the application is created and initialized.
  RegisterLogManagerClass<TProbeLog>();
  CreateApplication<TServerProbeApplication>()->Initialize();
  TPreferencesManager* preferences = TPreferencesManager::CreateInstance();
  TPrintingListener listener;
  for (TBasePreferenceGroup* group : preferences->GetGroups()) group->AddListener(&listener, false);

  int result = 2;
  try {
    if (command == QLatin1String("prefs")) result = Prefs(args.mid(1), preferences);
    else if (command == QLatin1String("mail") && args.size() == 3) result = Mail(args[1], args[2], preferences);
  } catch (const std::exception& e) {
    Print(QString::fromUtf8(e.what()));
    result = 1;
  }
  // The listener lives on this function's stack, so it is removed from every group before the
  // preferences manager and the application are destroyed.
  for (TBasePreferenceGroup* group : preferences->GetGroups()) group->RemoveListener(&listener);
  TPreferencesManager::DestroyInstance();
  FreeApplication();
  // The usage text is printed only after teardown, for any command or argument count the branches
  // above did not accept.
  if (result == 2)
    std::fputs("usage: framework-probe prefs show | prefs set GROUP PARAMETER TEXT | prefs export FILE |"
               " prefs import FILE | task-params ACTION | mail SUBJECT BODY\n",
               stderr);
  return result;
}
