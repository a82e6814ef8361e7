// The control server's schedule manager: the schedule singleton made of the
// storage, its controller and data provider, and the task executor. It
// carries out the schedule operations that clients ask for through the
// schedule COM object, hands due tasks to the executor, logs the tasks
// dismissed at start, deletes the machine queue and the results of deleted
// tasks, passes every reminder change on to the clients about once a second
// and follows the data database.
//
// Everything except GenerateServerIDs and EnqueueReminderChange runs on the
// main thread (the schedule COM object hands its calls over there).
//
// What the rest of the server plugs in:
// - SetEventsExecuterFactory: the task executor (made with the manager);
// - SetReminderChangesSink: where the queued reminder changes go, under the
//   server-object lock (the schedule notificator's ReminderChanged);
// - InstallScheduleDatabaseHooks: the open and close commands of the data
//   database call DataDatabaseOpened / DataDatabaseClosing.
#pragma once

#include <QList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "TAbstractCommand_Unit.h"
#include "TBaseScheduleManager_Unit.h"
#include "TServerScheduleStorage_Unit.h"

struct TServerDatabaseHooks;

// Requests of the schedule COM object.
struct TCopyEventData {
  std::int32_t ServerID;  // the task to copy
  double Start;           // start of the copy
};
struct TDeleteOcurrenceData {
  std::int32_t ServerID;  // the recurring task
  std::int32_t RecurrenceIndex;
};
struct TMoveOcurrenceData {
  std::int32_t ServerID;  // the recurring task
  std::int32_t RecurrenceIndex;
  double Start;  // the occurrence's new start
};
struct TReminderChangeRecord {
  std::int32_t ServerID;
  bool Active;  // the reminder's new state
};

// What runs and aborts tasks: the task executor.
class IEventsExecuter {
 public:
  virtual ~IEventsExecuter() = default;
  // Manual: asked for by a client (run now) rather than due by its reminder.
  virtual void ExecuteEvent(TcxSchedulerEvent* Event, bool Manual) = 0;
  virtual void AbortEvent(TcxSchedulerEvent* Event) = 0;
};
using TEventsExecuterFactory = std::function<std::unique_ptr<IEventsExecuter>()>;
// Set before the manager is made; without one, due tasks are not run.
void SetEventsExecuterFactory(TEventsExecuterFactory Factory);

// Where a flush sends the queued reminder changes, in order. The server's
// sink takes the server-object lock and calls ReminderChanged of the
// schedule notificator for each; without a sink (or a server object) the
// changes are dropped.
using TReminderChangesSink = std::function<void(const std::vector<TReminderChangeRecord>& Changes)>;
void SetReminderChangesSink(TReminderChangesSink Sink);

class TServerScheduleManager : public TBaseScheduleManager {
 public:
  TServerScheduleManager();
  ~TServerScheduleManager() override;
  void Create() override;

  TServerScheduleStorageController* GetServerStorageController() const {
    return static_cast<TServerScheduleStorageController*>(GetStorageController());
  }
  TServerScheduleDataProvider* GetDataProvider() const { return DataProvider.get(); }
  IEventsExecuter* GetExecuter() const { return Executer.get(); }

  // Any thread: the first of Count new task ids, -1 when no data database
  // is open; a Count below 1 or past the largest id is refused
  // (TServerScheduleDataProvider::GenerateServerIDs). Every operation below
  // that makes tasks takes its ids here first, so once the ids are used up
  // it is refused before anything is made.
  int GenerateServerIDs(int Count);
  TcxSchedulerEvent* FindEventByServerID(int ServerID);
  void DeleteEvents(const QList<TcxSchedulerEvent*>& Events);
  void RemoveOccurrenceExceptions(const QList<TcxSchedulerEvent*>& Events);

  // Each entry i owns the id FirstServerID + i, also when its task is gone
  // (that id is then skipped). Copies are simple tasks with a new
  // "SessionID" and their reminder on, marked as edited (a past start is a
  // task created in the past); they have their sources' machine queues when
  // the call returns. Lists are never empty.
  void CopyEvents(const std::vector<TCopyEventData>& List, int& FirstServerID);
  // Deleted occurrences get an id and no machine queue.
  void DeleteOccurrences(const std::vector<TDeleteOcurrenceData>& List, int& FirstServerID);
  // Moved occurrences get their pattern's machine queue before the call returns.
  void MoveOccurrences(const std::vector<TMoveOcurrenceData>& List, int& FirstServerID);
  // The pattern's occurrence on the day of Date as a changed occurrence with
  // the pattern's machine queue; null when there is none that day.
  TcxSchedulerEvent* CreateOccurrence(TcxSchedulerEvent* Pattern, double Date);

  // A manual run, and an abort (through the executer).
  void ExecuteEvent(TcxSchedulerEvent* Event);
  void AbortEvent(TcxSchedulerEvent* Event);
  // Switches the reminder; a simple task whose start has passed, or a
  // pattern whose recurrence has finished, is marked as edited.
  void SetEventReminderState(TcxSchedulerEvent* Event, bool Active);

  // The data database's open command, after the network models are loaded;
  // its close command, before they are unloaded. From any thread.
  void DataDatabaseOpened();
  void DataDatabaseClosing();

  // The controller's events.
  void EnqueueReminderChange(TcxSchedulerEvent* Event);  // any thread
  void TaskDue(TcxSchedulerEvent* Event);
  void PassedTaskSkipped(TcxSchedulerEvent* Event);
  void EventDeleted(TcxSchedulerEvent* Event);
  // The reminder timer's handler: sends the queued changes in one go.
  void FlushReminderChanges();

  // The changes waiting for the next flush (for the server's diagnostics and tests).
  int PendingReminderChanges();

 protected:
  std::unique_ptr<TBaseScheduleStorageController> CreateStorageController() override;

 private:
  void EnableReminderTimer();

  std::unique_ptr<TServerScheduleDataProvider> DataProvider;
  std::unique_ptr<IEventsExecuter> Executer;
  std::mutex ReminderChangesLock;
  std::vector<TReminderChangeRecord> ReminderChanges;
  std::unique_ptr<QTimer> ReminderTimer;
};

// Registers TServerScheduleManager as the schedule singleton's class.
void RegisterServerScheduleManager();
// The singleton as the server's manager; null when none is made.
TServerScheduleManager* GetServerScheduleManager();
// Sets the two schedule hooks of the data database's commands (the other
// hooks stay as they are in Hooks).
void InstallScheduleDatabaseHooks(TServerDatabaseHooks& Hooks);

// Copies the machine queues of tasks: the i-th source's to the i-th target
// (the target's queue is made when missing).
class TCopyTasksRelatedDataCommand : public TAbstractCommand {
 public:
  // Raises "Invalid Copy tasks related data params" for lists of unequal length.
  TCopyTasksRelatedDataCommand(const QList<std::int32_t>& Sources, const QList<std::int32_t>& Targets);
  static TCopyTasksRelatedDataCommand* CreateForPair(std::int32_t Source, std::int32_t Target);
  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoExecute() override;

 private:
  QList<std::int32_t> Sources;
  QList<std::int32_t> Targets;
};

// Removes a task's machine queue, its runs and their machines' rows; shown
// in the clients' progress lists. Made when the task goes: the runs of the
// task asked for until then write nothing after it, also those still going
// on when it runs.
class TDeleteTaskRelatedDataCommand : public TAbstractCommand {
 public:
  explicit TDeleteTaskRelatedDataCommand(std::int32_t TaskID);
  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoExecute() override;

 private:
  std::int32_t TaskID;
  std::uint64_t RunsMark;
};
