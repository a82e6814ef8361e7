// The panel of running operations: a tree of their progress monitors (each
// operation's sub-steps below it) with a title, a progress bar, a status
// text and a cancel cell per line, and "Cancell All". It shows what a visual
// progress provider hands it on every refresh.
#pragma once

#include <QFrame>

#include <memory>
#include <mutex>
#include <vector>

#include "TProgressManager_Unit.h"
#include "widgets/ImageList.h"

class QAction;
class QGroupBox;
class QLabel;
class TcxTreeListColumn;
class TcxVirtualTreeListEx;
class TProgressRecordSource;

// One shown monitor and what its line shows.
struct TProgressRecord {
  TAbstractProgressMonitor* Monitor = nullptr;  // not owned
  TProgressRecord* Parent = nullptr;            // the record of its parent, or null at the top
  int Key = 0;
  // Whether its node is open, so that sub-steps added later open it.
  bool Expanded = false;
  QString Title;
  QString Description;
  int Progress = 0;
  bool Cancelled = false;
};

class TOperationsProgressFrame : public QFrame, public IProgressVisualizer {
  Q_OBJECT

 public:
  // Pictures of the frame's image list.
  enum { imgOperation = 0, imgSubStep = 1, imgCancel = 2, imgCancelling = 3 };

  explicit TOperationsProgressFrame(QWidget* Parent = nullptr);
  ~TOperationsProgressFrame() override;

  // Registers with the provider, which hands over its monitors at once.
  void AttachProgressProvider(TVisualProgressProvider* Provider);
  void DetachProgressProvider();

  // IProgressVisualizer, called on the main thread.
  void Initialize(const TProgressMonitorList& Current) override;
  void Changed(const TProgressMonitorList& Added, const TProgressMonitorList& Modified,
               const TProgressMonitorList& Removed) override;
  void RootChanged(TAbstractProgressMonitor*) override {}

  TcxVirtualTreeListEx* Tree() const { return FTree; }
  QAction* CancelAllAction() const { return FCancelAll; }
  QLabel* NoRunningTasksLabel() const { return FNoTasks; }
  TcxTreeListColumn* CancelColumn() const { return FCancelColumn; }
  const std::vector<std::unique_ptr<TProgressRecord>>& Records() const { return FRecords; }
  // The record of a node of the tree, or null.
  TProgressRecord* NodeRecord(const QModelIndex& Node) const;

  // What a click in a line's cancel cell does.
  void CancelRecord(TProgressRecord* Record);

 private:
  void ShowTree(bool Visible);
  void AddMonitor(TAbstractProgressMonitor* Monitor);
  TProgressRecord* FindRecord(TAbstractProgressMonitor* Monitor) const;
  void RefreshRecord(TProgressRecord* Record);
  void CancelAll();

  std::vector<std::unique_ptr<TProgressRecord>> FRecords;
  std::unique_ptr<TProgressRecordSource> FSource;
  TVisualProgressProvider* FProvider = nullptr;
  std::mutex FProviderLock;
  int FNextKey = 1;
  TImageList FImages{16, 16};
  QGroupBox* FBackground;
  QLabel* FNoTasks;
  TcxVirtualTreeListEx* FTree;
  TcxTreeListColumn* FTitleColumn;
  TcxTreeListColumn* FProgressColumn;
  TcxTreeListColumn* FDescriptionColumn;
  TcxTreeListColumn* FCancelColumn;
  QAction* FCancelAll;
};
