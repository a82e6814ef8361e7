/*
 * Adds a "Server" scope whose root monitor sends the server's cancellations. CancelServerMonitor
 * queues the ids of canceled monitors in PendingCancelIDs and sends them at once outside a batch.
 * Inside a batch, which the root's Cancel opens, the ids wait for EndCancelBatch, so one cancel of
 * the scope makes one CancelTasks request. PendingCancelIDs and Batching are shared and guarded by
 * CancelLock.
 */
#include "TClientProgressManager_Unit.h"

#include "TClientManagers_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TServerProgressMonitor_Unit.h"
#include "com/ComErrors.h"

// The batch gathers the ids collected while the base class cancels the scope, so they go out in
// one request at the end.
void TClientScopeRootProgressMonitor::Cancel() {
  TClientProgressManager* manager = ClientProgressManager();
  if (manager) manager->BeginCancelBatch();
  try {
    TScopeRootProgressMonitor::Cancel();
  } catch (...) {
    // The batch is closed on failure too; otherwise Batching would stay set and later cancels
    // would only queue.
    if (manager) manager->EndCancelBatch();
    throw;
  }
  if (manager) manager->EndCancelBatch();
}

void TClientProgressManager::CreateScopes() {
  TProgressManager::CreateScopes();
  Scopes.push_back(std::make_unique<TProgressScope>(ServerScopeName, new TClientScopeRootProgressMonitor(&Total)));
}

void TClientProgressManager::CancelServerMonitor(TServerProgressMonitor* Monitor) {
  std::vector<int> ids;
  Monitor->CollectCanceledIDs(ids);
  TLockGuard guard(CancelLock);
  PendingCancelIDs.insert(PendingCancelIDs.end(), ids.begin(), ids.end());
  if (!Batching) SendCancelRequests();
}

void TClientProgressManager::BeginCancelBatch() {
  TLockGuard guard(CancelLock);
  Batching = true;
}

void TClientProgressManager::EndCancelBatch() {
  TLockGuard guard(CancelLock);
  if (!PendingCancelIDs.empty()) SendCancelRequests();
  Batching = false;
}

void TClientProgressManager::SendCancelRequests() {
  TLockGuard guard(CancelLock);
  if (PendingCancelIDs.empty()) return;
  try {
    TOleSerializationStream stream;
    for (int id : PendingCancelIDs) stream.WriteInteger(id);
    QVariant ids;
    stream.SaveToVariant(ids);
    CallCancelTasks(ids);
    // The ids are cleared only after the call succeeds, so after a failure they go out again with
    // the next request.
    PendingCancelIDs.clear();
  } catch (...) {
    ReportCancelFailure(std::current_exception());
  }
}

std::vector<int> TClientProgressManager::GetPendingCancelIDs() {
  TLockGuard guard(CancelLock);
  return PendingCancelIDs;
}

void TClientProgressManager::CallCancelTasks(const QVariant& IDs) {
  TDusklaneApplication* application = DusklaneApplication();
  // Raised here and reported by SendCancelRequests like any other server failure.
  if (!application) OleCheck(CLIENT_E_NOTCONNECTED);
  ComPtr<ISrvOperationsManager> operations;
  SafeCallCheck(application->GetServerInterface()->GetOperationsManager(&operations));
  SafeCallCheck(operations->CancelTasks(IDs));
}

void TClientProgressManager::ReportCancelFailure(std::exception_ptr Failure) {
  // Without an application the failure is dropped unreported.
  if (TDusklaneApplication* application = DusklaneApplication())
    application->HandleServerCallError(QStringLiteral("Cancel Tasks"), Failure);
}

TClientProgressManager* ClientProgressManager() {
  // Null when there is no instance or it is of another class.
  return dynamic_cast<TClientProgressManager*>(TProgressManager::Instance());
}

void RegisterClientProgressManager() {
  SetProgressManagerClass([]() -> std::unique_ptr<TProgressManager> { return std::make_unique<TClientProgressManager>(); });
  RegisterClientManagerFactory(cmkProgress, {[] { TProgressManager::CreateProgressManager(); },
                                             [] { TProgressManager::FreeProgressManager(); }});
}
