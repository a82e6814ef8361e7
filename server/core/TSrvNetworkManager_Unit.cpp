/*
 * Serves the network side of the server object. Three shared tree controllers are handed to any
 * client. A per-client queue controller is created as each connection opens and dropped as it
 * closes. Clients are also asked for credentials through their event sinks. The container listens
 * to the client connections manager, and the network manager reaches it only through
 * GetController, after checking that the calling client owns the connection ID it names.
 */
#include "TSrvNetworkManager_Unit.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <memory>
#include <mutex>


#include "TDusklaneServerApplication_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TSrvDataModelControllers_Unit.h"
#include "com/ComErrors.h"
#include "com/ComRuntime.h"
#include "com/OleVariant.h"

namespace {

// A controller released while the main thread may be sending a batch of
// the model it listens to (a failed client's connection closes from inside
// that batch) leaves the model's listeners only after that batch.
void ReleaseController(ComPtr<ISrvMQModelController> Controller) {
  QCoreApplication* App = QCoreApplication::instance();
  // Off the main thread, or without an application object, the controller is released as soon as
  // this function returns, because the parameter goes out of scope.
  if (!App || QThread::currentThread() != App->thread()) return;
  auto Keep = std::make_shared<ComPtr<ISrvMQModelController>>(std::move(Controller));
  // The last reference moves into a queued call, so on the main thread it is dropped only after
  // the event currently running, such as a batch being sent, has finished.
  QMetaObject::invokeMethod(App, [Keep] { Keep->Reset(); }, Qt::QueuedConnection);
}

template <typename T>
HRESULT HandOut(const ComPtr<T>& Kept, T** Out) {
  // A null Kept gives a null *Out and still returns S_OK. Otherwise the caller receives a
  // reference of its own.
  if (!Out) return E_POINTER;
  *Out = Kept.Get();
  if (*Out) (*Out)->AddRef();
  return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// TSrvMQModelControllersContainer

TSrvMQModelControllersContainer::TSrvMQModelControllersContainer(ITypeLib* TypeLib)
    : TInterfacedObjectEx(false), TypeLib(TypeLib) {
  // Registers for ConnectionOpened and ConnectionClosed; the destructor unregisters before it
  // clears the entries.
  if (TClientConnectionsManager* Connections = GetClientConnectionsManager()) Connections->AddListener(this);
}

TSrvMQModelControllersContainer::~TSrvMQModelControllersContainer() {
  if (TClientConnectionsManager* Connections = GetClientConnectionsManager()) Connections->RemoveListener(this);
  std::lock_guard Guard(Lock);
  Entries.clear();
}

void TSrvMQModelControllersContainer::ConnectionOpened(LONG Id) {
  TNetworkManager* Network = GetNetworkManager();
  // The controller is built before the lock is taken. The ID is appended without checking for
  // duplicates, and the lookups below use the first match.
  ComPtr<ISrvMQModelController> Controller =
      CreateMQControllerObject(TypeLib.Get(), Network ? Network->GetMachineQueues() : nullptr);
  std::lock_guard Guard(Lock);
  Entries.append({Id, Controller});
}

void TSrvMQModelControllersContainer::ConnectionClosed(LONG Id) {
  ComPtr<ISrvMQModelController> Gone;
  {
    std::lock_guard Guard(Lock);
    for (qsizetype i = 0; i < Entries.size(); ++i)
      if (Entries[i].ClientID == Id) {
        // The entry is taken out under the lock but released outside it, through
        // ReleaseController.
        Gone = Entries.takeAt(i).Controller;
        break;
      }
  }
  if (Gone) ReleaseController(std::move(Gone));
}

ComPtr<ISrvMQModelController> TSrvMQModelControllersContainer::GetController(LONG ClientID) {
  std::lock_guard Guard(Lock);
  // The returned copy holds its own reference, and an ID that was never opened, or has already
  // closed, yields null.
  for (const TMQControllerEntry& Entry : Entries)
    if (Entry.ClientID == ClientID) return Entry.Controller;
  return nullptr;
}

// ---------------------------------------------------------------------------
// TSrvNetworkManager

TSrvNetworkManager::TSrvNetworkManager(ITypeLib* TypeLib) : TAutoIntfObjectWithCallbacks(TypeLib, ISrvNetworkManager::Iid) {
  RegisterCallbackInterface(ISrvNetworkManagerEvents::Iid);
  TNetworkManager* Network = GetNetworkManager();
  BrowserController = CreateLinksControllerObject(TypeLib, Network ? Network->GetMachineTreeModel() : nullptr);
  CustomGroupingController = CreateLinksControllerObject(TypeLib, Network ? Network->GetCustomGroupingModel() : nullptr);
  EntriesController = CreateEntriesControllerObject(TypeLib, Network ? Network->GetEntriesModel() : nullptr);
  // Each tree controller is built over its model, or over none when there is no network manager.
  MQControllers = std::make_unique<TSrvMQModelControllersContainer>(TypeLib);
  InstallCredentialsRequesterSource();
}

TSrvNetworkManager::~TSrvNetworkManager() {
  // Teardown runs in the reverse order of creation, starting with the per-client container.
  MQControllers.reset();
  EntriesController.Reset();
  CustomGroupingController.Reset();
  BrowserController.Reset();
}

HRESULT TSrvNetworkManager::GetNetworkBrowserModel(ISrvDataModelController** AModel) {
  return HandOut(BrowserController, AModel);
}

HRESULT TSrvNetworkManager::GetCustomGroupingModel(ISrvDataModelController** AModel) {
  return HandOut(CustomGroupingController, AModel);
}

HRESULT TSrvNetworkManager::GetNetworkEntriesModel(ISrvDataModelController** AModel) {
  return HandOut(EntriesController, AModel);
}

HRESULT TSrvNetworkManager::GetMachineQueueContoller(LONG AClientID, ISrvMQModelController** AModel) {
  if (!AModel) return E_POINTER;
  *AModel = nullptr;
  TClientConnectionsManager* Connections = GetClientConnectionsManager();
  if (!Connections) return S_OK;
  const QString Caller = CoGetCallerName();
  Connections->LockConnections();
  // The connection must exist with this ID and the caller's own name; otherwise *AModel stays null
  // and the call still returns S_OK.
  const bool Own = Connections->FindConnection(AClientID, &Caller) != nullptr;
  Connections->UnlockConnections();
  // Detach passes the reference held by the returned ComPtr on to the caller.
  if (Own) *AModel = MQControllers->GetController(AClientID).Detach();
  return S_OK;
}

HRESULT TSrvNetworkManager::GetUsedNodesIDs(QVariant* AUsedNodes) {
  if (!AUsedNodes) return E_POINTER;
  *AUsedNodes = VarNull();
  TNetworkManager* Network = GetNetworkManager();
  if (!Network) return S_OK;
  TMachineQueuesController* Queues = Network->GetMachineQueues();
  TOleSerializationStream Stream;
  // The used-node list stays locked while its IDs are written to the stream, in list order.
  const QList<int>& Used = Queues->LockUsedNodes();
  for (int ID : Used) Stream.WriteInteger(ID);
  Queues->UnlockUsedNodes();
  Stream.SaveToVariant(*AUsedNodes);
  return S_OK;
}

bool TSrvNetworkManager::AskCredentials(const QString& EntryName, QString& UserName, bool& Save, QString& Password) {
  // The clients in turn until one applies credentials; nothing applies once
  // the server stops.
  struct TAnswer {
    std::mutex Lock;
    QString User, Secret;
    bool Save = false;
  };
  // The lambda shares ownership of the answer, and the answer's own mutex guards it while a sink's
  // result is stored.
  auto Answer = std::make_shared<TAnswer>();
  const QString Start = UserName;
  const TAskEnd End = Ask(ISrvNetworkManagerEvents::Iid, [EntryName, Start, Answer](IUnknown* Sink) {
    // Each client starts from the user name the caller passed in.
    QString User = Start, Secret;
    LONG SaveAnswer = 0, AppliedAnswer = 0;
    OleCheck(SinkAs<ISrvNetworkManagerEvents>(Sink)->AskCredentialsForNetEntry(EntryName, &User, &Secret, &SaveAnswer,
                                                                               &AppliedAnswer));
    // A client that does not apply its credentials returns false, so Ask moves on to the next
    // client.
    if (!AppliedAnswer) return false;
    std::lock_guard Guard(Answer->Lock);
    Answer->User = User;
    Answer->Secret = Secret;
    Answer->Save = SaveAnswer != 0;
    return true;
  });
  // Only a settled ask changes the outputs. Save is set to true but never cleared, so a caller's
  // true survives a client that chose not to save.
  if (End != TAskEnd::Settled) return false;
  std::lock_guard Guard(Answer->Lock);
  UserName = Answer->User;
  Password = Answer->Secret;
  if (Answer->Save) Save = true;
  return true;
}

void InstallCredentialsRequesterSource() {
  // The source fills Requester from the server object's network callbacks while the server object
  // is locked. It returns false when there is no application, no server object or no callbacks.
  SetCredentialsRequesterSource([](ComPtr<ICredentialsRequester>& Requester) {
    TDusklaneServerApplication* App = GetServerApplication();
    if (!App) return false;
    TDusklaneServer* Server = App->LockServerObject();
    if (Server) Requester = Server->GetNetworkManagerCallbacks();
    App->UnlockServerObject();
    return Requester.Get() != nullptr;
  });
}
