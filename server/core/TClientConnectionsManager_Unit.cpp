/*
 * Keeps the server's client connections and the callback objects that clients register on its
 * connection points, and delivers calls to those callbacks. Each connection owns a TCallbackQueue
 * that runs posted calls one at a time, on a thread started whenever the queue goes from idle to
 * busy, so a slow client holds up only its own calls. A TCallbackContext links one sink to both
 * its connection and its point; both lists are guarded by the single ContextsLock. Broadcast posts
 * to every sink without waiting. Ask posts to one sink at a time and waits for each answer on
 * g_answersChanged, which a queue's close and the stop also wake.
 */
#include "TClientConnectionsManager_Unit.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "Exception_Unit.h"
#include "TLockGuard_Unit.h"
#include "com/ComArguments.h"
#include "com/ComErrors.h"
#include "com/ComRuntime.h"

namespace {

// Set by CreateClientConnectionsManager and cleared by FreeClientConnectionsManager under
// g_connectionsLifetime.
TClientConnectionsManager* g_connections = nullptr;
// Held while the manager is used from a queue's thread and while it is
// freed, so that a late failure never reaches a freed manager.
std::mutex g_connectionsLifetime;

// Questions wait here: the end of a question's call, the close of a queue
// and the server's stop all notify it.
std::atomic<bool> g_stopping{false};
// Guards every TAnswerState field; it is the mutex that waits on g_answersChanged use.
std::mutex g_answersLock;
std::condition_variable g_answersChanged;

void AnswersChanged() {
  // The lock is taken before notifying, so a waiter that has just tested its predicate and is
  // about to sleep cannot miss the wake-up.
  std::lock_guard guard(g_answersLock);
  g_answersChanged.notify_all();
}

// One question's call: finished once the call has run or was dropped (its
// holder is freed either way); settled when its answer settles the question.
struct TAnswerState {
  bool Finished = false;
  bool Settled = false;
};

// Held only through shared_ptrs captured by a posted call. When the last owner goes, because the
// call ran or Close dropped it, the destructor sets Finished and wakes waiters, so Finished
// becomes true whether or not the call ever runs.
class TAnswerToken {
 public:
  explicit TAnswerToken(std::shared_ptr<TAnswerState> State) : State(std::move(State)) {}
  TAnswerToken(const TAnswerToken&) = delete;
  TAnswerToken& operator=(const TAnswerToken&) = delete;
  ~TAnswerToken() {
    std::lock_guard guard(g_answersLock);
    State->Finished = true;
    g_answersChanged.notify_all();
  }
  const std::shared_ptr<TAnswerState> State;
};

// The queues' threads: joined once they have ended (at the next start of
// one, or by WaitForThreads). Never freed: a thread that still waits for a
// client at the process's end is left to it.
std::mutex g_threadsLock;
std::condition_variable g_threadsChanged;
// Keyed by thread id, so an ending thread can enter its own id in g_endedThreads without holding
// its std::thread.
auto& g_threads = *new std::map<std::thread::id, std::thread>;
std::vector<std::thread::id> g_endedThreads;

// The ended threads, out of the list; the caller joins them.
std::vector<std::thread> TakeEndedThreads() {
  std::vector<std::thread> ended;
  for (const std::thread::id id : g_endedThreads) {
    const auto it = g_threads.find(id);
    if (it == g_threads.end()) continue;
    // The threads are moved out so the caller can join them after releasing g_threadsLock.
    ended.push_back(std::move(it->second));
    g_threads.erase(it);
  }
  g_endedThreads.clear();
  return ended;
}

// Closes, with notice, the connection of a queue whose call failed.
void CloseFailedConnection(LONG Id) {
  std::lock_guard guard(g_connectionsLifetime);
  // A null manager means it was already freed, and the failure is then dropped.
  if (g_connections) g_connections->CloseConnection(Id, true);
}

// Closes, without notice, the connection of a client that left the bus.
void CloseLeftConnection(LONG Id) {
  std::lock_guard guard(g_connectionsLifetime);
  if (g_connections) g_connections->CloseConnection(Id, false);
}

const QString kConnectionNotFound = QStringLiteral("Specified Client Connection was not found.");

const QString kPointNotFound = QStringLiteral("CallbackConnectionPoint item was not found.");

// A caller's interface text as an identifier; a text that is none is
// refused, as a value the caller got wrong, not a failure of the server.
GUID ParseIID(const QString& Text) {
  GUID iid;
  if (!StringToGuid(Text, iid)) RefuseArgument(QStringLiteral("'%1' is not an interface identifier.").arg(Text));
  return iid;
}

// The one lock of every connection point's and every connection's contexts.
// A context sits in two lists at once, its point's and its connection's, and
// either side can end while the other works on it: a callback object freed
// on a client's call while the stop closes that client's connection. With a
// lock of each side, taken in opposite orders by the two, each waited for
// the other for good.
HANDLE ContextsLock() {
  // Created once by the first caller, thread-safely as a function-local static, and never closed.
  static const HANDLE lock = CreateLock();
  return lock;
}

}  // namespace

TClientConnectionsManager* GetClientConnectionsManager() { return g_connections; }
void CreateClientConnectionsManager() {
  // A second call keeps the existing manager.
  if (!g_connections) g_connections = new TClientConnectionsManager;
}
void FreeClientConnectionsManager() {
  TClientConnectionsManager* manager = nullptr;
  {
    std::lock_guard guard(g_connectionsLifetime);
    // The pointer is cleared under the lifetime mutex, so later Close...Connection helpers see
    // null. The delete itself runs outside the mutex.
    manager = std::exchange(g_connections, nullptr);
  }
  delete manager;
}

// ---------------------------------------------------------------------------
// TCallbackQueue

bool TCallbackQueue::Post(TCall Call) {
  {
    // Once the queue is closed this returns false, and Call is destroyed unrun at return; for an
    // Ask or WaitForCallbacksOf this finishes its token.
    std::lock_guard guard(FLock);
    if (FClosed) return false;
    FCalls.push_back(std::move(Call));
    // Only the step from idle to running starts a thread; while FRunning is set, the running
    // thread picks the new call up.
    if (FRunning) return true;
    FRunning = true;
  }
  Start();
  return true;
}

void TCallbackQueue::Close(TCall Last) {
  std::deque<TCall> dropped;
  bool start = false;
  {
    std::lock_guard guard(FLock);
    if (FClosed) return;
    FClosed = true;
    // Pending calls are swapped out and destroyed after FLock is released, so their captured
    // tokens, whose destructors take g_answersLock, never end under FLock. Last, when given,
    // becomes the only remaining call.
    dropped.swap(FCalls);
    if (Last) {
      FCalls.push_back(std::move(Last));
      start = !FRunning;
      FRunning = true;
    }
  }
  dropped.clear();
  // Wakes any Ask or WaitForCallbacksOf waiting on this queue, whose predicates check Closed().
  AnswersChanged();
  if (start) Start();
}

void TCallbackQueue::Start() {
  std::vector<std::thread> ended;
  {
    std::lock_guard guard(g_threadsLock);
    ended = TakeEndedThreads();
    // The thread keeps the queue alive through shared_from_this until Run returns, even after its
    // connection is deleted. On exit it records its own id for a later join.
    std::thread thread([self = shared_from_this()] {
      self->Run();
      std::lock_guard ending(g_threadsLock);
      g_endedThreads.push_back(std::this_thread::get_id());
      g_threadsChanged.notify_all();
    });
    const std::thread::id id = thread.get_id();
    g_threads.emplace(id, std::move(thread));
  }
  // Threads that had already ended are joined here, outside g_threadsLock.
  for (std::thread& thread : ended) thread.join();
}

bool TCallbackQueue::WaitForThreads(int Milliseconds) {
  std::vector<std::thread> ended;
  bool idle = false;
  {
    std::unique_lock lock(g_threadsLock);
    // True once every started thread has ended; false if any is still running after Milliseconds.
    // Ended threads are joined in both cases.
    idle = g_threadsChanged.wait_for(lock, std::chrono::milliseconds(Milliseconds),
                                     [] { return g_endedThreads.size() == g_threads.size(); });
    ended = TakeEndedThreads();
  }
  for (std::thread& thread : ended) thread.join();
  return idle;
}

FORCED_UNWIND_PASSES void TCallbackQueue::Run() {
  for (;;) {
    TCall call;
    {
      std::lock_guard guard(FLock);
      // FRunning is cleared in the same locked step that finds the queue empty. A concurrent Post
      // therefore either sees FRunning set and relies on this thread, or sees it clear and starts
      // a new one.
      if (FCalls.empty()) {
        FRunning = false;
        return;
      }
      call = std::move(FCalls.front());
      FCalls.pop_front();
    }
    bool failed = false;
    try {
      call();
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
      failed = true;
    }
    // The call, and any token it captured, is released before failure handling, so its waiter sees
    // Finished first.
    call = nullptr;
    // The close posts its notice to this same queue; FRunning is still set, so this loop runs the
    // notice next.
    if (failed && !FClosed) CloseFailedConnection(ConnectionId);
  }
}

// ---------------------------------------------------------------------------
// TCallbackContext and its container

TCallbackContext::TCallbackContext(IUnknown* Sink, REFIID IID, TClientConnection* Connection,
                                   TCallbackConnectionPoint* Point)
    : Connection(Connection), Point(Point), FSink(std::make_shared<TThreadSafeInterface>(Sink, IID)), FIID(IID) {}

ComUnknownPtr TCallbackContext::GetInterface() {
  ComUnknownPtr sink;
  // OleCheck raises when the wrapper cannot supply the sink for this thread.
  OleCheck(FSink->GetInterface(sink));
  return sink;
}

void TCallbackContextContainer::Remove(TCallbackContext* Context) {
  // Removing an absent context does nothing; only the first match is unlinked, and Remove never
  // deletes.
  const auto it = std::find(FItems.begin(), FItems.end(), Context);
  if (it != FItems.end()) FItems.erase(it);
}

void TCallbackContextContainer::Clear() {
  std::vector<TCallbackContext*> items;
  // Clear owns its contexts and deletes them; the list is emptied before the deletes run.
  items.swap(FItems);
  for (TCallbackContext* c : items) delete c;
}

// ---------------------------------------------------------------------------
// TCallbackConnectionPoint

TCallbackConnectionPoint::TCallbackConnectionPoint(REFIID IID) : FIID(IID) {}

TCallbackConnectionPoint::~TCallbackConnectionPoint() {
  // Each context is unlinked from its connection's list under ContextsLock before deletion, so no
  // connection keeps a freed context.
  TLockGuard guard(ContextsLock());
  for (int i = 0; i < FContexts.Count(); ++i) {
    TCallbackContext* context = FContexts.Items(i);
    context->Connection->FContexts.Remove(context);
  }
  FContexts.Clear();
}

TCallbackContextContainer* TCallbackConnectionPoint::Lock() {
  // Takes the shared ContextsLock, a Win32 mutex; the matching Unlock must run on the same thread.
  WaitForSingleObject(ContextsLock(), INFINITE);
  return &FContexts;
}

void TCallbackConnectionPoint::Unlock() { ReleaseMutex(ContextsLock()); }

// ---------------------------------------------------------------------------
// TClientConnection

TClientConnection::TClientConnection(LONG Id, const QString& Owner)
    : Id(Id), Owner(Owner), FQueue(std::make_shared<TCallbackQueue>(Id)) {}

TClientConnection::~TClientConnection() {
  // The watch goes first, so the bus no longer posts left-the-bus closes for this connection.
  if (FWatch) ComUnwatchServer(FWatch);
  {
    TLockGuard guard(ContextsLock());
    for (int i = 0; i < FContexts.Count(); ++i) {
      TCallbackContext* context = FContexts.Items(i);
      context->Point->FContexts.Remove(context);
    }
    FContexts.Clear();
  }
  // Closing without a last call drops any calls still pending.
  FQueue->Close();
}

void TClientConnection::SetCallback(IConnectionEvents* Sink) {
  FCallback = std::make_shared<TThreadSafeInterface>(Sink, IConnectionEvents::Iid);
  FConnected = true;
}

FORCED_UNWIND_PASSES void TClientConnection::Close(bool NotifyClient) {
  // A connection with no callback set, or one already closed, is left alone.
  if (!FConnected) return;
  TCallbackQueue::TCall notice;
  if (NotifyClient)
    notice = [callback = FCallback] {
      try {
        ComPtr<IConnectionEvents> events;
        if (SUCCEEDED(callback->GetInterface(events)) && events) events->OnConnectionClosed();
      } catch (abi::__forced_unwind&) {
        throw;
      } catch (...) {
        // The client's answer does not matter.
      }
    };
  // Pending calls to this client are dropped and only the notice remains; it runs later on the
  // queue's thread.
  FQueue->Close(std::move(notice));
  {
    TLockGuard guard(ContextsLock());
    // Walks backwards, so Delete(i) never shifts an entry still to be visited.
    for (int i = FContexts.Count() - 1; i >= 0; --i) {
      TCallbackContext* context = FContexts.Items(i);
      context->Point->FContexts.Remove(context);
      FContexts.Delete(i);
      delete context;
    }
  }
  FCallback.reset();
  FConnected = false;
}

TCallbackContextContainer* TClientConnection::LockContexts() {
  WaitForSingleObject(ContextsLock(), INFINITE);
  return &FContexts;
}

void TClientConnection::UnlockContexts() { ReleaseMutex(ContextsLock()); }

// ---------------------------------------------------------------------------
// TClientConnectionsManager

TClientConnectionsManager::TClientConnectionsManager() : FConnectionsLock(CreateLock()), FListenersMutex(CreateLock()) {
  // The flag is global, so a new manager clears a stop left by an earlier one.
  g_stopping = false;
}

bool TClientConnectionsManager::Stopping() { return g_stopping; }

TClientConnectionsManager::~TClientConnectionsManager() {
  // Connections are closed, with notice, before the locks they use are freed.
  CloseAllConnections();
  CloseHandle(FListenersMutex);
  CloseHandle(FConnectionsLock);
}

LONG TClientConnectionsManager::OpenConnection(IConnectionEvents* Callback, const QString& Owner) {
  LONG id = 0;
  std::shared_ptr<TCallbackQueue> queue;
  {
    TLockGuard guard(FConnectionsLock);
    // The id is committed to FLastID only after the connection is in the list. Listeners hear of
    // it while both locks are held.
    id = FLastID + 1;
    auto connection = std::make_unique<TClientConnection>(id, Owner);
    connection->SetCallback(Callback);
    // The queue is kept separately, so the watch callback can still post after the connection is
    // gone.
    queue = connection->Queue();
    FConnections.push_back(connection.release());
    FLastID = id;
    TLockGuard listeners(FListenersMutex);
    for (IClientConnectionsListener* listener : FListeners) listener->ConnectionOpened(id);
  }
  // The close runs on the connection's own queue, after the calls already
  // handed to it (they fail at once: nobody answers). The watch asks the bus
  // a question, so it is set up outside the lock.
  DWORD watch = ComWatchServer(Callback, [queue, id] { queue->Post([id] { CloseLeftConnection(id); }); });
  {
    TLockGuard guard(FConnectionsLock);
    // If the connection closed meanwhile, watch keeps its value and is released just below;
    // otherwise std::exchange hands it over and leaves 0.
    if (TClientConnection* connection = FindConnection(id)) connection->SetWatch(std::exchange(watch, 0));
  }
  // Closed meanwhile.
  if (watch) ComUnwatchServer(watch);
  return id;
}

// False when Id is unknown or, with Caller given, belongs to another owner. Listeners are told and
// the entry is removed under the lock; Close and delete run after the lock is released.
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
  // Set first, so every waiting Ask and WaitForCallbacksOf returns before connections go.
  g_stopping = true;
  AnswersChanged();
  std::vector<TClientConnection*> closing;
  {
    TLockGuard guard(FConnectionsLock);
    // The list is taken whole, so connections opened after this point are not closed here.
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

// Returns with FConnectionsLock held; every call needs a matching UnlockConnections.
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

// Posts an empty call to each of Owner's queues and waits until each has run or been dropped, so
// callbacks queued earlier for that owner have finished. A closed queue or the stop also ends the
// wait.
void TClientConnectionsManager::WaitForCallbacksOf(const QString& Owner) {
  std::vector<std::pair<std::shared_ptr<TCallbackQueue>, std::shared_ptr<TAnswerState>>> marks;
  {
    TLockGuard guard(FConnectionsLock);
    for (TClientConnection* connection : FConnections) {
      if (connection->Owner != Owner) continue;
      auto state = std::make_shared<TAnswerState>();
      auto token = std::make_shared<TAnswerToken>(state);
      if (connection->Queue()->Post([token] {})) marks.emplace_back(connection->Queue(), state);
    }
  }
  std::unique_lock lock(g_answersLock);
  for (const auto& [queue, state] : marks)
    g_answersChanged.wait(lock, [&] { return state->Finished || queue->Closed() || Stopping(); });
}

// ---------------------------------------------------------------------------
// TCallbackPoints

TCallbackPoints::~TCallbackPoints() = default;

void TCallbackPoints::RegisterCallbackInterface(REFIID IID) {
  // Each registered IID gets its own point, owned by this object.
  FPoints.push_back(std::make_unique<TCallbackConnectionPoint>(IID));
}

TCallbackConnectionPoint* TCallbackPoints::PointOf(REFIID IID) const {
  for (const auto& point : FPoints)
    if (point->IID() == IID) return point.get();
  return nullptr;
}

// For the server's own IIDs, an unregistered one raises E_UNEXPECTED. FindCallerPoint instead
// refuses a client's unknown IID as the caller's error.
TCallbackConnectionPoint* TCallbackPoints::FindConnectionPoint(REFIID IID) {
  if (TCallbackConnectionPoint* point = PointOf(IID)) return point;
  throw EOleSysError(kPointNotFound, E_UNEXPECTED);
}

TCallbackConnectionPoint* TCallbackPoints::FindCallerPoint(const QString& InterfaceIID, GUID& IID) {
  IID = ParseIID(InterfaceIID);
  if (TCallbackConnectionPoint* point = PointOf(IID)) return point;
  RefuseArgument(kPointNotFound);
}

TCallbackContextContainer* TCallbackPoints::LockCallbacks(REFIID IID) { return FindConnectionPoint(IID)->Lock(); }

void TCallbackPoints::UnlockCallbacks(REFIID IID) { FindConnectionPoint(IID)->Unlock(); }

void TCallbackPoints::Broadcast(REFIID IID, const std::function<void(IUnknown* Sink)>& Proc) {
  TCallbackConnectionPoint* point = FindConnectionPoint(IID);
  // The procedure is copied once into storage shared by every posted call, so it outlives this
  // method.
  const auto proc = std::make_shared<const std::function<void(IUnknown*)>>(Proc);
  // Only posting happens under the lock; the sinks run later on their connections' queues, and a
  // closed queue's refusal is ignored.
  TCallbackContextContainer* contexts = point->Lock();
  for (int i = 0; i < contexts->Count(); ++i) {
    TCallbackContext* context = contexts->Items(i);
    context->Connection->Queue()->Post([proc, sink = context->Sink()] {
      ComUnknownPtr unknown;
      OleCheck(sink->GetInterface(unknown));
      (*proc)(unknown.Get());
    });
  }
  point->Unlock();
}

TAskEnd TCallbackPoints::Ask(REFIID IID, const std::function<bool(IUnknown* Sink)>& Proc) {
  // Without a manager there is nobody to ask.
  if (!GetClientConnectionsManager()) return TAskEnd::NoneLeft;
  TCallbackConnectionPoint* point = FindConnectionPoint(IID);
  std::vector<std::pair<std::shared_ptr<TCallbackQueue>, std::shared_ptr<TThreadSafeInterface>>> sinks;
  // The sinks are copied out under the lock and asked after it is released, since each answer is
  // waited for.
  TCallbackContextContainer* contexts = point->Lock();
  for (int i = 0; i < contexts->Count(); ++i)
    sinks.emplace_back(contexts->Items(i)->Connection->Queue(), contexts->Items(i)->Sink());
  point->Unlock();
  const auto proc = std::make_shared<const std::function<bool(IUnknown*)>>(Proc);
  for (const auto& [queue, sink] : sinks) {
    if (TClientConnectionsManager::Stopping()) return TAskEnd::Stopped;
    const auto state = std::make_shared<TAnswerState>();
    auto token = std::make_shared<TAnswerToken>(state);
    // Records whether the sink settled the question; a sink that raises leaves Settled false.
    const bool posted = queue->Post([proc, sink = sink, token] {
      ComUnknownPtr unknown;
      OleCheck(sink->GetInterface(unknown));
      const bool settled = (*proc)(unknown.Get());
      std::lock_guard guard(g_answersLock);
      token->State->Settled = settled;
    });
    // Dropping this reference leaves the posted call as the token's only owner, so the call's end,
    // run or dropped, sets Finished.
    token.reset();
    // A closed queue refused the call, so the next sink is asked.
    if (!posted) continue;
    std::unique_lock lock(g_answersLock);
    g_answersChanged.wait(lock,
                          [&] { return state->Finished || queue->Closed() || TClientConnectionsManager::Stopping(); });
    if (TClientConnectionsManager::Stopping()) return TAskEnd::Stopped;
    // An unsettled answer, or a queue closed while waiting, moves on to the next sink.
    if (state->Finished && state->Settled) return TAskEnd::Settled;
  }
  return TClientConnectionsManager::Stopping() ? TAskEnd::Stopped : TAskEnd::NoneLeft;
}

void TCallbackPoints::ConnectSink(LONG ConnectionID, const QString& InterfaceIID, IUnknown* Sink) {
  GUID iid;
  TCallbackConnectionPoint* point = FindCallerPoint(InterfaceIID, iid);
  TClientConnectionsManager* manager = GetClientConnectionsManager();
  if (!manager) throw EOleSysError(kConnectionNotFound, E_UNEXPECTED);
  // Only the caller that owns the connection may attach sinks to it.
  const QString caller = CoGetCallerName();
  // Locks connections, then the point, then the connection's contexts. The last two are the same
  // recursive Win32 mutex, so it is taken and released twice.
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
      // The unique_ptr gives up ownership only after both Adds.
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

// An unknown IID, or a connection that is missing or owned by another caller, raises as in
// ConnectSink. A context that is not there is no error.
void TCallbackPoints::DisconnectSink(LONG ConnectionID, const QString& InterfaceIID) {
  GUID iid;
  TCallbackConnectionPoint* point = FindCallerPoint(InterfaceIID, iid);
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
    // Only the first context with this IID on this point is removed; a second connect of the same
    // interface stays.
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
