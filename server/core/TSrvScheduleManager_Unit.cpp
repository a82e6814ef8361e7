#include "TSrvScheduleManager_Unit.h"

TSrvScheduleManager::TSrvScheduleManager(ITypeLib* TypeLib) : TAutoIntfObjectWithCallbacks(TypeLib, ISrvScheduleManager::Iid) {
  RegisterCallbackInterface(ISrvScheduleManagerEvents::Iid);
}

HRESULT TSrvScheduleManager::GenerateServerID(LONG, LONG*) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::GetServerEvents(QVariant*) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::CreateEvent(const QVariant&, LONG*) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::EditEvent(const QVariant&, LONG) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::CopyEvents(const QVariant&, LONG*) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::MoveEvents(const QVariant&) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::DeleteEvents(const QVariant&) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::MoveOcurrences(const QVariant&, LONG*) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::DeleteOcurrences(const QVariant&, LONG*) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::RestoreEventsDefaultState(const QVariant&) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::CreateOcurrence(LONG, DATE, LONG*, LONG*) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::ExecuteEvents(const QVariant&) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::AbortEvents(const QVariant&) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::SetEventReminderState(LONG, LONG) { return E_NOTIMPL; }
