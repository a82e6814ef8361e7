/*
 * Moves an event's action settings between its task fields and the edit buffer. The constructor
 * loads them at once, and Save writes them back. On load, a field that holds no value leaves the
 * buffer's default in place. Save writes every field, defaults included, so an event that is
 * loaded and then saved ends up with all its action fields set.
 */
#include "TEventEditInfo_Unit.h"

#include <cstdint>

#include "ClientSchedulePayloads_Unit.h"
#include "TClientScheduleManager_Unit.h"
#include "com/OleVariant.h"
#include "scheduler/SchedulerStorage.h"

TEventEditInfo::TEventEditInfo(bool IsNew, TcxSchedulerEvent* Event, bool EditSeries)
    : TShutdownTaskEditInfo(IsNew), Event(Event), EditSeries(EditSeries) {
  Load();
}

TcxSchedulerEvent* TEventEditInfo::StoredEvent() const {
  TClientScheduleManager* manager = ClientScheduleManager();
  // Also null when no client schedule manager exists.
  return manager ? FindStoredTask(*manager->GetStorageController(), TTaskTarget{StoredServerID}) : nullptr;
}

bool TEventEditInfo::GetFieldValue(const QString& Name, QVariant& Value) const {
  // An invalid QVariant and a Null variant both count as holding no value.
  Value = Event->GetCustomFieldValue(Name);
  return Value.isValid() && !VarIsNull(Value);
}

void TEventEditInfo::Load() {
  QVariant v;
  // The integer is cast to the target field's own type, whatever its width.
  const auto Int = [&](const char* Name, auto& Target) {
    if (GetFieldValue(QLatin1String(Name), v)) Target = static_cast<std::remove_reference_t<decltype(Target)>>(v.toInt());
  };
  const auto Bool = [&](const char* Name, bool& Target) {
    if (GetFieldValue(QLatin1String(Name), v)) Target = v.toBool();
  };
  const auto Text = [&](const char* Name, QString& Target) {
    if (GetFieldValue(QLatin1String(Name), v)) Target = v.toString();
  };
  // ActionTypeFixed records whether the field had a value. The value passes through a signed byte,
  // so a stored 255 reads as -1 before it becomes a TActionType.
  ActionTypeFixed = GetFieldValue(QStringLiteral("ActionType"), v);
  if (ActionTypeFixed) ActionType = static_cast<TActionType>(static_cast<std::int8_t>(v.toInt()));
  Bool("ShutdownEnableTimeout", ShutdownParams.EnableTimeout);
  Int("ShutdownTimeOut", ShutdownParams.TimeOut);
  Bool("ShutdownShowDialog", ShutdownParams.ShowDialog);
  Bool("ShutdownAllowCancel", ShutdownParams.AllowCancel);
  Bool("ShutdownShowMessage", ShutdownParams.ShowMessage);
  Text("ShutdownMessage", ShutdownParams.Message);
  Bool("ShutdownForceOperation", ShutdownParams.ForceOperation);
  Text("SendMsgSender", SendMessageParams.Sender);
  Text("SendMsgMessage", SendMessageParams.Message);
  Bool("SendMsgAutoClose", SendMessageParams.AutoClose);
  Int("SendMsgAutoCloseTimeout", SendMessageParams.AutoCloseTimeout);
  Bool("EmailOverrideNotifications", EmailParams.OverrideNotifications);
  Bool("EmailEnable", EmailParams.Enable);
  Bool("EmailIncludeMachineResults", EmailParams.IncludeMachineResults);
  Int("EmailMachineResultTypes", EmailParams.MachineResultTypes);
  Bool("EmailOverrideRecipients", EmailParams.OverrideRecipients);
  Text("EmailSendTo", EmailParams.SendTo);
  Text("EmailSendCc", EmailParams.SendCc);
  Text("EmailSendBcc", EmailParams.SendBcc);
}

void TEventEditInfo::Save() {
  // Each field is overwritten with the buffer's value. int() widens the numeric values so each
  // field is given an integer variant.
  const auto Set = [this](const char* Name, const QVariant& Value) {
    Event->SetCustomFieldValue(QLatin1String(Name), Value);
  };
  // The action type is a one-byte signed value and the result kind a byte;
  // the task fields hold them as integers, which the stream writes in the
  // framework's kinds.
  Set("ActionType", int(static_cast<std::int8_t>(ActionType)));
  Set("ShutdownEnableTimeout", ShutdownParams.EnableTimeout);
  Set("ShutdownTimeOut", int(ShutdownParams.TimeOut));
  Set("ShutdownShowDialog", ShutdownParams.ShowDialog);
  Set("ShutdownAllowCancel", ShutdownParams.AllowCancel);
  Set("ShutdownShowMessage", ShutdownParams.ShowMessage);
  Set("ShutdownMessage", ShutdownParams.Message);
  Set("ShutdownForceOperation", ShutdownParams.ForceOperation);
  Set("SendMsgSender", SendMessageParams.Sender);
  Set("SendMsgMessage", SendMessageParams.Message);
  Set("SendMsgAutoClose", SendMessageParams.AutoClose);
  Set("SendMsgAutoCloseTimeout", int(SendMessageParams.AutoCloseTimeout));
  Set("EmailOverrideNotifications", EmailParams.OverrideNotifications);
  Set("EmailEnable", EmailParams.Enable);
  Set("EmailIncludeMachineResults", EmailParams.IncludeMachineResults);
  Set("EmailMachineResultTypes", int(EmailParams.MachineResultTypes));
  Set("EmailOverrideRecipients", EmailParams.OverrideRecipients);
  Set("EmailSendTo", EmailParams.SendTo);
  Set("EmailSendCc", EmailParams.SendCc);
  Set("EmailSendBcc", EmailParams.SendBcc);
}
