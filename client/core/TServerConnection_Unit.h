// The client's connection to the control server: opened and closed through
// IControlServer, told through IConnectionEvents when the server closes it
// and by the bus when the server's process is gone without closing it, and
// the list of every callback sink advised on it. The server object is
// handed to any thread through the global interface table.
#pragma once

#include <QMutex>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "TAutoIntfObjectEx_Unit.h"
#include "TBaseCallbackSink_Unit.h"
#include "TThreadSafeInterface_Unit.h"
#include "Tarnhub_TLB.h"

class TServerConnection : public TAutoIntfObjectEx<IConnectionEvents> {
 public:
  // Not reference counted: its owner (the controller) frees it. The type
  // library must be loaded.
  TServerConnection();
  ~TServerConnection() override;

  // OpenConnection with this object as the callback; no-op when open.
  // Raises the call's failure.
  void Open(IControlServer* Server);
  // Orderly close: sinks finalized and disconnected with server calls, then
  // CloseConnection; failures are swallowed, the connection ends closed.
  void Close();
  // The connection is already lost: sinks finalized and disconnected without
  // server calls, the state reset, then OnConnectionLost. A failure still
  // resets and tells before it propagates.
  void DropConnection();
  void InitializeSinks();
  void FinalizeSinks();
  void DisconnectSinks(bool ConnectionLost);
  // 0x8004A001 when not open; else the sink's Connect, and on success the
  // sink joins the list (which does not own it).
  HRESULT AdviseSink(TBaseCallbackSink* Sink, IUnknown* ServerObject);
  // The server object (IControlServer) for the calling thread; 0x8004A001
  // without one.
  HRESULT GetServerInterface(ComPtr<IUnknown>& Server);

  bool IsOpen() const { return FIsOpen; }
  // The identity of the open connection, 0 while none is open: each open
  // gets one of its own. Any thread.
  quint64 GetIdentity() const { return FIdentity.load(); }
  LONG GetConnectionID() const { return FConnectionID; }
  std::vector<TBaseCallbackSink*> GetSinks();

  // IConnectionEvents: the server closed this connection.
  HRESULT OnConnectionClosed() override;

  std::function<void(TServerConnection* Sender)> OnConnectionClosedHandler;
  std::function<void(TServerConnection* Sender)> OnConnectionLost;
  // The server's process left the bus while the connection was open (it
  // crashed or was killed): no call to it can succeed any more. Told on the
  // thread that made the connection object, from its event loop.
  std::function<void(TServerConnection* Sender)> OnServerGone;

 private:
  void ResetState();
  void WatchServer(IControlServer* Server);
  void ServerGone(quint64 Opened);

  std::unique_ptr<TThreadSafeInterface> FServerHolder;
  LONG FConnectionID = 0;
  bool FIsOpen = false;
  // The bus's watch on the server's process while the connection is open,
  // and where what it tells is handed over.
  DWORD FServerWatch = 0;
  quint64 FOpenCount = 0;
  std::atomic<quint64> FIdentity{0};
  QObject FWatchContext;
  QMutex FSinksLock{};
  std::vector<TBaseCallbackSink*> FSinks;
};
