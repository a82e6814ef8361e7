// The machine's event log: eventlog.db in the machine root (mode 0600),
// table events(record, time, log, source, type, category, event_id, strings,
// data). time is in Unix seconds, event_id unsigned, strings a JSON array.
// A source belongs to the log whose registry key
// HKLM\SYSTEM\CurrentControlSet\Services\EventLog\<log> has a sub-key named
// after it, else to "Application".
#pragma once

#include "win/Handles.h"

constexpr WORD EVENTLOG_SUCCESS = 0x0000;
constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;
constexpr WORD EVENTLOG_AUDIT_SUCCESS = 0x0008;
constexpr WORD EVENTLOG_AUDIT_FAILURE = 0x0010;

// serverName null, empty or this machine; another machine answers
// ERROR_BAD_NETPATH.
HANDLE RegisterEventSourceW(LPCWSTR serverName, LPCWSTR sourceName);
BOOL DeregisterEventSource(HANDLE eventLog);
BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, void* userSid, WORD numStrings,
                  DWORD dataSize, LPCWSTR* strings, void* rawData);
