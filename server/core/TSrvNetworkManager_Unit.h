// The network inventory's manager object for clients: the controllers of
// the machine tree, the custom grouping and the entries, one machine-queue
// controller per client connection, the ids of the entries machine queues
// use, and the server's requester of alternate credentials, which asks the
// connected clients one after the other.
#pragma once

#include <QList>

#include <memory>
#include <mutex>

#include "TAutoIntfObjectWithCallbacks_Unit.h"
#include "TInterface_Unit.h"
#include "TNetworkManager_Unit.h"

// The machine-queue controllers of the client connections.
class TSrvMQModelControllersContainer : public TInterfacedObjectEx, public IClientConnectionsListener {
 public:
  explicit TSrvMQModelControllersContainer(ITypeLib* TypeLib);
  ~TSrvMQModelControllersContainer() override;
  TINTERFACEDOBJECT_IMPLEMENTS(IClientConnectionsListener)

  void ConnectionOpened(LONG Id) override;
  void ConnectionClosed(LONG Id) override;
  // The controller of that connection (with a reference), or none.
  ComPtr<ISrvMQModelController> GetController(LONG ClientID);

 private:
  struct TMQControllerEntry {
    LONG ClientID;
    ComPtr<ISrvMQModelController> Controller;
  };
  ComPtr<ITypeLib> TypeLib;
  std::mutex Lock;
  QList<TMQControllerEntry> Entries;
};

class TSrvNetworkManager : public TAutoIntfObjectWithCallbacks<ISrvNetworkManager, ICredentialsRequester> {
 public:
  explicit TSrvNetworkManager(ITypeLib* TypeLib);
  ~TSrvNetworkManager() override;

  HRESULT GetNetworkBrowserModel(ISrvDataModelController** AModel) override;
  HRESULT GetCustomGroupingModel(ISrvDataModelController** AModel) override;
  HRESULT GetNetworkEntriesModel(ISrvDataModelController** AModel) override;
  // Only the client that opened the connection gets its controller.
  HRESULT GetMachineQueueContoller(LONG AClientID, ISrvMQModelController** AModel) override;
  HRESULT GetUsedNodesIDs(QVariant* AUsedNodes) override;

  // ICredentialsRequester: asks each connected sink in turn until one
  // applies. Never call it while holding the server-object lock.
  bool AskCredentials(const QString& EntryName, QString& UserName, bool& Save, QString& Password) override;

 private:
  ComPtr<ISrvDataModelController> BrowserController;
  ComPtr<ISrvDataModelController> CustomGroupingController;
  ComPtr<ISrvDataModelController> EntriesController;
  std::unique_ptr<TSrvMQModelControllersContainer> MQControllers;
};

// Points the inventory's credential questions at the registered server
// object's requester, taken under the server-object lock and asked after
// that lock is released.
void InstallCredentialsRequesterSource();
