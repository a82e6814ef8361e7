/*
 * Holds the state behind the execution-results view: the settings read at construction, the
 * displayed task, the query rows and the attached views. A change of task, a change of display
 * form, or a listener notice about the displayed task runs Refresh. Refresh closes the rows,
 * queries the cache through the controller's own data context and then tells each view. Views get
 * a pointer to Rows in AddView, and null when they are removed or when the controller is
 * destroyed.
 */
#include "TExecutionResultsDisplayController_Unit.h"

#include <algorithm>

#include "Exception_Unit.h"
#include "TApplicationRegistry_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TClientDatabaseManager_Unit.h"
#include "TDBContext_Unit.h"
#include "db/DBEngine.h"

namespace {

// Each run of one task is paired with its machine details; the trailing space lets Refresh append
// a further AND clause.
const QString ResultsJoin = QStringLiteral(
    "SELECT er.ServerID,        er.StartDate,        er.OperationType,        er.MachinesCount,        "
    "er.ErrorsCount,        er.WarningsCount,        er.CancelCount,        rd.TimeOfCompletion,        "
    "rd.GroupName,        rd.MachineName,        rd.Status,        rd.StatusDescription FROM        "
    "task_execution_results_cache er, task_execution_result_details_cache rd WHERE        "
    "er.ServerID=rd.ServerResultID AND er.ServerTaskID=:ServerTaskID ");

}  // namespace

TExecutionResultsDisplayController::TExecutionResultsDisplayController() {
  if (TBaseApplication* application = Application(); application && application->Settings) {
    std::int32_t format = 1;
    // Only a value actually read replaces a default; format 0 selects all runs, and any other
    // number selects the last run only.
    if (application->Settings->ReadInteger(ResultsViewSettingsKey, QStringLiteral("DisplayFormat"), format) ==
        rrrRead)
      ShowAllResults = format == 0;
    bool link = true;
    if (application->Settings->ReadBoolean(ResultsViewSettingsKey, QStringLiteral("LinkWithScheduler"), link) ==
        rrrRead)
      LinkWithScheduler = link;
  }
  // Without a database manager there is no context, and Database() then throws on the first query.
  if (TClientDatabaseManager* databases = ClientDatabaseManager()) {
    Context = std::make_unique<TDataDBContext>(QStringLiteral("ExecutionResultsContext"),
                                               databases->GetCacheDatabase()->GetDirectory());
    // The context is registered with the manager here and unregistered with the same pointer in
    // the destructor.
    databases->AddDataDBListener(Context.get());
  }
}

TExecutionResultsDisplayController::~TExecutionResultsDisplayController() {
  // The list is copied before the loop, so a view that detaches itself from its callback does not
  // break the iteration; each view is told the rows are gone before they are destroyed.
  for (IExecutionResultsView* view : std::vector(Views)) view->SetDataSet(nullptr);
  Views.clear();
  if (Context)
    if (TClientDatabaseManager* databases = ClientDatabaseManager()) databases->RemoveDataDBListener(Context.get());
}

db::TDBDatabase& TExecutionResultsDisplayController::Database() {
  if (!Context) throw Exception(QStringLiteral("Application Databases instances are not assigned."));
  return Context->GetDatabase();
}

void TExecutionResultsDisplayController::SetDisplayedEvent(const TDisplayedEventData* Event) {
  // The event is copied, so the caller's record need not outlive the call.
  if (Event)
    DisplayedEvent = *Event;
  else
    DisplayedEvent.reset();
  // Views get the stored copy before Refresh, so they see the new task even when the refresh
  // throws.
  for (IExecutionResultsView* view : std::vector(Views)) view->DisplayedEventChanged(GetDisplayedEvent());
  Refresh();
}

void TExecutionResultsDisplayController::CloseRows() {
  Rows.clear();
  Opened = false;
}

void TExecutionResultsDisplayController::Refresh() {
  try {
    CloseRows();
    if (DisplayedEvent) {
      ResultsQueryText = ResultsJoin;
      QVariantMap params{{QStringLiteral("ServerTaskID"), DisplayedEvent->ServerID}};
      // In last-run mode the task's runs are ordered by StartDate and the server id of the last
      // one narrows the join; runs 12 (started first) and 15 (started later) give er.ServerID=15.
      if (!ShowAllResults) {
        const std::vector<QSqlRecord> runs = Database().Select(
            QStringLiteral("SELECT * FROM task_execution_results_cache WHERE ServerTaskID = :ServerTaskID ORDER BY "
                           "StartDate"),
            params);
        // The latest run alone; a task without runs keeps the plain join,
        // which finds nothing.
        if (!runs.empty()) {
          ResultsQueryText += QStringLiteral(" AND er.ServerID=:ServerID ");
          params[QStringLiteral("ServerID")] = runs.back().value(QStringLiteral("ServerID"));
        }
      }
      // Rows is replaced as a whole; views hold a pointer to this vector, so they see the new
      // content when ResultsRefreshed arrives.
      Rows = Database().Select(ResultsQueryText, params);
      Opened = true;
    }
  } catch (...) {
    // Views are told even on failure, since CloseRows has already emptied the rows they point to;
    // the failure is then passed on.
    for (IExecutionResultsView* view : std::vector(Views)) view->ResultsRefreshed();
    throw;
  }
  for (IExecutionResultsView* view : std::vector(Views)) view->ResultsRefreshed();
}

void TExecutionResultsDisplayController::AddView(IExecutionResultsView* View) {
  Views.push_back(View);
  View->SetDataSet(&Rows);
}

void TExecutionResultsDisplayController::RemoveView(IExecutionResultsView* View) {
  View->SetDataSet(nullptr);
  std::erase(Views, View);
}

void TExecutionResultsDisplayController::WriteSetting(const QString& Name, std::optional<int> Integer,
                                                      std::optional<bool> Boolean) {
  TBaseApplication* application = Application();
  if (!application || !application->Settings) return;
  if (Integer) application->Settings->WriteInteger(ResultsViewSettingsKey, Name, *Integer);
  if (Boolean) application->Settings->WriteBoolean(ResultsViewSettingsKey, Name, *Boolean);
  // The settings are saved to the registry as soon as they are written.
  if (application->RegistryManager) application->RegistryManager->Save();
}

void TExecutionResultsDisplayController::SetShowAllResults(bool Value) {
  if (Value == ShowAllResults) return;
  ShowAllResults = Value;
  // If Refresh throws, the new form stays in memory but is not written to the settings.
  Refresh();
  WriteSetting(QStringLiteral("DisplayFormat"), Value ? 0 : 1, std::nullopt);
}

void TExecutionResultsDisplayController::SetLinkWithScheduler(bool Value) {
  if (Value == LinkWithScheduler) return;
  LinkWithScheduler = Value;
  // Linking changes no rows, so no refresh is needed.
  WriteSetting(QStringLiteral("LinkWithScheduler"), std::nullopt, Value);
}

void TExecutionResultsDisplayController::NewResult(int TaskServerID, const TExecutionResultInfo&) {
  // Notices about other tasks are ignored; with no task displayed, the id compared is -1.
  if (TaskServerID == GetDisplayedTaskID()) Refresh();
}

void TExecutionResultsDisplayController::ResultsDeleted(int TaskServerID, const std::vector<int>&) {
  if (TaskServerID == GetDisplayedTaskID()) Refresh();
}
