// The manager object of the schedule that clients reach through the server object.
// Its methods come with the part of the server they belong to; until then
// each answers E_NOTIMPL.
#pragma once

#include "TAutoIntfObjectWithCallbacks_Unit.h"

class TSrvScheduleManager : public TAutoIntfObjectWithCallbacks<ISrvScheduleManager> {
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
};
