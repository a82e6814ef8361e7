/*
 * Extends the operations manager to follow the server's work. The two sinks are made at the first
 * connection, and then advised on the server's progress visualizer and operations manager. The
 * server's busy state comes from DoInitialize when the sink connects, from
 * OnOperationsStateChanged events, and from DoFinalize (false) when it disconnects. Each of these
 * passes through SetServerOperationsRunning, which stores the state and tells the listeners under
 * StateListenersLock. The connector that links the manager to a connection is set when the manager
 * is created and removed before it is destroyed.
 */
#include "TClientOperationsManager_Unit.h"

#include <algorithm>

#include "ManagerConnectors_Unit.h"
#include "TCOMOstrik_Unit.h"
#include "TClientManagers_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TProgressVisualizerSink_Unit.h"
#include "com/ComErrors.h"

// --- TServerOperationsManagerSink ---

HRESULT TServerOperationsManagerSink::OnOperationsStateChanged(LONG isRunning) {
  // Any nonzero value counts as running. The event answers S_OK even when no client manager
  // exists.
  if (TClientOperationsManager* manager = ClientOperationsManager()) manager->SetServerOperationsRunning(isRunning != 0);
  return S_OK;
}

// Reads the state at connection time, so listeners need not wait for the next change event.
void TServerOperationsManagerSink::DoInitialize() {
  ComPtr<IUnknown> server;
  OleCheck(GetServerInterface(server));
  ComPtr<ISrvOperationsManager> operations;
  OleCheck(server->QueryInterface(ISrvOperationsManager::Iid, reinterpret_cast<void**>(&operations)));
  LONG running = 0;
  SafeCallCheck(operations->IsOperationsRunning(&running));
  if (TClientOperationsManager* manager = ClientOperationsManager()) manager->SetServerOperationsRunning(running != 0);
}

void TServerOperationsManagerSink::DoFinalize() {
  if (TClientOperationsManager* manager = ClientOperationsManager()) manager->SetServerOperationsRunning(false);
}

// --- TClientOperationsManager ---

TClientOperationsManager::TClientOperationsManager() = default;

TClientOperationsManager::~TClientOperationsManager() {
  OperationsManagerSink.Reset();
  ProgressVisualizerSink.Reset();
}

HRESULT TClientOperationsManager::ConnectToServer(ISrvOperationsManager* OperationsManager, TCOMOstrik* Controller) {
  if (!OperationsManager || !Controller) return E_POINTER;
  // Made at the first connection: a sink needs the server's type library,
  // which a client without a server never loads.
  if (!ProgressVisualizerSink) ProgressVisualizerSink = NewInterfacedObject<TProgressVisualizerSink>();
  // The two sinks are made at most once and are then reused for every later connection.
  if (!OperationsManagerSink) OperationsManagerSink = NewInterfacedObject<TServerOperationsManagerSink>();
  ComPtr<ISrvProgressVisualizer> visualizer;
  HRESULT hr = OperationsManager->GetProgressVisualizer(&visualizer);
  if (SUCCEEDED(hr)) hr = Controller->AdviseSink(ProgressVisualizerSink.Get(), visualizer.Get());
  if (SUCCEEDED(hr)) hr = Controller->AdviseSink(OperationsManagerSink.Get(), OperationsManager);
  return hr;
}

void TClientOperationsManager::SetServerOperationsRunning(bool Running) {
  // The lock is held while listeners are told, so they see the states in the order they were set.
  // The mutex is recursive, so a listener can read the state on the same thread.
  QMutexLocker locker(&StateListenersLock);
  ServerOperationsRunning = Running;
  for (IServerOperationsStateListener* listener : StateListeners) listener->OperationsStateChanged(Running);
}

bool TClientOperationsManager::GetServerOperationsRunning() {
  QMutexLocker locker(&StateListenersLock);
  return ServerOperationsRunning;
}

void TClientOperationsManager::AddOperationsStateListener(IServerOperationsStateListener* Listener) {
  QMutexLocker locker(&StateListenersLock);
  StateListeners.push_back(Listener);
}

void TClientOperationsManager::RemoveOperationsStateListener(IServerOperationsStateListener* Listener) {
  QMutexLocker locker(&StateListenersLock);
  // std::erase removes every copy of a listener that was added more than once. Until then, each
  // copy is told once.
  std::erase(StateListeners, Listener);
}

// Null before creation, or when the operations manager is of another class.
TClientOperationsManager* ClientOperationsManager() {
  return dynamic_cast<TClientOperationsManager*>(TOperationsManager::Instance());
}

namespace {

void CreateOperationsManager() {
  TOperationsManager::CreateInstance();
  // The connector is set after the instance exists, so a connection made from now on finds the
  // manager.
  SetApplicationManagerConnector<ISrvOperationsManager>(
      TCOMOstrik::mkOperations, [](ISrvOperationsManager* Operations, TCOMOstrik* Controller) {
        TClientOperationsManager* manager = ClientOperationsManager();
        return manager ? manager->ConnectToServer(Operations, Controller) : E_UNEXPECTED;
      });
}

// The connector is removed before the instance is destroyed.
void DestroyOperationsManager() {
  ClearApplicationManagerConnector(TCOMOstrik::mkOperations);
  TOperationsManager::DestroyInstance();
}

}  // namespace

// This registration of cmkOperations replaces any earlier one, such as the one in
// RegisterClientCoreManagers, because the later registration wins.
void RegisterClientOperationsManager() {
  SetOperationsManagerClass(
      []() -> std::unique_ptr<TOperationsManager> { return std::make_unique<TClientOperationsManager>(); });
  RegisterClientManagerFactory(cmkOperations, {CreateOperationsManager, DestroyOperationsManager});
}
