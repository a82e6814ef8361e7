// The schedule view of the main window with what belongs to tasks: each
// task drawn in its action's colour with its picture, the status panel
// naming the task's type and settings, the machine queue of the selected
// task beside the calendar (added to by a wizard or by dropping machines
// from the network trees, removed from or cleared), the outcome of the
// task's last run, and the calendar preferences followed as they change.
//
// Main thread only; queue changes run on threads of their own.
#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "BaseScheduler_Frame.h"
#include "ClientSchedulePayloads_Unit.h"
#include "TBaseDatabaseManager_Unit.h"
#include "TBasePreferenceGroup_Unit.h"
#include "TExecutionResultsDisplayController_Unit.h"

class QToolBar;
class TcxGrid;
class TcxGridColumn;
class TcxGridPopupMenu;
class TcxGridTableView;
class TcxVirtualTreeList;
class TClientExecutionResultsManager;
class TServerMachineQueueDataSource;
class TServerMachineQueueModelSink;
class TShutdownResultsPanel;

// The name and value lines ("<name>:=<value>") of the status panel for a
// task of the action type: the time-out and cancel settings of the power
// actions, "Force" of shut down, restart and log off, the time-out of a
// message, and whether an e-mail is sent (the task's own choice when it
// overrides the shared notifications preference).
void GetTaskDetails(int ActionType, const TcxSchedulerEvent* Event, QStringList& Lines);

// The picture index of the results panel for a run's counts: 1 all went
// well, 3 every machine failed, 4 every machine was cancelled, else 2.
int TaskResultImageIndex(int Machines, int Errors, int Warnings, int Cancellations);

class TShutdownSchedulerFrame : public TBaseSchedulerFrame, public IDataDBListener, public IPreferencesListener {
  Q_OBJECT

 public:
  // Manager: the schedule (the console's by default); Results: the results
  // manager (the console's by default); Queue: the mirror of this
  // connection's machine queue (the network manager's by default).
  explicit TShutdownSchedulerFrame(QWidget* Owner = nullptr, TClientScheduleManager* Manager = nullptr,
                                   TClientExecutionResultsManager* Results = nullptr,
                                   TServerMachineQueueModelSink* Queue = nullptr);
  ~TShutdownSchedulerFrame() override;

  TcxGridTableView* MachineQueueView() const { return FQueueView; }
  TShutdownResultsPanel* ResultsPanel() const { return FResultsPanel; }
  QToolBar* MachineQueueToolbar() const { return FToolbar; }
  TImageList* TaskResultStatusImages() { return &FTaskResultImages; }

  // The trees whose machines may be dropped on the calendar and the grid
  // (the network tree and the custom grouping tree of the window).
  void SetMachineTrees(const QList<TcxVirtualTreeList*>& Trees);

  // A drop of the selected machines on Event.
  void AddMachinesToTask(TcxSchedulerEvent* Event);
  // Takes the machines of the queue's records out of the selected task's
  // queue; the records are read before anything is asked.
  void RemoveMachines(const QList<int>& Records);
  // Loads the queue of Event (null: none) and shows its last run. Called
  // again while the load waits for the server, it leaves the new task to
  // that load, which loads its queue next and shows it instead.
  void ShowTaskMachines(TcxSchedulerEvent* Event);
  // The results panel for the task's runs; -1 hides it.
  void ShowResultsSummary(int ServerID);
  // "Schedule Remote Action": a new task of the type starting now in the
  // task editor.
  void NewTaskOfType(int ActionType);

  // IDataDBListener
  void DatabaseOpened(TAbstractAppDataBase* Database) override;
  void DatabaseClosed() override;
  // IPreferencesListener
  void PreferencesChanged(TBasePreferenceGroup* Group) override;

  // The machines selected in the window's network views (the entry ids of
  // the machines selected in the trees by default).
  std::function<QList<int>()> OnGetSelectedMachines;
  // "Add Machine(s)..." for the task (the add-to-queue wizard unless
  // replaced).
  std::function<void(const TTaskTarget& Target, bool OccurrenceOnly)> OnShowAddToQueueWizard;

 signals:
  // "Show Results": the window shows and activates its results pane.
  void ShowResultsPaneRequested();

 protected:
  void GetStatusInfo(TSchedulerControl* Control, int& ImageIndex, QList<TStatusPanelInfoRecord>& Records,
                     QString& Subtitle, QString& Title) override;
  void AttachPanels(TStatusPanel* Panel) override;
  void DetachPanels(TStatusPanel* Panel) override;
  void SelectionChanged() override;
  void UpdateActions() override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

  // Starts the queue change of Target on a thread of its own.
  virtual void ChangeMachineQueue(bool Add, const TTaskTarget& Target, bool OccurrenceOnly,
                                  const QList<int>& Machines);
  // Switches the connection's queue to the task's; false on failure.
  virtual bool LoadMachineQueue(int ServerID);

 private:
  class TResultsListener;

  void CreateQueuePanel();
  // The machine queue's commands: Add, Remove, Clear, Full Expand, Full
  // Collapse (and Abort on the task menu).
  QList<QAction*> CreateQueueActions();
  // The caption bar with the buttons at its right end.
  QWidget* CreateQueueBar(QWidget* Side, const QList<QAction*>& Buttons);
  void CreateQueueGrid(QWidget* Side);
  void CreateQueueMenus(const QList<QAction*>& Actions);
  void CustomDrawEvent(TcxSchedulerEvent* Event, TSchedulerEventDrawInfo& Info);
  void SchedulerKeyDown(QKeyEvent* Event, bool& Handled);
  void DragOverScheduler(QDragMoveEvent* Event, const TSchedulerHitInfo& Hit, QObject* Source, bool& Accept);
  void DropOnScheduler(const TSchedulerHitInfo& Hit, QObject* Source);
  bool IsMachineTree(QObject* Source) const;
  QList<int> SelectedMachines() const;
  QList<int> SelectedQueueRecords() const;
  // The entry ids of the machines of the queue's records (records out of
  // range left out).
  QList<int> MachinesOfRecords(const QList<int>& Records) const;
  void RemoveSelectedMachines();
  void ClearMachineQueue();
  // Asks occurrence or series for the task of Target as the schedule holds
  // it now (nothing when it is gone), then takes Machines out of its queue.
  void RemoveMachinesOf(const TTaskTarget& Target, const QList<int>& Machines);
  void AddMachinesAction();
  void ShowResultsAction();
  void ResultsChanged(int TaskServerID);
  void PlaceResultsPanel();

  TClientExecutionResultsManager* FResults;
  std::unique_ptr<TResultsListener> FResultsListener;
  std::unique_ptr<TServerMachineQueueDataSource> FQueueSource;
  TcxGrid* FGrid = nullptr;
  TcxGridTableView* FQueueView = nullptr;
  TcxGridPopupMenu* FGridMenus = nullptr;
  QToolBar* FToolbar = nullptr;
  QToolBar* FToolbarButtons = nullptr;
  TShutdownResultsPanel* FResultsPanel = nullptr;
  TImageList FTaskResultImages{24, 24};
  TImageList FActionImages{16, 16};
  QList<QPointer<TcxVirtualTreeList>> FTrees;
  bool FDatabaseListening = false;
  // A queue load waits for the server; a task selected meanwhile (none:
  // no task) is loaded and shown after it.
  bool FQueueLoading = false;
  bool FTaskSelectedMeanwhile = false;
  std::optional<TDisplayedEventData> FTaskToShowNext;
};
