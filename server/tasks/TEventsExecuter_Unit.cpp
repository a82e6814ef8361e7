/*
 * Runs scheduler tasks. ExecuteEvent checks whether a past task may run; RunEvent then asks the
 * action factory for the master command of the task's action, gives it the machines of the task's
 * queue and its reporters, and hands it to the operations manager. Small helpers read the event's
 * custom fields and map null to false, empty text or 0. The notificator source is shared state,
 * set by the server and guarded by g_sourceLock.
 */
#include "TEventsExecuter_Unit.h"

#include <QList>

#include <memory>
#include <mutex>
#include <vector>

#include "Exception_Unit.h"
#include "SchedulerConstants_Unit.h"
#include "StringUtils_Unit.h"
#include "TBaseActionMasterCommand_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TNetEntryActionMachine_Unit.h"
#include "TNetworkManager_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TPrefGroupBalloonNotifications_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TSchedulerReminders_Unit.h"
#include "TStatusNotifications_Unit.h"
#include "TTaskResults_Unit.h"
#include "scheduler/SchedulerStorage.h"

namespace {

// This lock guards only g_source; the source itself is called outside it.
std::mutex g_sourceLock;
TScheduleNotificatorSource g_source;

constexpr std::int32_t AbortActionType = 5;

TPreferencesManager* Preferences() {
  TPreferencesManager* manager = TPreferencesManager::GetInstance();
  if (!manager) throw Exception(QStringLiteral("The preferences manager does not exist."));
  return manager;
}

QVariant Field(const TcxSchedulerEvent* Event, const char16_t* Name) {
  return Event->GetCustomFieldValue(QString::fromUtf16(Name));
}

bool BooleanField(const TcxSchedulerEvent* Event, const char16_t* Name) {
  const QVariant value = Field(Event, Name);
  return !value.isNull() && value.toBool();
}

QString StringField(const TcxSchedulerEvent* Event, const char16_t* Name) {
  const QVariant value = Field(Event, Name);
  return value.isNull() ? QString() : value.toString();
}

std::int32_t ServerIDOf(const TcxSchedulerEvent* Event) { return Field(Event, ServerIDFieldName).toInt(); }

// The task's session, or a new one for each run of a task without one.
QString SessionOf(const TcxSchedulerEvent* Event) {
  const QVariant value = Field(Event, u"SessionID");
  // RunEvent and AbortEvent each read this once, so a task without a session gets a fresh id for
  // each run and for each abort.
  return value.isNull() ? CreateGUIDString() : value.toString();
}

std::int32_t ActionTypeOf(const TcxSchedulerEvent* Event) {
  const QVariant value = Field(Event, u"ActionType");
  bool ok = false;
  // A null field leaves ok false, so a task without an action type throws, just as one whose type
  // is not an integer.
  const int type = value.isNull() ? 0 : value.toInt(&ok);
  if (!ok) throw Exception(QStringLiteral("The task's action type cannot be read as an integer."));
  return type;
}

// The machines of the task's queue, owned by the master command.
void GiveMachines(TBaseActionMasterCommand* Master, const TcxSchedulerEvent* Event, bool LogOwnResult) {
  QList<TAbstractNetEntry*> entries;
  // Without a network manager the list stays empty, and the master gets no machines.
  if (TNetworkManager* network = GetNetworkManager()) network->GetMachineQueueEntries(ServerIDOf(Event), entries);
  Master->SetMachines(ActionMachinesOf(std::vector<TAbstractNetEntry*>(entries.begin(), entries.end())), LogOwnResult);
}

void Execute(TAbstractCommand* Command) {
  TOperationsManager* operations = TOperationsManager::Instance();
  // Execute owns Command once it is called: on failure it deletes the command before throwing, so
  // callers release their unique_ptr into this call.
  if (!operations) {
    delete Command;
    throw Exception(QStringLiteral("The operations manager does not exist."));
  }
  operations->ExecuteOperation(Command, false);
}

IShutdownCommandProvider* Factory() {
  IShutdownCommandProvider* factory = ShutdownCommandProvider();
  if (!factory) throw Exception(QStringLiteral("The action factory does not exist."));
  return factory;
}

}  // namespace

void SetScheduleNotificatorSource(TScheduleNotificatorSource Source) {
  std::lock_guard guard(g_sourceLock);
  g_source = std::move(Source);
}

ComPtr<IServerScheduleNotificator> TakeScheduleNotificator() {
  TScheduleNotificatorSource source;
  {
    std::lock_guard guard(g_sourceLock);
    // The source is copied under the lock and called after it, so SetScheduleNotificatorSource is
    // never held up by a slow source, and the source may take its own locks.
    source = g_source;
  }
  ComPtr<IServerScheduleNotificator> notificator;
  if (!source || !source(notificator)) return {};
  return notificator;
}

void TEventsExecuter::ExecuteEvent(TcxSchedulerEvent* Event, bool Manual) {
  QString skipMessage;
  if (!CanRunEvent(Event, skipMessage)) {
    // A skipped task is logged as a warning under its caption. Its action type is read only after
    // the check, so a skipped task with an unreadable type does not throw.
    if (TBaseLogManager* log = GetLogManager()) log->Log(Event->GetCaption(), skipMessage, crcWarning, -1);
    return;
  }
  RunEvent(Event, ActionTypeOf(Event), Manual);
}

void TEventsExecuter::RunEvent(TcxSchedulerEvent* Event, std::int32_t ActionType, bool Manual) {
  const QString caption = Event->GetCaption();
  // The unique_ptr frees the master if anything before Execute throws; release then hands it to
  // Execute.
  std::unique_ptr<TBaseActionMasterCommand> master(
      Factory()->CreateMasterCommand(caption, ActionType, TActionParamsSource(Event), SessionOf(Event)));
  GiveMachines(master.get(), Event, false);
  master->AddStatusReporter(new TTaskResultsReporter(ServerIDOf(Event)));
  const TEmailNotificationParams email = ResolveEmailParams(Event);
  if (email.Enable) master->AddStatusReporter(new TEmailStatusReporter(email));
  const int flags = GetBalloonNotificationFlags(Manual);
  // Zero flags mean no tray balloon for this run.
  if (flags != 0) master->AddStatusReporter(new TTrayStatusReporter(caption, flags));
  Execute(master.release());
}

void TEventsExecuter::AbortEvent(TcxSchedulerEvent* Event) {
  std::unique_ptr<TBaseActionMasterCommand> master(
      Factory()->CreateMasterCommand(QStringLiteral("Abort '%1' Task").arg(Event->GetCaption()), AbortActionType,
                                     TActionParamsSource(Event), SessionOf(Event)));
  // The abort gets the same machines as a run, with LogOwnResult true, but no result, mail or tray
  // reporters.
  GiveMachines(master.get(), Event, true);
  Execute(master.release());
}

TEmailNotificationParams TEventsExecuter::ResolveEmailParams(const TcxSchedulerEvent* Event) {
  TPreferencesManager* prefs = Preferences();
  TEmailNotificationParams params;
  // The two overrides are independent: a task may take its notification switches from itself and
  // its recipients from the preferences, or the other way round.
  if (!BooleanField(Event, u"EmailOverrideNotifications")) {
    const QString group = QStringLiteral("Email Notifications");
    params.Enable = prefs->GetBooleanPreference(group, QStringLiteral("EnableNotifications"));
    params.IncludeMachineResults = prefs->GetBooleanPreference(group, QStringLiteral("IncludeMachinesResults"));
    // The integer preference is cast to eight bits, so only its low byte is kept.
    params.MachineResultsType =
        static_cast<std::uint8_t>(prefs->GetIntegerPreference(group, QStringLiteral("MachineResultsType")));
  } else {
    params.Enable = BooleanField(Event, u"EmailEnable");
    params.IncludeMachineResults = BooleanField(Event, u"EmailIncludeMachineResults");
    const QVariant type = Field(Event, u"EmailMachineResultTypes");
    params.MachineResultsType = type.isNull() ? 0 : static_cast<std::uint8_t>(type.toInt());
  }
  if (!BooleanField(Event, u"EmailOverrideRecipients")) {
    const QString group = QStringLiteral("Mailbox Configuration");
    params.SendTo = prefs->GetStringPreference(group, QStringLiteral("SendTo"));
    params.SendCc = prefs->GetStringPreference(group, QStringLiteral("SendCc"));
    params.SendBcc = prefs->GetStringPreference(group, QStringLiteral("SendBcc"));
  } else {
    params.SendTo = StringField(Event, u"EmailSendTo");
    params.SendCc = StringField(Event, u"EmailSendCc");
    params.SendBcc = StringField(Event, u"EmailSendBcc");
  }
  return params;
}

bool TEventsExecuter::CanRunEvent(TcxSchedulerEvent* Event, QString& SkipMessage) {
  SkipMessage.clear();
  // Reminders that are not TSchedulerReminders count as none.
  auto* reminders = dynamic_cast<TSchedulerReminders*>(Event->GetStorage()->GetReminders());
  // A task whose reminder fires at its own start always runs.
  if (!reminders || !reminders->IsEventHandled(ServerIDOf(Event))) return true;
  const std::int32_t policy = Preferences()->GetIntegerPreference(QStringLiteral("Task Execution Confirmations"),
                                                                  QStringLiteral("RunTasksCreatedInThePasts"));
  // 0 asks a connected client, 1 skips with a message, and 2 runs. Any other value skips with
  // SkipMessage left empty.
  switch (policy) {
    case 0: {
      bool allowed = false;
      if (!AskClientPermission(Event->GetCaption(), allowed)) {
        // Both a missing notificator and a client that does not answer end here.
        SkipMessage = NoClientToAskMessage;
        return false;
      }
      if (!allowed) {
        SkipMessage = SkippedByUserMessage;
        return false;
      }
      return true;
    }
    case 1:
      SkipMessage = PastTaskSkippedMessage;
      return false;
    case 2:
      return true;
    default:
      return false;
  }
}

bool TEventsExecuter::AskClientPermission(const QString& TaskName, bool& Allowed) {
  Allowed = false;
  // Taken under the server object's lock, asked without it: results,
  // balloons and the server's stop do not wait for the user.
  const ComPtr<IServerScheduleNotificator> notificator = TakeScheduleNotificator();
  if (!notificator) return false;
  return notificator->AskUserPermissionsToRun(TaskName, Allowed);
}
