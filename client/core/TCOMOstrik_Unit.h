// The client's one point of contact with the control server on this
// computer: it finds the server's running object, checks the interface
// version, opens the connection, hands the server's sub-interfaces to the
// client's managers and keeps the connection state that the main window and
// other listeners follow. It also counts server-control work (installing,
// starting, stopping the server) and turns a lost connection into an offer
// to reconnect.
#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "TAbstractRunnable_Unit.h"
#include "TInterface_Unit.h"
#include "TServerConnection_Unit.h"
#include "com/ComErrors.h"

// State of the connection.
constexpr BYTE SERVER_STATE_DISCONNECTED = 0;
constexpr BYTE SERVER_STATE_CONNECTING = 1;
constexpr BYTE SERVER_STATE_CONNECTED = 2;
constexpr BYTE SERVER_STATE_DISCONNECTING = 3;

// The interface version this client speaks.
constexpr LONG CLIENT_INTERFACE_VERSION = 1;

struct IServerStateListener : IUnknown {
  using ComBase = IUnknown;
  static constexpr GUID Iid{0x2678F13C, 0x2670, 0x44DA, {0x88, 0x09, 0xE8, 0x30, 0x1B, 0x73, 0x81, 0x4B}};
  virtual void ServerStateChanged(BYTE State) = 0;
};

struct IServerControlListener : IUnknown {
  using ComBase = IUnknown;
  static constexpr GUID Iid{0x5EB46C2A, 0xA99D, 0x4939, {0xA5, 0x26, 0xD6, 0x31, 0xC3, 0x0A, 0xF4, 0x42}};
  virtual void ServerControlBusyChanged(bool Busy) = 0;
};

// A failure to connect. Create: E_FAIL and the message. CreateWithError: the
// code, and the message followed by the code's system text when it has one.
class EServerConnectionError : public EOleSysError {
 public:
  explicit EServerConnectionError(const QString& Message);
  EServerConnectionError(const QString& Message, HRESULT Code);
  static EServerConnectionError CreateWithError(const QString& Message, HRESULT Code) {
    return EServerConnectionError(Message, Code);
  }
};

class TCOMOstrik : public QObject, public TInterface {
  Q_OBJECT

 public:
  TCOMOstrik();
  // Disconnects when connected.
  ~TCOMOstrik() override;

  // The connection steps, each run on the main thread; they raise on failure.
  void Connect();
  void ConnectInterfaces();
  void InitializeSinks();
  // State 3, the orderly close, state 0 (also when the close fails).
  void Disconnect();
  // Disconnect when connected, for what closes down: a failure goes to the
  // application log and is not raised.
  void DisconnectIfConnected();
  // State 3, the connection dropped without server calls, state 0. Only
  // while connecting or connected; from several threads at once, the first
  // one drops it and the others return at once.
  void HandleConnectionLost();
  // The same for a failure of a call made on the connection Connection
  // (GetConnectionIdentity when the call's interface was taken): nothing
  // when that connection has ended since, so that a late failure of a
  // lost connection leaves the one made after it alone.
  void HandleConnectionLost(quint64 Connection);

  // The server's main interface (IDusklaneServer) for the calling thread;
  // 0x8004A001 when no connection is open.
  HRESULT GetServerInterface(ComPtr<IDusklaneServer>& Server);
  // The same, with the identity of the connection that handed it out.
  HRESULT GetServerInterface(ComPtr<IDusklaneServer>& Server, quint64& Connection);
  // The identity of the open connection; 0 while none is open.
  quint64 GetConnectionIdentity() const { return FConnection->GetIdentity(); }
  bool IsConnected() const { return FState.load() == SERVER_STATE_CONNECTED; }
  LONG GetConnectionID() const { return FConnection->GetConnectionID(); }
  HRESULT AdviseSink(TBaseCallbackSink* Sink, IUnknown* ServerObject);
  TServerConnection* GetConnection() const { return FConnection.get(); }

  BYTE GetState() const { return FState.load(); }
  bool GetWasConnected() const { return FWasConnected.load(); }
  bool IsBusy() const { return FBusyCount.load() > 0; }
  // The listeners are told on the thread that changed the state, in the
  // order they were added; one that raises does not keep the others from
  // being told.
  void SetState(BYTE State);
  void AddStateListener(IServerStateListener* Listener);
  void RemoveStateListener(IServerStateListener* Listener);
  void AddBusyListener(IServerControlListener* Listener);
  void RemoveBusyListener(IServerControlListener* Listener);
  void BeginServerControl();
  void EndServerControl();

  // A client manager's part of ConnectInterfaces: it advises its sinks on
  // the sub-interface it is handed and answers an HRESULT. The managers of
  // the client register theirs; a part that nobody registered leaves the
  // sub-interface fetched and unused.
  using TConnectToServer = std::function<HRESULT(IUnknown* SubInterface)>;
  enum TManagerKind { mkNetwork, mkLog, mkDatabase, mkSchedule, mkExecutionResults, mkTray, mkOperations, mkCount };
  void SetManagerConnector(TManagerKind Kind, TConnectToServer Connect);


 signals:
  // Yes to the reconnection question after a working connection was lost;
  // sent on the main thread, queued after the question.
  void ReconnectRequested();

 private:
  void DoConnect();
  // After state 3: Step on the main thread, state 0 (also when Step fails).
  void EndConnection(const std::function<void()>& Step);
  void DoConnectInterfaces();
  void NotifyStateListeners(BYTE State);
  void NotifyBusyListeners(bool Busy);
  void ServerClosedConnection(TServerConnection* Sender);
  void ConnectionLost(TServerConnection* Sender);
  void ServerGone(TServerConnection* Sender);

  std::unique_ptr<TServerConnection> FConnection;
  std::atomic<BYTE> FState{SERVER_STATE_DISCONNECTED};
  std::atomic<bool> FWasConnected{false};
  std::atomic<int> FBusyCount{0};
  QMutex FStateListenersLock{};
  std::vector<IServerStateListener*> FStateListeners;
  QMutex FBusyListenersLock{};
  std::vector<IServerControlListener*> FBusyListeners;
  TConnectToServer FConnectors[mkCount];
};

// Runs Step on the main thread and waits for it, from any thread (directly
// when already there or when no application runs); what Step raised is
// raised here.
void RunOnMainThread(const std::function<void()>& Step);

// After a working connection was lost: the question on the main thread and,
// for Yes, the reconnection. Frees itself after running.
class TRestoreLostServerConnectionRunnable : public TAbstractRunnable {
 public:
  explicit TRestoreLostServerConnectionRunnable(TCOMOstrik* Controller) : FController(Controller) {}
  void BeforeExecute() override {}
  void Execute() override;
  void AfterExecute() override { delete this; }

 private:
  TCOMOstrik* FController;
};
