#include "TTaskResults_Unit.h"

#include <QVariantMap>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "CommandSummary_Unit.h"
#include "Exception_Unit.h"
#include "StringUtils_Unit.h"
#include "TAbstractDBProvider_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TBaseMachineCommand_Unit.h"
#include "TNetEntries_Unit.h"
#include "TNetEntryRemoteMachine_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TRunStartRefusal_Unit.h"
#include "TThreadsManager_Unit.h"
#include "com/ComErrors.h"

namespace {

std::mutex g_notificatorLock;
IServerResultsNotificator* g_notificator = nullptr;

// Where a database folder lies on disk, so that two names of one folder
// are one place.
std::string PlaceOf(const QString& Folder) {
  const std::filesystem::path path = db::ResolveFolder(Folder);
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
  return (ec ? path.lexically_normal() : canonical).string();
}

// The running rows that reporters of this process own, by the place of
// their database.
std::mutex g_ownedLock;
std::set<std::pair<std::string, std::int32_t>> g_owned;

void Own(const std::string& Place, std::int32_t ID) {
  std::lock_guard guard(g_ownedLock);
  g_owned.emplace(Place, ID);
}

void Release(const std::string& Place, std::int32_t ID) {
  std::lock_guard guard(g_ownedLock);
  g_owned.erase({Place, ID});
}

bool IsOwned(const std::string& Place, std::int32_t ID) {
  std::lock_guard guard(g_ownedLock);
  return g_owned.count({Place, ID}) != 0;
}

// The run's database is not in its folder now: the folder or its file is
// not there. It may come back (a folder moved away and back, a restore that
// deletes and copies, a mount that drops for a moment).
class ERunDatabaseMissing : public Exception {
 public:
  using Exception::Exception;
};

// Another database has taken the place of the run's, or none is left in its
// file: no later try would find the run's database there again.
class ERunDatabaseLost : public Exception {
 public:
  using Exception::Exception;
};

std::atomic<std::uint64_t> g_runConnections{0};

// Runs Write in one transaction on a connection of its own to the database
// in Folder, and closes that before it returns: a run keeps nothing open on
// its database, which the server may close, repair or open again meanwhile,
// and which other connections (the server's own, other runs') write too,
// each transaction in turn. A folder without the database's file is not
// given one. The database there must carry GUID (any, when GUID is empty);
// answers the GUID it carries.
template <typename F>
QString WriteRunDatabase(const QString& Folder, const QString& GUID, F&& Write) {
  db::TDBDatabase database(QStringLiteral("Run Results %1").arg(++g_runConnections));
  database.SetDirectory(Folder);
  const std::filesystem::path file = database.FilePath();
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(file, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    std::error_code folderEc;
    if (std::filesystem::status(file.parent_path(), folderEc).type() == std::filesystem::file_type::not_found)
      throw ERunDatabaseMissing(MissingFolderMessage(Folder));
    throw ERunDatabaseMissing(QStringLiteral("The database in '%1' cannot be found.").arg(Folder));
  }
  // Not to be read now (a folder without the right to look into it): that
  // may pass.
  if (!std::filesystem::is_regular_file(status))
    throw Exception(QStringLiteral("The database in '%1' cannot be found.").arg(Folder));
  db::TDBTransaction transaction(database);
  // The writes come first: they wait for the other writers, and what the
  // transaction reads after them is the latest.
  Write(database);
  const QString found =
      database.SelectValue(QStringLiteral("SELECT \"GUID\" FROM %1").arg(db::QuoteName(DBInfoTableName))).toString();
  if (found.isEmpty() || (!GUID.isEmpty() && found != GUID))
    throw ERunDatabaseLost(
        QStringLiteral("The database in '%1' is no longer the one the task started in.").arg(Folder));
  transaction.Commit();
  return found;
}

// Whether the data database open now lies at Place.
bool IsOpenDatabase(const std::string& Place) {
  TBaseDatabaseManager* manager = DatabaseManager();
  TAbstractAppDataBase* data = manager ? manager->GetDataDatabase() : nullptr;
  return data && data->IsOpen() && PlaceOf(data->GetDirectory()) == Place;
}

// Runs against the deletion of their tasks' results. Every reporter is
// listed with the number of its making; a deletion flags the runs of its
// task made before it and deletes their rows while it holds g_writeLock,
// which each write of a run holds too, so that no write of a flagged run
// comes after the deletion and none of an unflagged one between its look
// and its write.
std::mutex g_writeLock;
std::mutex g_runsLock;
std::set<TTaskResultsReporter*> g_runs;
std::atomic<std::uint64_t> g_runsMade{0};

const QString InsertRunSQL = QStringLiteral(
    "INSERT INTO task_execution_results (ID, TaskID, StartDate, OperationType, Status, MachinesCount, "
    "ErrorsCount, WarningsCount, CancelCount) VALUES (NULL, :TaskID, :StartDate, :OperationType, :Status, "
    ":MachinesCount, :ErrorsCount, :WarningsCount, :CancelCount)");
const QString DeleteRunSQL = QStringLiteral("DELETE FROM task_execution_results WHERE ID=:ID");
const QString InsertDetailSQL = QStringLiteral(
    "INSERT INTO task_execution_result_details (ID, ResultID, TimeOfCompletion, GroupName, MachineName, Status, "
    "StatusDescription) VALUES (NULL, :ResultID, :TimeOfCompletion, :GroupName, :MachineName, :Status, "
    ":StatusDescription)");

// The running row of a run: at its ID, with its task and start, at Status
// -2. A database put back from a copy may lack it, or hold another run's
// row under its ID: that row is not the run's.
const QString RunningRowCondition =
    QStringLiteral("ID=:ResultID AND TaskID=:TaskID AND StartDate=:StartDate AND Status=:RunningStatus");

// A machine of a running run, kept only while the run's running row is (a
// row deleted with its task takes no more machines, and a machine never goes
// under another run's row).
const QString InsertRunningDetailSQL =
    QStringLiteral(
        "INSERT INTO task_execution_result_details (ID, ResultID, TimeOfCompletion, GroupName, MachineName, Status, "
        "StatusDescription) SELECT NULL, :ResultID, :TimeOfCompletion, :GroupName, :MachineName, :Status, "
        ":StatusDescription WHERE EXISTS (SELECT 1 FROM task_execution_results WHERE %1)")
        .arg(RunningRowCondition);

struct TRunRow {
  std::int32_t TaskID;
  double StartDate;
  std::int32_t OperationType;
  std::int32_t Status;
  std::int32_t MachinesCount;
  std::int32_t ErrorsCount;
  std::int32_t WarningsCount;
  std::int32_t CancelCount;
};

std::int32_t InsertRun(db::TDBDatabase& Database, const TRunRow& Row) {
  Database.ExecSQL(InsertRunSQL, {{QStringLiteral("TaskID"), Row.TaskID},
                                  {QStringLiteral("StartDate"), db::OleDateToTimestamp(Row.StartDate)},
                                  {QStringLiteral("OperationType"), Row.OperationType},
                                  {QStringLiteral("Status"), Row.Status},
                                  {QStringLiteral("MachinesCount"), Row.MachinesCount},
                                  {QStringLiteral("ErrorsCount"), Row.ErrorsCount},
                                  {QStringLiteral("WarningsCount"), Row.WarningsCount},
                                  {QStringLiteral("CancelCount"), Row.CancelCount}});
  return Database.SelectValue(QStringLiteral("SELECT last_insert_rowid()")).toInt();
}

// The values of RunningRowCondition for the run of TaskID that started at
// StartDate (an OLE date) under the running row ID.
QVariantMap RunningRowParams(std::int32_t ID, std::int32_t TaskID, double StartDate) {
  return {{QStringLiteral("ResultID"), ID},
          {QStringLiteral("TaskID"), TaskID},
          {QStringLiteral("StartDate"), db::OleDateToTimestamp(StartDate)},
          {QStringLiteral("RunningStatus"), RunningResultStatus}};
}

// Whether Database holds the running row ID of the run Row tells of.
bool HoldsRunningRow(db::TDBDatabase& Database, std::int32_t ID, const TRunRow& Row) {
  return Database
             .SelectValue(
                 QStringLiteral("SELECT COUNT(*) FROM task_execution_results WHERE %1").arg(RunningRowCondition),
                 RunningRowParams(ID, Row.TaskID, Row.StartDate))
             .toInt() != 0;
}

// Runs Insert for the machine's row under ResultID, with Extra values
// besides the machine's own.
void InsertDetail(db::TDBStatement& Insert, std::int32_t ResultID, const TMachineRunResult& Machine,
                  QVariantMap Extra = {}) {
  Extra.insert(
      {{QStringLiteral("ResultID"), ResultID},
       {QStringLiteral("TimeOfCompletion"), db::OleDateToTimestamp(Machine.CompletionTime)},
       {QStringLiteral("GroupName"), Machine.GroupName},
       {QStringLiteral("MachineName"), Machine.MachineName},
       {QStringLiteral("Status"), static_cast<int>(Machine.Code)},
       // A successful machine keeps no description.
       {QStringLiteral("StatusDescription"), Machine.Code == crcSuccess ? QVariant() : QVariant(Machine.Message)}});
  Insert.Exec(Extra);
}

// Writes the finished run Row under a new ID in place of its running row
// OldID, in one transaction. With Machines (the run's own end), the details
// written while the run went on give way to these, in machine order; the
// running row gives way only when Database holds it as the run's: a copy of
// the database put back in its folder, taken before the run started, lacks
// it (the new row may then even take its number), or holds another run's
// row under its ID. There the finished row and Machines are written beside
// what the copy holds, and nothing under OldID is touched, so that no delete
// of the old row takes the new one away and no machine is left without its
// run. Without Machines (the clean-up of a run left unfinished, whose
// running row the caller has just read) the details written so far become
// the new row's.
std::int32_t ReplaceRun(db::TDBDatabase& Database, std::int32_t OldID, const TRunRow& Row,
                        const std::vector<TMachineRunResult>* Machines) {
  db::TDBTransaction transaction(Database);
  // Written first: the write waits for the other writers, and what is read
  // after it is the latest.
  const std::int32_t newID = InsertRun(Database, Row);
  const QVariantMap ids{{QStringLiteral("OldID"), OldID}, {QStringLiteral("NewID"), newID}};
  // The finished row is never at -2, so it is not taken for the running one.
  const bool replaces = !Machines || HoldsRunningRow(Database, OldID, Row);
  if (Machines) {
    if (replaces)
      Database.ExecSQL(QStringLiteral("DELETE FROM task_execution_result_details WHERE ResultID=:OldID"), ids);
    if (!Machines->empty()) {
      db::TDBStatement insert(Database, InsertDetailSQL);
      for (const TMachineRunResult& machine : *Machines) InsertDetail(insert, newID, machine);
    }
  } else {
    Database.ExecSQL(
        QStringLiteral("UPDATE task_execution_result_details SET ResultID=:NewID WHERE ResultID=:OldID"), ids);
  }
  if (replaces) Database.ExecSQL(DeleteRunSQL, {{QStringLiteral("ID"), OldID}});
  transaction.Commit();
  return newID;
}

// Registers the calling thread with the threads manager for a scope.
class TThreadRegistration {
 public:
  TThreadRegistration() : Manager(TThreadsManager::Instance()) {
    if (!Manager) throw Exception(QStringLiteral("The threads manager does not exist."));
    Manager->RegisterThread();
  }
  ~TThreadRegistration() { Manager->UnregisterThread(); }
  TThreadRegistration(const TThreadRegistration&) = delete;
  TThreadRegistration& operator=(const TThreadRegistration&) = delete;

 private:
  TThreadsManager* Manager;
};

// The calling thread's connection to the data database, which must be open:
// a database that is closed (or was refused as damaged) is neither read nor
// written, though its folder is still known.
db::TDBDatabase& OpenDataDatabase() {
  TBaseDatabaseManager* manager = DatabaseManager();
  if (!manager || !manager->GetDataDatabase() || !manager->GetDataDatabase()->IsOpen())
    throw Exception(QStringLiteral("Cannot perform this operation on a closed database"));
  return TThreadsManager::Instance()->GetDatabase(true);
}

// Whether the run has been cancelled again since its count of cancels was
// CancelsBefore (a cancel of its progress record, or of every run).
bool CanceledSince(IActionStatusDataProvider* Provider, std::uint32_t CancelsBefore) {
  return Provider->GetRunCancels() != CancelsBefore;
}

// Waits before a failed write of the run is tried again, or until the run
// is cancelled after its count of cancels was CancelsBefore (its last try
// follows at once); false (at once) when the server stops meanwhile.
bool WaitToRetry(IActionStatusDataProvider* Provider, std::uint32_t CancelsBefore) {
  constexpr int step = 100;
  for (int waited = 0; waited < ResultsWriteRetryMs && !CanceledSince(Provider, CancelsBefore); waited += step) {
    const TOperationsManager* operations = TOperationsManager::Instance();
    if (!operations || !operations->IsAccepting()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(step));
  }
  const TOperationsManager* operations = TOperationsManager::Instance();
  return operations && operations->IsAccepting();
}

// Tells once, under the run's caption, that its results were given up.
void LogUnwritten(IActionStatusDataProvider* Provider, const QString& Reason) {
  if (TBaseLogManager* log = GetLogManager())
    log->Log(Provider->GetCaption(), QStringLiteral("The task's results cannot be written. %1").arg(Reason), crcError,
             -1);
}

// Runs Body; a failure is logged under Operation and raised with the
// results' failure code, its text after Prefix.
template <typename F>
void RunResultsCall(const QString& Prefix, const QString& Operation, F&& Body) {
  QString text;
  try {
    Body();
    return;
  } catch (const db::EDBEngineError& e) {
    text = e.Message();
  } catch (const Exception& e) {
    text = e.GetMessage();
  }
  text = Prefix.arg(text);
  if (TBaseLogManager* log = GetLogManager()) log->Log(Operation, text, crcError, -1);
  throw EOleSysError(text, static_cast<HRESULT>(ExecutionResultsErrorCode));
}

}  // namespace

void SetServerResultsNotificator(IServerResultsNotificator* Notificator) {
  std::lock_guard guard(g_notificatorLock);
  g_notificator = Notificator;
}

QString MachineGroupName(IRemoteMachine* Machine) {
  // An inventory machine reaches its entry only while the entry exists.
  if (auto* adapter = dynamic_cast<TNetEntryRemoteMachine*>(Machine)) {
    const QString group = adapter->GetGroupName();
    return group.isEmpty() ? UnknownGroupName : group;
  }
  if (auto* entry = dynamic_cast<TAbstractNetEntry*>(Machine)) {
    if (TAbstractNetEntry* group = entry->FindParentOfType(netGroup)) return group->GetName();
  }
  return UnknownGroupName;
}

namespace {

// The code of the composite summary Message is, or none.
std::optional<TCmdResultCode> SummaryCode(const QString& Message) {
  for (const TCmdResultCode code : {crcError, crcWarning})
    if (Message == CompositeSummaryMessage(code)) return code;
  return std::nullopt;
}

// The first step of Command that ended with Code: an error summary names
// its first failed step, a warnings one its first step that warned (also
// one whose error a later step handled). A step that sums up steps of its
// own gives way to the first of them that ended as it says.
const TAbstractCommand* FirstStepEndedWith(const TAbstractCommand* Command, TCmdResultCode Code) {
  for (const TAbstractCommand* step : Command->SubCommands) {
    if (!step->Result.Assigned || step->Result.Code != Code) continue;
    if (const std::optional<TCmdResultCode> inner = SummaryCode(step->Result.Message))
      if (const TAbstractCommand* deeper = FirstStepEndedWith(step, *inner)) return deeper;
    return step;
  }
  return nullptr;
}

}  // namespace

QString MachineStatusDescription(TAbstractCommand* Command) {
  const TCMDResult& result = Command->Result;
  if (result.Code == crcSuccess) return QString();
  const std::optional<TCmdResultCode> summary = SummaryCode(result.Message);
  if (!summary) return result.Message;
  QString text = CompositeSummarySentence(*summary);
  if (const TAbstractCommand* step = FirstStepEndedWith(Command, *summary))
    text += u' ' + step->Name + QStringLiteral(": ") + step->Result.Message;
  if (text.size() <= StatusDescriptionLength) return text;
  // Cut between characters: a pair of surrogates stays whole or goes.
  qsizetype length = StatusDescriptionLength;
  if (text.at(length - 1).isHighSurrogate()) --length;
  return text.left(length);
}

TMachineRunResult GetMachineRunResult(IActionStatusDataProvider* Provider, std::int32_t Index) {
  TAbstractCommand* command = Provider->GetMachineCommand(Index);
  if (!command) throw Exception(QStringLiteral("The run has no command for machine %1.").arg(Index));
  TMachineRunResult result;
  result.Code = command->Result.Code;
  result.Message = command->Result.Message;
  if (auto* machineCommand = dynamic_cast<TBaseMachineCommand*>(command)) {
    result.MachineName = machineCommand->Machine ? machineCommand->Machine->GetName() : command->Name;
    result.GroupName = MachineGroupName(machineCommand->Machine);
    result.CompletionTime = machineCommand->CompletionTime;
  } else {
    // A single-step action is named after its machine and ends with the run.
    result.MachineName = command->Name;
    result.GroupName = UnknownGroupName;
    result.CompletionTime = NowAsOleDate();
  }
  return result;
}

// --- TTaskResultsReporter ---

TTaskResultsReporter::TTaskResultsReporter(std::int32_t TaskID) : TaskID(TaskID) {
  std::lock_guard guard(g_runsLock);
  Made = ++g_runsMade;
  g_runs.insert(this);
}

TTaskResultsReporter::~TTaskResultsReporter() {
  {
    std::lock_guard guard(g_runsLock);
    g_runs.erase(this);
  }
  // A run that never finished leaves its row to the next clean-up.
  if (ResultID != -1) Release(Place, ResultID);
}

void TTaskResultsReporter::OnStart(IActionStatusDataProvider* Provider) {
  QString reason;
  try {
    for (std::int32_t i = 0; i < Provider->GetMachinesCount(); ++i) {
      IRemoteMachine* machine = Provider->GetMachine(i);
      StartGroups.push_back(machine ? MachineGroupName(machine) : QString());
    }
    TBaseDatabaseManager* manager = DatabaseManager();
    TAbstractAppDataBase* data = manager ? manager->GetDataDatabase() : nullptr;
    if (!data || !data->IsOpen()) throw Exception(QStringLiteral("Cannot perform this operation on a closed database"));
    const QString folder = data->GetDirectory();
    TDatabaseFolderAttempt hold = HoldDatabaseFolder(folder);
    if (!hold.Hold) throw Exception(hold.Reason);
    const TRunRow row{TaskID, Provider->GetStartDate(), Provider->GetActionType(), RunningResultStatus,
                      Provider->GetMachinesCount(), 0, 0, 0};
    std::lock_guard guard(g_writeLock);
    // The task is gone: the run goes on and leaves no results.
    if (Discarded) return;
    std::int32_t id = -1;
    const QString guid =
        WriteRunDatabase(folder, QString(), [&](db::TDBDatabase& database) { id = InsertRun(database, row); });
    Folder = folder;
    FolderHold = std::move(hold.Hold);
    Place = PlaceOf(folder);
    DatabaseGUID = guid;
    ResultID = id;
    Own(Place, ResultID);
    return;
  } catch (const db::EDBEngineError& e) {
    reason = e.Message();
  } catch (const Exception& e) {
    reason = e.GetMessage();
  }
  RefuseRunStart(Provider->GetCaption(), reason);
}

void TTaskResultsReporter::OnFinish(IActionStatusDataProvider* Provider) {
  const bool written = WriteDetails(Provider);
  // Nothing more is written: the folder goes with its database again.
  FolderHold.reset();
  if (!written) return;
  NotifyClients(Provider);
}

void TTaskResultsReporter::OnMachineFinished(IActionStatusDataProvider* Provider, std::int32_t Index) {
  // Kept now, so that a run cut short by a stop still tells what this
  // machine did; the run's end writes every machine again in order. A
  // failure here leaves that to the end.
  try {
    const TMachineRunResult machine = MachineResult(Provider, Index);
    std::lock_guard guard(g_writeLock);
    if (Discarded || ResultID == -1) return;
    WriteRunDatabase(Folder, DatabaseGUID, [&](db::TDBDatabase& database) {
      db::TDBStatement insert(database, InsertRunningDetailSQL);
      InsertDetail(insert, ResultID, machine, RunningRowParams(ResultID, TaskID, Provider->GetStartDate()));
    });
  } catch (const db::EDBEngineError&) {
  } catch (const Exception&) {
  }
}

TMachineRunResult TTaskResultsReporter::MachineResult(IActionStatusDataProvider* Provider, std::int32_t Index) const {
  TMachineRunResult result = GetMachineRunResult(Provider, Index);
  // The same text is written and told to the clients: what a client hears
  // at the run's end is what it reads when it synchronises. The e-mail of
  // a run and the progress keep the chain's own message.
  result.Message = MachineStatusDescription(Provider->GetMachineCommand(Index));
  const auto at = static_cast<std::size_t>(Index);
  if (at < StartGroups.size() && !StartGroups[at].isEmpty()) result.GroupName = StartGroups[at];
  return result;
}

bool TTaskResultsReporter::WriteDetails(IActionStatusDataProvider* Provider) {
  std::vector<TMachineRunResult> machines;
  for (std::int32_t i = 0; i < Provider->GetMachinesCount(); ++i) machines.push_back(MachineResult(Provider, i));
  const TRunRow row{TaskID,
                    Provider->GetStartDate(),
                    Provider->GetActionType(),
                    static_cast<std::int32_t>(Provider->GetStatus()),
                    Provider->GetMachinesCount(),
                    Provider->GetErrorsCount(),
                    Provider->GetWarningsCount(),
                    Provider->GetCancelCount()};
  const std::int32_t oldID = ResultID;
  // A cancel made before the write begins has stopped the run's machines;
  // the write still follows the rules of any run (a missing database waited
  // for, a failed write tried again). Only a cancel made from now on ends
  // its waits: a run's first cancel while it writes, or a cancel of a run
  // cancelled before asked for again.
  const std::uint32_t cancelsBefore = Provider->GetRunCancels();
  // Since when the run's database has not been in its folder.
  std::optional<std::chrono::steady_clock::time_point> missingSince;
  for (bool toldRetry = false;;) {
    QString reason;
    bool missing = false;
    try {
      std::lock_guard guard(g_writeLock);
      if (Discarded || oldID == -1) return false;
      std::int32_t newID = -1;
      WriteRunDatabase(Folder, DatabaseGUID,
                       [&](db::TDBDatabase& database) { newID = ReplaceRun(database, oldID, row, &machines); });
      ResultID = newID;
      break;
    } catch (const ERunDatabaseLost& e) {
      // The run's rows went with its database: the run ends as its machines
      // did, told once (in the event log while no system database is open).
      LogUnwritten(Provider, e.GetMessage());
      return false;
    } catch (const ERunDatabaseMissing& e) {
      reason = e.GetMessage();
      missing = true;
    } catch (const db::EDBEngineError& e) {
      reason = e.Message();
    } catch (const Exception& e) {
      reason = e.GetMessage();
    }
    if (missing) {
      // Waited for a while, unsaid: a database back within it takes the
      // whole run, and one that stays away is told once when given up.
      const auto now = std::chrono::steady_clock::now();
      if (!missingSince) missingSince = now;
      if (now - *missingSince >= std::chrono::milliseconds(RunDatabaseReturnMs)) {
        LogUnwritten(Provider, reason);
        return false;
      }
    } else if (!toldRetry) {
      // Said once; the run's end is told when the write succeeds.
      toldRetry = true;
      if (TBaseLogManager* log = GetLogManager())
        log->Log(Provider->GetCaption(),
                 QStringLiteral("The task's results cannot be written yet and are tried again. %1").arg(reason),
                 crcError, -1);
    }
    // A cancel made while the write goes on ends the wait, whatever holds
    // the write up; so does the server's stop, which no longer raises the
    // failure out of the run's end. Either is told once (in the event log
    // while no system database is open), the run's other reporters are told
    // of its end as always, and its row is finished at the next open with
    // the machines that had ended.
    if (CanceledSince(Provider, cancelsBefore) || !WaitToRetry(Provider, cancelsBefore)) {
      LogUnwritten(Provider, reason);
      return false;
    }
  }
  Release(Place, oldID);
  return true;
}

void TTaskResultsReporter::NotifyClients(IActionStatusDataProvider* Provider) {
  TOleSerializationStream results;
  results.WriteInteger(ResultID);
  results.WriteDouble(Provider->GetStartDate());
  results.WriteInteger(Provider->GetActionType());
  results.WriteInteger(static_cast<std::int32_t>(Provider->GetStatus()));
  results.WriteInteger(Provider->GetMachinesCount());
  results.WriteInteger(Provider->GetErrorsCount());
  results.WriteInteger(Provider->GetWarningsCount());
  results.WriteInteger(Provider->GetCancelCount());
  TOleSerializationStream details;
  for (std::int32_t i = 0; i < Provider->GetMachinesCount(); ++i) {
    const TMachineRunResult machine = MachineResult(Provider, i);
    details.WriteDouble(machine.CompletionTime);
    details.WriteWideString(machine.GroupName);
    details.WriteWideString(machine.MachineName);
    details.WriteInteger(static_cast<std::int32_t>(machine.Code));
    details.WriteWideString(machine.Code == crcSuccess ? QString() : machine.Message);
  }
  QVariant resultsData, detailsData;
  results.SaveToVariant(resultsData);
  details.SaveToVariant(detailsData);
  std::lock_guard guard(g_notificatorLock);
  // The clients show the open database's runs: they find this one when
  // they synchronise after its database has been opened again.
  if (g_notificator && IsOpenDatabase(Place)) g_notificator->NewResults(TaskID, resultsData, detailsData);
}

// --- reads and deletes ---

void SynchronizeResults(std::int32_t ClientMaxID, QVariant& ResultsData, QVariant& DetailsData) {
  ResultsData = QVariant();
  DetailsData = QVariant();
  RunResultsCall(QStringLiteral("Read task execution results failed. %1"), QStringLiteral("Read Execution Results"),
                 [&] {
                   TThreadRegistration registration;
                   db::TDBDatabase& database = OpenDataDatabase();
                   const QVariantMap params{{QStringLiteral("ServerID"), ClientMaxID},
                                            {QStringLiteral("RunningStatus"), RunningResultStatus}};
                   TOleSerializationStream results;
                   for (const QSqlRecord& row : database.Select(
                            QStringLiteral("SELECT ID, TaskID, StartDate, OperationType, Status, MachinesCount, "
                                           "ErrorsCount, WarningsCount, CancelCount FROM task_execution_results "
                                           "WHERE (ID>:ServerID) AND (Status<>:RunningStatus) ORDER BY ID"),
                            params)) {
                     results.WriteInteger(row.value(0).toInt());
                     results.WriteInteger(row.value(1).toInt());
                     results.WriteDouble(db::TimestampToOleDate(row.value(2).toString()));
                     for (int column = 3; column <= 8; ++column) results.WriteInteger(row.value(column).toInt());
                   }
                   // Only the details of finished runs: those a running run
                   // keeps so far go under another ID when it ends.
                   TOleSerializationStream details;
                   for (const QSqlRecord& row : database.Select(
                            QStringLiteral("SELECT d.ResultID, d.TimeOfCompletion, d.GroupName, d.MachineName, "
                                           "d.Status, d.StatusDescription FROM task_execution_result_details d "
                                           "JOIN task_execution_results r ON r.ID=d.ResultID "
                                           "WHERE (d.ResultID>:ServerID) AND (r.Status<>:RunningStatus) "
                                           "ORDER BY d.ResultID, d.ID"),
                            params)) {
                     details.WriteInteger(row.value(0).toInt());
                     details.WriteDouble(db::TimestampToOleDate(row.value(1).toString()));
                     details.WriteWideString(row.value(2).toString());
                     details.WriteWideString(row.value(3).toString());
                     details.WriteInteger(row.value(4).toInt());
                     details.WriteWideString(row.value(5).isNull() ? QString() : row.value(5).toString());
                   }
                   results.SaveToVariant(ResultsData);
                   details.SaveToVariant(DetailsData);
                 });
}

void DeleteResults(const QVariant& ResultIDs) {
  RunResultsCall(QStringLiteral("Delete task execution results failed. %1"),
                 QStringLiteral("Delete Execution Results"), [&] {
                   TThreadRegistration registration;
                   db::TDBDatabase& database = OpenDataDatabase();
                   TOleSerializationStream ids;
                   ids.LoadFromVariant(ResultIDs);
                   db::TDBStatement deleteDetails(
                       database, QStringLiteral("DELETE FROM task_execution_result_details WHERE ResultID=:ResultID"));
                   db::TDBStatement deleteRun(database,
                                              QStringLiteral("DELETE FROM task_execution_results WHERE ID=:ResultID"));
                   while (ids.GetSize() - ids.GetPosition() >= 4) {
                     const QVariantMap params{{QStringLiteral("ResultID"), ids.ReadInteger()}};
                     // A run and its details go together.
                     db::TDBTransaction transaction(database);
                     deleteDetails.Exec(params);
                     deleteRun.Exec(params);
                     transaction.Commit();
                   }
                 });
}

std::uint64_t TaskRunsMark() { return g_runsMade.load(); }

void DeleteTaskResults(db::TDBDatabase& Database, std::int32_t TaskID, std::uint64_t Mark) {
  const std::string place = PlaceOf(Database.Directory());
  std::lock_guard guard(g_writeLock);
  {
    // The runs of another database's task of the same ID keep theirs.
    std::lock_guard runs(g_runsLock);
    for (TTaskResultsReporter* run : g_runs)
      if (run->TaskID == TaskID && run->Made <= Mark && (run->ResultID == -1 || run->Place == place))
        run->Discarded = true;
  }
  const QVariantMap params{{QStringLiteral("taskID"), TaskID}};
  // A run and its machines go together.
  db::TDBTransaction transaction(Database);
  Database.ExecSQL(QStringLiteral("DELETE FROM task_execution_result_details WHERE ResultID IN "
                                  "(SELECT ID FROM task_execution_results WHERE TaskID=:taskID)"),
                   params);
  Database.ExecSQL(QStringLiteral("DELETE FROM task_execution_results WHERE TaskID=:taskID"), params);
  transaction.Commit();
}

int FinishAbandonedRuns(db::TDBDatabase& Database) {
  const std::string place = PlaceOf(Database.Directory());
  int finished = 0;
  for (const QSqlRecord& row : Database.Select(
           QStringLiteral("SELECT ID, TaskID, StartDate, OperationType, MachinesCount FROM task_execution_results "
                          "WHERE Status=:RunningStatus ORDER BY ID"),
           {{QStringLiteral("RunningStatus"), RunningResultStatus}})) {
    const std::int32_t id = row.value(0).toInt();
    if (IsOwned(place, id)) continue;
    const std::int32_t machines = row.value(4).toInt();
    // The machines that ended left their rows; the others count as cancelled.
    std::int32_t counts[4] = {0, 0, 0, 0};
    for (const QSqlRecord& detail :
         Database.Select(QStringLiteral("SELECT Status FROM task_execution_result_details WHERE ResultID=:ID"),
                         {{QStringLiteral("ID"), id}}))
      ++counts[detail.value(0).toInt() & 3];
    const std::int32_t ended = counts[0] + counts[1] + counts[2] + counts[3];
    counts[crcCanceled] += std::max<std::int32_t>(machines - ended, 0);
    const TCmdResultCode status = SummaryResultCode(counts[crcSuccess], counts[crcWarning], counts[crcError],
                                                    counts[crcCanceled]);
    ReplaceRun(Database, id,
               {row.value(1).toInt(), db::TimestampToOleDate(row.value(2).toString()), row.value(3).toInt(),
                static_cast<std::int32_t>(status), machines, counts[crcError], counts[crcWarning],
                counts[crcCanceled]},
               nullptr);
    ++finished;
  }
  return finished;
}

void TAbandonedRunsFinisher::DatabaseOpened(TAbstractAppDataBase* Database) {
  QString text;
  try {
    FinishAbandonedRuns(Database->Database());
    return;
  } catch (const db::EDBEngineError& e) {
    text = e.Message();
  } catch (const Exception& e) {
    text = e.GetMessage();
  }
  if (TBaseLogManager* log = GetLogManager())
    log->Log(QStringLiteral("Finish Interrupted Runs"), QStringLiteral("Finish interrupted task runs failed. %1").arg(text),
             crcError, -1);
}
