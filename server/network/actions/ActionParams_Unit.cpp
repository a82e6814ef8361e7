/*
 * Fills the parameter sets of scheduled actions (shutdowns and their pending forms, messages,
 * aborts, wake-on-LAN) from one of two sources, a scheduler event's custom fields or a
 * task-parameters object, and writes them out as an ordered string list. CreateActionParams picks
 * the class for an action type, Initialize then routes the source to the matching loader, and
 * GetParameters appends the values in a fixed order that its readers depend on. The event readers
 * turn absent or unreadable fields into false, zero or empty strings rather than failing. The
 * email helper merges a task's overrides with the stored notification and mailbox preferences.
 */
#include "ActionParams_Unit.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "Exception_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "scheduler/SchedulerStorage.h"

namespace {

QString ClassName(const std::type_info& Type) {
  int status = 0;
  // The demangled buffer is allocated with malloc, so std::free is its deleter; when demangling
  // fails (nonzero status or null), the raw mangled name is shown instead.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(Type.name(), nullptr, nullptr, &status), std::free);
  return QString::fromUtf8(status == 0 && name ? name.get() : Type.name());
}

// A custom field of the event; missing, unknown or null reads as an invalid value.
QVariant Field(const TcxSchedulerEvent& Event, const QString& Name) {
  // Only std::exception failures are turned into an invalid value; anything else thrown by the
  // lookup still propagates.
  try {
    return Event.GetCustomFieldValue(Name);
  } catch (const std::exception&) {
    return QVariant();
  }
}

bool BoolField(const TcxSchedulerEvent& Event, const char* Name) {
  QVariant value = Field(Event, QString::fromLatin1(Name));
  // Invalid or null reads as false, so an absent flag switches its option off.
  return value.isValid() && !value.isNull() && value.toBool();
}

std::int32_t IntField(const TcxSchedulerEvent& Event, const char* Name, std::int32_t Default = 0) {
  QVariant value = Field(Event, QString::fromLatin1(Name));
  bool ok = false;
  // ok stays false for null, invalid or non-numeric values, so each of these yields Default: a
  // field holding "abc" gives 0, or -1 when read for ActionType.
  std::int32_t number = value.isValid() && !value.isNull() ? value.toInt(&ok) : 0;
  return ok ? number : Default;
}

QString StringField(const TcxSchedulerEvent& Event, const char* Name) {
  QVariant value = Field(Event, QString::fromLatin1(Name));
  return value.isValid() && !value.isNull() ? value.toString() : QString();
}

// True is written as "-1" and false as "0", the form the parameter list's readers expect.
QString BoolText(bool Value) { return Value ? QStringLiteral("-1") : QStringLiteral("0"); }

[[noreturn]] void InvalidInitializationClass() {
  throw Exception(QStringLiteral("Cannot initialize action parameters. Initialization class is invalid."));
}

TPreferencesManager* Preferences() {
  TPreferencesManager* manager = TPreferencesManager::GetInstance();
  if (!manager) throw Exception(QStringLiteral("The preferences manager does not exist."));
  return manager;
}

}  // namespace

// --- TBaseActionParams ---

void TBaseActionParams::Initialize(const TActionParamsSource& Source) {
  // An empty source loads nothing and the fields keep their defaults; when a source carries both
  // an event and task parameters, the event wins.
  if (Source.IsNone()) return;
  if (Source.Event) {
    LoadFromEvent(*Source.Event);
    return;
  }
  if (Source.Params) {
    LoadFromTaskParams(*Source.Params);
    return;
  }
  // Reached only when the source has neither an event nor parameters, so OtherClass must then be
  // set.
  throw Exception(QStringLiteral("Action parameters object class '%1' is not supported.").arg(ClassName(*Source.OtherClass)));
}

// Both base loaders do nothing, so a subclass that overrides only one source leaves its fields at
// their defaults for the other.
void TBaseActionParams::LoadFromEvent(const TcxSchedulerEvent&) {}
void TBaseActionParams::LoadFromTaskParams(const TBaseTaskParams&) {}

// --- TPendingShutdownActionParams ---

void TPendingShutdownActionParams::LoadFromEvent(const TcxSchedulerEvent& Event) {
  EnableTimeout = BoolField(Event, "ShutdownEnableTimeout");
  TimeOut = IntField(Event, "ShutdownTimeOut");
  ShowDialog = BoolField(Event, "ShutdownShowDialog");
  AllowCancel = BoolField(Event, "ShutdownAllowCancel");
  ShowMessage = BoolField(Event, "ShutdownShowMessage");
  Message = StringField(Event, "ShutdownMessage");
}

void TPendingShutdownActionParams::LoadFromTaskParams(const TBaseTaskParams& Params) {
  const auto* shutdown = dynamic_cast<const TShutdownParams*>(&Params);
  // Any parameters class other than TShutdownParams throws here, before a field is touched.
  if (!shutdown) InvalidInitializationClass();
  EnableTimeout = shutdown->EnableTimeout;
  TimeOut = shutdown->TimeOut;
  ShowDialog = shutdown->ShowDialog;
  AllowCancel = shutdown->AllowCancel;
  ShowMessage = shutdown->ShowMessage;
  Message = shutdown->Message;
}

void TPendingShutdownActionParams::GetParameters(QStringList& List) const {
  // Five entries in this order; the first is the timeout only when it is enabled, otherwise "0":
  // enabled with 30 gives "30", then three flags, then the message.
  List << (EnableTimeout ? QString::number(TimeOut) : QStringLiteral("0")) << BoolText(ShowDialog)
       << BoolText(AllowCancel) << BoolText(ShowMessage) << Message;
}

// --- TShutdownActionParams ---

void TShutdownActionParams::LoadFromEvent(const TcxSchedulerEvent& Event) {
  TPendingShutdownActionParams::LoadFromEvent(Event);
  ForceOperation = BoolField(Event, "ShutdownForceOperation");
}

void TShutdownActionParams::LoadFromTaskParams(const TBaseTaskParams& Params) {
  TPendingShutdownActionParams::LoadFromTaskParams(Params);
  // The base call has already thrown for any class other than TShutdownParams, so this unchecked
  // cast only ever sees that class.
  ForceOperation = static_cast<const TShutdownParams&>(Params).ForceOperation;
}

void TShutdownActionParams::GetParameters(QStringList& List) const {
  TPendingShutdownActionParams::GetParameters(List);
  // The force flag comes after the five inherited entries, making six in all.
  List << BoolText(ForceOperation);
}

// --- TSendMessageActionParams ---

void TSendMessageActionParams::LoadFromEvent(const TcxSchedulerEvent& Event) {
  Sender = StringField(Event, "SendMsgSender");
  Message = StringField(Event, "SendMsgMessage");
  AutoClose = BoolField(Event, "SendMsgAutoClose");
  AutoCloseTimeout = IntField(Event, "SendMsgAutoCloseTimeout");
}

void TSendMessageActionParams::LoadFromTaskParams(const TBaseTaskParams& Params) {
  const auto* message = dynamic_cast<const TSendMessageParams*>(&Params);
  if (!message) InvalidInitializationClass();
  Sender = message->Sender;
  Message = message->Message;
  AutoClose = message->AutoClose;
  AutoCloseTimeout = message->AutoCloseTimeout;
}

void TSendMessageActionParams::GetParameters(QStringList& List) const {
  // A message that does not close itself sends "-1" in place of the timeout.
  List << (AutoClose ? QString::number(AutoCloseTimeout) : QStringLiteral("-1")) << Sender << Message;
}

// --- TAbortActionParams ---

void TAbortActionParams::LoadFromEvent(const TcxSchedulerEvent& Event) {
  std::int32_t type = IntField(Event, "ActionType", -1);
  // An unknown type is folded into -1, so only a valid type indexes ActionTypeControlCodes;
  // otherwise CodeToAbort keeps its previous value.
  if (!IsValidActionType(type)) type = -1;
  if (type != -1) CodeToAbort = ActionTypeControlCodes[type];
}

void TAbortActionParams::GetParameters(QStringList& List) const { List << QString::number(CodeToAbort); }

// --- TSendWOLActionParams ---

void TSendWOLActionParams::LoadFromEvent(const TcxSchedulerEvent& Event) {
  // The event's contents are not used: wake-on-LAN settings come only from the shared preferences,
  // whichever source is given.
  TBaseActionParams::LoadFromEvent(Event);
  LoadFromPreferences();
}

void TSendWOLActionParams::LoadFromTaskParams(const TBaseTaskParams& Params) {
  TBaseActionParams::LoadFromTaskParams(Params);
  LoadFromPreferences();
}

// Throws when no preferences manager exists, which makes either load fail.
void TSendWOLActionParams::LoadFromPreferences() {
  TPreferencesManager* prefs = Preferences();
  const QString group = QStringLiteral("WOL Configuration");
  UDPPort = prefs->GetIntegerPreference(group, QStringLiteral("UDPPort"));
  UseSubnetBroadcast = prefs->GetBooleanPreference(group, QStringLiteral("UseSubnetBroadcast"));
  UseUnicast = prefs->GetBooleanPreference(group, QStringLiteral("UseUnicast"));
  UseDirectedBroadcast = prefs->GetBooleanPreference(group, QStringLiteral("UseDirectedBroadcast"));
  DirectedBroadcastMask = prefs->GetStringPreference(group, QStringLiteral("DirectedBroadcastMask"));
  UseInternetBroadcast = prefs->GetBooleanPreference(group, QStringLiteral("UseInternetBroadcast"));
  InternetBroadcastIP = prefs->GetStringPreference(group, QStringLiteral("InternetBroadcastIP"));
  InternetBroadcastMask = prefs->GetStringPreference(group, QStringLiteral("InternetBroadcastMask"));
}

// --- factory helpers ---

TBaseActionParams* CreateActionParams(std::int32_t ActionType) {
  // Several action types share one parameters class; an unlisted type returns null, which callers
  // must check before use.
  switch (ActionType) {
    case atShutdown:
    case atReboot:
    case atLogOff:
      return new TShutdownActionParams();
    case atLockDevices:
    case atHibernate:
    case atSleep:
    case atLockWorkstation:
      return new TPendingShutdownActionParams();
    case atAbort:
      return new TAbortActionParams();
    case atWakeOnLAN:
      return new TSendWOLActionParams();
    case atSendMessage:
      return new TSendMessageActionParams();
    default:
      return nullptr;
  }
}

void GetEmailNotificationSettings(const TEmailParams& EmailParams, TEmailNotificationParams& Settings) {
  // The manager is required even when the task overrides both halves, so this throws without one
  // whatever the overrides say.
  TPreferencesManager* prefs = Preferences();
  // Notification switches and recipients are chosen independently: a task may override one and
  // take the other from preferences.
  if (EmailParams.OverrideNotifications) {
    Settings.Enable = EmailParams.Enable;
    Settings.IncludeMachineResults = EmailParams.IncludeMachineResults;
    Settings.MachineResultsType = EmailParams.MachineResultTypes;
  } else {
    const QString group = QStringLiteral("Email Notifications");
    Settings.Enable = prefs->GetBooleanPreference(group, QStringLiteral("EnableNotifications"));
    Settings.IncludeMachineResults = prefs->GetBooleanPreference(group, QStringLiteral("IncludeMachinesResults"));
    Settings.MachineResultsType =
        static_cast<std::uint8_t>(prefs->GetIntegerPreference(group, QStringLiteral("MachineResultsType")));
  }
  if (EmailParams.OverrideRecipients) {
    Settings.SendTo = EmailParams.SendTo;
    Settings.SendCc = EmailParams.SendCc;
    Settings.SendBcc = EmailParams.SendBcc;
  } else {
    const QString group = QStringLiteral("Mailbox Configuration");
    Settings.SendTo = prefs->GetStringPreference(group, QStringLiteral("SendTo"));
    Settings.SendCc = prefs->GetStringPreference(group, QStringLiteral("SendCc"));
    Settings.SendBcc = prefs->GetStringPreference(group, QStringLiteral("SendBcc"));
  }
}
