// The named custom fields a scheduler event carries to be a task, in the
// order they cross between client and server and are stored.
#pragma once

#include <QMetaType>

constexpr int TaskCustomFieldCount = 21;

extern const char16_t* const TaskCustomFieldNames[TaskCustomFieldCount];
// QMetaType::Int, QMetaType::QString or QMetaType::Bool, by field.
extern const QMetaType::Type TaskCustomFieldTypes[TaskCustomFieldCount];
// The longest text a string field keeps (its column in the task table):
// "SessionID" 40, "SendMsgSender" 80, the others 255; 0 for a field that
// holds no text.
int TaskTextFieldLength(int Index);

// The task's id, the same on the control server and in every client.
constexpr const char16_t* ServerIDFieldName = u"ServerID";
