/*
 * Advises a sink on a server object and holds the connection: acceptor, server object,
 * global-interface-table cookie, advising thread and id, all guarded by FLock. Disconnect revokes
 * the cookie, tells the server unless the connection is lost, and always releases.
 * GetServerInterface returns the raw object on the advising thread and a marshalled one elsewhere.
 * Initialize and Finalize wrap the subclass hooks, and Initialize does nothing until connected.
 */
#include "TBaseCallbackSink_Unit.h"

#include "ComLib_Unit.h"
#include "FailureLog_Unit.h"
#include "com/ComErrors.h"
#include "win/Handles.h"

namespace {

// An EOleSysError yields its own code; any other exception yields E_FAIL.
HRESULT CodeOf(std::exception_ptr Failure) {
  try {
    std::rethrow_exception(Failure);
  } catch (const EOleSysError& e) {
    return e.ErrorCode;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace

TBaseCallbackSink::TBaseCallbackSink(REFIID EventsIID) : FEventsIID(EventsIID) {}

TBaseCallbackSink::~TBaseCallbackSink() {
  if (IsConnected()) Disconnect(false);
}

HRESULT TBaseCallbackSink::Connect(LONG ConnectionID, IUnknown* ServerObject) {
  if (IsConnected()) Disconnect(false);
  try {
    // Runs before any checks, even when ServerObject is null.
    if (OnBeforeConnect) OnBeforeConnect(this);
    if (!ServerObject) OleCheck(E_POINTER);
    ComPtr<ICallbacksAcceptor> acceptor;
    OleCheck(ServerObject->QueryInterface(ICallbacksAcceptor::Iid, reinterpret_cast<void**>(&acceptor)));
    SafeCallCheck(acceptor->Connect(ConnectionID, GuidToString(FEventsIID), SinkObject()));
    DWORD cookie = 0;
    // The object is registered in the global table so other threads can get their own proxy for
    // it.
    OleCheck(GetGlobalInterfaceTable()->RegisterInterfaceInGlobal(ServerObject, IUnknown::Iid, &cookie));
    // All fields are set together under the lock, so IsConnected and GetServerInterface never see
    // a half-made connection.
    QMutexLocker locker(&FLock);
    FAcceptor = acceptor;
    FServerObject = ServerObject;
    FGITCookie = cookie;
    FAdviseThread = GetCurrentThreadId();
    FConnectionID = ConnectionID;
    return S_OK;
  } catch (...) {
    return CodeOf(std::current_exception());
  }
}

HRESULT TBaseCallbackSink::Disconnect(bool ConnectionLost) {
  if (!IsConnected()) return S_OK;
  HRESULT result = S_OK;
  try {
    if (OnBeforeDisconnect) OnBeforeDisconnect(this);
    GetGlobalInterfaceTable()->RevokeInterfaceFromGlobal(FGITCookie);
    FGITCookie = 0;
    // A lost connection skips telling the server, because the server cannot be reached.
    if (!ConnectionLost) SafeCallCheck(FAcceptor->Disconnect(FConnectionID, GuidToString(FEventsIID)));
  } catch (...) {
    result = CodeOf(std::current_exception());
  }
  // Runs after any failure too, so the sink always ends disconnected.
  ReleaseServer();
  return result;
}

void TBaseCallbackSink::ReleaseServer() {
  QMutexLocker locker(&FLock);
  FAcceptor.Reset();
  FServerObject.Reset();
  FConnectionID = -1;
}

void TBaseCallbackSink::Initialize() {
  if (!IsConnected() || FInitialized) return;
  try {
    DoInitialize();
  } catch (...) {
    try {
      DoFinalize();
    } catch (...) {
      // The first failure is the one told.
    }
    throw;
  }
  FInitialized = true;
}

void TBaseCallbackSink::Finalize() {
  if (!FInitialized) return;
  // The flag is cleared first, so a failing DoFinalize is not run again.
  FInitialized = false;
  try {
    DoFinalize();
  } catch (...) {
    LogCaughtFailure(QStringLiteral("Close Connection"), QStringLiteral("Critical Error: %1"));
  }
}

HRESULT TBaseCallbackSink::GetServerInterface(ComPtr<IUnknown>& Server) {
  // Cleared first, so every failing return leaves Server empty.
  Server.Reset();
  QMutexLocker locker(&FLock);
  if (!FServerObject) return CLIENT_E_NOTCONNECTED;
  if (GetCurrentThreadId() == FAdviseThread) {
    Server = FServerObject;
    return S_OK;
  }
  // The cookie is copied and the lock released before the table call, so marshalling does not hold
  // FLock.
  const DWORD cookie = FGITCookie;
  locker.unlock();
  try {
    return GetGlobalInterfaceTable()->GetInterfaceFromGlobal(cookie, IUnknown::Iid, reinterpret_cast<void**>(&Server));
  } catch (const EOleSysError& e) {
    return e.ErrorCode;
  }
}

bool TBaseCallbackSink::IsConnected() const {
  QMutexLocker locker(&FLock);
  // Connected means a server object is held.
  return static_cast<bool>(FServerObject);
}
