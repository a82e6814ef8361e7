// The task event record: the byte layout in which one task crosses between
// the client and the control server, in both directions, and the reference
// to a task's pattern that goes before it where the receiver needs one.
//
// Record, with no count, tag or length before it: Caption, Message,
// Location (WideString), Start (Double), EventType, RecurrenceIndex
// (Integer), RecurrenceInfo (WideString, one code unit per byte of the
// recurrence text through the ANSI code page), ReminderDate (Double; the
// Start when the event has none of its own), Reminder (Boolean), then the
// 21 task fields as variants in the order of TaskCustomFieldNames (Null
// when the field holds no value). No Finish, ParentID or "ServerID".
#pragma once

#include <QString>

class TcxSchedulerEvent;
class TcxSchedulerStorage;
class TBaseScheduleStorageController;
class TOleSerializationStream;

// Adds "ServerID" (not shared) and the 21 task fields (shared: a changed
// occurrence inherits them from its pattern) to a storage without custom
// fields, in the order of the record.
void AddTaskCustomFields(TcxSchedulerStorage& Storage);

// The nine event values of the record.
void WriteEventFields(TOleSerializationStream& Stream, const TcxSchedulerEvent& Event);
// Start is set as the event's Start and then as its Finish: a task has no
// duration on the server. A stream cut short raises its read error; the
// event keeps the values set so far.
void ReadEventFields(TOleSerializationStream& Stream, TcxSchedulerEvent& Event);
// The 21 task fields.
void WriteTaskFields(TOleSerializationStream& Stream, const TcxSchedulerEvent& Event);
// Values are kept in the field's declared kind (Integer, Boolean, String).
void ReadTaskFields(TOleSerializationStream& Stream, TcxSchedulerEvent& Event);

// The longest texts of the record's event part that a task keeps: the
// caption and the location as their columns; the message as much as the
// console's description field takes, more than its column declares.
constexpr int TaskCaptionLength = 255;
constexpr int TaskLocationLength = 255;
constexpr int TaskMessageLength = 32767;

// Reads one record from a caller and refuses it (RefuseArgument) when a
// text is longer than the task keeps (above; a task field's text by
// TaskTextFieldLength). A record cut short raises the stream's read error.
void CheckTaskEventRecord(TOleSerializationStream& Stream);

// The whole record: event fields, then task fields.
void SerializeTaskEvent(TOleSerializationStream& Stream, const TcxSchedulerEvent& Event);
void DeserializeTaskEvent(TOleSerializationStream& Stream, TcxSchedulerEvent& Event);

// The pattern reference: Null when the event has no ParentID or its pattern
// is not in the storage, else the pattern's "ServerID" as an integer.
void WriteEventParentServerID(TOleSerializationStream& Stream, const TcxSchedulerEvent& Event);
// Reads the reference and points the event at the pattern with that
// "ServerID" in Controller's storage; Null or an unknown pattern leaves the
// event without a ParentID.
void ReadEventParentServerID(TOleSerializationStream& Stream, TcxSchedulerEvent& Event,
                             const TBaseScheduleStorageController& Controller);
