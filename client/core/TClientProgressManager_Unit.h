// The client's progress manager: the shared "Default" scope and a "Server"
// scope for the proxies of the server's operations, whose cancellation it
// sends to the server, one request for a whole scope.
#pragma once

#include <QVariant>

#include <exception>
#include <vector>

#include "TLockGuard_Unit.h"
#include "TProgressManager_Unit.h"

class TServerProgressMonitor;

// The root of the "Server" scope: cancelling it cancels every server
// operation in one request.
class TClientScopeRootProgressMonitor : public TScopeRootProgressMonitor {
 public:
  using TScopeRootProgressMonitor::TScopeRootProgressMonitor;
  void Cancel() override;
};

class TClientProgressManager : public TProgressManager {
 public:
  // "Default", then "Server".
  void CreateScopes() override;

  // Collects the ids of Monitor and of its descendants that are marked
  // canceled and, unless a batch is open, sends them.
  void CancelServerMonitor(TServerProgressMonitor* Monitor);
  void BeginCancelBatch();
  // Sends what the batch collected.
  void EndCancelBatch();
  // One CancelTasks with every pending id. A failure is reported as
  // "Cancel Tasks" and the ids stay for the next request.
  void SendCancelRequests();

  std::vector<int> GetPendingCancelIDs();

 protected:
  // The server's CancelTasks with the ids' stream; raises its failure.
  virtual void CallCancelTasks(const QVariant& IDs);
  virtual void ReportCancelFailure(std::exception_ptr Failure);

 private:
  std::vector<int> PendingCancelIDs;
  bool Batching = false;
  TLock CancelLock;
};

// The progress manager typed as the client's, or null.
TClientProgressManager* ClientProgressManager();
// Makes TClientProgressManager the class of the progress manager and its
// factory among the client's managers.
void RegisterClientProgressManager();
