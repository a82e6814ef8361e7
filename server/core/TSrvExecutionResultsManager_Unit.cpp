/*
 * Gives a client the results it does not have yet and deletes results by ID. As the server's
 * results notificator, it forwards each finished run to every connected
 * ISrvExecutionResultsManagerEvents sink.
 */
#include "TSrvExecutionResultsManager_Unit.h"

#include "com/ComArguments.h"

TSrvExecutionResultsManager::TSrvExecutionResultsManager(ITypeLib* TypeLib)
    : TAutoIntfObjectWithCallbacks(TypeLib, ISrvExecutionResultsManager::Iid) {
  RegisterCallbackInterface(ISrvExecutionResultsManagerEvents::Iid);
}

HRESULT TSrvExecutionResultsManager::SynchronizeResults(LONG AClientMaxSrvID, QVariant* AResultsData,
                                                        QVariant* AResultsDetailsData) {
  if (!AResultsData || !AResultsDetailsData) return E_POINTER;
  *AResultsData = QVariant();
  *AResultsDetailsData = QVariant();
  ::SynchronizeResults(AClientMaxSrvID, *AResultsData, *AResultsDetailsData);
  return S_OK;
}

HRESULT TSrvExecutionResultsManager::DeleteResults(const QVariant& AResultsIDs) {
  // The IDs are checked as a stream argument before anything is deleted.
  CheckStreamArgument(AResultsIDs);
  ::DeleteResults(AResultsIDs);
  return S_OK;
}

void TSrvExecutionResultsManager::NewResults(std::int32_t TaskID, const QVariant& Results, const QVariant& Details) {
  Broadcast(ISrvExecutionResultsManagerEvents::Iid, [TaskID, Results, Details](IUnknown* Sink) {
    ComPtr<ISrvExecutionResultsManagerEvents> events;
    // Each sink is queried for the events interface, and a failed query or call is raised by
    // OleCheck.
    OleCheck(Sink->QueryInterface(ISrvExecutionResultsManagerEvents::Iid, reinterpret_cast<void**>(&events)));
    OleCheck(events->OnNewResults(TaskID, Results, Details));
  });
}
