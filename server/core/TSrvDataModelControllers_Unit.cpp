/*
 * Wraps each tree-model controller in a bus object that hands out nodes by ID and forwards every
 * change batch the controller raises to each connected ISrvDataModelEvents sink. The factories at
 * the end build one such object per tree. The queue variant can also load its model on request and
 * then waits until the caller has received the callbacks that loading produced.
 */
#include "TSrvDataModelControllers_Unit.h"

#include "TSrvModelEntries_Unit.h"
#include "com/ComErrors.h"
#include "com/ComRuntime.h"

template <typename Intf>
HRESULT TSrvControllerObject<Intf>::GetEntry(LONG AEntryID, ISrvModelEntry** AEntry, LONG* AFound) {
  if (!AEntry || !AFound) return E_POINTER;
  *AEntry = nullptr;
  // The lambda runs only for a node the logic finds published, so an unknown ID leaves *AEntry
  // null and the call still returns S_OK.
  Logic->WithPublishedNode(AEntryID, [AEntry](TBaseModelTreeNode* Node) { *AEntry = HandOutModelEntry(Node); });
  *AFound = *AEntry ? S_OK : E_FAIL;
  return S_OK;
}

template <typename Intf>
void TSrvControllerObject<Intf>::Fire(const QVariant& New, const QVariant& Updated, const QVariant& Deleted) {
  this->Broadcast(ISrvDataModelEvents::Iid, [New, Updated, Deleted](IUnknown* Sink) {
    // The three variants are captured by value for every sink call, and a failing sink's code is
    // raised by OleCheck inside the broadcast.
    OleCheck(SinkAs<ISrvDataModelEvents>(Sink)->OnDataChanged(New, Updated, Deleted));
  });
}

// The template's members are defined only in this file, so each interface it is used with has to
// be instantiated here.
template class TSrvControllerObject<ISrvDataModelController>;
template class TSrvControllerObject<ISrvLogModelController>;
template class TSrvControllerObject<ISrvMQModelController>;

TSrvMQModelControllerObject::TSrvMQModelControllerObject(ITypeLib* TypeLib, TMachineQueuesController* Queues)
    : TSrvControllerObject(TypeLib, std::make_unique<TSrvMachineQueueModelController>(Queues)), Queues(Queues) {}

HRESULT TSrvMQModelControllerObject::LoadModel(LONG AEventSrvID) {
  // Without queues nothing is loaded, but the wait below still runs.
  if (Queues) static_cast<TSrvMachineQueueModelController*>(GetLogic())->LoadModel(AEventSrvID);
  // The client has its view's changes when the call returns.
  if (TClientConnectionsManager* Connections = GetClientConnectionsManager())
    Connections->WaitForCallbacksOf(CoGetCallerName());
  return S_OK;
}

// A null Model yields a controller that shows nothing; the same holds for the factories below.
ComPtr<ISrvDataModelController> CreateLinksControllerObject(ITypeLib* TypeLib, TAbstractTreeModel* Model) {
  return ComPtr<ISrvDataModelController>(
      NewInterfacedObject<TSrvDataModelControllerObject>(TypeLib, std::make_unique<TSrvLinksNetworkModelController>(Model)));
}

ComPtr<ISrvDataModelController> CreateEntriesControllerObject(ITypeLib* TypeLib, TAbstractTreeModel* Model) {
  return ComPtr<ISrvDataModelController>(NewInterfacedObject<TSrvDataModelControllerObject>(
      TypeLib, std::make_unique<TSrvNetEntriesNetworkModelController>(Model)));
}

ComPtr<ISrvLogModelController> CreateLogControllerObject(ITypeLib* TypeLib, TAbstractTreeModel* Model) {
  return ComPtr<ISrvLogModelController>(
      NewInterfacedObject<TSrvLogModelControllerObject>(TypeLib, std::make_unique<TSrvLogModelController>(Model)));
}

ComPtr<ISrvMQModelController> CreateMQControllerObject(ITypeLib* TypeLib, TMachineQueuesController* Queues) {
  return ComPtr<ISrvMQModelController>(NewInterfacedObject<TSrvMQModelControllerObject>(TypeLib, Queues));
}
