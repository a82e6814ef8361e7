// The client's side of the task execution results: every run the server
// announces is written into the result cache as it arrives and told to the
// listeners; runs are deleted on the server and in the cache; and one
// task's runs are summed up.
#pragma once

#include <QVariant>

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "TBaseCallbackSink_Unit.h"

class TCOMOstrik;
class TExecutionResultsDisplayController;

namespace db {
class TDBDatabase;
}

// A new run as the listeners get it.
struct TExecutionResultInfo {
  int ResultID = 0;
  int OperationType = 0;
  double StartDate = 0;
  int Status = 0;
  int MachinesCount = 0;
  int SuccessCount = 0;
  int ErrorsCount = 0;
  int WarningsCount = 0;
  int CancelCount = 0;
};

struct IClientExecutionResultsChangeListener : IUnknown {
  using ComBase = IUnknown;
  static constexpr GUID Iid{0x5873021E, 0xC5C9, 0x4224, {0x85, 0xD0, 0x2F, 0x1E, 0x61, 0x17, 0xEF, 0x2D}};
  virtual void NewResult(int TaskServerID, const TExecutionResultInfo& Info) = 0;
  virtual void ResultsDeleted(int TaskServerID, const std::vector<int>& ResultIDs) = 0;
};

// One task's runs summed up: their count and the latest run's figures.
struct TTaskResultsSummary {
  int Count = 0;
  double LastStartDate = 0;
  int MachinesCount = 0;
  int ErrorsCount = 0;
  int WarningsCount = 0;
  int CancelCount = 0;
};

class TClientExecutionResultsManager;

class TExecutionResultsSink : public TCallbackSink<ISrvExecutionResultsManagerEvents> {
 public:
  // Manager (not owned) caches and tells what arrives.
  explicit TExecutionResultsSink(TClientExecutionResultsManager* Manager) : FManager(Manager) {}
  // The run (only the stream's first record counts) and its machines go into
  // the cache in one transaction, then to the listeners. A run already
  // cached is skipped and told to nobody. A failure leaves nothing of the
  // run in the cache and answers its HRESULT, so the next synchronization
  // brings it whole.
  HRESULT OnNewResults(LONG ASrvEventID, const QVariant& AResultsData, const QVariant& AResultDetailsData) override;

 private:
  TClientExecutionResultsManager* FManager;
};

class TClientExecutionResultsManager {
 public:
  TClientExecutionResultsManager();
  virtual ~TClientExecutionResultsManager();
  TClientExecutionResultsManager(const TClientExecutionResultsManager&) = delete;
  TClientExecutionResultsManager& operator=(const TClientExecutionResultsManager&) = delete;

  static TClientExecutionResultsManager* Instance();
  // Also hands the controller this manager's part of ConnectInterfaces.
  static void CreateInstance();
  static void DestroyInstance();

  HRESULT ConnectToServer(ISrvExecutionResultsManager* ExecutionResultsManager, TCOMOstrik* Controller);
  void AddListener(IClientExecutionResultsChangeListener* Listener);
  void RemoveListener(IClientExecutionResultsChangeListener* Listener);

  // Stores the run of the streams for the task in Database, in one
  // transaction; False (nothing written) when a run of that server id is
  // already cached. Info gets the run as the listeners see it.
  static bool CacheResult(db::TDBDatabase& Database, int TaskServerID, const QVariant& Results,
                          const QVariant& Details, TExecutionResultInfo& Info);
  // The sink's work on the cache database, then the listeners.
  void NewResults(int TaskServerID, const QVariant& Results, const QVariant& Details);
  // Deletes the runs on the server and then in the cache, and tells the
  // listeners; a failed server call is reported as "Delete Execution
  // Results" and changes nothing here. Nothing happens for no ids.
  void DeleteResults(int TaskServerID, const std::vector<int>& ResultIDs);
  TTaskResultsSummary GetTaskResultsSummary(int TaskServerID);

  void NotifyNewResult(int TaskServerID, const TExecutionResultInfo& Info);
  void NotifyResultsDeleted(int TaskServerID, const std::vector<int>& ResultIDs);

  // Null until the first connection.
  TExecutionResultsSink* GetSink() const { return Sink.Get(); }
  // What the results view shows; the first listener.
  TExecutionResultsDisplayController* GetDisplayController() const { return DisplayController.get(); }

 protected:
  // The main thread's connection to the result cache.
  virtual db::TDBDatabase& CacheDatabase();
  // The server's results manager; raises when there is none. Connection:
  // set to the identity of the connection it came from.
  virtual ComPtr<ISrvExecutionResultsManager> ServerResultsManager(quint64& Connection);
  // The server's DeleteResults with the ids' stream; raises its failure.
  // Connection: set to the identity of the connection it is sent on.
  virtual void CallDeleteResults(const QVariant& IDs, std::optional<quint64>& Connection);
  // Connection: that of the failed call, when known.
  virtual void ReportServerCallError(const QString& Operation, std::exception_ptr Failure,
                                     std::optional<quint64> Connection);

 private:
  // Tells the client log of a cached run that does not read, once a run.
  void ReportUnreadableRun(int CacheID, const QString& Reason);

  // By the cache's folder and the run's row.
  std::set<std::pair<QString, int>> ReportedUnreadableRuns;
  ComPtr<TExecutionResultsSink> Sink;
  std::unique_ptr<TExecutionResultsDisplayController> DisplayController;
  std::vector<IClientExecutionResultsChangeListener*> Listeners;
};

// The manager's factory among the client's managers.
void RegisterClientExecutionResultsManager();
