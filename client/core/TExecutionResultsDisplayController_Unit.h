// What the results view shows: the task whose runs it shows (none, or one
// task of the schedule), in which form (its last run or all its runs), and
// the rows of that task's runs with their machines, read from the result
// cache on a database context of the controller's own.
#pragma once

#include <QSqlRecord>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

#include "TClientExecutionResultsManager_Unit.h"
#include "TInterface_Unit.h"

class TDataDBContext;

namespace db {
class TDBDatabase;
}

// The task the results view shows.
struct TDisplayedEventData {
  QString Caption;
  int ServerID = -1;
  bool IsRecurring = false;
  double Start = 0;
};

// The rows the view shows (one per machine of a run), empty while closed.
using TResultRows = std::vector<QSqlRecord>;

struct IExecutionResultsView : IUnknown {
  using ComBase = IUnknown;
  static constexpr GUID Iid{0x3B228D0A, 0x102A, 0x40E8, {0xB0, 0xD6, 0x7A, 0xCF, 0x11, 0xC5, 0x33, 0xAD}};
  // The controller's rows (null: none any more).
  virtual void SetDataSet(const TResultRows* Rows) = 0;
  virtual void DisplayedEventChanged(const TDisplayedEventData* Data) = 0;
  virtual void ResultsRefreshed() = 0;
};

inline const QString ResultsViewSettingsKey = QStringLiteral("Scheduler\\Task Execution Results View");

class TExecutionResultsDisplayController : public TInterface, public IClientExecutionResultsChangeListener {
 public:
  TINTERFACE_IMPLEMENTS(IClientExecutionResultsChangeListener)

  // Reads "DisplayFormat" (0: all runs; otherwise the last run only) and
  // "LinkWithScheduler" (default True); follows the result cache through a
  // context named "ExecutionResultsContext".
  TExecutionResultsDisplayController();
  ~TExecutionResultsDisplayController() override;

  // The task to show (null: none); the views are told, then Refresh.
  void SetDisplayedEvent(const TDisplayedEventData* Event);
  // Reads the displayed task's rows (all runs, or its latest run only);
  // without a task the rows are closed. The views are told at the end in
  // every case.
  void Refresh();
  int GetDisplayedTaskID() const { return DisplayedEvent ? DisplayedEvent->ServerID : -1; }
  const TDisplayedEventData* GetDisplayedEvent() const { return DisplayedEvent ? &*DisplayedEvent : nullptr; }

  void AddView(IExecutionResultsView* View);
  void RemoveView(IExecutionResultsView* View);
  // Each stores, refreshes (the form) and writes its setting at once.
  void SetShowAllResults(bool Value);
  void SetLinkWithScheduler(bool Value);
  bool GetShowAllResults() const { return ShowAllResults; }
  bool GetLinkWithScheduler() const { return LinkWithScheduler; }

  // The listener part: a change of the displayed task refreshes.
  void NewResult(int TaskServerID, const TExecutionResultInfo& Info) override;
  void ResultsDeleted(int TaskServerID, const std::vector<int>& ResultIDs) override;

  const TResultRows& GetRows() const { return Rows; }
  bool IsOpen() const { return Opened; }
  // The text of the last query the rows came from.
  const QString& GetResultsQueryText() const { return ResultsQueryText; }

 protected:
  // The connection the queries use.
  virtual db::TDBDatabase& Database();

 private:
  void CloseRows();
  void WriteSetting(const QString& Name, std::optional<int> Integer, std::optional<bool> Boolean);

  std::optional<TDisplayedEventData> DisplayedEvent;
  bool ShowAllResults = false;
  bool LinkWithScheduler = true;
  QString ResultsQueryText;
  TResultRows Rows;
  bool Opened = false;
  std::unique_ptr<TDataDBContext> Context;
  std::vector<IExecutionResultsView*> Views;
};
