#include "TSrvScheduleManager_Unit.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "TInterface_Unit.h"

namespace {

// One client's answer to one question, or the end of its connection.
struct TQuestionState {
  std::mutex Lock;
  std::condition_variable Changed;
  LONG ConnectionID = 0;
  bool Answered = false;
  bool Closed = false;
  HRESULT Result = E_FAIL;
  LONG Allowed = 0;
};

// Ends the question when the asked client's connection closes.
class TQuestionConnectionWatch : public TInterface, public IClientConnectionsListener {
 public:
  explicit TQuestionConnectionWatch(std::shared_ptr<TQuestionState> State) : State(std::move(State)) {}
  TINTERFACE_IMPLEMENTS(IClientConnectionsListener)
  void ConnectionOpened(LONG) override {}
  void ConnectionClosed(LONG Id) override {
    std::lock_guard guard(State->Lock);
    if (Id != State->ConnectionID) return;
    State->Closed = true;
    State->Changed.notify_all();
  }

 private:
  std::shared_ptr<TQuestionState> State;
};

// The first sink of the schedule events that was not asked yet, with its
// connection; false when none is left.
bool NextSink(TCallbackPoints& Points, std::set<std::pair<LONG, const void*>>& Asked,
              ComPtr<ISrvScheduleManagerEvents>& Sink, LONG& ConnectionID) {
  TCallbackContextContainer* contexts = Points.LockCallbacks(ISrvScheduleManagerEvents::Iid);
  bool found = false;
  for (int i = 0; i < contexts->Count() && !found; ++i) {
    TCallbackContext* context = contexts->Items(i);
    const std::pair<LONG, const void*> key(context->Connection->Id, context);
    if (!context->Connection->Connected() || !Asked.insert(key).second) continue;
    ConnectionID = key.first;
    found = true;
    try {
      const ComUnknownPtr unknown = context->GetInterface();
      if (FAILED(unknown->QueryInterface(ISrvScheduleManagerEvents::Iid, reinterpret_cast<void**>(&Sink)))) Sink = nullptr;
    } catch (...) {
      Sink = nullptr;
    }
  }
  Points.UnlockCallbacks(ISrvScheduleManagerEvents::Iid);
  return found;
}

// Asks Sink on a thread of its own and waits for its answer or for its
// connection to close. True with Allowed when it answered.
bool AskOne(const ComPtr<ISrvScheduleManagerEvents>& Sink, const std::shared_ptr<TQuestionState>& State,
            const QString& TaskName, bool& Allowed) {
  std::thread([Sink, State, TaskName]() {
    LONG allowed = 0;
    HRESULT hr = E_FAIL;
    try {
      hr = Sink->AskUserPermissionsToRun(TaskName, &allowed);
    } catch (...) {
      hr = E_FAIL;
    }
    std::lock_guard guard(State->Lock);
    State->Answered = true;
    State->Result = hr;
    State->Allowed = allowed;
    State->Changed.notify_all();
  }).detach();
  std::unique_lock lock(State->Lock);
  State->Changed.wait(lock, [&] { return State->Answered || State->Closed; });
  if (!State->Answered || FAILED(State->Result)) return false;
  Allowed = State->Allowed != 0;
  return true;
}

}  // namespace

TSrvScheduleManager::TSrvScheduleManager(ITypeLib* TypeLib) : TAutoIntfObjectWithCallbacks(TypeLib, ISrvScheduleManager::Iid) {
  RegisterCallbackInterface(ISrvScheduleManagerEvents::Iid);
}

void TSrvScheduleManager::ReminderChanged(std::int32_t ServerID, bool Active) {
  Broadcast(ISrvScheduleManagerEvents::Iid, [&](IUnknown* Sink) {
    ComPtr<ISrvScheduleManagerEvents> events;
    OleCheck(Sink->QueryInterface(ISrvScheduleManagerEvents::Iid, reinterpret_cast<void**>(&events)));
    OleCheck(events->OnReminderChanged(ServerID, Active ? 1 : 0));
  });
}

bool TSrvScheduleManager::AskUserPermissionsToRun(const QString& TaskName, bool& Allowed) {
  Allowed = false;
  TClientConnectionsManager* connections = GetClientConnectionsManager();
  if (!connections) return false;
  std::set<std::pair<LONG, const void*>> asked;
  std::vector<LONG> failed;
  bool answered = false;
  while (!answered) {
    auto state = std::make_shared<TQuestionState>();
    TQuestionConnectionWatch watch(state);
    connections->AddListener(&watch);
    ComPtr<ISrvScheduleManagerEvents> sink;
    LONG connectionID = 0;
    const bool found = NextSink(*this, asked, sink, connectionID);
    {
      std::lock_guard guard(state->Lock);
      state->ConnectionID = connectionID;
    }
    // A close between the choice and the watch is seen here: the closing
    // connection leaves the list before its listeners are told.
    bool open = false;
    if (found) {
      connections->LockConnections();
      open = connections->FindConnection(connectionID) != nullptr;
      connections->UnlockConnections();
    }
    if (open && sink) answered = AskOne(sink, state, TaskName, Allowed);
    connections->RemoveListener(&watch);
    if (!found) break;
    if (!answered) failed.push_back(connectionID);
  }
  for (LONG id : failed) connections->CloseConnection(id, true);
  return answered;
}

HRESULT TSrvScheduleManager::GenerateServerID(LONG, LONG*) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::GetServerEvents(QVariant*) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::CreateEvent(const QVariant&, LONG*) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::EditEvent(const QVariant&, LONG) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::CopyEvents(const QVariant&, LONG*) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::MoveEvents(const QVariant&) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::DeleteEvents(const QVariant&) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::MoveOcurrences(const QVariant&, LONG*) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::DeleteOcurrences(const QVariant&, LONG*) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::RestoreEventsDefaultState(const QVariant&) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::CreateOcurrence(LONG, DATE, LONG*, LONG*) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::ExecuteEvents(const QVariant&) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::AbortEvents(const QVariant&) { return E_NOTIMPL; }

HRESULT TSrvScheduleManager::SetEventReminderState(LONG, LONG) { return E_NOTIMPL; }
