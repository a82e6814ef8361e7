/*
 * Keeps the client's cache of task execution results in step with the server. The client-manager
 * factory creates a single process-wide manager, and that manager registers a connector so each
 * server connection advises a results sink. The sink hands each announced run to NewResults, which
 * writes it through CacheResult and then tells the listeners, the display controller first.
 * DeleteResults goes to the server first and touches the cache only after the server accepts.
 * GetTaskResultsSummary reads the cache back and skips any row it cannot parse, warning only once
 * for each such row.
 */
#include "TClientExecutionResultsManager_Unit.h"

#include <algorithm>
#include <memory>

#include "ManagerConnectors_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TClientManagers_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TExecutionResultsDisplayController_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TThreadsManager_Unit.h"
#include "com/ComErrors.h"
#include "db/DBEngine.h"

namespace {

// A function-local static, made on first use, so the instance exists only between CreateInstance
// and DestroyInstance.
std::unique_ptr<TClientExecutionResultsManager>& TheInstance() {
  static std::unique_ptr<TClientExecutionResultsManager> instance;
  return instance;
}

}  // namespace

// --- TExecutionResultsSink ---

HRESULT TExecutionResultsSink::OnNewResults(LONG ASrvEventID, const QVariant& AResultsData,
                                            const QVariant& AResultDetailsData) {
  // No exception may cross the COM callback. SafeCallException turns it into the answered HRESULT,
  // and a null manager answers S_OK with nothing cached.
  try {
    if (FManager) FManager->NewResults(static_cast<int>(ASrvEventID), AResultsData, AResultDetailsData);
    return S_OK;
  } catch (...) {
    return SafeCallException(std::current_exception());
  }
}

// --- TClientExecutionResultsManager ---

TClientExecutionResultsManager::TClientExecutionResultsManager()
    : DisplayController(std::make_unique<TExecutionResultsDisplayController>()) {
  // Registered first, so the notify loops reach the display controller before any later listener.
  AddListener(DisplayController.get());
}

// The controller leaves the listener list before it is destroyed, so the list never holds a
// destroyed listener.
TClientExecutionResultsManager::~TClientExecutionResultsManager() {
  RemoveListener(DisplayController.get());
  DisplayController.reset();
  Sink.Reset();
}

TClientExecutionResultsManager* TClientExecutionResultsManager::Instance() { return TheInstance().get(); }

// A second call is a no-op. The connector looks up Instance() when the call happens, so a
// connection made after DestroyInstance gets E_UNEXPECTED.
void TClientExecutionResultsManager::CreateInstance() {
  if (TheInstance()) return;
  TheInstance() = std::make_unique<TClientExecutionResultsManager>();
  SetApplicationManagerConnector<ISrvExecutionResultsManager>(
      TCOMOstrik::mkExecutionResults, [](ISrvExecutionResultsManager* Manager, TCOMOstrik* Controller) {
        return Instance() ? Instance()->ConnectToServer(Manager, Controller) : E_UNEXPECTED;
      });
}

void TClientExecutionResultsManager::DestroyInstance() {
  // The connector is cleared only if an instance had registered it.
  if (TheInstance()) ClearApplicationManagerConnector(TCOMOstrik::mkExecutionResults);
  TheInstance().reset();
}

HRESULT TClientExecutionResultsManager::ConnectToServer(ISrvExecutionResultsManager* ExecutionResultsManager,
                                                        TCOMOstrik* Controller) {
  // The sink is made once and advised again on every later connection.
  if (!ExecutionResultsManager || !Controller) return E_POINTER;
  // Made at the first connection: a sink needs the server's type library.
  if (!Sink) Sink = NewInterfacedObject<TExecutionResultsSink>(this);
  return Controller->AdviseSink(Sink.Get(), ExecutionResultsManager);
}

void TClientExecutionResultsManager::AddListener(IClientExecutionResultsChangeListener* Listener) {
  // Duplicates are kept, so a listener added twice is told twice. RemoveListener erases every
  // copy.
  Listeners.push_back(Listener);
}

void TClientExecutionResultsManager::RemoveListener(IClientExecutionResultsChangeListener* Listener) {
  std::erase(Listeners, Listener);
}

bool TClientExecutionResultsManager::CacheResult(db::TDBDatabase& Database, int TaskServerID, const QVariant& Results,
                                                 const QVariant& Details, TExecutionResultInfo& Info) {
  // Fields are read in the order the stream holds them, and only the first record counts. Success
  // is derived, e.g. 10 machines, 2 errors, 1 warning and 0 cancels give 7.
  TOleSerializationStream stream;
  stream.LoadFromVariant(Results);
  Info.ResultID = stream.ReadInteger();
  Info.StartDate = stream.ReadDouble();
  Info.OperationType = stream.ReadInteger();
  Info.Status = stream.ReadInteger();
  Info.MachinesCount = stream.ReadInteger();
  Info.ErrorsCount = stream.ReadInteger();
  Info.WarningsCount = stream.ReadInteger();
  Info.CancelCount = stream.ReadInteger();
  Info.SuccessCount = Info.MachinesCount - Info.ErrorsCount - Info.WarningsCount - Info.CancelCount;

  // The only commit is at the end, so the early return and any throw leave this transaction
  // uncommitted.
  db::TDBTransaction transaction(Database);
  // The synchronization at connect time may have brought this run already.
  if (Database.SelectValue(QStringLiteral("SELECT COUNT(*) FROM task_execution_results_cache WHERE ServerID=:ServerID"),
                           {{QStringLiteral("ServerID"), Info.ResultID}})
          .toInt() > 0)
    return false;
  // StartDate is stored as a timestamp converted from the OLE date. GetTaskResultsSummary converts
  // it back.
  Database.ExecSQL(QStringLiteral("INSERT INTO \"task_execution_results_cache\" (ID, ServerID, ServerTaskID, StartDate, "
                                  "OperationType, Status, MachinesCount, ErrorsCount, WarningsCount, CancelCount) "
                                  "VALUES (NULL, :ServerID, :ServerTaskID, :StartDate, :OperationType, :Status, "
                                  ":MachinesCount, :ErrorsCount, :WarningsCount, :CancelCount)"),
                   {{QStringLiteral("ServerID"), Info.ResultID},
                    {QStringLiteral("ServerTaskID"), TaskServerID},
                    {QStringLiteral("StartDate"), db::OleDateToTimestamp(Info.StartDate)},
                    {QStringLiteral("OperationType"), Info.OperationType},
                    {QStringLiteral("Status"), Info.Status},
                    {QStringLiteral("MachinesCount"), Info.MachinesCount},
                    {QStringLiteral("ErrorsCount"), Info.ErrorsCount},
                    {QStringLiteral("WarningsCount"), Info.WarningsCount},
                    {QStringLiteral("CancelCount"), Info.CancelCount}});
  // Prepared once and executed for each machine record.
  db::TDBStatement insert(
      Database, QStringLiteral("INSERT INTO \"task_execution_result_details_cache\" (ID, ServerResultID, "
                               "TimeOfCompletion, GroupName, MachineName, Status, StatusDescription) VALUES (NULL, "
                               ":ServerResultID, :TimeOfCompletion, :GroupName, :MachineName, :Status, "
                               ":StatusDescription)"));
  // The same stream is reused for the details. Each record is a double, two wide strings, an
  // integer and a wide string, read until the stream's end.
  stream.LoadFromVariant(Details);
  // ServerResultID is set once. Every other key is overwritten by each record before it executes.
  QVariantMap row{{QStringLiteral("ServerResultID"), Info.ResultID}};
  while (stream.GetPosition() < stream.GetSize()) {
    row[QStringLiteral("TimeOfCompletion")] = db::OleDateToTimestamp(stream.ReadDouble());
    row[QStringLiteral("GroupName")] = stream.ReadWideString();
    row[QStringLiteral("MachineName")] = stream.ReadWideString();
    row[QStringLiteral("Status")] = stream.ReadInteger();
    const QString description = stream.ReadWideString();
    row[QStringLiteral("StatusDescription")] =
        description.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(description);
    insert.Exec(row);
  }
  transaction.Commit();
  return true;
}

void TClientExecutionResultsManager::NewResults(int TaskServerID, const QVariant& Results, const QVariant& Details) {
  TExecutionResultInfo info;
  // The listeners hear only of runs that were newly written. A throw from the cache reaches the
  // sink and becomes its HRESULT.
  if (CacheResult(CacheDatabase(), TaskServerID, Results, Details, info)) NotifyNewResult(TaskServerID, info);
}

void TClientExecutionResultsManager::DeleteResults(int TaskServerID, const std::vector<int>& ResultIDs) {
  if (ResultIDs.empty()) return;
  // Stays empty when the failure comes before the server interface is reached, so the report then
  // names no connection.
  std::optional<quint64> connection;
  try {
    TOleSerializationStream stream;
    for (int id : ResultIDs) stream.WriteInteger(id);
    QVariant ids;
    stream.SaveToVariant(ids);
    CallDeleteResults(ids, connection);
  } catch (...) {
    ReportServerCallError(QStringLiteral("Delete Execution Results"), std::current_exception(), connection);
    return;
  }
  // The cache is changed only after the server call succeeded.
  db::TDBDatabase& database = CacheDatabase();
  db::TDBStatement details(database,
                           QStringLiteral("DELETE FROM task_execution_result_details_cache WHERE ServerResultID=:ServerID"));
  db::TDBStatement results(database, QStringLiteral("DELETE FROM task_execution_results_cache WHERE ServerID=:ServerID"));
  // Each id gets its own transaction, with details deleted before the run. A throw midway keeps
  // the ids already done and skips the notification.
  for (int id : ResultIDs) {
    // A run and its machines go together.
    db::TDBTransaction transaction(database);
    const QVariantMap params{{QStringLiteral("ServerID"), id}};
    details.Exec(params);
    results.Exec(params);
    transaction.Commit();
  }
  NotifyResultsDeleted(TaskServerID, ResultIDs);
}

TTaskResultsSummary TClientExecutionResultsManager::GetTaskResultsSummary(int TaskServerID) {
  TTaskResultsSummary summary;
  // Rows come oldest first by stored StartDate. The loop below walks them backwards, so the first
  // readable row is the latest.
  const std::vector<QSqlRecord> rows = CacheDatabase().Select(
      QStringLiteral("SELECT * FROM task_execution_results_cache WHERE ServerTaskID=:SrvTaskID ORDER BY StartDate"),
      {{QStringLiteral("SrvTaskID"), TaskServerID}});
  // The cache is a file of the user's profile: a run whose start does not
  // read is left out (and told once), the others still count.
  bool last = true;
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    double start = 0;
    try {
      start = db::TimestampToOleDate(row->value(QStringLiteral("StartDate")).toString());
    } catch (const db::EDBEngineError& Error) {
      ReportUnreadableRun(row->value(QStringLiteral("ID")).toInt(), Error.Message());
      continue;
    }
    ++summary.Count;
    // Only the first readable row from the end fills the figures. E.g. with runs 1, 2 and 3 where
    // 3 won't read, Count is 2 and the figures are run 2's.
    if (!last) continue;
    last = false;
    summary.LastStartDate = start;
    summary.MachinesCount = row->value(QStringLiteral("MachinesCount")).toInt();
    summary.ErrorsCount = row->value(QStringLiteral("ErrorsCount")).toInt();
    summary.WarningsCount = row->value(QStringLiteral("WarningsCount")).toInt();
    summary.CancelCount = row->value(QStringLiteral("CancelCount")).toInt();
  }
  return summary;
}

void TClientExecutionResultsManager::ReportUnreadableRun(int CacheID, const QString& Reason) {
  // The key pairs the cache folder with the row id, so the same id in another cache folder is
  // reported separately.
  if (!ReportedUnreadableRuns.insert({CacheDatabase().Directory(), CacheID}).second) return;
  if (TBaseLogManager* log = LogManager())
    log->LogWarning(QStringLiteral("Read Execution Results"),
                    QStringLiteral("A cached task run (%1) cannot be read and is left out. Reason: %2")
                        .arg(CacheID)
                        .arg(Reason));
}

void TClientExecutionResultsManager::NotifyNewResult(int TaskServerID, const TExecutionResultInfo& Info) {
  // Iterates a copy, so a listener may add or remove listeners while being told.
  for (IClientExecutionResultsChangeListener* listener : std::vector(Listeners)) listener->NewResult(TaskServerID, Info);
}

void TClientExecutionResultsManager::NotifyResultsDeleted(int TaskServerID, const std::vector<int>& ResultIDs) {
  for (IClientExecutionResultsChangeListener* listener : std::vector(Listeners))
    listener->ResultsDeleted(TaskServerID, ResultIDs);
}

db::TDBDatabase& TClientExecutionResultsManager::CacheDatabase() {
  TThreadsManager* threads = TThreadsManager::Instance();
  // Without a threads manager this raises CLIENT_E_NOTCONNECTED.
  if (!threads) OleCheck(CLIENT_E_NOTCONNECTED);
  return threads->GetDatabase(true);
}

ComPtr<ISrvExecutionResultsManager> TClientExecutionResultsManager::ServerResultsManager(quint64& Connection) {
  TDusklaneApplication* application = DusklaneApplication();
  if (!application) OleCheck(CLIENT_E_NOTCONNECTED);
  ComPtr<ISrvExecutionResultsManager> manager;
  // GetServerInterface fills Connection before the manager is asked for, so a later failure still
  // has its connection.
  SafeCallCheck(application->GetServerInterface(&Connection)->GetExecutionResultsManager(&manager));
  return manager;
}

void TClientExecutionResultsManager::CallDeleteResults(const QVariant& IDs, std::optional<quint64>& Connection) {
  quint64 taken = 0;
  ComPtr<ISrvExecutionResultsManager> manager = ServerResultsManager(taken);
  // Copied out before the null check, so any failure that follows reports this connection.
  Connection = taken;
  if (!manager) OleCheck(E_POINTER);
  SafeCallCheck(manager->DeleteResults(IDs));
}

void TClientExecutionResultsManager::ReportServerCallError(const QString& Operation, std::exception_ptr Failure,
                                                           std::optional<quint64> Connection) {
  // Without an application the failure is dropped.
  if (TDusklaneApplication* application = DusklaneApplication())
    application->HandleServerCallError(Operation, Failure, Connection);
}

void RegisterClientExecutionResultsManager() {
  // The create and destroy pair that the client's manager lifecycle calls.
  RegisterClientManagerFactory(cmkExecutionResults, {[] { TClientExecutionResultsManager::CreateInstance(); },
                                                     [] { TClientExecutionResultsManager::DestroyInstance(); }});
}
