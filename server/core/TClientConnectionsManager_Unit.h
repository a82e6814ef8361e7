// Client connections and their callbacks: one connection per client, one
// callback point per event interface of a manager object, and the contexts
// that bind one sink to one connection and one point. A sink whose call
// fails costs its client the whole connection.
#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "TThreadSafeInterface_Unit.h"
#include "Tarnhub_TLB.h"
#include "win/Handles.h"

// Told on any thread when a connection opens or closes (under the
// connections lock).
struct IClientConnectionsListener : IUnknown {
  using ComBase = IUnknown;
  static constexpr GUID Iid{0x49CD43BA, 0x2293, 0x493E, {0xBA, 0x8B, 0x1C, 0x45, 0xB4, 0xE0, 0xD7, 0x6B}};
  virtual void ConnectionOpened(LONG Id) = 0;
  virtual void ConnectionClosed(LONG Id) = 0;
};

class TClientConnection;
class TCallbackConnectionPoint;

class TCallbackContext {
 public:
  TCallbackContext(IUnknown* Sink, REFIID IID, TClientConnection* Connection, TCallbackConnectionPoint* Point);
  // The sink for the calling thread; raises on failure.
  ComUnknownPtr GetInterface();
  void MarkFailed() { FFailed = true; }
  bool Failed() const { return FFailed; }
  const GUID& GetIID() const { return FIID; }

  TClientConnection* const Connection;
  TCallbackConnectionPoint* const Point;

 private:
  TThreadSafeInterface FSink;
  GUID FIID;
  std::atomic<bool> FFailed{false};
};

// A plain list of contexts; only Clear frees them.
class TCallbackContextContainer {
 public:
  ~TCallbackContextContainer() { Clear(); }
  void Add(TCallbackContext* Context) { FItems.push_back(Context); }
  void Remove(TCallbackContext* Context);
  void Delete(int Index) { FItems.erase(FItems.begin() + Index); }
  void Clear();
  TCallbackContext* Items(int Index) const { return FItems[static_cast<std::size_t>(Index)]; }
  int Count() const { return static_cast<int>(FItems.size()); }

 private:
  std::vector<TCallbackContext*> FItems;
};

class TCallbackConnectionPoint {
 public:
  explicit TCallbackConnectionPoint(REFIID IID);
  // Removes its contexts from their connections and frees them.
  ~TCallbackConnectionPoint();
  TCallbackConnectionPoint(const TCallbackConnectionPoint&) = delete;
  TCallbackConnectionPoint& operator=(const TCallbackConnectionPoint&) = delete;

  TCallbackContextContainer* Lock();
  // Releases the mutex, then closes (with notice) every connection that owns
  // a failed context, by the ids collected while the mutex was held.
  void Unlock();
  const GUID& IID() const { return FIID; }

 private:
  friend class TClientConnection;
  TCallbackContextContainer FContexts;
  HANDLE FMutex;
  GUID FIID;
};

class TClientConnection {
 public:
  TClientConnection(LONG Id, const QString& Owner);
  ~TClientConnection();
  TClientConnection(const TClientConnection&) = delete;
  TClientConnection& operator=(const TClientConnection&) = delete;

  void SetCallback(IConnectionEvents* Sink);
  // Tells the client (when NotifyClient, without waiting for its answer),
  // then removes and frees its contexts and drops the sink.
  void Close(bool NotifyClient);
  TCallbackContextContainer* LockContexts();
  void UnlockContexts();

  const LONG Id;
  // The bus name of the client that opened it.
  const QString Owner;
  bool Connected() const { return FConnected; }

 private:
  std::atomic<bool> FConnected{false};
  std::unique_ptr<TThreadSafeInterface> FCallback;
  TCallbackContextContainer FContexts;
  HANDLE FMutex;
};

class TClientConnectionsManager {
 public:
  TClientConnectionsManager();
  ~TClientConnectionsManager();
  TClientConnectionsManager(const TClientConnectionsManager&) = delete;
  TClientConnectionsManager& operator=(const TClientConnectionsManager&) = delete;

  // A new connection of Owner with its callback; the new id.
  LONG OpenConnection(IConnectionEvents* Callback, const QString& Owner);
  // Closes the connection Id; with a Caller, only when that caller opened it.
  bool CloseConnection(LONG Id, bool NotifyClient, const QString* Caller = nullptr);
  void CloseAllConnections();
  void AddListener(IClientConnectionsListener* Listener);
  void RemoveListener(IClientConnectionsListener* Listener);

  // The list under the connections lock; pair with UnlockConnections.
  std::vector<TClientConnection*>& LockConnections();
  void UnlockConnections();
  // Under the lock: the connection Id (of Caller, when given), or none.
  TClientConnection* FindConnection(LONG Id, const QString* Caller = nullptr);

 private:
  std::vector<TClientConnection*> FConnections;
  HANDLE FConnectionsLock;
  std::vector<IClientConnectionsListener*> FListeners;
  HANDLE FListenersMutex;
  LONG FLastID = 0;
};

TClientConnectionsManager* GetClientConnectionsManager();
void CreateClientConnectionsManager();
void FreeClientConnectionsManager();

// The callback points of a manager object and ICallbacksAcceptor over them.
class TCallbackPoints {
 public:
  virtual ~TCallbackPoints();
  void RegisterCallbackInterface(REFIID IID);
  // Raises "CallbackConnectionPoint item was not found." for an interface
  // the object does not register.
  TCallbackConnectionPoint* FindConnectionPoint(REFIID IID);
  TCallbackContextContainer* LockCallbacks(REFIID IID);
  void UnlockCallbacks(REFIID IID);
  // Calls Proc with every sink of IID in registration order; a failing sink
  // is marked and its connection closed after the loop.
  void Broadcast(REFIID IID, const std::function<void(IUnknown* Sink)>& Proc);

  void ConnectSink(LONG ConnectionID, const QString& InterfaceIID, IUnknown* Sink);
  void DisconnectSink(LONG ConnectionID, const QString& InterfaceIID);

 private:
  std::vector<std::unique_ptr<TCallbackConnectionPoint>> FPoints;
};
