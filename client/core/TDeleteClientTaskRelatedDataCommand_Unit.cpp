/*
 * Deletes the cached execution results and their detail rows for a list of server task ids.
 * DoExecute reports progress, then passes the ids to DeleteTaskResults on the executing thread's
 * database connection. DeleteTaskResults runs both deletes for each id inside one transaction.
 */
#include "TDeleteClientTaskRelatedDataCommand_Unit.h"

#include "TThreadsManager_Unit.h"
#include "db/DBEngine.h"

TDeleteClientTaskRelatedDataCommand::TDeleteClientTaskRelatedDataCommand(const QList<int>& TaskIDs)
    : TAbstractCommand(QStringLiteral("Delete Client Task Related Data")), FTaskIDs(TaskIDs) {
  VisibleProgress = true;
}

void TDeleteClientTaskRelatedDataCommand::DeleteTaskResults(db::TDBDatabase& Database, const QList<int>& TaskIDs) {
  // An empty list returns before either statement is prepared or a transaction is opened.
  if (TaskIDs.isEmpty()) return;
  // The detail rows go first: their subquery finds them through the results rows, which must still
  // exist.
  db::TDBStatement Details(Database, QStringLiteral("DELETE FROM task_execution_result_details_cache WHERE "
                                                    "ServerResultID IN (SELECT ServerID FROM "
                                                    "task_execution_results_cache WHERE ServerTaskID=:srvTaskID)"));
  db::TDBStatement Results(Database,
                           QStringLiteral("DELETE FROM task_execution_results_cache WHERE ServerTaskID=:srvTaskID"));
  // Both statements are prepared once and then run for each id with only the parameter changed;
  // Commit is reached only after every id has passed.
  db::TDBTransaction Transaction(Database);
  for (int ID : TaskIDs) {
    const QVariantMap Params{{QStringLiteral("srvTaskID"), ID}};
    Details.Exec(Params);
    Results.Exec(Params);
  }
  Transaction.Commit();
}

TCMDResult* TDeleteClientTaskRelatedDataCommand::DoExecute() {
  SetProgress(QStringLiteral("Clearing task execution results cache..."), 10);
  // The early check on an empty list also avoids fetching a connection at all.
  if (!FTaskIDs.isEmpty()) DeleteTaskResults(TThreadsManager::Instance()->GetDatabase(true), FTaskIDs);
  return CmdResultSuccess;
}
