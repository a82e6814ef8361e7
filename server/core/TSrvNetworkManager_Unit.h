// The manager object of the network inventory that clients reach through the server object.
// Its methods come with the part of the server they belong to; until then
// each answers E_NOTIMPL.
#pragma once

#include "TAutoIntfObjectWithCallbacks_Unit.h"

class TSrvNetworkManager : public TAutoIntfObjectWithCallbacks<ISrvNetworkManager> {
 public:
  explicit TSrvNetworkManager(ITypeLib* TypeLib);

  HRESULT GetNetworkBrowserModel(ISrvDataModelController** AModel) override;
  HRESULT GetCustomGroupingModel(ISrvDataModelController** AModel) override;
  HRESULT GetNetworkEntriesModel(ISrvDataModelController** AModel) override;
  HRESULT GetMachineQueueContoller(LONG AClientID, ISrvMQModelController** AModel) override;
  HRESULT GetUsedNodesIDs(QVariant* AUsedNodes) override;
};
