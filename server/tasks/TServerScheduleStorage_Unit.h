// The control server's schedule: the tasks of every client in the table
// "scheduled_events" of the data database, held in a scheduler storage that
// belongs to the main thread.
//
// - TServerScheduleStorage: the storage; "ServerID" is its first custom
//   field and the 21 task fields follow, inherited by changed occurrences
//   from their pattern. Update brackets off the main thread are refused.
// - TServerScheduleDataProvider: the storage's table and the task ids. It
//   follows the data database (DatabaseOpened / DatabaseClosed) and gives
//   out ids that never repeat (GenerateServerIDs, safe from any thread).
// - TServerScheduleStorageController: turns the storage's notices and the
//   reminders' alerts into four events, dismisses the tasks missed while the
//   server was down (ScheduleLoaded) and reads and writes the task records
//   that cross COM.
//
// Everything but GenerateServerIDs runs on the main thread; DatabaseOpened,
// DatabaseClosed, ScheduleLoaded and ScheduleUnloading may be called from a
// command thread and hand their work to the main thread themselves.
#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <limits>
#include <memory>
#include <mutex>

#include "TBaseScheduleStorageController_Unit.h"
#include "TInterface_Unit.h"
#include "TSchedulerReminders_Unit.h"
#include "scheduler/SchedulerStorage.h"

class TOleSerializationStream;
namespace db {
class TDBDatabase;
}

// The storage's error off the main thread.
inline const QString ScheduleStorageThreadError =
    QStringLiteral("Invalid componen usage. Scheduler storage cannot be used from the threads.");

class TServerScheduleStorage : public TcxSchedulerStorage {
 public:
  // With "ServerID" as its one custom field; the controller adds the task fields.
  TServerScheduleStorage();

  // True for every field after "ServerID".
  bool IsCustomFieldShared(int Index) const override;

  // Off the main thread: raise ScheduleStorageThreadError and change nothing.
  void BeginUpdate() override;
  void EndUpdate() override;

  TSchedulerReminders* GetServerReminders() { return static_cast<TSchedulerReminders*>(GetReminders()); }

 protected:
  std::unique_ptr<TcxSchedulerStorageReminders> CreateReminders() override;
};

// The largest task id: ids are counted up to it and never wrap.
constexpr int MaxServerID = std::numeric_limits<int>::max();

class TServerScheduleDataProvider : public TInterface {
 public:
  // Closed: LastServerID -1, no directory, the table empty.
  TServerScheduleDataProvider();
  ~TServerScheduleDataProvider() override;

  // The storage that shows the table; it is reloaded when the table opens
  // and emptied (without deletion notices) when it closes.
  void AttachStorage(TcxSchedulerStorage* Storage);

  // Called on the thread that has just opened the data database: takes its
  // folder, opens the table on the main thread and reads the highest
  // "ServerID" (0 for an empty table). Failures propagate.
  void DatabaseOpened();
  // Called before the data database closes.
  void DatabaseClosed();

  // The first of Count new consecutive ids, none above MaxServerID; -1 while
  // no data database is open. A Count below 1, or one that would pass
  // MaxServerID, is refused (E_ARGUMENT_REFUSED with the reason). Nothing
  // is given out unless the whole Count is. Any thread.
  int GenerateServerIDs(int Count);
  // Raises LastServerID to at least ServerID (a task stored under an id
  // that was not allocated here); nothing while closed. Any thread.
  void NoteStoredServerID(int ServerID);
  int GetLastServerID() const;

  // The folder of the open data database; empty while none is open.
  QString GetDataDirectory() const;
  bool IsOpen() const;

  // The logical database of the main thread's table.
  static inline const QString SessionName = QStringLiteral("SchedulerDataProviderSession");
  static inline const QString DatabaseName = QStringLiteral("SchedulerDataProviderDatabase");

  class TTable;

 private:
  std::unique_ptr<db::TDBDatabase> Database;
  std::unique_ptr<TTable> Table;
  TcxSchedulerStorage* Storage = nullptr;
  mutable std::mutex IdLock;
  int LastServerID = -1;
  QString DataDirectory;
};

class TServerScheduleStorageController : public TBaseScheduleStorageController, private TSchedulerStorageListener {
 public:
  using TEventHandler = std::function<void(TcxSchedulerEvent* Event)>;

  // Makes the storage on DataSource's table, adds the 21 task fields and
  // leaves the reminders inactive.
  explicit TServerScheduleStorageController(TServerScheduleDataProvider& DataSource);
  ~TServerScheduleStorageController() override;

  // The four events (empty: nothing happens).
  TEventHandler OnReminderStateChanged;  // a task's reminder was switched on or off
  TEventHandler OnTaskDue;               // a task's reminder fired: it is due
  TEventHandler OnPassedTaskSkipped;     // a task missed while the server was down was dismissed
  TEventHandler OnEventDeleted;          // the storage is deleting a task (still readable)

  // Dismisses the reminder, tells OnTaskDue, then, for a simple task or a
  // changed occurrence, OnReminderStateChanged; shows no reminder window.
  void OnReminderAlert(TSchedulerReminder& Reminder, bool& Handled) override;

  // After the data database has opened: with "RunPassedTasks" 0 dismisses
  // the tasks still due that were missed, then activates the reminders.
  // Runs on the main thread.
  void ScheduleLoaded();
  // Before the data database closes: deactivates the reminders.
  void ScheduleUnloading();

  // Every task: Integer "ServerID", pattern reference, task record; Null
  // for an empty storage.
  void WriteServerEvents(QVariant& Data);
  void WriteEventParentServerID(TOleSerializationStream& Stream, TcxSchedulerEvent* Event);
  void ReadEventParentServerID(TOleSerializationStream& Stream, TcxSchedulerEvent* Event);
  void SerializeEvent(TOleSerializationStream& Stream, TcxSchedulerEvent* Event);
  void DeserializeEvent(TOleSerializationStream& Stream, TcxSchedulerEvent* Event);

  TServerScheduleStorage* GetServerStorage() const { return static_cast<TServerScheduleStorage*>(GetStorage()); }
  // The reminders, with the marks of tasks that an edit made due in the past.
  TSchedulerReminders* GetReminders() const { return GetServerStorage()->GetServerReminders(); }

 private:
  // Storage notices.
  void EventModified(TcxSchedulerEvent* Event) override;
  void EventDeleted(TcxSchedulerEvent* Event) override;
  // Switches a task's reminder on when its start is still to come, and a
  // changed occurrence's off when its start has passed.
  void UpdateReminderState(TcxSchedulerEvent* Event);
  void DismissPassedTasks();

  TServerScheduleDataProvider& DataSource;
};

// The task's "ServerID"; -1 when it has none.
int EventServerID(const TcxSchedulerEvent* Event);
