// The results pane: the per-machine rows of the shown task's last run or of
// all its runs, grouped by run (the run's group row sums it up) and by
// machine group, a memo with the focused row's description, and a header
// with the description of what is shown and the pane's commands. The pane
// is a view of the results display controller; runs are deleted through
// the results manager. Texts from the server and the targets are shown as
// plain text.
#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

#include "ISkinChangeListener_Unit.h"
#include "TExecutionResultsDisplayController_Unit.h"
#include "TInterface_Unit.h"
#include "widgets/CustomDataSource.h"

class QAction;
class QActionGroup;
class QIODevice;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QToolBar;
class TcxGrid;
class TcxGridColumn;
class TcxGridTableView;
class TClientExecutionResultsManager;

// The controller's rows for a grid view; the item ids are the positions of
// the query's field names in FieldNames.
class TResultRowsDataSource : public TcxCustomDataSource {
 public:
  static const QStringList& FieldNames();
  static int ItemID(const QString& FieldName) { return static_cast<int>(FieldNames().indexOf(FieldName)); }

  void SetRows(const TResultRows* Rows) { FRows = Rows; }
  const TResultRows* Rows() const { return FRows; }

  int GetRecordCount() override;
  TcxDataRecordHandle GetRecordHandleByIndex(int RecordIndex) override;
  // Dates come as date-times; "StatusDescription" as the shown description.
  QVariant GetValue(TcxDataRecordHandle Record, int ItemID) override;
  // The stored value of a record's field (null past the rows).
  QVariant FieldValue(int RecordIndex, const QString& FieldName) const;

 private:
  const TResultRows* FRows = nullptr;
};

// The description shown for a machine's row: its own text, else "<Unknown>"
// unless the status is 0 (success).
QString ResultDescriptionText(const QVariant& Status, const QVariant& Description);
// A run's group text: "<start> - Processed: N item(s) (Successful: ...)".
QString RunGroupText(const QString& DateText, int Machines, int Errors, int Warnings, int Cancel);

// One selected event of the main window's schedule.
using TScheduleSelection = std::function<std::vector<TDisplayedEventData>()>;

class TTaskExecutionResultsFrame : public QWidget,
                                   public TInterface,
                                   public IExecutionResultsView,
                                   public ISkinChangeListener {
  Q_OBJECT

 public:
  TINTERFACE_IMPLEMENTS(IExecutionResultsView)

  // Registers with the controller at once; Manager deletes runs.
  TTaskExecutionResultsFrame(QWidget* Parent, TExecutionResultsDisplayController* Controller,
                             TClientExecutionResultsManager* Manager);
  ~TTaskExecutionResultsFrame() override;

  // IExecutionResultsView
  void SetDataSet(const TResultRows* Rows) override;
  void DisplayedEventChanged(const TDisplayedEventData* Data) override;
  void ResultsRefreshed() override;

  // ISkinChangeListener: the memo takes the theme's content colour.
  void SkinChanged(const QString& SkinName) override;

  void SetShowDetailsPane(bool Value);
  bool GetShowDetailsPane() const;
  void SetWrapMessages(bool Value);
  bool GetWrapMessages() const;

  // The main window's schedule selection, asked when linking is turned on;
  // without one, linking shows no task.
  void SetScheduleSelection(TScheduleSelection Selection) { FScheduleSelection = std::move(Selection); }

  void SaveLastResultViewToFile(const QString& FileName) const;
  void SaveLastResultViewToStream(QIODevice* Stream) const;
  void SaveAllResultsViewToFile(const QString& FileName) const;
  void SaveAllResultsViewToStream(QIODevice* Stream) const;
  void LoadLastResultViewFromFile(const QString& FileName);
  void LoadLastResultViewFromStream(QIODevice* Stream);
  void LoadAllResultsViewFromFile(const QString& FileName);
  void LoadAllResultsViewFromStream(QIODevice* Stream);

  // Enables the commands by the cache and the selection.
  void UpdateActions();
  // Asks, then deletes the runs of the selected run group rows.
  void DeleteSelectedResults();
  // The server ids of the runs whose group rows are selected, each once.
  std::vector<int> SelectedRunIDs() const;

  TcxGrid* Grid() const { return grTaskResults; }
  TcxGridTableView* LastResultsView() const { return grTaskLastResultsView; }
  TcxGridTableView* AllResultsView() const { return grTaskAllResultsView; }
  TcxGridTableView* ActiveView() const;
  QLabel* DescriptionLabel() const { return lblResultsDescription; }
  QPlainTextEdit* DetailsMemo() const { return memDetailedMessage; }
  QAction* ShowAllResultsAction() const { return aiShowAllResults; }
  QAction* ShowLastResultsAction() const { return aiShowLastResults; }
  QAction* LinkWithSchedulerAction() const { return aiLinkWithScheduler; }
  QAction* DeleteResultAction() const { return aiDeleteResult; }

 protected:
  // The question before deleting; true for Yes.
  virtual bool ConfirmDeletion();
  // Whether the client's result cache is open.
  virtual bool IsCacheOpen() const;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  TcxGridTableView* CreateResultsView(const QString& Name, bool AllRuns);
  TcxGridColumn* RunColumn(const TcxGridTableView* View) const;
  // The status pictures of a status column, once the images module exists.
  static void SetStatusPictures(TcxGridColumn* Status);
  void ActivateView(TcxGridTableView* View);
  void ShowResultsChanged(QAction* Sender);
  void LinkWithSchedulerChanged();
  void FocusedRowChanged(TcxGridTableView* View);
  void StatusColumnMoved(TcxGridColumn* Column);

  TExecutionResultsDisplayController* FController;
  TClientExecutionResultsManager* FManager;
  TScheduleSelection FScheduleSelection;
  TResultRowsDataSource DataSource;

  QWidget* HeaderBar;
  QLabel* lblResultsDescription;
  QToolBar* HeaderBarControls;
  TcxGrid* grTaskResults;
  TcxGridTableView* grTaskLastResultsView;
  TcxGridTableView* grTaskAllResultsView;
  QPlainTextEdit* memDetailedMessage;
  QMenu* pmGrids;
  QMenu* pmEmptySpace;
  QMenu* tbConfiguration;

  QActionGroup* ShowResultsGroup;
  QAction* aiShowAllResults;
  QAction* aiShowLastResults;
  QAction* aiLinkWithScheduler;
  QAction* aiDeleteResult;
  QAction* aiExpandAll;
  QAction* aiCollapseAll;
  QAction* aiShowDetailsPane;
  QAction* aiWrapMessages;
};
