// The server's one progress visualizer: numbers every monitor the progress
// manager reports, keeps a record of each and sends every change to the
// clients; clients read the running monitors and cancel them by number.
#pragma once

#include <QVariant>

#include <atomic>
#include <memory>
#include <vector>

#include "TAutoIntfObjectWithCallbacks_Unit.h"
#include "TProgressManager_Unit.h"

class TOleSerializationStream;

struct TServerProgressRecord {
  std::int32_t ID;
  // -1 without a parent monitor that has a record.
  std::int32_t ParentID;
  // Not owned.
  TAbstractProgressMonitor* Monitor;
};

class TSrvProgressVisualizer : public TAutoIntfObjectWithCallbacks<ISrvProgressVisualizer>,
                               public IProgressVisualizer {
 public:
  explicit TSrvProgressVisualizer(ITypeLib* TypeLib);
  ~TSrvProgressVisualizer() override;

  // IProgressVisualizer, on the thread on which the progress manager publishes.
  void Initialize(const TProgressMonitorList& Current) override;
  void Changed(const TProgressMonitorList& Added, const TProgressMonitorList& Modified,
               const TProgressMonitorList& Removed) override;
  void RootChanged(TAbstractProgressMonitor*) override {}

  // ISrvProgressVisualizer
  HRESULT GetInitData(QVariant* ARunningProgresses) override;
  HRESULT CancelTasks(const QVariant& ATaskIDs) override;

 private:
  // Appends the record of Monitor under Lock; the new record.
  const TServerProgressRecord& AddRecord(TAbstractProgressMonitor* Monitor);
  static void WriteAdded(TOleSerializationStream& Stream, const TServerProgressRecord& Record);

  std::vector<TServerProgressRecord> Records;
  HANDLE Lock;
  std::atomic<std::int32_t> LastID{0};
};
