// The control server's one creatable COM object, registered in the running
// object table while the server runs, and its class factory.
#pragma once

#include "TAutoIntfObjectEx_Unit.h"
#include "TServerInternalInterfaces_Unit.h"
#include "Tarnhub_TLB.h"

class TDusklaneServer : public TAutoIntfObjectEx<IDusklaneServer, IControlServer> {
 public:
  explicit TDusklaneServer(ITypeLib* TypeLib);
  ~TDusklaneServer() override;

  // Called by the class factory once the object is made: creates the eight
  // manager objects in their order.
  virtual void Initialize();

  // The managers' internal interfaces for the server's threads, taken under
  // LockServerObject; none while the manager's part does not provide one.
  IServerDatabaseNotificator* GetDatabaseNotificator();
  IServerTrayNotificator* GetTrayNotificatorIntf();
  IServerScheduleNotificator* GetScheduleNotificator();
  IServerResultsNotificator* GetResultsNotificator();
  ICredentialsRequester* GetNetworkManagerCallbacks();

  // The manager objects, for the server's own use.
  ISrvTrayNotificator* TrayNotificator() const { return FTrayNotificator.Get(); }

  // IDusklaneServer
  HRESULT GetDBManager(ISrvDataBaseManager** ADBManager) override;
  HRESULT GetOperationsManager(ISrvOperationsManager** AOperationsManager) override;
  HRESULT get_Version(LONG* Value) override;
  HRESULT GetNetworkManager(ISrvNetworkManager** ANetworkManager) override;
  HRESULT GetLogManager(ISrvLogManager** ALogManager) override;
  HRESULT GetScheduleManager(ISrvScheduleManager** AScheduleManager) override;
  HRESULT GetExecutionResultsManager(ISrvExecutionResultsManager** AExecutionResultsManager) override;
  HRESULT GetTrayNotificator(ISrvTrayNotificator** ATrayNotificator) override;
  HRESULT GetPreferencesManager(ISrvPreferencesManager** APreferencesManager) override;
  // IControlServer
  HRESULT OpenConnection(IConnectionEvents* AConnectionCallback, LONG* AConnectionID) override;
  HRESULT CloseConnection(LONG AConnectionID) override;

 private:
  ComPtr<ISrvDataBaseManager> FDBManager;
  ComPtr<ISrvOperationsManager> FOperationsManager;
  ComPtr<ISrvNetworkManager> FNetworkManager;
  ComPtr<ISrvLogManager> FLogManager;
  ComPtr<ISrvScheduleManager> FScheduleManager;
  ComPtr<ISrvExecutionResultsManager> FExecutionResultsManager;
  ComPtr<ISrvTrayNotificator> FTrayNotificator;
  ComPtr<ISrvPreferencesManager> FPreferencesManager;
  ComPtr<ITypeLib> FTypeLib;
};

// Makes the server object over the server's type library.
class TDusklaneServerFactory {
 public:
  explicit TDusklaneServerFactory(ITypeLib* TypeLib) : FTypeLib(TypeLib) {}
  // A new, initialized server object with one reference for the caller.
  ComPtr<IDusklaneServer> CreateInstance();
  ITypeLib* TypeLib() const { return FTypeLib.Get(); }

 private:
  ComPtr<ITypeLib> FTypeLib;
};
