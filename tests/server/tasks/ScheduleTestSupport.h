// What the schedule tests share: a control server's managers (those of the
// action tests, with a log that keeps its entries) on a data database in a
// temporary folder, the schedule manager with a recording executer and
// reminder sink, a clock the test sets, and helpers that write tasks as
// clients send them.
#pragma once

#include <QCoreApplication>
#include <QSqlRecord>
#include <QStringList>
#include <QThread>

#include <memory>
#include <mutex>
#include <vector>

#include "../network/actions/ActionsTestSupport.h"
#include "SchedulerConstants_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TServerDatabaseManager_Unit.h"
#include "TNetworkManager_Unit.h"
#include "TServerScheduleManager_Unit.h"
#include "TaskEventRecord_Unit.h"
#include "TestFolders.h"
#include "com/OleVariant.h"
#include "db/DBEngine.h"

namespace test {

// The runs and aborts the manager hands to the executer.
class TRecordingExecuter : public IEventsExecuter {
 public:
  struct TCall {
    int ServerID;
    bool Manual;
    bool Abort;
    QString Caption;
    bool Marked;  // treated as created in the past
  };
  void ExecuteEvent(TcxSchedulerEvent* Event, bool Manual) override {
    Calls.push_back({EventServerID(Event), Manual, false, Event->GetCaption(), Marked(Event)});
  }
  void AbortEvent(TcxSchedulerEvent* Event) override {
    Calls.push_back({EventServerID(Event), true, true, Event->GetCaption(), Marked(Event)});
  }
  static bool Marked(TcxSchedulerEvent* Event) {
    return GetServerScheduleManager()->GetServerStorageController()->GetReminders()->IsEventHandled(
        EventServerID(Event));
  }
  static inline std::vector<TCall> Calls;
};

// The server's managers with the schedule on a data database in a
// temporary folder. The clock is the test's (Now).
class ScheduleServer {
 public:
  ScheduleServer() {
    SetSchedulerClock([this] { return Now; });
    TRecordingExecuter::Calls.clear();
    RegisterServerDatabaseManager();
    Databases = static_cast<TServerDatabaseManager*>(CreateDatabaseManager());
    Databases->OpenDataDatabase(QStringLiteral("Default"), QString::fromStdString(Data.path().string()), false);
    Network = CreateNetworkManager();
    db::TDBDatabase& Shared = Databases->GetDataDatabase()->Database();
    Network->LoadModels(Shared.DatabaseName(), Shared.SessionName(), nullptr);
    SetEventsExecuterFactory([] { return std::make_unique<TRecordingExecuter>(); });
    SetReminderChangesSink([this](const std::vector<TReminderChangeRecord>& Changes) {
      Flushes.push_back(Changes);
    });
    RegisterServerScheduleManager();
    Start();
  }
  ~ScheduleServer() {
    Stop();
    // Commands a deletion queued finish before the inventory goes.
    for (int i = 0; i < 1000 && TOperationsManager::Instance()->IsBusy(); ++i) {
      QCoreApplication::processEvents();
      QThread::msleep(10);
    }
    SetReminderChangesSink(nullptr);
    SetEventsExecuterFactory(nullptr);
    Network->UnloadModels(nullptr);
    FreeNetworkManager();
    FreeDatabaseManager();
    SetSchedulerClock(nullptr);
  }

  // The manager made and the schedule loaded, as at a server's start.
  void Start() {
    Manager = static_cast<TServerScheduleManager*>(TBaseScheduleManager::CreateInstance());
    Manager->DataDatabaseOpened();
  }
  void Stop() {
    if (!Manager) return;
    Manager->DataDatabaseClosing();
    TBaseScheduleManager::DestroyInstance();
    Manager = nullptr;
  }
  void Restart() {
    Stop();
    Start();
  }

  TServerScheduleStorageController* Controller() const { return Manager->GetServerStorageController(); }
  db::TDBDatabase& Database() { return TThreadsManager::Instance()->GetDatabase(true); }

  // Lets queued work of the main thread run (reminder recalculations).
  static void ProcessEvents() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  // The names of the machines in a task's queue, in order.
  QStringList Queue(int TaskID) {
    QList<TAbstractNetEntry*> Entries;
    Network->GetMachineQueueEntries(TaskID, Entries);
    QStringList Names;
    for (TAbstractNetEntry* Entry : Entries) Names << Entry->GetName();
    return Names;
  }
  void AddToQueue(int TaskID, const QStringList& Machines) {
    TAbstractNetEntry* Group =
        Network->AddEntry(QStringLiteral("WORKGROUP"), Network->GetNetworkRootEntry(), false, false, netGroup, "", "");
    QList<TAbstractNetEntry*> Entries;
    for (const QString& Name : Machines) Entries << Network->AddEntry(Name, Group, false, false, netMachine, "", "");
    Network->AddMachinesToMachineQueue(TaskID, Entries);
  }

  void SetInteger(const char* group, const char* parameter, int value) {
    Scope.SetInteger(group, parameter, value);
  }

  double Now = EncodeOleDate(2026, 3, 10, 12, 0);
  ScopedMachineRoot Machine;
  ServerScope Scope;
  TempFolder Data{"dusklane-schedule"};
  TServerDatabaseManager* Databases = nullptr;
  TServerScheduleManager* Manager = nullptr;
  TNetworkManager* Network = nullptr;
  std::vector<std::vector<TReminderChangeRecord>> Flushes;
};

// A task as a client describes it.
struct TTaskValues {
  QString Caption = QStringLiteral("Nightly");
  double Start = 0;
  int EventType = EventTypeSimple;
  int RecurrenceIndex = -1;
  QByteArray RecurrenceInfo;
  bool Reminder = true;
  // Null where not set.
  QVariant Fields[TaskCustomFieldCount];
};

// The record bytes of Values (with the reminder date equal to the start).
inline void WriteTaskRecord(TOleSerializationStream& Stream, const TTaskValues& Values) {
  Stream.WriteWideString(Values.Caption);
  Stream.WriteWideString(QString());
  Stream.WriteWideString(QString());
  Stream.WriteDouble(Values.Start);
  Stream.WriteInteger(Values.EventType);
  Stream.WriteInteger(Values.RecurrenceIndex);
  Stream.WriteWideString(QString::fromLatin1(Values.RecurrenceInfo));
  Stream.WriteDouble(Values.Start);
  Stream.WriteBoolean(Values.Reminder);
  for (const QVariant& Field : Values.Fields) Stream.WriteVariant(Field.isValid() ? Field : VarNull());
}

// What the schedule COM object does for CreateEvent, on the main thread:
// a new id, the pattern reference and the record, then the post.
inline TcxSchedulerEvent* CreateTask(TServerScheduleManager& Manager, const TTaskValues& Values,
                                     const QVariant& ParentServerID = VarNull()) {
  TOleSerializationStream Stream;
  Stream.WriteVariant(ParentServerID);
  WriteTaskRecord(Stream, Values);
  Stream.SetPosition(0);
  TServerScheduleStorageController* Controller = Manager.GetServerStorageController();
  const int ID = Manager.GenerateServerIDs(1);
  TcxSchedulerEvent* Event = Controller->CreateEvent(ID);
  Event->BeginEditing();
  Controller->ReadEventParentServerID(Stream, Event);
  Controller->DeserializeEvent(Stream, Event);
  Event->EndEditing();
  Event->Post();
  return Event;
}

inline QString Field(int Index) { return QString::fromUtf16(TaskCustomFieldNames[Index]); }
inline int FieldIndex(const char* Name) {
  for (int i = 0; i < TaskCustomFieldCount; ++i)
    if (Field(i) == QLatin1String(Name)) return i;
  return -1;
}

}  // namespace test
