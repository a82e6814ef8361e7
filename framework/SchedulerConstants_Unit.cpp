/*
 * Holds the names and value types of a task's custom fields as two parallel arrays indexed alike,
 * and gives the text length each string field keeps.
 */
#include "SchedulerConstants_Unit.h"

#include <string_view>

const char16_t* const TaskCustomFieldNames[TaskCustomFieldCount] = {
    u"ActionType",
    u"SessionID",
    u"ShutdownEnableTimeout",
    u"ShutdownTimeOut",
    u"ShutdownShowDialog",
    u"ShutdownAllowCancel",
    u"ShutdownShowMessage",
    u"ShutdownMessage",
    u"ShutdownForceOperation",
    u"SendMsgSender",
    u"SendMsgMessage",
    u"SendMsgAutoClose",
    u"SendMsgAutoCloseTimeout",
    u"EmailOverrideNotifications",
    u"EmailEnable",
    u"EmailIncludeMachineResults",
    u"EmailMachineResultTypes",
    u"EmailOverrideRecipients",
    u"EmailSendTo",
    u"EmailSendCc",
    u"EmailSendBcc",
};

// Entry N is the type of TaskCustomFieldNames[N]: index 1 "SessionID" is QString, index 2
// "ShutdownEnableTimeout" is Bool; reordering one array without the other mismatches them.
const QMetaType::Type TaskCustomFieldTypes[TaskCustomFieldCount] = {
    QMetaType::Int,     QMetaType::QString, QMetaType::Bool,    QMetaType::Int,  QMetaType::Bool,
    QMetaType::Bool,    QMetaType::Bool,    QMetaType::QString, QMetaType::Bool, QMetaType::QString,
    QMetaType::QString, QMetaType::Bool,    QMetaType::Int,     QMetaType::Bool, QMetaType::Bool,
    QMetaType::Bool,    QMetaType::Int,     QMetaType::Bool,    QMetaType::QString, QMetaType::QString,
    QMetaType::QString,
};

// Index must lie in 0..TaskCustomFieldCount-1 and is not checked. Index 0 "ActionType" (Int) gives
// 0, index 1 gives 40, index 7 "ShutdownMessage" gives 255.
int TaskTextFieldLength(int Index) {
  if (TaskCustomFieldTypes[Index] != QMetaType::QString) return 0;
  const std::u16string_view Name = TaskCustomFieldNames[Index];
  if (Name == u"SessionID") return 40;
  if (Name == u"SendMsgSender") return 80;
  return 255;
}
