// Client connections and their callbacks: one connection per client, one
// callback point per event interface of a manager object, and the contexts
// that bind one sink to one connection and one point. A sink whose call
// fails costs its client the whole connection.
//
// Callbacks never wait on the thread that raises them: each connection has
// a queue of its own whose thread makes the calls in order, so that a client
// that is slow to answer (or never answers) holds up only its own calls.
//
// A client that leaves the bus (it ended, crashed or was killed without
// closing its connection) loses its connection at once, without notice: its
// connection, sinks and machine-queue controller do not outlive it.
#pragma once

#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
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

// The calls waiting for one client, made in order on a thread of the queue's
// own (started when a call comes, ended when none is left). A call that
// raises fails the connection: the calls behind it are dropped and the
// connection is closed with notice. The queue outlives its connection for as
// long as a call of it is in progress.
class TCallbackQueue : public std::enable_shared_from_this<TCallbackQueue> {
 public:
  using TCall = std::function<void()>;
  explicit TCallbackQueue(LONG ConnectionId) : ConnectionId(ConnectionId) {}
  // Appends Call; false (and Call dropped) once the queue is closed.
  bool Post(TCall Call);
  // Drops the waiting calls and takes no more; Last, when given, still goes
  // out after the call in progress. Does not wait for that call.
  void Close(TCall Last = nullptr);
  bool Closed() const { return FClosed; }
  // Waits until no queue's thread runs and joins them all; false when one
  // still runs after Milliseconds (a call to a client that does not answer).
  static bool WaitForThreads(int Milliseconds);

  const LONG ConnectionId;

 private:
  void Start();
  void Run();
  std::mutex FLock;
  std::deque<TCall> FCalls;
  bool FRunning = false;
  std::atomic<bool> FClosed{false};
};

class TCallbackContext {
 public:
  TCallbackContext(IUnknown* Sink, REFIID IID, TClientConnection* Connection, TCallbackConnectionPoint* Point);
  // The sink for the calling thread; raises on failure.
  ComUnknownPtr GetInterface();
  // The sink's holder, for a call made later on another thread.
  std::shared_ptr<TThreadSafeInterface> Sink() const { return FSink; }
  const GUID& GetIID() const { return FIID; }

  TClientConnection* const Connection;
  TCallbackConnectionPoint* const Point;

 private:
  std::shared_ptr<TThreadSafeInterface> FSink;
  GUID FIID;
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

  // The contexts, under the one lock that every point and every connection
  // share (a context is in a point's list and a connection's at once).
  TCallbackContextContainer* Lock();
  void Unlock();
  const GUID& IID() const { return FIID; }

 private:
  friend class TClientConnection;
  TCallbackContextContainer FContexts;
  GUID FIID;
};

class TClientConnection {
 public:
  TClientConnection(LONG Id, const QString& Owner);
  ~TClientConnection();
  TClientConnection(const TClientConnection&) = delete;
  TClientConnection& operator=(const TClientConnection&) = delete;

  void SetCallback(IConnectionEvents* Sink);
  // Removes and frees its contexts and closes its queue; when NotifyClient,
  // the client is told last on that queue, without waiting for it.
  void Close(bool NotifyClient);
  // Under the same lock as the points' contexts.
  TCallbackContextContainer* LockContexts();
  void UnlockContexts();
  const std::shared_ptr<TCallbackQueue>& Queue() const { return FQueue; }
  // The watch on the client's process (ComWatchServer), ended with the
  // connection.
  void SetWatch(DWORD Cookie) { FWatch = Cookie; }

  const LONG Id;
  // The bus name of the client that opened it.
  const QString Owner;
  bool Connected() const { return FConnected; }

 private:
  std::atomic<bool> FConnected{false};
  std::shared_ptr<TThreadSafeInterface> FCallback;
  std::shared_ptr<TCallbackQueue> FQueue;
  friend class TCallbackConnectionPoint;
  TCallbackContextContainer FContexts;
  DWORD FWatch = 0;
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
  // The server's stop: questions still out get no answer from here on (see
  // TCallbackPoints::Ask), and every connection is closed with notice.
  void CloseAllConnections();
  // True from CloseAllConnections until the next manager is made.
  static bool Stopping();
  void AddListener(IClientConnectionsListener* Listener);
  void RemoveListener(IClientConnectionsListener* Listener);

  // The list under the connections lock; pair with UnlockConnections.
  std::vector<TClientConnection*>& LockConnections();
  void UnlockConnections();
  // Under the lock: the connection Id (of Caller, when given), or none.
  TClientConnection* FindConnection(LONG Id, const QString* Caller = nullptr);
  // Waits until the callbacks handed so far to the connections of Owner
  // have been made (or dropped), or the server stops: a call that raises
  // events returns after its own client has heard them.
  void WaitForCallbacksOf(const QString& Owner);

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

// How a question to the clients ended.
enum class TAskEnd {
  Settled,   // a client's answer settled it
  NoneLeft,  // every client was asked (or none was there)
  Stopped    // the server's stop began: the question has no answer
};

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
  // Hands Proc to the queue of every sink's connection, in registration
  // order, and returns; each queue calls it with its sink later. Proc (and
  // what it holds) must therefore own its data. A call that raises closes
  // that client's connection.
  void Broadcast(REFIID IID, const std::function<void(IUnknown* Sink)>& Proc);
  // Asks the sinks of IID one after the other, each on its connection's
  // queue, until Proc answers true. Each question waits for the call, for
  // the close of its connection (then the next sink is asked) or for the
  // server's stop (then no more is asked). Proc may still run after Ask has
  // returned: it must own what it writes.
  TAskEnd Ask(REFIID IID, const std::function<bool(IUnknown* Sink)>& Proc);

  // A caller's interface text that is no interface identifier, or names an
  // interface the object does not register, is refused (E_ARGUMENT_REFUSED)
  // before anything changes; an unknown connection id fails as before.
  void ConnectSink(LONG ConnectionID, const QString& InterfaceIID, IUnknown* Sink);
  void DisconnectSink(LONG ConnectionID, const QString& InterfaceIID);

 private:
  // The point of a caller's interface text, its identifier in IID.
  TCallbackConnectionPoint* FindCallerPoint(const QString& InterfaceIID, GUID& IID);
  // The point of IID, or null.
  TCallbackConnectionPoint* PointOf(REFIID IID) const;

  std::vector<std::unique_ptr<TCallbackConnectionPoint>> FPoints;
};
