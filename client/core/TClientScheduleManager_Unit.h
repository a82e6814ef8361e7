// The console's schedule manager: it keeps a copy of the control server's
// schedule in a TClientScheduleStorage. The copy is filled when the data
// database opens, emptied when it closes and follows the server's reminder
// events. Every change the administrator makes goes to the server first; the
// copy changes only after the server accepted it, with the ids the server
// gave. A refused call is reported under the operation's caption and leaves
// the copy as it was.
//
// Everything here runs on the main thread.
#pragma once

#include <QList>
#include <QVariant>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

#include "ClientSchedulePayloads_Unit.h"
#include "TBaseDatabaseManager_Unit.h"
#include "TBaseScheduleManager_Unit.h"
#include "TClientScheduleStorageController_Unit.h"
#include "TScheduleEventsSink_Unit.h"
#include "Tarnhub_TLB.h"

class TCOMOstrik;

// The answer to "delete this occurrence or the whole series?".
enum TDeleteRecurrenceAnswer { draOccurrence, draSeries, draCancel };

// LoadState values.
constexpr std::uint8_t slsIdle = 0;
constexpr std::uint8_t slsLoading = 1;
constexpr std::uint8_t slsLoaded = 2;
constexpr std::uint8_t slsClearing = 3;

class TClientScheduleManager : public TBaseScheduleManager, public IDataDBListener {
 public:
  TClientScheduleManager();
  ~TClientScheduleManager() override;

  TClientScheduleStorageController* GetClientStorageController() const {
    return static_cast<TClientScheduleStorageController*>(GetStorageController());
  }
  // Null until the first connection (a sink needs the server's type library).
  TScheduleEventsSink* GetScheduleSink() const { return FSink.Get(); }
  std::uint8_t GetLoadState() const { return FLoadState; }

  // Advises the sink on the server's schedule manager.
  HRESULT ConnectToServer(ISrvScheduleManager* Schedule, TCOMOstrik* Controller);

  // Sends EditedEvent (an unposted copy, see CreateControlEvent) as the new
  // state of LocalEvent, or as a new task when LocalEvent is null; on
  // success applies it here: LocalEvent takes EditedEvent's values (first
  // losing the exceptions of its series when DeleteExceptions), or becomes
  // the new posted task with the server's id. False when the server refused;
  // LocalEvent is then null when the copy no longer holds it (a lost
  // connection empties the copy).
  bool ModifyTask(TcxSchedulerEvent*& LocalEvent, TcxSchedulerEvent* EditedEvent, bool DeleteExceptions);
  // An unposted copy of Source (or an empty event) to edit; the caller
  // deletes it after use.
  TcxSchedulerEvent* CreateControlEvent(const TcxSchedulerEvent* Source = nullptr);

  // Dropped copies become simple tasks with the server's ids.
  void CopyTasks(const QList<TDraggedTask>& Tasks);
  // Occurrences through MoveRecurringTask, then the rest through MoveTasks.
  void MoveSelectedTasks(const QList<TDraggedTask>& Tasks);
  void MoveTasks(const QList<TDraggedTask>& Tasks);
  void MoveRecurringTask(const QList<TDraggedTask>& Occurrences);
  // Asks about each recurring item (OnAskDeleteRecurrence), then deletes
  // tasks and occurrences.
  void DeleteSelectedTasks(const QList<TcxSchedulerEvent*>& Events);
  void DeleteTasks(const QList<TcxSchedulerEvent*>& Events);
  void DeleteTaskExceptions(const QList<TcxSchedulerEvent*>& Occurrences);
  void RestoreTasksDefaultState(const QList<TcxSchedulerEvent*>& Events);
  void ExecuteTasks(const QList<TcxSchedulerEvent*>& Events);
  void AbortTasks(const QList<TcxSchedulerEvent*>& Events);
  // A changed occurrence of Occurrence's series (Occurrence may be the
  // recurring task itself) on the day of Date; null when the server refused
  // or the series has no occurrence that day.
  TcxSchedulerEvent* CreateTaskException(TcxSchedulerEvent* Occurrence, double Date);

  // Local only.
  void SetTaskReminder(int ServerID, bool Active);
  void LoadTasks(const QVariant& Data);
  void ClearTasks();

  void DatabaseOpened(TAbstractAppDataBase* Database) override;
  void DatabaseClosed() override;

  // The recurrence selection question in its delete mode; unset, the
  // recurrence selection dialog asks.
  std::function<TDeleteRecurrenceAnswer(TcxSchedulerEvent* Item)> OnAskDeleteRecurrence;

 protected:
  std::unique_ptr<TBaseScheduleStorageController> CreateStorageController() override;
  // The server's schedule manager; raises when there is none. Connection:
  // set to the identity of the connection it came from.
  virtual ComPtr<ISrvScheduleManager> ServerScheduleManager(quint64& Connection);
  // Connection: that of the failed call, when it got as far as the server's
  // schedule manager.
  virtual void ReportServerCallError(const QString& Operation, std::exception_ptr Failure,
                                     std::optional<quint64> Connection);
  // Queues the removal of the tasks' cached runs without waiting.
  virtual void QueueTaskDataCleanup(const QList<int>& TaskIDs);
  // The server's events for DatabaseOpened.
  virtual QVariant FetchServerEvents();

 private:
  // Runs Call on the server's schedule manager; a failure is reported under
  // Operation and answers False.
  bool CallServer(const QString& Operation, const std::function<void(ISrvScheduleManager*)>& Call);

  ComPtr<TScheduleEventsSink> FSink;
  std::uint8_t FLoadState = slsIdle;
};

// The singleton as the console's manager; null when none is made.
TClientScheduleManager* ClientScheduleManager();

// The manager's factory among the client's managers: it registers the
// class, makes the singleton, listens to the data database and takes its
// part of the server connection.
void RegisterClientScheduleManager();
