/*
 * Holds the client's network mirrors as one instance in a static holder. CreateInstance gives the
 * server controller a connector for the network part. When the controller calls it, the connector
 * queries ISrvNetworkManager and runs ConnectToServer, which advises each sink in a fixed order
 * and keeps this connection's machine-queue controller for LoadMachineQueue. DestroyInstance
 * removes the connector and disconnects before the instance is freed, and the queue sink's
 * OnBeforeDisconnect hook drops the queue controller when the connection ends.
 */
#include "TClientNetworkManager_Unit.h"

#include <memory>

#include "EnterClientCredentials_Form.h"
#include "TCOMOstrik_Unit.h"
#include "TClientManagers_Unit.h"
#include "TDusklaneApplication_Unit.h"

namespace {

// Instance answers null before CreateInstance and after DestroyInstance.
std::unique_ptr<TClientNetworkManager>& TheInstance() {
  static std::unique_ptr<TClientNetworkManager> instance;
  return instance;
}

// Getter picks which model of the network manager the sink is advised on. The local reference to
// the model is released on return.
template <typename TModel>
HRESULT AdviseOn(HRESULT (ISrvNetworkManager::*Getter)(TModel**), ISrvNetworkManager* Manager, TBaseCallbackSink* Sink,
                 TCOMOstrik* Controller) {
  ComPtr<TModel> model;
  HRESULT hr = (Manager->*Getter)(&model);
  if (SUCCEEDED(hr)) hr = Controller->AdviseSink(Sink, model.Get());
  return hr;
}

}  // namespace

HRESULT TServerNetworkManagerSink::AskCredentialsForNetEntry(const QString& ANetEntryName, QString* AUserName,
                                                             QString* APassword, LONG* ASaveCredentials,
                                                             LONG* isApplied) {
  try {
    // The null check is inside the try, so a thrown error and a bad pointer both come back as an
    // HRESULT.
    if (!AUserName || !APassword || !ASaveCredentials || !isApplied) return E_POINTER;
    // Cleared first: a cancelled dialog answers S_OK with an empty password, isApplied 0, and the
    // user name as it came in.
    APassword->clear();
    *isApplied = 0;
    QString userName = *AUserName;
    QString password;
    bool save = false;
    if (TEnterClientCredentialsForm::AskCredentials(ANetEntryName, userName, password, save)) {
      *AUserName = userName;
      *APassword = std::move(password);
      *ASaveCredentials = save ? 1 : 0;
      *isApplied = 1;
    }
    return S_OK;
  } catch (...) {
    return SafeCallException(std::current_exception());
  }
}

TClientNetworkManager::TClientNetworkManager()
    : FEntriesSink(NewInterfacedObject<TServerNetworkEntriesModelSink>()),
      FNetworkBrowserSink(NewInterfacedObject<TServerNetworkLinksModelSink>()),
      FCustomGroupingSink(NewInterfacedObject<TServerNetworkLinksModelSink>()),
      FMachineQueueSink(NewInterfacedObject<TServerMachineQueueModelSink>()),
      FNetworkManagerSink(NewInterfacedObject<TServerNetworkManagerSink>()) {
  // The hook captures this, so the destructor clears it before anything else.
  FMachineQueueSink->OnBeforeDisconnect = [this](TBaseCallbackSink*) { ReleaseMachineQueueController(); };
}

// The hook goes first, then the queue controller, then the sinks.
TClientNetworkManager::~TClientNetworkManager() {
  FMachineQueueSink->OnBeforeDisconnect = nullptr;
  FMachineQueueController.Reset();
  FNetworkManagerSink.Reset();
  FNetworkBrowserSink.Reset();
  FCustomGroupingSink.Reset();
  FEntriesSink.Reset();
  FMachineQueueSink.Reset();
}

TClientNetworkManager* TClientNetworkManager::Instance() { return TheInstance().get(); }

void TClientNetworkManager::CreateInstance() {
  // A second call does nothing and does not set the connector again.
  if (TheInstance()) return;
  TheInstance() = std::make_unique<TClientNetworkManager>();
  TDusklaneApplication* application = DusklaneApplication();
  // The connector is set only when the application and its controller already exist at this point.
  if (application && application->Controller)
    application->Controller->SetManagerConnector(TCOMOstrik::mkNetwork, [](IUnknown* SubInterface) -> HRESULT {
      ComPtr<ISrvNetworkManager> manager;
      const HRESULT hr = SubInterface
                             ? SubInterface->QueryInterface(ISrvNetworkManager::Iid, reinterpret_cast<void**>(&manager))
                             : E_POINTER;
      if (FAILED(hr)) return hr;
      return Instance() ? Instance()->ConnectToServer(manager.Get(), DusklaneApplication()->Controller.get())
                        : E_UNEXPECTED;
    });
}

void TClientNetworkManager::DestroyInstance() {
  TDusklaneApplication* application = DusklaneApplication();
  if (application && application->Controller) {
    // Removed before the reset, so a reconnect cannot reach the manager while it is being freed.
    application->Controller->SetManagerConnector(TCOMOstrik::mkNetwork, {});
    // The connection lists the sinks: it must not outlive them.
    if (TheInstance()) application->Controller->DisconnectIfConnected();
  }
  TheInstance().reset();
}

HRESULT TClientNetworkManager::ConnectToServer(ISrvNetworkManager* NetworkManager, TCOMOstrik* Controller) {
  if (!NetworkManager || !Controller) return E_POINTER;
  // The order is entries, browser, grouping, machine queue, then the network manager's own sink.
  // Sinks advised before a failure are not undone here.
  HRESULT hr = AdviseOn(&ISrvNetworkManager::GetNetworkEntriesModel, NetworkManager, FEntriesSink.Get(), Controller);
  if (SUCCEEDED(hr))
    hr = AdviseOn(&ISrvNetworkManager::GetNetworkBrowserModel, NetworkManager, FNetworkBrowserSink.Get(), Controller);
  if (SUCCEEDED(hr))
    hr = AdviseOn(&ISrvNetworkManager::GetCustomGroupingModel, NetworkManager, FCustomGroupingSink.Get(), Controller);
  if (SUCCEEDED(hr)) {
    ComPtr<ISrvMQModelController> queue;
    // The queue controller is per connection, chosen by the controller's connection ID.
    hr = NetworkManager->GetMachineQueueContoller(Controller->GetConnectionID(), &queue);
    if (SUCCEEDED(hr)) {
      FMachineQueueController = queue;
      hr = Controller->AdviseSink(FMachineQueueSink.Get(), queue.Get());
      // Reset on failure, so LoadMachineQueue sees no connection.
      if (FAILED(hr)) FMachineQueueController.Reset();
    }
  }
  if (SUCCEEDED(hr)) hr = Controller->AdviseSink(FNetworkManagerSink.Get(), NetworkManager);
  return hr;
}

bool TClientNetworkManager::LoadMachineQueue(int EventServerID) {
  // Without a connection there is no queue to show: its mirror was emptied
  // when the connection closed, and a closed connection is no error of the
  // queue's (the connection reports its own loss).
  if (!FMachineQueueController) return EventServerID == -1;
  try {
    SafeCallCheck(FMachineQueueController->LoadModel(EventServerID));
    return true;
  } catch (...) {
    // The error is reported only when the application object exists. The call answers false either
    // way.
    if (DusklaneApplication())
      DusklaneApplication()->HandleServerCallError(
          QStringLiteral("Load Machine Queue (Event ID: %1)").arg(EventServerID), std::current_exception());
    return false;
  }
}

void RegisterClientNetworkManager() {
  RegisterClientManagerFactory(
      cmkNetwork, {[] { TClientNetworkManager::CreateInstance(); }, [] { TClientNetworkManager::DestroyInstance(); }});
}
