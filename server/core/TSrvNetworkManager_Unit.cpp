#include "TSrvNetworkManager_Unit.h"

TSrvNetworkManager::TSrvNetworkManager(ITypeLib* TypeLib) : TAutoIntfObjectWithCallbacks(TypeLib, ISrvNetworkManager::Iid) {
  RegisterCallbackInterface(ISrvNetworkManagerEvents::Iid);
}

HRESULT TSrvNetworkManager::GetNetworkBrowserModel(ISrvDataModelController**) { return E_NOTIMPL; }

HRESULT TSrvNetworkManager::GetCustomGroupingModel(ISrvDataModelController**) { return E_NOTIMPL; }

HRESULT TSrvNetworkManager::GetNetworkEntriesModel(ISrvDataModelController**) { return E_NOTIMPL; }

HRESULT TSrvNetworkManager::GetMachineQueueContoller(LONG, ISrvMQModelController**) { return E_NOTIMPL; }

HRESULT TSrvNetworkManager::GetUsedNodesIDs(QVariant*) { return E_NOTIMPL; }
