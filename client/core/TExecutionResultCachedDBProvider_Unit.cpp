/*
 * Keeps the client's copy of the server's task execution results in two SQLite tables.
 * CreateTables runs the creation scripts, StoreResults decodes the server's serialization streams
 * into rows, and DropResultsNotIn deletes runs together with their details. Synchronize links
 * these steps: it reads the cached ids, fetches the finished runs from the server's execution
 * results manager, stores the missing ones and then drops every cached run the server did not
 * return. Details are joined to their run by the run's server id, not by the local ID column.
 */
#include "TExecutionResultCachedDBProvider_Unit.h"

#include "TDusklaneApplication_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "db/DBEngine.h"

namespace {

// SQLite names indexes per database, so each index carries its table's name.
const QStringList CreateScripts[] = {
    {QStringLiteral("CREATE TABLE IF NOT EXISTS \"task_execution_results_cache\" ("
                    "\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, \"ServerID\" INTEGER NOT NULL, "
                    "\"ServerTaskID\" INTEGER NOT NULL, \"StartDate\" TIMESTAMP NOT NULL, "
                    "\"OperationType\" INTEGER NOT NULL, \"Status\" INTEGER NOT NULL, "
                    "\"MachinesCount\" INTEGER NOT NULL, \"ErrorsCount\" INTEGER, \"WarningsCount\" INTEGER, "
                    "\"CancelCount\" INTEGER)"),
     QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS \"task_execution_results_cache_idxID\" ON "
                    "\"task_execution_results_cache\" (\"ID\")"),
     QStringLiteral("CREATE INDEX IF NOT EXISTS \"task_execution_results_cache_idxTaskID\" ON "
                    "\"task_execution_results_cache\" (\"ServerTaskID\")"),
     QStringLiteral("CREATE INDEX IF NOT EXISTS \"task_execution_results_cache_idxStartDate\" ON "
                    "\"task_execution_results_cache\" (\"StartDate\")")},
    {QStringLiteral("CREATE TABLE IF NOT EXISTS \"task_execution_result_details_cache\" ("
                    "\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, \"ServerResultID\" INTEGER NOT NULL, "
                    "\"TimeOfCompletion\" TIMESTAMP NOT NULL, \"GroupName\" VARCHAR(80) NOT NULL, "
                    "\"MachineName\" VARCHAR(80) NOT NULL, \"Status\" INTEGER NOT NULL, "
                    "\"StatusDescription\" VARCHAR(512))"),
     QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS \"task_execution_result_details_cache_idxID\" ON "
                    "\"task_execution_result_details_cache\" (\"ID\")"),
     QStringLiteral("CREATE INDEX IF NOT EXISTS \"task_execution_result_details_cache_idxResultID\" ON "
                    "\"task_execution_result_details_cache\" (\"ServerResultID\")")},
};

// The streams carry no record count, so reading goes on until the position reaches the size,
// checked only between whole records.
bool AtEnd(const TOleSerializationStream& Stream) { return Stream.GetPosition() >= Stream.GetSize(); }

}  // namespace

void TExecutionResultCachedDBProvider::CreateTables(db::TDBDatabase& Database) {
  // Each script is one table followed by its indexes, and the scripts run in array order; the IF
  // NOT EXISTS clauses let this run again on a database that already has the tables.
  for (const QStringList& Script : CreateScripts)
    for (const QString& Statement : Script) Database.ExecSQL(Statement);
}

void TExecutionResultCachedDBProvider::GetTableNames(QStringList& List, int Version) const {
  // Only version 1 exists (GetVersion answers 1), so any other version is an error and never an
  // empty list.
  if (Version != 1) throw EDBProviderError(QStringLiteral("Invalid database provider version"));
  List << ResultsCacheTableName << ResultDetailsCacheTableName;
}

int TExecutionResultCachedDBProvider::MaxCachedServerID(db::TDBDatabase& Database) {
  const QVariant MaxID =
      Database.SelectValue(QStringLiteral("SELECT MAX(ServerID) as MaxID FROM task_execution_results_cache"));
  // MAX over an empty table gives NULL, which becomes 0 here; with runs 4 and 9 cached the answer
  // is 9.
  return MaxID.isNull() ? 0 : MaxID.toInt();
}

std::set<int> TExecutionResultCachedDBProvider::CachedServerIDs(db::TDBDatabase& Database) {
  std::set<int> IDs;
  // Every run row, of any task; duplicate server ids, which the table does not forbid, collapse
  // into one entry.
  for (const QSqlRecord& Row : Database.Select(QStringLiteral("SELECT ServerID FROM task_execution_results_cache")))
    IDs.insert(Row.value(0).toInt());
  return IDs;
}

std::set<int> TExecutionResultCachedDBProvider::StoreResults(db::TDBDatabase& Database, const QVariant& Results,
                                                             const QVariant& Details, const std::set<int>& Cached) {
  std::set<int> Runs;
  // Both tables are written inside this one transaction, which is committed only after both
  // streams have been read to their end.
  db::TDBTransaction Transaction(Database);
  if (!Results.isNull()) {
    db::TDBStatement Insert(
        Database,
        QStringLiteral("INSERT INTO \"task_execution_results_cache\" (ID, ServerID, ServerTaskID, StartDate, "
                       "OperationType, Status, MachinesCount, ErrorsCount, WarningsCount, CancelCount) VALUES (NULL, "
                       ":ServerID, :ServerTaskID, :StartDate, :OperationType, :Status, :MachinesCount, :ErrorsCount, "
                       ":WarningsCount, :CancelCount)"));
    TOleSerializationStream Stream;
    Stream.LoadFromVariant(Results);
    QVariantMap Row;
    // Each run record is an id, a task id, an OLE date and six more integers. Every field is read
    // even for a cached run, because skipping the insert must still move the stream on to the next
    // record.
    while (!AtEnd(Stream)) {
      const int ServerID = Stream.ReadInteger();
      // The id joins the answer even when the run is cached already, so the caller gets every run
      // the server sent; Synchronize keeps exactly those.
      Runs.insert(ServerID);
      Row[QStringLiteral("ServerID")] = ServerID;
      Row[QStringLiteral("ServerTaskID")] = Stream.ReadInteger();
      Row[QStringLiteral("StartDate")] = db::OleDateToTimestamp(Stream.ReadDouble());
      Row[QStringLiteral("OperationType")] = Stream.ReadInteger();
      Row[QStringLiteral("Status")] = Stream.ReadInteger();
      Row[QStringLiteral("MachinesCount")] = Stream.ReadInteger();
      Row[QStringLiteral("ErrorsCount")] = Stream.ReadInteger();
      Row[QStringLiteral("WarningsCount")] = Stream.ReadInteger();
      Row[QStringLiteral("CancelCount")] = Stream.ReadInteger();
      // Row is reused from record to record; each key is overwritten every time, so no value is
      // left over from the previous record.
      if (!Cached.contains(ServerID)) Insert.Exec(Row);
    }
  }
  if (!Details.isNull()) {
    db::TDBStatement Insert(
        Database,
        QStringLiteral("INSERT INTO \"task_execution_result_details_cache\" (ID, ServerResultID, TimeOfCompletion, "
                       "GroupName, MachineName, Status, StatusDescription) VALUES (NULL, :ServerResultID, "
                       ":TimeOfCompletion, :GroupName, :MachineName, :Status, :StatusDescription)"));
    TOleSerializationStream Stream;
    Stream.LoadFromVariant(Details);
    QVariantMap Row;
    while (!AtEnd(Stream)) {
      // Details are matched against Cached by their run's id, so the details of a run cached
      // already are not inserted a second time.
      const int ServerResultID = Stream.ReadInteger();
      Row[QStringLiteral("ServerResultID")] = ServerResultID;
      Row[QStringLiteral("TimeOfCompletion")] = db::OleDateToTimestamp(Stream.ReadDouble());
      Row[QStringLiteral("GroupName")] = Stream.ReadWideString();
      Row[QStringLiteral("MachineName")] = Stream.ReadWideString();
      Row[QStringLiteral("Status")] = Stream.ReadInteger();
      const QString Description = Stream.ReadWideString();
      // A null QString variant writes SQL NULL, so an empty description and a missing one read
      // back the same.
      Row[QStringLiteral("StatusDescription")] =
          Description.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(Description);
      // Details of a run that is new are inserted even when Results was Null and the run itself
      // was not stored.
      if (!Cached.contains(ServerResultID)) Insert.Exec(Row);
    }
  }
  Transaction.Commit();
  return Runs;
}

int TExecutionResultCachedDBProvider::DropResultsNotIn(db::TDBDatabase& Database, const std::set<int>& Kept) {
  // The ids to delete are gathered before any transaction; when there are none, no transaction or
  // statement is opened and 0 is answered.
  std::vector<int> Gone;
  for (const int ID : CachedServerIDs(Database))
    if (!Kept.contains(ID)) Gone.push_back(ID);
  if (Gone.empty()) return 0;
  db::TDBTransaction Transaction(Database);
  db::TDBStatement Details(Database,
                           QStringLiteral("DELETE FROM task_execution_result_details_cache WHERE ServerResultID=:ServerID"));
  db::TDBStatement Results(Database, QStringLiteral("DELETE FROM task_execution_results_cache WHERE ServerID=:ServerID"));
  for (int ID : Gone) {
    const QVariantMap Params{{QStringLiteral("ServerID"), ID}};
    // Details go before their run; both statements take the same :ServerID value, and the details
    // statement matches it against ServerResultID. Cached {3,4,5,7} with Kept {3,5} deletes 4 and
    // 7 and answers 2.
    Details.Exec(Params);
    Results.Exec(Params);
  }
  Transaction.Commit();
  return static_cast<int>(Gone.size());
}

void TExecutionResultCachedDBProvider::Synchronize(db::TDBDatabase& Database) {
  // The cached ids are read before storing, so StoreResults inserts only the runs absent at this
  // moment.
  const std::set<int> Cached = CachedServerIDs(Database);
  ComPtr<ISrvExecutionResultsManager> Manager;
  SafeCallCheck(DusklaneApplication()->GetServerInterface()->GetExecutionResultsManager(&Manager));
  // The server tells no client of deleted runs: every finished run is asked
  // for, so that the runs it no longer has leave the cache too, and a run
  // whose caching failed when it was reported (one below runs cached since)
  // joins it now.
  QVariant Results, Details;
  SafeCallCheck(Manager->SynchronizeResults(0, &Results, &Details));
  // The ids the server sent become the set to keep. A Null Results answer gives an empty set, and
  // then every cached run is dropped.
  DropResultsNotIn(Database, StoreResults(Database, Results, Details, Cached));
}
