/*
 * Keeps the state of one connection to the control server. Open registers this object as the
 * server's callback, keeps the server in a holder usable from any thread and starts a watch on its
 * process. Close and DropConnection both tear the sinks down, then end in ResetState. ResetState
 * removes the watch, clears the open flag and identity, and drops the holder. A counter bumped on
 * every open lets a late process-gone notice from an earlier connection be told apart and ignored.
 */
#include "TServerConnection_Unit.h"

#include "FailureLog_Unit.h"
#include "TCOMClient_Unit.h"
#include "com/ComErrors.h"
#include "com/ComRuntime.h"

TServerConnection::TServerConnection() : TAutoIntfObjectEx(false, COMClient()->TypeLib(), IConnectionEvents::Iid) {}

TServerConnection::~TServerConnection() {
  // Close does nothing when the connection is not open; ResetState still runs so a leftover watch
  // or holder is cleared.
  Close();
  ResetState();
}

void TServerConnection::Open(IControlServer* Server) {
  if (FIsOpen) return;
  try {
    LONG id = 0;
    SafeCallCheck(Server->OpenConnection(this, &id));
    // The holder and the open state are set only after OpenConnection succeeded; if a step after
    // that throws, the holder is dropped again.
    FServerHolder = std::make_unique<TThreadSafeInterface>(Server, IControlServer::Iid);
    FConnectionID = id;
    FIsOpen = true;
    WatchServer(Server);
  } catch (...) {
    FServerHolder.reset();
    throw;
  }
}

void TServerConnection::Close() {
  if (!FIsOpen) return;
  try {
    FinalizeSinks();
    // Sinks are finalized before they are disconnected with false, so both steps may still call
    // the server; CloseConnection comes last. If the server interface or IControlServer can't be
    // had, CloseConnection is skipped without error.
    DisconnectSinks(false);
    ComPtr<IUnknown> server;
    ComPtr<IControlServer> control;
    if (SUCCEEDED(GetServerInterface(server)) &&
        SUCCEEDED(server->QueryInterface(IControlServer::Iid, reinterpret_cast<void**>(&control))))
      control->CloseConnection(FConnectionID);
  } catch (...) {
    LogCaughtFailure(QStringLiteral("Close Connection"), QStringLiteral("Critical Error: %1"));
  }
  // Runs after a logged failure too, so the connection always ends closed.
  ResetState();
}

void TServerConnection::DropConnection() {
  try {
    FinalizeSinks();
    // true tells each sink the server is already unreachable.
    DisconnectSinks(true);
  } catch (...) {
    ResetState();
    if (OnConnectionLost) OnConnectionLost(this);
    throw;
  }
  ResetState();
  if (OnConnectionLost) OnConnectionLost(this);
}

void TServerConnection::ResetState() {
  // exchange zeroes the field before unwatching, so a second reset never unwatches the same watch
  // twice.
  if (FServerWatch) ComUnwatchServer(std::exchange(FServerWatch, 0));
  FIsOpen = false;
  FIdentity = 0;
  FServerHolder.reset();
}

void TServerConnection::WatchServer(IControlServer* Server) {
  // The watch tells on a thread of the bus; the news waits for this
  // object's thread, where the connection is opened and closed, and is
  // dropped there when it concerns a connection that has ended since.
  const quint64 opened = ++FOpenCount;
  FIdentity = opened;
  FServerWatch = ComWatchServer(Server, [this, opened] {
    QMetaObject::invokeMethod(&FWatchContext, [this, opened] { ServerGone(opened); }, Qt::QueuedConnection);
  });
}

void TServerConnection::ServerGone(quint64 Opened) {
  // The notice is also dropped when the connection was closed while it waited in the queue.
  if (Opened != FOpenCount || !FIsOpen) return;
  if (OnServerGone) OnServerGone(this);
}

void TServerConnection::InitializeSinks() {
  QMutexLocker locker(&FSinksLock);
  for (TBaseCallbackSink* sink : FSinks) sink->Initialize();
}

void TServerConnection::FinalizeSinks() {
  QMutexLocker locker(&FSinksLock);
  for (TBaseCallbackSink* sink : FSinks) sink->Finalize();
}

void TServerConnection::DisconnectSinks(bool ConnectionLost) {
  QMutexLocker locker(&FSinksLock);
  for (TBaseCallbackSink* sink : FSinks) sink->Disconnect(ConnectionLost);
  FSinks.clear();
}

HRESULT TServerConnection::AdviseSink(TBaseCallbackSink* Sink, IUnknown* ServerObject) {
  // The sink's Connect runs without the lock; the lock is held only to append, and only a
  // successful Connect appends.
  if (!FIsOpen) return CLIENT_E_NOTCONNECTED;
  const HRESULT hr = Sink->Connect(FConnectionID, ServerObject);
  if (SUCCEEDED(hr)) {
    QMutexLocker locker(&FSinksLock);
    FSinks.push_back(Sink);
  }
  return hr;
}

HRESULT TServerConnection::GetServerInterface(ComPtr<IUnknown>& Server) {
  // The caller's pointer is emptied first, so it is null whenever a failure code comes back.
  Server.Reset();
  if (!FServerHolder) return CLIENT_E_NOTCONNECTED;
  return FServerHolder->GetInterface(Server);
}

std::vector<TBaseCallbackSink*> TServerConnection::GetSinks() {
  QMutexLocker locker(&FSinksLock);
  // A copy is returned under the lock, so the caller can walk it while sinks are added or cleared.
  return FSinks;
}

HRESULT TServerConnection::OnConnectionClosed() {
  if (OnConnectionClosedHandler) OnConnectionClosedHandler(this);
  return S_OK;
}
