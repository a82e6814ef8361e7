/*
 * Implements the server's COM object, which holds eight manager objects made over one type library
 * and hands them to clients and to the server's own threads. The class factory creates the object
 * and then calls Initialize, which builds the managers and registers the operations manager as a
 * listener of the operations state. The destructor removes that listener and releases the managers
 * in reverse order. Clients open and close their connections through the client connections
 * manager, which records the caller's name with each connection.
 */
#include "TDusklaneServer_Unit.h"

#include "TClientConnectionsManager_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TSrvDataBaseManager_Unit.h"
#include "TSrvExecutionResultsManager_Unit.h"
#include "TSrvLogManager_Unit.h"
#include "TSrvNetworkManager_Unit.h"
#include "TSrvOperationsManager_Unit.h"
#include "TSrvPreferencesManager_Unit.h"
#include "TSrvScheduleManager_Unit.h"
#include "TSrvTrayNotificator_Unit.h"
#include "com/ComRuntime.h"

namespace {

template <typename T>
HRESULT HandOut(const ComPtr<T>& Kept, T** Out) {
  // *Out is cleared first, so a missing manager answers S_OK with null, while a present one gets
  // an AddRef for the caller's reference.
  if (!Out) return E_POINTER;
  *Out = nullptr;
  if (Kept) {
    *Out = Kept.Get();
    (*Out)->AddRef();
  }
  return S_OK;
}

template <typename T, typename I>
ComPtr<I> Make(ITypeLib* TypeLib) {
  // Wraps a new T made over the type library as the interface I.
  return ComPtr<I>(NewInterfacedObject<T>(TypeLib));
}

}  // namespace

TDusklaneServer::TDusklaneServer(ITypeLib* TypeLib)
    : TAutoIntfObjectEx(true, TypeLib, IDusklaneServer::Iid), FTypeLib(TypeLib) {}

TDusklaneServer::~TDusklaneServer() {
  // The listener is removed while FOperationsManager still holds the object, before the releases
  // below.
  if (FOperationsManager)
    if (TOperationsManager* Operations = TOperationsManager::Instance())
      Operations->RemoveOperationsStateListener(static_cast<TSrvOperationsManager*>(FOperationsManager.Get()));
  // Released in reverse of their creation in Initialize.
  FPreferencesManager.Reset();
  FTrayNotificator.Reset();
  FExecutionResultsManager.Reset();
  FScheduleManager.Reset();
  FNetworkManager.Reset();
  FDBManager.Reset();
  FOperationsManager.Reset();
  FLogManager.Reset();
}

void TDusklaneServer::Initialize() {
  ITypeLib* lib = FTypeLib.Get();
  FLogManager = Make<TSrvLogManager, ISrvLogManager>(lib);
  FDBManager = Make<TSrvDataBaseManager, ISrvDataBaseManager>(lib);
  FOperationsManager = Make<TSrvOperationsManager, ISrvOperationsManager>(lib);
  // Registered right after creation, paired with the removal in the destructor.
  if (TOperationsManager* Operations = TOperationsManager::Instance())
    Operations->AddOperationsStateListener(static_cast<TSrvOperationsManager*>(FOperationsManager.Get()));
  FNetworkManager = Make<TSrvNetworkManager, ISrvNetworkManager>(lib);
  FScheduleManager = Make<TSrvScheduleManager, ISrvScheduleManager>(lib);
  FExecutionResultsManager = Make<TSrvExecutionResultsManager, ISrvExecutionResultsManager>(lib);
  FTrayNotificator = Make<TSrvTrayNotificator, ISrvTrayNotificator>(lib);
  FPreferencesManager = Make<TSrvPreferencesManager, ISrvPreferencesManager>(lib);
}

IServerDatabaseNotificator* TDusklaneServer::GetDatabaseNotificator() {
  // No check is needed: a static_cast of a null pointer stays null, so before Initialize the
  // answer is null.
  return static_cast<TSrvDataBaseManager*>(FDBManager.Get());
}
IServerTrayNotificator* TDusklaneServer::GetTrayNotificatorIntf() {
  return FTrayNotificator ? static_cast<TSrvTrayNotificator*>(FTrayNotificator.Get()) : nullptr;
}
IServerScheduleNotificator* TDusklaneServer::GetScheduleNotificator() {
  return FScheduleManager ? static_cast<TSrvScheduleManager*>(FScheduleManager.Get()) : nullptr;
}
IServerResultsNotificator* TDusklaneServer::GetResultsNotificator() {
  return FExecutionResultsManager ? static_cast<TSrvExecutionResultsManager*>(FExecutionResultsManager.Get())
                                  : nullptr;
}
ICredentialsRequester* TDusklaneServer::GetNetworkManagerCallbacks() {
  return FNetworkManager ? static_cast<TSrvNetworkManager*>(FNetworkManager.Get()) : nullptr;
}

HRESULT TDusklaneServer::GetDBManager(ISrvDataBaseManager** ADBManager) { return HandOut(FDBManager, ADBManager); }
HRESULT TDusklaneServer::GetOperationsManager(ISrvOperationsManager** AOperationsManager) {
  return HandOut(FOperationsManager, AOperationsManager);
}
HRESULT TDusklaneServer::get_Version(LONG* Value) {
  if (!Value) return E_POINTER;
  *Value = 1;
  return S_OK;
}
HRESULT TDusklaneServer::GetNetworkManager(ISrvNetworkManager** ANetworkManager) {
  return HandOut(FNetworkManager, ANetworkManager);
}
HRESULT TDusklaneServer::GetLogManager(ISrvLogManager** ALogManager) { return HandOut(FLogManager, ALogManager); }
HRESULT TDusklaneServer::GetScheduleManager(ISrvScheduleManager** AScheduleManager) {
  return HandOut(FScheduleManager, AScheduleManager);
}
HRESULT TDusklaneServer::GetExecutionResultsManager(ISrvExecutionResultsManager** AExecutionResultsManager) {
  return HandOut(FExecutionResultsManager, AExecutionResultsManager);
}
HRESULT TDusklaneServer::GetTrayNotificator(ISrvTrayNotificator** ATrayNotificator) {
  return HandOut(FTrayNotificator, ATrayNotificator);
}
HRESULT TDusklaneServer::GetPreferencesManager(ISrvPreferencesManager** APreferencesManager) {
  return HandOut(FPreferencesManager, APreferencesManager);
}

HRESULT TDusklaneServer::OpenConnection(IConnectionEvents* AConnectionCallback, LONG* AConnectionID) {
  if (!AConnectionID) return E_POINTER;
  *AConnectionID = 0;
  TClientConnectionsManager* manager = GetClientConnectionsManager();
  if (!manager) return E_UNEXPECTED;
  *AConnectionID = manager->OpenConnection(AConnectionCallback, CoGetCallerName());
  return S_OK;
}

// Only the caller's own connection closes; any other id answers S_OK.
HRESULT TDusklaneServer::CloseConnection(LONG AConnectionID) {
  if (TClientConnectionsManager* manager = GetClientConnectionsManager()) {
    const QString caller = CoGetCallerName();
    manager->CloseConnection(AConnectionID, false, &caller);
  }
  return S_OK;
}

ComPtr<IDusklaneServer> TDusklaneServerFactory::CreateInstance() {
  ComPtr<IDusklaneServer> server(NewInterfacedObject<TDusklaneServer>(FTypeLib.Get()));
  // Initialize runs once the object is fully constructed, so the virtual call reaches any
  // override.
  static_cast<TDusklaneServer*>(server.Get())->Initialize();
  return server;
}
