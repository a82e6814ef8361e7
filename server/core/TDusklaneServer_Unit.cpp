#include "TDusklaneServer_Unit.h"

namespace {
template <typename T>
HRESULT NoManager(T** Out) {
  if (!Out) return E_POINTER;
  *Out = nullptr;
  return E_NOTIMPL;
}
}  // namespace

TDusklaneServer::TDusklaneServer(ITypeLib* TypeLib)
    : TAutoIntfObjectEx(true, TypeLib, IDusklaneServer::Iid) {}

TDusklaneServer::~TDusklaneServer() = default;

void TDusklaneServer::Initialize() {}

HRESULT TDusklaneServer::GetDBManager(ISrvDataBaseManager** ADBManager) { return NoManager(ADBManager); }
HRESULT TDusklaneServer::GetOperationsManager(ISrvOperationsManager** AOperationsManager) {
  return NoManager(AOperationsManager);
}
HRESULT TDusklaneServer::get_Version(LONG* Value) {
  if (!Value) return E_POINTER;
  *Value = 1;
  return S_OK;
}
HRESULT TDusklaneServer::GetNetworkManager(ISrvNetworkManager** ANetworkManager) { return NoManager(ANetworkManager); }
HRESULT TDusklaneServer::GetLogManager(ISrvLogManager** ALogManager) { return NoManager(ALogManager); }
HRESULT TDusklaneServer::GetScheduleManager(ISrvScheduleManager** AScheduleManager) {
  return NoManager(AScheduleManager);
}
HRESULT TDusklaneServer::GetExecutionResultsManager(ISrvExecutionResultsManager** AExecutionResultsManager) {
  return NoManager(AExecutionResultsManager);
}
HRESULT TDusklaneServer::GetTrayNotificator(ISrvTrayNotificator** ATrayNotificator) {
  return NoManager(ATrayNotificator);
}
HRESULT TDusklaneServer::GetPreferencesManager(ISrvPreferencesManager** APreferencesManager) {
  return NoManager(APreferencesManager);
}
HRESULT TDusklaneServer::OpenConnection(IConnectionEvents*, LONG* AConnectionID) {
  if (AConnectionID) *AConnectionID = 0;
  return E_NOTIMPL;
}
HRESULT TDusklaneServer::CloseConnection(LONG) { return E_NOTIMPL; }

ComPtr<IDusklaneServer> TDusklaneServerFactory::CreateInstance() {
  ComPtr<IDusklaneServer> server(NewInterfacedObject<TDusklaneServer>(FTypeLib.Get()));
  static_cast<TDusklaneServer*>(server.Get())->Initialize();
  return server;
}
