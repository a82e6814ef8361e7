/*
 * Connects the client to the server's running object and tracks the connection's state for every
 * thread. Connect must come before ConnectInterfaces, because GetServerInterface fails while no
 * connection is open; each step is carried to the main thread by RunOnMainThread.
 * DoConnectInterfaces hands each fetched sub-interface to the connector a manager registered for
 * its kind. FState is an atomic shared across threads: Disconnect and HandleConnectionLost both
 * move through state 3 to state 0 via EndConnection, and listeners hear of each change. The
 * connection's callbacks route its closing, its loss and the server's disappearance back here, and
 * a loss may queue a runnable that offers to reconnect.
 */
#include "TCOMOstrik_Unit.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>

#include "Exception_Unit.h"
#include "FailureLog_Unit.h"
#include "MessageBox_Form.h"
#include "ServerCallErrors_Unit.h"
#include "StringUtils_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TClientRunnableExecuter_Unit.h"
#include "TThreadsManager_Unit.h"
#include "WindowUtils_Unit.h"
#include "com/ComRuntime.h"

namespace {

// The code's system text is trimmed, given a trailing dot and appended after a space. When the
// system has no text for the code, the message stands alone.
QString WithSystemText(const QString& Message, HRESULT Code) {
  const QString text = OleSysErrorMessage(Code).trimmed();
  return text.isEmpty() ? Message : Message + QLatin1Char(' ') + EnsureTrailingDot(text);
}

// Calls one of the server's typed getters through a member pointer and widens the result to
// IUnknown, so DoConnectInterfaces can keep all seven parts in one table. The HRESULT passes
// through untouched, and Result takes whatever the getter left in the pointer, even on failure.
template <typename T>
HRESULT Fetch(IDusklaneServer* Server, HRESULT (IDusklaneServer::*Getter)(T**), ComPtr<IUnknown>& Result) {
  ComPtr<T> intf;
  const HRESULT hr = (Server->*Getter)(&intf);
  Result = intf.Get();
  return hr;
}

}  // namespace

// The code is E_FAIL and the message is kept exactly as given.
EServerConnectionError::EServerConnectionError(const QString& Message) : EOleSysError(Message, E_FAIL, -1) {}

// The message is extended by WithSystemText before the base is built.
EServerConnectionError::EServerConnectionError(const QString& Message, HRESULT Code)
    : EOleSysError(WithSystemText(Message, Code), Code, -1) {}

// Without a QCoreApplication there is no main-thread loop to hand Step to, so Step runs directly
// on the calling thread.
void RunOnMainThread(const std::function<void()>& Step) {
  if (!QCoreApplication::instance()) {
    Step();
    return;
  }
  SynchronizeWithMainThread(Step);
}

// The three callbacks capture this, so the destructor must clear them before FConnection can
// outlive the object's body.
TCOMOstrik::TCOMOstrik() : FConnection(std::make_unique<TServerConnection>()) {
  FConnection->OnConnectionClosedHandler = [this](TServerConnection* Sender) { ServerClosedConnection(Sender); };
  FConnection->OnConnectionLost = [this](TServerConnection* Sender) { ConnectionLost(Sender); };
  FConnection->OnServerGone = [this](TServerConnection* Sender) { ServerGone(Sender); };
}

// FConnection is a member and is destroyed only after this body. Clearing the callbacks after the
// disconnect keeps it from calling into an object that is being torn down.
TCOMOstrik::~TCOMOstrik() {
  DisconnectIfConnected();
  FConnection->OnConnectionLost = nullptr;
  FConnection->OnConnectionClosedHandler = nullptr;
  FConnection->OnServerGone = nullptr;
}

void TCOMOstrik::Connect() {
  RunOnMainThread([this] { DoConnect(); });
}

// Fails with an EServerConnectionError when no connection is open yet, so Connect has to have
// succeeded first.
void TCOMOstrik::ConnectInterfaces() {
  RunOnMainThread([this] { DoConnectInterfaces(); });
}

void TCOMOstrik::InitializeSinks() {
  RunOnMainThread([this] { FConnection->InitializeSinks(); });
}

// Listeners see state 3 before the close starts. EndConnection then sets state 0 even when Close
// raises, and passes the failure on.
void TCOMOstrik::Disconnect() {
  SetState(SERVER_STATE_DISCONNECTING);
  EndConnection([this] { FConnection->Close(); });
}

// IsConnected holds only in state 2, so a connection still connecting or already ending is left
// alone. Failures are logged and never raised, which lets the destructor call this.
void TCOMOstrik::DisconnectIfConnected() {
  if (!IsConnected()) return;
  try {
    Disconnect();
  } catch (...) {
    LogCaughtFailure(QStringLiteral("Disconnect Form Server"), QStringLiteral("Critical Error: %1"));
  }
}

void TCOMOstrik::HandleConnectionLost() {
  // Several threads can find the connection lost at once (a failed call on
  // each, the server's closing callback, the bus telling that the server's
  // process is gone). The first one drops it and brings the one question;
  // the others find it ending or ended and leave it.
  BYTE state = FState.load();
  // The compare-exchange makes the move to state 3 atomic. When another thread changed FState in
  // between, state is reloaded and checked again, so only one caller gets past. E.g. two threads
  // both read 2; the first swaps in 3, the second's exchange fails, reloads 3 and returns.
  do {
    if (state == SERVER_STATE_DISCONNECTED || state == SERVER_STATE_DISCONNECTING) return;
  } while (!FState.compare_exchange_weak(state, SERVER_STATE_DISCONNECTING));
  // Listeners are told directly because the exchange already stored state 3; SetState would see no
  // change and tell nobody.
  NotifyStateListeners(SERVER_STATE_DISCONNECTING);
  // Unlike Disconnect, the connection is dropped rather than closed; EndConnection still ends in
  // state 0.
  EndConnection([this] { FConnection->DropConnection(); });
}

void TCOMOstrik::HandleConnectionLost(quint64 Connection) {
  // Identity 0 means the failing call was made with no connection open. Any other mismatch means
  // that connection has since ended. Either way the current connection is left as it is.
  if (Connection == 0 || Connection != GetConnectionIdentity()) return;
  HandleConnectionLost();
}

// Runs only after FState reached state 3. State 0 is set on both paths, so a failing Step never
// leaves the state stuck at 3, and the failure is rethrown to the caller.
void TCOMOstrik::EndConnection(const std::function<void()>& Step) {
  try {
    RunOnMainThread(Step);
  } catch (...) {
    SetState(SERVER_STATE_DISCONNECTED);
    throw;
  }
  SetState(SERVER_STATE_DISCONNECTED);
}

// Runs on the main thread. It takes the server's object from the running object table, checks its
// interface version and opens the connection on its IControlServer interface. Every failure raises
// before Open, so nothing is opened.
void TCOMOstrik::DoConnect() {
  ComPtr<IUnknown> active;
  const HRESULT hr = GetActiveObject(CLSID_DusklaneServer, nullptr, &active);
  if (FAILED(hr)) throw EServerConnectionError::CreateWithError(QStringLiteral("Get active object error."), hr);
  ComPtr<IDusklaneServer> server;
  OleCheck(active->QueryInterface(IDusklaneServer::Iid, reinterpret_cast<void**>(&server)));
  LONG version = 0;
  SafeCallCheck(server->get_Version(&version));
  // Accepted versions run from 1 to CLIENT_INTERFACE_VERSION. E.g. 0 raises "Your server is out of
  // date.", 1 passes, and 2 raises "Your client is out of date.".
  if (version <= 0) throw EServerConnectionError(QStringLiteral("Your server is out of date."));
  if (version > CLIENT_INTERFACE_VERSION) throw EServerConnectionError(QStringLiteral("Your client is out of date."));
  ComPtr<IControlServer> control;
  OleCheck(active->QueryInterface(IControlServer::Iid, reinterpret_cast<void**>(&control)));
  FConnection->Open(control.Get());
}

// Parts are fetched in table order. The first failure of a fetch or a connector raises with that
// part's label, and the parts after it are not fetched.
void TCOMOstrik::DoConnectInterfaces() {
  ComPtr<IDusklaneServer> server;
  HRESULT hr = GetServerInterface(server);
  if (FAILED(hr))
    throw EServerConnectionError::CreateWithError(QStringLiteral("Cannot connect to server interfaces."), hr);
  struct TPart {
    TManagerKind Kind;
    const char* Label;
    std::function<HRESULT(ComPtr<IUnknown>&)> Fetch;
  };
  // The lambdas capture a raw pointer; server keeps the object alive until the loop ends.
  IDusklaneServer* s = server.Get();
  const TPart parts[] = {
      {mkNetwork, "Network Manager",
       [s](ComPtr<IUnknown>& r) { return Fetch(s, &IDusklaneServer::GetNetworkManager, r); }},
      {mkLog, "Log", [s](ComPtr<IUnknown>& r) { return Fetch(s, &IDusklaneServer::GetLogManager, r); }},
      {mkDatabase, "Database", [s](ComPtr<IUnknown>& r) { return Fetch(s, &IDusklaneServer::GetDBManager, r); }},
      {mkSchedule, "Schedule", [s](ComPtr<IUnknown>& r) { return Fetch(s, &IDusklaneServer::GetScheduleManager, r); }},
      {mkExecutionResults, "Execution Results",
       [s](ComPtr<IUnknown>& r) { return Fetch(s, &IDusklaneServer::GetExecutionResultsManager, r); }},
      {mkTray, "Tray", [s](ComPtr<IUnknown>& r) { return Fetch(s, &IDusklaneServer::GetTrayNotificator, r); }},
      {mkOperations, "Operations Manager",
       [s](ComPtr<IUnknown>& r) { return Fetch(s, &IDusklaneServer::GetOperationsManager, r); }},
  };
  for (const TPart& part : parts) {
    ComPtr<IUnknown> sub;
    hr = part.Fetch(sub);
    // A connector runs only after a successful fetch, and its HRESULT replaces the fetch's, so a
    // failure of either raises below. A kind with no connector is fetched and released at the end
    // of the iteration.
    if (SUCCEEDED(hr) && FConnectors[part.Kind]) hr = FConnectors[part.Kind](sub.Get());
    if (FAILED(hr))
      throw EServerConnectionError::CreateWithError(
          QStringLiteral("Cannot connect to server '%1' interface.").arg(QLatin1String(part.Label)), hr);
  }
}

// Server is cleared first, so a failure never leaves an earlier interface in it. The IUnknown the
// connection hands out is queried for IDusklaneServer, and a failed query returns its HRESULT.
HRESULT TCOMOstrik::GetServerInterface(ComPtr<IDusklaneServer>& Server) {
  Server.Reset();
  ComPtr<IUnknown> unknown;
  const HRESULT hr = FConnection->GetServerInterface(unknown);
  if (FAILED(hr)) return hr;
  return unknown->QueryInterface(IDusklaneServer::Iid, reinterpret_cast<void**>(&Server));
}

HRESULT TCOMOstrik::GetServerInterface(ComPtr<IDusklaneServer>& Server, quint64& Connection) {
  // Read first: an interface taken after a reconnection is then at worst
  // credited to the connection before it, whose end a failure cannot
  // bring twice.
  Connection = GetConnectionIdentity();
  return GetServerInterface(Server);
}

HRESULT TCOMOstrik::AdviseSink(TBaseCallbackSink* Sink, IUnknown* ServerObject) {
  return FConnection->AdviseSink(Sink, ServerObject);
}

// Replaces any connector set earlier for Kind. An empty function turns the part off, because
// DoConnectInterfaces tests it before calling. Kind must be below mkCount.
void TCOMOstrik::SetManagerConnector(TManagerKind Kind, TConnectToServer Connect) {
  FConnectors[Kind] = std::move(Connect);
}

// The exchange both stores and compares, so setting the state already held tells nobody.
// FWasConnected follows states 2 and 0 only; states 1 and 3 leave it as it was, which
// ConnectionLost reads.
void TCOMOstrik::SetState(BYTE State) {
  if (FState.exchange(State) == State) return;
  if (State == SERVER_STATE_CONNECTED) FWasConnected = true;
  if (State == SERVER_STATE_DISCONNECTED) FWasConnected = false;
  NotifyStateListeners(State);
}

// Stored as a raw pointer with no reference taken. A listener added twice is told twice.
void TCOMOstrik::AddStateListener(IServerStateListener* Listener) {
  QMutexLocker locker(&FStateListenersLock);
  FStateListeners.push_back(Listener);
}

void TCOMOstrik::RemoveStateListener(IServerStateListener* Listener) {
  QMutexLocker locker(&FStateListenersLock);
  // Every copy of Listener is removed.
  std::erase(FStateListeners, Listener);
}

void TCOMOstrik::AddBusyListener(IServerControlListener* Listener) {
  QMutexLocker locker(&FBusyListenersLock);
  FBusyListeners.push_back(Listener);
}

void TCOMOstrik::RemoveBusyListener(IServerControlListener* Listener) {
  QMutexLocker locker(&FBusyListenersLock);
  std::erase(FBusyListeners, Listener);
}

// Only the step from 0 to 1 reports busy, and only the step back to 0 reports idle, so nested
// pairs report once. E.g. Begin, Begin, End, End sends true and then false. Each Begin needs its
// End.
void TCOMOstrik::BeginServerControl() {
  if (++FBusyCount == 1) NotifyBusyListeners(true);
}

void TCOMOstrik::EndServerControl() {
  if (--FBusyCount == 0) NotifyBusyListeners(false);
}

// The lock is held while each listener runs, so a listener must not add or remove state listeners
// from inside ServerStateChanged.
void TCOMOstrik::NotifyStateListeners(BYTE State) {
  QMutexLocker locker(&FStateListenersLock);
  for (IServerStateListener* listener : FStateListeners) {
    try {
      listener->ServerStateChanged(State);
    } catch (...) {
      PassForcedUnwind();
    }
  }
}

void TCOMOstrik::NotifyBusyListeners(bool Busy) {
  QMutexLocker locker(&FBusyListenersLock);
  for (IServerControlListener* listener : FBusyListeners) {
    try {
      listener->ServerControlBusyChanged(Busy);
    } catch (...) {
      PassForcedUnwind();
    }
  }
}

// The server closing the connection is handled as a lost connection.
void TCOMOstrik::ServerClosedConnection(TServerConnection*) { HandleConnectionLost(); }

void TCOMOstrik::ServerGone(TServerConnection*) {
  // What the next call to the server would have answered; reported as that
  // failed call, which drops the connection and offers the reconnection.
  ReportServerCallError(QStringLiteral("Server Connection"),
                        std::make_exception_ptr(EOleSysError(OleSysErrorMessage(RPC_E_SERVER_UNAVAILABLE),
                                                             RPC_E_SERVER_UNAVAILABLE)),
                        LogManager(), this);
}

// A connection that never reached state 2 offers no reconnection. The question runs on a worker
// thread, so this callback does not wait for it. With no thread manager nothing is asked.
void TCOMOstrik::ConnectionLost(TServerConnection*) {
  if (!FWasConnected) return;
  if (TThreadsManager* threads = TThreadsManager::Instance())
    threads->Execute(new TRestoreLostServerConnectionRunnable(this), false);
}

// Runs on a worker thread. The lambda writes the answer into reconnect by reference, and the
// answer is read only after Synchronize returns.
void TRestoreLostServerConnectionRunnable::Execute() {
  // Copied out because the queued lambda may run after AfterExecute has deleted this runnable, so
  // it must not reach FController through this.
  TCOMOstrik* controller = FController;
  bool reconnect = false;
  Synchronize(
      [&reconnect](void*) -> DWORD {
        // Whatever the administrator had open talked to the lost server.
        CloseModalForms();
        reconnect = TMessageBoxForm::ShowMessageBox(
                        QStringLiteral("The connection to the %1 server was interrupted. Do you want to reconnect?")
                            .arg(QStringLiteral("Dusklane")),
                        QStringLiteral("Connection Lost"), 1, {mbYes, mbNo},
                        QStringLiteral("SHUTDOWNAPP_ConnectionLost_32")) == mrYes;
        return 0;
      },
      nullptr);
  // On No nothing is queued, and the connection stays ended.
  if (!reconnect) return;
  // Queued on the main thread, not waited for.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [controller] { emit controller->ReconnectRequested(); }, Qt::QueuedConnection);
}
