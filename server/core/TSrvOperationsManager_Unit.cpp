#include "TSrvOperationsManager_Unit.h"

TSrvOperationsManager::TSrvOperationsManager(ITypeLib* TypeLib) : TAutoIntfObjectWithCallbacks(TypeLib, ISrvOperationsManager::Iid) {
  RegisterCallbackInterface(ISrvOperationsManagerEvents::Iid);
}

HRESULT TSrvOperationsManager::GetProgressVisualizer(ISrvProgressVisualizer**) { return E_NOTIMPL; }

HRESULT TSrvOperationsManager::RunTest() { return E_NOTIMPL; }

HRESULT TSrvOperationsManager::CMD_ClearLog() { return E_NOTIMPL; }

HRESULT TSrvOperationsManager::CMD_AddMachines(const QString&, const QVariant&) { return E_NOTIMPL; }

HRESULT TSrvOperationsManager::CMD_AddMachinesViaIP(const QString&, LONG, LONG) { return E_NOTIMPL; }

HRESULT TSrvOperationsManager::CMD_AddMachinesByMask(const QString&, const QString&, LONG, LONG, LONG, LONG) { return E_NOTIMPL; }

HRESULT TSrvOperationsManager::CMD_DeleteFromNB(const QVariant&) { return E_NOTIMPL; }

HRESULT TSrvOperationsManager::CMD_DeleteFromCG(const QVariant&) { return E_NOTIMPL; }

HRESULT TSrvOperationsManager::CMD_EnumerateNetwork(const QVariant&) { return E_NOTIMPL; }

HRESULT TSrvOperationsManager::CMD_ClearNetworkBrowser() { return E_NOTIMPL; }

HRESULT TSrvOperationsManager::CMD_ClearCustomGrouping() { return E_NOTIMPL; }

HRESULT TSrvOperationsManager::CMD_AddToCustomGrouping(const QVariant&, const QVariant&) { return E_NOTIMPL; }

HRESULT TSrvOperationsManager::CMD_CleanUp(const QVariant&) { return E_NOTIMPL; }

HRESULT TSrvOperationsManager::CMD_Refresh(const QVariant&) { return E_NOTIMPL; }

HRESULT TSrvOperationsManager::CMD_SetCredentials(LONG, const QString&, LONG, const QString&) { return E_NOTIMPL; }

HRESULT TSrvOperationsManager::CMD_AddToMachineQueue(LONG, const QVariant&, LONG) { return E_NOTIMPL; }

HRESULT TSrvOperationsManager::CMD_RemoveFromMachineQueue(LONG, const QVariant&, LONG) { return E_NOTIMPL; }

HRESULT TSrvOperationsManager::IsOperationsRunning(LONG*) { return E_NOTIMPL; }

HRESULT TSrvOperationsManager::CMD_ExecuteRemoteAction(const QVariant&, const QVariant&) { return E_NOTIMPL; }

HRESULT TSrvOperationsManager::CMD_AbortRemoteAction(const QVariant&) { return E_NOTIMPL; }

HRESULT TSrvOperationsManager::CancelTasks(const QVariant&) { return E_NOTIMPL; }
