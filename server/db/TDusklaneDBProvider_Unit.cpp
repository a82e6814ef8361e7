/*
 * Creates and upgrades the tables of scheduled tasks, their execution results and the per-machine
 * details of each result. CreateTables builds the version 4 layout at once. UpgradeTables starts
 * at the stored version and falls through every later step, each rebuilding tables with
 * RebuildTable (new layout, column renames, indexes) and then filling the new columns with
 * UPDATEs. Each layout leaves the table name as %1, which CreateTables fills with the quoted table
 * name. GetTableNames gives the same three tables for every valid version.
 */
#include "TDusklaneDBProvider_Unit.h"

#include "SchedulerConstants_Unit.h"
#include "ShutdownConstants_Unit.h"
#include "StringUtils_Unit.h"
#include "db/DBEngine.h"

namespace {

// The index and UPDATE statements below spell these table names literally, so a rename here must
// be made there too.
const QString EventsTable = QStringLiteral("scheduled_events");
const QString ResultsTable = QStringLiteral("task_execution_results");
const QString DetailsTable = QStringLiteral("task_execution_result_details");

// IF NOT EXISTS lets the index statement run again after a rebuild without failing.
const QString EventsIndex = QStringLiteral(
    "CREATE UNIQUE INDEX IF NOT EXISTS \"scheduled_events_idxID\" ON \"scheduled_events\" (\"ID\")");
const QStringList ResultsIndexes = {
    QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS \"task_execution_results_idxID\" ON "
                   "\"task_execution_results\" (\"ID\")"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS \"task_execution_results_idxTaskID\" ON "
                   "\"task_execution_results\" (\"TaskID\")"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS \"task_execution_results_idxStartDate\" ON "
                   "\"task_execution_results\" (\"StartDate\")"),
};
const QStringList DetailsIndexes = {
    QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS \"task_execution_result_details_idxID\" ON "
                   "\"task_execution_result_details\" (\"ID\")"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS \"task_execution_result_details_idxResultID\" ON "
                   "\"task_execution_result_details\" (\"ResultID\")"),
};

// The scheduler's own columns, the same in every version.
const QString EventColumns = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS %1 (\"ID\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, \"ParentID\" INTEGER, "
    "\"EventType\" INTEGER, \"Start\" TIMESTAMP, \"Finish\" TIMESTAMP, \"Options\" INTEGER, "
    "\"Caption\" VARCHAR(255), \"RecurrenceIndex\" INTEGER, \"RecurrenceInfo\" BLOB, \"ResourceID\" BLOB, "
    "\"Location\" VARCHAR(255), \"Message\" VARCHAR(255), \"ReminderDate\" TIMESTAMP, "
    "\"ReminderMinutes\" INTEGER, \"State\" INTEGER, \"ActualStart\" TIMESTAMP, \"ActualFinish\" TIMESTAMP");

// Versions 2 and 3 of the task columns (version 1 without the nine columns
// that version 2 added from "EnableTimeOut" on).
const QString EventsLayout2 =
    EventColumns + QStringLiteral(
                       ", \"ActionType\" INTEGER, \"LabelColor\" INTEGER, \"EnableTimeOut\" BOOLEAN, "
                       "\"TimeOut\" INTEGER, \"ShowDialog\" BOOLEAN, \"AllowCancel\" BOOLEAN, "
                       "\"ShowInfoMessage\" BOOLEAN, \"InfoMessage\" VARCHAR(255), \"ForceOperation\" BOOLEAN, "
                       "\"Sender\" VARCHAR(80), \"EmailOverrideSettings\" BOOLEAN DEFAULT 0, "
                       "\"EmailEnable\" BOOLEAN, \"EmailIncludeMachineResults\" BOOLEAN, "
                       "\"EmailMachineResultTypes\" INTEGER, \"EmailSendTo\" VARCHAR(255), "
                       "\"EmailSendCc\" VARCHAR(255), \"EmailSendBcc\" VARCHAR(255), \"CopyID\" INTEGER)");

// The layout stops after CancelCount's NOT NULL and has no closing parenthesis, so each of the two
// layouts below can finish that column its own way.
const QString ResultsColumns = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS %1 (\"ID\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
    "\"TaskID\" INTEGER NOT NULL, \"StartDate\" TIMESTAMP NOT NULL, \"OperationType\" INTEGER NOT NULL, "
    "\"Status\" INTEGER NOT NULL, \"MachinesCount\" INTEGER NOT NULL, \"ErrorsCount\" INTEGER NOT NULL, "
    "\"WarningsCount\" INTEGER NOT NULL, \"CancelCount\" INTEGER NOT NULL");
// New tables give CancelCount no default, so every insert must supply it.
const QString ResultsLayout = ResultsColumns + QStringLiteral(")");
// The count of cancelled machines comes in with 0 for the results stored before.
const QString ResultsLayoutAdded = ResultsColumns + QStringLiteral(" DEFAULT 0)");

// GroupName is NOT NULL; the 3-to-4 step fills it from the old DomainName column.
const QString DetailsLayout = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS %1 (\"ID\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
    "\"ResultID\" INTEGER NOT NULL, \"TimeOfCompletion\" TIMESTAMP NOT NULL, \"GroupName\" VARCHAR(80) NOT NULL, "
    "\"MachineName\" VARCHAR(80) NOT NULL, \"Status\" INTEGER NOT NULL, \"StatusDescription\" VARCHAR(512))");

// Index must lie in 0..TaskCustomFieldCount-1. Int maps to INTEGER and Bool to BOOLEAN; every
// other type becomes text, e.g. a field whose TaskTextFieldLength is 80 gives VARCHAR(80).
QString TaskFieldType(int Index) {
  switch (TaskCustomFieldTypes[Index]) {
    case QMetaType::Int: return QStringLiteral("INTEGER");
    case QMetaType::Bool: return QStringLiteral("BOOLEAN");
    default: return QStringLiteral("VARCHAR(%1)").arg(TaskTextFieldLength(Index));
  }
}

void ExecAll(db::TDBDatabase& Database, const QStringList& Statements) {
  for (const QString& SQL : Statements) Database.ExecSQL(SQL);
}

// Version 1 to 2: the time-out switch, the message sender and the e-mail
// settings of a task; every task gets the label colour of its action.
void UpgradeEvents1To2(db::TDBDatabase& Database) {
  // No columns are renamed, and the columns this layout adds start empty.
  Database.RebuildTable(EventsTable, EventsLayout2, {}, {EventsIndex});
  // A NULL TimeOut counts as 0, so TimeOut 30 sets EnableTimeOut to 1, while NULL or 0 leave it as
  // it is.
  Database.ExecSQL(QStringLiteral(
      "UPDATE \"scheduled_events\" SET \"EnableTimeOut\"=1 "
      "WHERE (CASE WHEN \"TimeOut\" IS NULL THEN 0 ELSE \"TimeOut\" END) > 0"));
  // One UPDATE per action type binds that type's colour. Rows whose ActionType is NULL or outside
  // 0..ActionTypeCount-1 keep their LabelColor.
  for (int ActionType = 0; ActionType < ActionTypeCount; ++ActionType)
    Database.ExecSQL(
        QStringLiteral("UPDATE \"scheduled_events\" SET \"LabelColor\"=:LabelColor WHERE \"ActionType\"=:ActionType"),
        {{QStringLiteral("LabelColor"), ActionTypeColors[ActionType]}, {QStringLiteral("ActionType"), ActionType}});
}

void UpgradeEvents2To3(db::TDBDatabase& Database) {
  // Every task's CopyID becomes its own ID.
  Database.ExecSQL(QStringLiteral("UPDATE \"scheduled_events\" SET \"CopyID\"=\"ID\""));
}

// Version 3 to 4: the task fields get their present names and places, each
// task its server id (its own id) and a session id of its own; results
// count cancelled machines, details name the group.
void UpgradeEvents3To4(db::TDBDatabase& Database) {
  // In each pair the first name is the column in the new table and the second is the old column it
  // takes its values from; e.g. ShutdownTimeOut receives TimeOut.
  Database.RebuildTable(EventsTable, TDusklaneDBProvider::ScheduledEventsLayout(),
                        {{QStringLiteral("ShutdownEnableTimeout"), QStringLiteral("EnableTimeOut")},
                         {QStringLiteral("ShutdownTimeOut"), QStringLiteral("TimeOut")},
                         {QStringLiteral("ShutdownShowDialog"), QStringLiteral("ShowDialog")},
                         {QStringLiteral("ShutdownAllowCancel"), QStringLiteral("AllowCancel")},
                         {QStringLiteral("ShutdownShowMessage"), QStringLiteral("ShowInfoMessage")},
                         {QStringLiteral("ShutdownMessage"), QStringLiteral("InfoMessage")},
                         {QStringLiteral("ShutdownForceOperation"), QStringLiteral("ForceOperation")},
                         {QStringLiteral("SendMsgSender"), QStringLiteral("Sender")},
                         {QStringLiteral("EmailOverrideNotifications"), QStringLiteral("EmailOverrideSettings")}},
                        {EventsIndex});
  // This runs after the rebuild, so it reads the renamed columns: the send-message settings start
  // as copies of the shutdown ones.
  Database.ExecSQL(QStringLiteral(
      "UPDATE \"scheduled_events\" SET \"ServerID\"=\"ID\", \"SendMsgMessage\"=\"ShutdownMessage\", "
      "\"SendMsgAutoClose\"=\"ShutdownEnableTimeout\", \"SendMsgAutoCloseTimeout\"=\"ShutdownTimeOut\""));
  // A single UPDATE would give every row the same value, so each row gets its own
  // CreateGUIDString() through its ID (column 0 of the select).
  for (const auto& Row : Database.Select(QStringLiteral("SELECT \"ID\" FROM \"scheduled_events\"")))
    Database.ExecSQL(QStringLiteral("UPDATE \"scheduled_events\" SET \"SessionID\"=:SessionID WHERE \"ID\"=:ID"),
                     {{QStringLiteral("SessionID"), CreateGUIDString()}, {QStringLiteral("ID"), Row.value(0)}});
  Database.RebuildTable(ResultsTable, ResultsLayoutAdded, {}, ResultsIndexes);
  // The details' DomainName column becomes GroupName.
  Database.RebuildTable(DetailsTable, DetailsLayout, {{QStringLiteral("GroupName"), QStringLiteral("DomainName")}},
                        DetailsIndexes);
}

}  // namespace

QString TDusklaneDBProvider::ScheduledEventsLayout() {
  // The column names are UTF-16 arrays read up to their terminating zero. The server id column
  // comes right after the scheduler's columns, followed by field i with the type TaskFieldType(i),
  // in index order.
  QString SQL = EventColumns + QStringLiteral(", \"%1\" INTEGER").arg(QString::fromUtf16(ServerIDFieldName));
  for (int i = 0; i < TaskCustomFieldCount; ++i)
    SQL += QStringLiteral(", \"%1\" %2").arg(QString::fromUtf16(TaskCustomFieldNames[i]), TaskFieldType(i));
  return SQL + QStringLiteral(")");
}

void TDusklaneDBProvider::CreateTables(db::TDBDatabase& Database) {
  // Each table is created before its indexes, because an index needs its table. Results get
  // ResultsLayout, without the default for CancelCount.
  Database.ExecSQL(ScheduledEventsLayout().arg(db::QuoteName(EventsTable)));
  Database.ExecSQL(EventsIndex);
  Database.ExecSQL(ResultsLayout.arg(db::QuoteName(ResultsTable)));
  ExecAll(Database, ResultsIndexes);
  Database.ExecSQL(DetailsLayout.arg(db::QuoteName(DetailsTable)));
  ExecAll(Database, DetailsIndexes);
}

void TDusklaneDBProvider::GetTableNames(QStringList& List, int Version) const {
  // Only 1..GetVersion() (1 to 4) is valid, so 0 or 5 throws. Every valid version has the same
  // three tables.
  if (Version < 1 || Version > GetVersion())
    throw EDBProviderError(QStringLiteral("Invalid database provider version"));
  List << EventsTable << ResultsTable << DetailsTable;
}

void TDusklaneDBProvider::UpgradeTables(db::TDBDatabase& Database) {
  // Each step expects the columns the one before it leaves; e.g. the 3-to-4 step renames
  // EnableTimeOut, a column that the 1-to-2 layout contains. A stored version of 2 runs 2-to-3 and
  // then 3-to-4, and 4 or any other value changes nothing.
  switch (StoredVersion) {
    case 1: UpgradeEvents1To2(Database); [[fallthrough]];
    case 2: UpgradeEvents2To3(Database); [[fallthrough]];
    case 3: UpgradeEvents3To4(Database); break;
    default: break;
  }
}
