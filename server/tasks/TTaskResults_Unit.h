// The results of task runs: one row of task_execution_results per run and
// one row of task_execution_result_details per machine, the reporter that
// writes them, the reads and deletes the clients ask for, and the clean-up
// of runs a stopped process left unfinished.
//
// A run's row is inserted with Status -2 when the run starts, and each
// machine's row under it when that machine ends. When the run ends, one
// transaction replaces that row by the finished row, under a new ID, and
// writes its details again in machine order; so finished IDs grow in the
// order in which runs end, and a client that asks for the runs above its
// highest ID misses none. Clients are offered finished runs only. Where the
// database found in the run's folder at its end is a copy put back there
// (the same GUID; taken before the run started, so without its running
// row), the finished row and all its machines are written into the copy,
// and nothing else there is touched.
//
// Every row of a run goes into the data database that was open when the
// run started, whichever is open when the row is written (another one, or
// none): each write opens a connection of its own to that database's folder
// and closes it again, and writes nothing when the database found there is
// no longer the one the run started in, or none is found there at all.
// Clients hear of a run's end only while its database is the open one; they
// find it when they synchronise after it has been opened again.
#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>
#include <string>
#include <vector>

#include "TBaseActionMasterCommand_Unit.h"
#include "TBaseDatabaseManager_Unit.h"
#include "TServerDatabaseManager_Unit.h"
#include "db/DBEngine.h"

// The Status of a run that has not finished.
constexpr std::int32_t RunningResultStatus = -2;
// The failure code of the results methods.
constexpr std::uint32_t ExecutionResultsErrorCode = 0x8004A002u;
// The group of a machine without a domain or workgroup above it.
inline const QString UnknownGroupName = QStringLiteral("<Unknown>");

// Where the finished runs go: the server object's results notificator.
class IServerResultsNotificator {
 public:
  virtual ~IServerResultsNotificator() = default;
  // Results: one run without its task id; Details: its machines in order.
  virtual void NewResults(std::int32_t TaskID, const QVariant& Results, const QVariant& Details) = 0;
};

// Sets the notificator (or none). Reporters call it under the same lock, so
// once this returns with null the old one is no longer called.
void SetServerResultsNotificator(IServerResultsNotificator* Notificator);

// How long a failed write of a finished run waits before it is tried again.
constexpr int ResultsWriteRetryMs = 3000;
// How long a finished run whose database is not in its folder goes on
// trying, from the first try that misses it, before its results are given up.
constexpr int RunDatabaseReturnMs = 60000;

// The name of the machine's nearest domain or workgroup in the inventory,
// or "<Unknown>".
QString MachineGroupName(IRemoteMachine* Machine);

// The length of a machine's "StatusDescription" (its column).
constexpr int StatusDescriptionLength = 512;
// What a machine's row of a run says of the result of its Command: nothing
// for a success. A chain whose result is a composite's summary ("Some errors
// took place during operation execution. See child nodes for details.", or
// the warnings one) points to its steps, which the progress keeps and the
// results do not: the row keeps the summary's first sentence and adds the
// first step that ended so, by its name and message ("Install Service:
// Failed to copy ..."), cut to StatusDescriptionLength. Any other result
// (a single step's, a chain's own words) is its message as it stands.
QString MachineStatusDescription(TAbstractCommand* Command);

// A machine's part of a run as the provider gives it.
struct TMachineRunResult {
  QString GroupName;
  QString MachineName;
  TCmdResultCode Code = crcSuccess;
  QString Message;
  double CompletionTime = 0;
};
// Machine Index of the run; raises when the provider has no such command.
TMachineRunResult GetMachineRunResult(IActionStatusDataProvider* Provider, std::int32_t Index);

class TTaskResultsReporter;

// The number of the last reporter made so far; a deletion of a task's
// results takes it when the task goes (on the main thread, where its runs
// are made too).
std::uint64_t TaskRunsMark();
// Deletes the runs of TaskID with their machines' rows. The runs of that
// task in Database (or not started yet) whose reporters were made up to
// Mark write nothing from then on (no row, no machine, no client told),
// also those that are going on.
void DeleteTaskResults(db::TDBDatabase& Database, std::int32_t TaskID, std::uint64_t Mark);

class TTaskResultsReporter : public TBaseActionStatusReporter {
 public:
  explicit TTaskResultsReporter(std::int32_t TaskID);
  ~TTaskResultsReporter() override;

  // Writes the running row into the open data database, which becomes the
  // run's, and keeps each machine's group as it is now. When that fails
  // the run does not start: the failure is raised (the master command logs
  // it under the task's caption) and shown to the clients as an error
  // balloon and recorded.
  void OnStart(IActionStatusDataProvider* Provider) override;
  // Writes the finished run, then tells the clients. A failed write is tried
  // again every few seconds until it succeeds or the server stops; then the
  // run stays cut short and is finished at the next open, with the machines
  // that had ended by then. A database missing from the run's folder (the
  // folder or its file moved, renamed or deleted) is tried for
  // RunDatabaseReturnMs from the first miss; another database in its place
  // is not tried again. A cancel made before the write begins has stopped
  // the run's machines and leaves the write to these rules; a cancel made
  // once it has begun (the run's first, or one asked for again of a run
  // cancelled before) ends its wait at once, with one more try; the server's
  // stop ends it at once too. A run given up ends without its results, which is
  // logged once with the reason (in the event log while no system database
  // is open).
  void OnFinish(IActionStatusDataProvider* Provider) override;
  // Writes the machine's row under the running row.
  void OnMachineFinished(IActionStatusDataProvider* Provider, std::int32_t Index) override;

  std::int32_t GetResultID() const { return ResultID; }
  std::int32_t GetTaskID() const { return TaskID; }

 private:
  friend void DeleteTaskResults(db::TDBDatabase& Database, std::int32_t TaskID, std::uint64_t Mark);

  // False when the run's results were deleted with its task, or its
  // database is no longer there to take them, or they were given up (see
  // OnFinish).
  bool WriteDetails(IActionStatusDataProvider* Provider);
  void NotifyClients(IActionStatusDataProvider* Provider);
  // Machine Index's part, with the group it had when the run started and
  // the description its row keeps (MachineStatusDescription).
  TMachineRunResult MachineResult(IActionStatusDataProvider* Provider, std::int32_t Index) const;

  std::int32_t ResultID = -1;
  std::int32_t TaskID;
  std::uint64_t Made = 0;
  // The run's database: its folder as the server named it, where that
  // folder lies on disk, and the GUID of the database found there.
  QString Folder;
  std::string Place;
  QString DatabaseGUID;
  // The server's hold on that folder while the run lasts: with its database
  // closed meanwhile, no other server takes the folder the run still writes.
  TDatabaseFolderHold FolderHold;
  // Each machine's group at the start (empty: not known then).
  std::vector<QString> StartGroups;
  // Its task's results were deleted: nothing more is written.
  bool Discarded = false;
};

// Every finished run above ClientMaxID and every detail of such runs, as
// repeated records (Null when there are none). Runs on the calling thread,
// registered with the threads manager for the call. Failures are logged
// and raised as EOleSysError with ExecutionResultsErrorCode.
void SynchronizeResults(std::int32_t ClientMaxID, QVariant& ResultsData, QVariant& DetailsData);
// Deletes the runs (repeated Integer ids) with their details.
void DeleteResults(const QVariant& ResultIDs);

// Finishes every run of Database still at Status -2 that no reporter of
// this process owns: a new row replaces it, with the details its machines
// wrote as they ended; the machines without one count as cancelled, and the
// run's Status follows from them all as a run's does. Answers how many were
// finished.
int FinishAbandonedRuns(db::TDBDatabase& Database);

// Runs FinishAbandonedRuns each time the data database opens; a failure is
// logged and does not stop the open.
class TAbandonedRunsFinisher : public IDataDBListener {
 public:
  void DatabaseOpened(TAbstractAppDataBase* Database) override;
  void DatabaseClosed() override {}
};
