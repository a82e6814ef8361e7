#include "TClientConnectionsManager_Unit.h"

#include <algorithm>
#include <set>

#include "Exception_Unit.h"
#include "TLockGuard_Unit.h"
#include "com/ComErrors.h"
#include "com/ComRuntime.h"

namespace {

TClientConnectionsManager* g_connections = nullptr;

const QString kConnectionNotFound = QStringLiteral("Specified Client Connection was not found.");

GUID ParseIID(const QString& Text) {
  GUID iid;
  if (!StringToGuid(Text, iid)) throw EOleSysError(QString(), E_INVALIDARG);
  return iid;
}

}  // namespace

TClientConnectionsManager* GetClientConnectionsManager() { return g_connections; }
void CreateClientConnectionsManager() {
  if (!g_connections) g_connections = new TClientConnectionsManager;
}
void FreeClientConnectionsManager() {
  delete g_connections;
  g_connections = nullptr;
}

// ---------------------------------------------------------------------------
// TCallbackContext and its container

TCallbackContext::TCallbackContext(IUnknown* Sink, REFIID IID, TClientConnection* Connection,
                                   TCallbackConnectionPoint* Point)
    : Connection(Connection), Point(Point), FSink(Sink, IID), FIID(IID) {}

ComUnknownPtr TCallbackContext::GetInterface() {
  ComUnknownPtr sink;
  OleCheck(FSink.GetInterface(sink));
  return sink;
}

void TCallbackContextContainer::Remove(TCallbackContext* Context) {
  const auto it = std::find(FItems.begin(), FItems.end(), Context);
  if (it != FItems.end()) FItems.erase(it);
}

void TCallbackContextContainer::Clear() {
  std::vector<TCallbackContext*> items;
  items.swap(FItems);
  for (TCallbackContext* c : items) delete c;
}

// ---------------------------------------------------------------------------
// TCallbackConnectionPoint

TCallbackConnectionPoint::TCallbackConnectionPoint(REFIID IID) : FMutex(CreateLock()), FIID(IID) {}

TCallbackConnectionPoint::~TCallbackConnectionPoint() {
  {
    TLockGuard guard(FMutex);
    for (int i = 0; i < FContexts.Count(); ++i) {
      TCallbackContext* context = FContexts.Items(i);
      context->Connection->LockContexts()->Remove(context);
      context->Connection->UnlockContexts();
    }
    FContexts.Clear();
  }
  CloseHandle(FMutex);
}

TCallbackContextContainer* TCallbackConnectionPoint::Lock() {
  WaitForSingleObject(FMutex, INFINITE);
  return &FContexts;
}

void TCallbackConnectionPoint::Unlock() {
  std::vector<LONG> failed;
  for (int i = 0; i < FContexts.Count(); ++i) {
    const TCallbackContext* context = FContexts.Items(i);
    if (context->Failed() && std::find(failed.begin(), failed.end(), context->Connection->Id) == failed.end())
      failed.push_back(context->Connection->Id);
  }
  ReleaseMutex(FMutex);
  if (TClientConnectionsManager* manager = GetClientConnectionsManager())
    for (LONG id : failed) manager->CloseConnection(id, true);
}

// ---------------------------------------------------------------------------
// TClientConnection

TClientConnection::TClientConnection(LONG Id, const QString& Owner) : Id(Id), Owner(Owner), FMutex(CreateLock()) {}

TClientConnection::~TClientConnection() {
  {
    TLockGuard guard(FMutex);
    for (int i = 0; i < FContexts.Count(); ++i) {
      TCallbackContext* context = FContexts.Items(i);
      context->Point->Lock()->Remove(context);
      context->Point->Unlock();
    }
    FContexts.Clear();
  }
  CloseHandle(FMutex);
}

void TClientConnection::SetCallback(IConnectionEvents* Sink) {
  FCallback = std::make_unique<TThreadSafeInterface>(Sink, IConnectionEvents::Iid);
  FConnected = true;
}

FORCED_UNWIND_PASSES void TClientConnection::Close(bool NotifyClient) {
  if (!FConnected) return;
  if (NotifyClient) {
    try {
      ComPtr<IConnectionEvents> events;
      if (SUCCEEDED(FCallback->GetInterface(events)) && events) events->OnConnectionClosed();
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
      // The client's answer does not matter.
    }
  }
  {
    TLockGuard guard(FMutex);
    for (int i = FContexts.Count() - 1; i >= 0; --i) {
      TCallbackContext* context = FContexts.Items(i);
      context->Point->Lock()->Remove(context);
      context->Point->Unlock();
      FContexts.Delete(i);
      delete context;
    }
  }
  FCallback.reset();
  FConnected = false;
}

TCallbackContextContainer* TClientConnection::LockContexts() {
  WaitForSingleObject(FMutex, INFINITE);
  return &FContexts;
}

void TClientConnection::UnlockContexts() { ReleaseMutex(FMutex); }

// ---------------------------------------------------------------------------
// TClientConnectionsManager

TClientConnectionsManager::TClientConnectionsManager()
    : FConnectionsLock(CreateLock()), FListenersMutex(CreateLock()) {}

TClientConnectionsManager::~TClientConnectionsManager() {
  CloseAllConnections();
  CloseHandle(FListenersMutex);
  CloseHandle(FConnectionsLock);
}

LONG TClientConnectionsManager::OpenConnection(IConnectionEvents* Callback, const QString& Owner) {
  TLockGuard guard(FConnectionsLock);
  const LONG id = FLastID + 1;
  auto connection = std::make_unique<TClientConnection>(id, Owner);
  connection->SetCallback(Callback);
  FConnections.push_back(connection.release());
  FLastID = id;
  TLockGuard listeners(FListenersMutex);
  for (IClientConnectionsListener* listener : FListeners) listener->ConnectionOpened(id);
  return id;
}

bool TClientConnectionsManager::CloseConnection(LONG Id, bool NotifyClient, const QString* Caller) {
  TClientConnection* connection = nullptr;
  {
    TLockGuard guard(FConnectionsLock);
    connection = FindConnection(Id, Caller);
    if (!connection) return false;
    {
      TLockGuard listeners(FListenersMutex);
      for (IClientConnectionsListener* listener : FListeners) listener->ConnectionClosed(Id);
    }
    FConnections.erase(std::find(FConnections.begin(), FConnections.end(), connection));
  }
  connection->Close(NotifyClient);
  delete connection;
  return true;
}

void TClientConnectionsManager::CloseAllConnections() {
  std::vector<TClientConnection*> closing;
  {
    TLockGuard guard(FConnectionsLock);
    closing.swap(FConnections);
    TLockGuard listeners(FListenersMutex);
    for (TClientConnection* connection : closing)
      for (IClientConnectionsListener* listener : FListeners) listener->ConnectionClosed(connection->Id);
  }
  for (TClientConnection* connection : closing) {
    connection->Close(true);
    delete connection;
  }
}

void TClientConnectionsManager::AddListener(IClientConnectionsListener* Listener) {
  TLockGuard guard(FListenersMutex);
  FListeners.push_back(Listener);
}

void TClientConnectionsManager::RemoveListener(IClientConnectionsListener* Listener) {
  TLockGuard guard(FListenersMutex);
  const auto it = std::find(FListeners.begin(), FListeners.end(), Listener);
  if (it != FListeners.end()) FListeners.erase(it);
}

std::vector<TClientConnection*>& TClientConnectionsManager::LockConnections() {
  WaitForSingleObject(FConnectionsLock, INFINITE);
  return FConnections;
}

void TClientConnectionsManager::UnlockConnections() { ReleaseMutex(FConnectionsLock); }

TClientConnection* TClientConnectionsManager::FindConnection(LONG Id, const QString* Caller) {
  for (TClientConnection* connection : FConnections)
    if (connection->Id == Id) return !Caller || connection->Owner == *Caller ? connection : nullptr;
  return nullptr;
}

// ---------------------------------------------------------------------------
// TCallbackPoints

TCallbackPoints::~TCallbackPoints() = default;

void TCallbackPoints::RegisterCallbackInterface(REFIID IID) {
  FPoints.push_back(std::make_unique<TCallbackConnectionPoint>(IID));
}

TCallbackConnectionPoint* TCallbackPoints::FindConnectionPoint(REFIID IID) {
  for (const auto& point : FPoints)
    if (point->IID() == IID) return point.get();
  throw EOleSysError(QStringLiteral("CallbackConnectionPoint item was not found."), E_UNEXPECTED);
}

TCallbackContextContainer* TCallbackPoints::LockCallbacks(REFIID IID) { return FindConnectionPoint(IID)->Lock(); }

void TCallbackPoints::UnlockCallbacks(REFIID IID) { FindConnectionPoint(IID)->Unlock(); }

FORCED_UNWIND_PASSES void TCallbackPoints::Broadcast(REFIID IID, const std::function<void(IUnknown* Sink)>& Proc) {
  TCallbackConnectionPoint* point = FindConnectionPoint(IID);
  TCallbackContextContainer* contexts = point->Lock();
  for (int i = 0; i < contexts->Count(); ++i) {
    TCallbackContext* context = contexts->Items(i);
    try {
      const ComUnknownPtr sink = context->GetInterface();
      Proc(sink.Get());
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
      context->MarkFailed();
    }
  }
  point->Unlock();
}

void TCallbackPoints::ConnectSink(LONG ConnectionID, const QString& InterfaceIID, IUnknown* Sink) {
  const GUID iid = ParseIID(InterfaceIID);
  TCallbackConnectionPoint* point = FindConnectionPoint(iid);
  TClientConnectionsManager* manager = GetClientConnectionsManager();
  if (!manager) throw EOleSysError(kConnectionNotFound, E_UNEXPECTED);
  const QString caller = CoGetCallerName();
  manager->LockConnections();
  TClientConnection* connection = manager->FindConnection(ConnectionID, &caller);
  if (!connection) {
    manager->UnlockConnections();
    throw EOleSysError(kConnectionNotFound, E_UNEXPECTED);
  }
  try {
    TCallbackContextContainer* pointContexts = point->Lock();
    TCallbackContextContainer* connectionContexts = connection->LockContexts();
    try {
      auto context = std::make_unique<TCallbackContext>(Sink, iid, connection, point);
      pointContexts->Add(context.get());
      connectionContexts->Add(context.release());
    } catch (...) {
      connection->UnlockContexts();
      point->Unlock();
      throw;
    }
    connection->UnlockContexts();
    point->Unlock();
  } catch (...) {
    manager->UnlockConnections();
    throw;
  }
  manager->UnlockConnections();
}

void TCallbackPoints::DisconnectSink(LONG ConnectionID, const QString& InterfaceIID) {
  const GUID iid = ParseIID(InterfaceIID);
  TCallbackConnectionPoint* point = FindConnectionPoint(iid);
  TClientConnectionsManager* manager = GetClientConnectionsManager();
  if (!manager) throw EOleSysError(kConnectionNotFound, E_UNEXPECTED);
  const QString caller = CoGetCallerName();
  manager->LockConnections();
  TClientConnection* connection = manager->FindConnection(ConnectionID, &caller);
  if (!connection) {
    manager->UnlockConnections();
    throw EOleSysError(kConnectionNotFound, E_UNEXPECTED);
  }
  TCallbackContextContainer* pointContexts = point->Lock();
  TCallbackContextContainer* connectionContexts = connection->LockContexts();
  for (int i = 0; i < connectionContexts->Count(); ++i) {
    TCallbackContext* context = connectionContexts->Items(i);
    if (context->GetIID() == iid && context->Point == point) {
      pointContexts->Remove(context);
      connectionContexts->Delete(i);
      delete context;
      break;
    }
  }
  connection->UnlockContexts();
  point->Unlock();
  manager->UnlockConnections();
}
