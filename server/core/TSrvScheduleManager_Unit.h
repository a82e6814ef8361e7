// The manager object of the schedule that clients reach through the server
// object, and the server's schedule notificator: reminder changes to every
// client, and the question whether a past task may run.
#pragma once

#include "TAutoIntfObjectWithCallbacks_Unit.h"
#include "TEventsExecuter_Unit.h"

class TSrvScheduleManager : public TAutoIntfObjectWithCallbacks<ISrvScheduleManager, IServerScheduleNotificator> {
 public:
  explicit TSrvScheduleManager(ITypeLib* TypeLib);

  HRESULT GenerateServerID(LONG ACount, LONG* StartID) override;
  HRESULT GetServerEvents(QVariant* AData) override;
  HRESULT CreateEvent(const QVariant& AEventData, LONG* AEventID) override;
  HRESULT EditEvent(const QVariant& AEventData, LONG ADeleteExceptions) override;
  HRESULT CopyEvents(const QVariant& AData, LONG* AFirstEventID) override;
  HRESULT MoveEvents(const QVariant& AData) override;
  HRESULT DeleteEvents(const QVariant& AData) override;
  HRESULT MoveOcurrences(const QVariant& AData, LONG* AFirstServerID) override;
  HRESULT DeleteOcurrences(const QVariant& AData, LONG* AFirstServerID) override;
  HRESULT RestoreEventsDefaultState(const QVariant& AData) override;
  HRESULT CreateOcurrence(LONG APatternEventSrvID, DATE AStartDate, LONG* ARecurrenceIndex, LONG* AOccurenceSrvID) override;
  HRESULT ExecuteEvents(const QVariant& AData) override;
  HRESULT AbortEvents(const QVariant& AData) override;
  HRESULT SetEventReminderState(LONG AEventID, LONG AReminderState) override;

  // IServerScheduleNotificator
  void ReminderChanged(std::int32_t ServerID, bool Active) override;
  // Asks the clients in turn until one answers. Each question waits for the
  // client's answer or for its connection to close (by the client or after
  // a failed callback, which costs the client its connection): the next
  // client is asked. Once the server stops, the task does not run.
  bool AskUserPermissionsToRun(const QString& TaskName, bool& Allowed) override;
};
