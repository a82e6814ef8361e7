/*
 * Keeps the server's schedule in the data database's scheduled_events table. The storage adds a
 * ServerID custom field and refuses update brackets off its thread; a private row store reads and
 * writes the table's rows; the data provider owns its own connection, moves the table between
 * active and inactive as the data database opens and closes, and hands out task ids; the
 * controller fires tasks from reminders and dismisses ones missed while the server was down. The
 * id counter and data directory are shared across threads under one lock.
 */
#include "TServerScheduleStorage_Unit.h"

#include <QCoreApplication>
#include <QSqlRecord>
#include <QThread>

#include <algorithm>
#include <exception>

#include "Exception_Unit.h"
#include "SchedulerConstants_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TThreadsManager_Unit.h"
#include "TaskEventRecord_Unit.h"
#include "com/ComArguments.h"
#include "com/OleVariant.h"
#include "db/DBEngine.h"

namespace {

const QString EventsTable = QStringLiteral("scheduled_events");
const QString ServerIDField = QString::fromUtf16(ServerIDFieldName);
const QString ConfirmationsGroup = QStringLiteral("Task Execution Confirmations");

// The storage's row fields that are dates, kept as TIMESTAMP text.
bool IsDateColumn(const QString& Name) {
  // These three are converted between OLE dates and TIMESTAMP text on every write and read.
  return Name == QLatin1String("Start") || Name == QLatin1String("Finish") || Name == QLatin1String("ReminderDate");
}

// The columns the storage writes, in table order: the scheduler's own (not
// "ID", "ResourceID", "State", "ActualStart", "ActualFinish", which stay
// NULL), then "ServerID" and the task fields.
const QStringList& StoredColumns() {
  // The list is built once on first use, and the same order serves SELECT, INSERT and UPDATE, so
  // selected column i + 1 always matches entry i.
  static const QStringList Columns = [] {
    QStringList List{QStringLiteral("ParentID"),        QStringLiteral("EventType"),
                     QStringLiteral("Start"),           QStringLiteral("Finish"),
                     QStringLiteral("Options"),         QStringLiteral("Caption"),
                     QStringLiteral("RecurrenceIndex"), QStringLiteral("RecurrenceInfo"),
                     QStringLiteral("Location"),        QStringLiteral("Message"),
                     QStringLiteral("ReminderDate"),    QStringLiteral("ReminderMinutes"),
                     ServerIDField};
    for (int i = 0; i < TaskCustomFieldCount; ++i) List << QString::fromUtf16(TaskCustomFieldNames[i]);
    return List;
  }();
  return Columns;
}

// A value counts as null when it is invalid, a null QVariant, or a Null by VarIsNull.
bool IsNull(const QVariant& Value) { return !Value.isValid() || Value.isNull() || VarIsNull(Value); }

// A storage value as the column takes it: NULL for Null, dates as text, the
// recurrence text as bytes (NULL when there is none).
QVariant ToColumn(const QString& Name, const QVariant& Value) {
  // Every null form becomes an SQL NULL; for RecurrenceInfo an empty byte array becomes NULL too,
  // so empty recurrence text is never stored as an empty blob.
  if (IsNull(Value)) return QVariant();
  if (IsDateColumn(Name)) return db::OleDateToTimestamp(Value.toDouble());
  if (Name == QLatin1String("RecurrenceInfo")) {
    const QByteArray Bytes = Value.toByteArray();
    return Bytes.isEmpty() ? QVariant() : QVariant(Bytes);
  }
  return Value;
}

QVariant FromColumn(const QString& Name, const QVariant& Value) {
  // A NULL column comes back as VarNull, so a NULL RecurrenceInfo reads back as Null rather than
  // as empty bytes.
  if (Value.isNull()) return VarNull();
  if (IsDateColumn(Name)) return db::TimestampToOleDate(Value.toString());
  if (Name == QLatin1String("RecurrenceInfo")) return Value.toByteArray();
  return Value;
}

QVariantMap RowParams(const QVariantMap& Row) {
  QVariantMap Params;
  for (const QString& Column : StoredColumns()) Params.insert(Column, ToColumn(Column, Row.value(Column)));
  return Params;
}

// The stored columns joined by ", ", each as Item(quoted name, parameter name).
QString ColumnList(const std::function<QString(const QString&, const QString&)>& Item) {
  QStringList Parts;
  // Every column is bound by a parameter named after it, so the keys from RowParams match the
  // placeholders.
  for (const QString& Column : StoredColumns()) Parts << Item(db::QuoteName(Column), QLatin1Char(':') + Column);
  return Parts.join(QStringLiteral(", "));
}

QString Names() {
  return ColumnList([](const QString& Name, const QString&) { return Name; });
}

// Runs Proc on the main thread (directly when already there).
void OnMainThread(const std::function<void()>& Proc) {
  TThreadsManager* Threads = TThreadsManager::Instance();
  // Without a threads manager, or already on its main thread, Proc runs here; otherwise it is
  // handed to Synchronize, whose lambda holds Proc by reference.
  if (!Threads || Threads->IsMainThread()) {
    Proc();
    return;
  }
  Threads->Synchronize(
      [&](void*) -> DWORD {
        Proc();
        return 0;
      },
      nullptr);
}

}  // namespace

int EventServerID(const TcxSchedulerEvent* Event) {
  // Gives -1 for a null event, a null field, and a value that does not convert to an int.
  if (!Event) return -1;
  const QVariant Value = Event->GetCustomFieldValue(ServerIDField);
  bool Ok = false;
  const int ID = IsNull(Value) ? -1 : Value.toInt(&Ok);
  return Ok ? ID : -1;
}

// --- storage ---

TServerScheduleStorage::TServerScheduleStorage() { AddCustomField(ServerIDField, QMetaType::Int, false); }

bool TServerScheduleStorage::IsCustomFieldShared(int Index) const {
  // ServerID is added in the constructor and the controller adds the task fields after it, so
  // every field added after ServerID counts as shared and ServerID itself does not.
  return Index > FindCustomField(ServerIDField);
}

namespace {

// The threads manager's main thread; before there is one, the thread of the
// program's event loop.
bool OnStorageThread() {
  // Once a threads manager exists, only its main thread counts; before that, the event loop's
  // thread, and with no application at all any thread passes.
  if (TThreadsManager::Instance()) return IsMainThread();
  QCoreApplication* App = QCoreApplication::instance();
  return !App || QThread::currentThread() == App->thread();
}

}  // namespace

void TServerScheduleStorage::BeginUpdate() {
  // Update brackets from any other thread raise ScheduleStorageThreadError before the base storage
  // is touched.
  if (!OnStorageThread()) throw Exception(ScheduleStorageThreadError);
  TcxSchedulerStorage::BeginUpdate();
}

void TServerScheduleStorage::EndUpdate() {
  if (!OnStorageThread()) throw Exception(ScheduleStorageThreadError);
  TcxSchedulerStorage::EndUpdate();
}

std::unique_ptr<TcxSchedulerStorageReminders> TServerScheduleStorage::CreateReminders() {
  return std::make_unique<TSchedulerReminders>(*this);
}

// --- the table ---

class TServerScheduleDataProvider::TTable : public TSchedulerRowStore {
 public:
  TTable(TServerScheduleDataProvider& Owner, db::TDBDatabase& Database) : Owner(Owner), Database(Database) {}

  // Set only by the data provider: true from a completed open until the next close begins.
  bool Active = false;

  QList<QVariantMap> LoadRows() override {
    QList<QVariantMap> Rows;
    // An inactive table loads no rows, which is what empties the storage when it is bound while
    // closed.
    if (!Active) return Rows;
    const QString SQL = QStringLiteral("SELECT \"ID\", %1 FROM %2 ORDER BY \"ID\"")
                            .arg(Names(), db::QuoteName(EventsTable));
    for (const QSqlRecord& Record : Database.Select(SQL)) {
      QVariantMap Row;
      Row.insert(QStringLiteral("ID"), Record.value(0).toInt());
      // Column 0 is ID and the stored columns follow, hence Record.value(i + 1).
      for (int i = 0; i < StoredColumns().size(); ++i)
        Row.insert(StoredColumns()[i], FromColumn(StoredColumns()[i], Record.value(i + 1)));
      Rows.append(Row);
    }
    return Rows;
  }

  int InsertRow(const QVariantMap& Row) override {
    CheckActive();
    const QString SQL = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(db::QuoteName(EventsTable), Names(),
                                 ColumnList([](const QString&, const QString& Param) { return Param; }));
    // The insert and last_insert_rowid run inside one transaction, so the id read is that of the
    // row just inserted.
    db::TDBTransaction Transaction(Database);
    Database.ExecSQL(SQL, RowParams(Row));
    const int ID = Database.SelectValue(QStringLiteral("SELECT last_insert_rowid()")).toInt();
    Transaction.Commit();
    // The stored ServerID is reported only after the commit, lifting the id counter to it if it is
    // higher.
    NoteServerID(Row);
    return ID;
  }

  void UpdateRow(int ID, const QVariantMap& Row) override {
    CheckActive();
    QVariantMap Params = RowParams(Row);
    Params.insert(QStringLiteral("ID"), ID);
    Database.ExecSQL(QStringLiteral("UPDATE %1 SET %2 WHERE \"ID\"=:ID")
                         .arg(db::QuoteName(EventsTable), ColumnList([](const QString& Name, const QString& Param) { return Name + QLatin1Char('=') + Param; })),
                     Params);
    // An update that raises ServerID lifts the counter the same way.
    NoteServerID(Row);
  }

  void DeleteRow(int ID) override {
    CheckActive();
    Database.ExecSQL(QStringLiteral("DELETE FROM %1 WHERE \"ID\"=:ID").arg(db::QuoteName(EventsTable)),
                     {{QStringLiteral("ID"), ID}});
  }

 private:
  void CheckActive() const {
    if (!Active) throw Exception(QStringLiteral("Cannot perform this operation on a closed dataset"));
  }
  void NoteServerID(const QVariantMap& Row) const {
    const QVariant ServerID = Row.value(ServerIDField);
    if (!IsNull(ServerID)) Owner.NoteStoredServerID(ServerID.toInt());
  }

  TServerScheduleDataProvider& Owner;
  db::TDBDatabase& Database;
};

// --- data provider ---

TServerScheduleDataProvider::TServerScheduleDataProvider()
    : Database(std::make_unique<db::TDBDatabase>(SessionName)),
      Table(std::make_unique<TTable>(*this, *Database)) {
  // The connection is named by SessionName and DatabaseName; its directory is set only when the
  // data database opens.
  Database->SetDatabaseName(DatabaseName);
}

TServerScheduleDataProvider::~TServerScheduleDataProvider() {
  // The storage is unbound only if it is still bound to this table, leaving any other binding
  // alone.
  if (Storage && Storage->GetRowStore() == Table.get()) Storage->Bind(nullptr);
}

void TServerScheduleDataProvider::AttachStorage(TcxSchedulerStorage* NewStorage) {
  Storage = NewStorage;
  if (Storage) Storage->Bind(Table.get());
}

void TServerScheduleDataProvider::DatabaseOpened() {
  // The directory is taken from the threads manager's data database, on the calling thread.
  const QString Directory = TThreadsManager::Instance()->GetDatabase(true).Directory();
  {
    std::lock_guard Guard(IdLock);
    DataDirectory = Directory;
  }
  // The reopen runs on the main thread: the table is deactivated before the connection closes and
  // reactivated only after the new one is open and its highest ServerID read, then the storage is
  // rebound so it loads the rows.
  OnMainThread([&] {
    Table->Active = false;
    Database->Close();
    Database->SetDirectory(Directory);
    Database->Open();
    const QVariant MaxID = Database->SelectValue(
        QStringLiteral("SELECT MAX(\"ServerID\") as MAXID FROM %1").arg(db::QuoteName(EventsTable)));
    Table->Active = true;
    if (Storage) Storage->Bind(Table.get());
    std::lock_guard Guard(IdLock);
    // Counting goes on from the highest stored id; a table whose ids are all
    // below 1 (tasks stored with -1 before ids stopped wrapping) starts at 1,
    // as a negative counter would read as no database open and give -1.
    LastServerID = MaxID.isNull() ? 0 : int(std::clamp<qlonglong>(MaxID.toLongLong(), 0, MaxServerID));
  });
}

void TServerScheduleDataProvider::DatabaseClosed() {
  {
    std::lock_guard Guard(IdLock);
    DataDirectory.clear();
    // A counter of -1 marks the database as closed: GenerateServerIDs then returns -1 and
    // NoteStoredServerID ignores stored ids.
    LastServerID = -1;
  }
  OnMainThread([&] {
    Table->Active = false;
    // Emptied without deletion notices: the tasks stay in the table.
    if (Storage) Storage->Bind(Table.get());
    // The connection is closed only after the storage has been emptied through the inactive table.
    Database->Close();
  });
}

int TServerScheduleDataProvider::GenerateServerIDs(int Count) {
  if (Count < 1) RefuseArgument(QStringLiteral("At least 1 task ID must be asked for, not %1.").arg(Count));
  std::lock_guard Guard(IdLock);
  if (LastServerID < 0) return -1;
  // Ids never wrap: the counter stops at the largest, and a count that
  // would pass it gives out nothing (the sum wrapped to a negative counter,
  // and every later id was -1).
  const int Left = MaxServerID - LastServerID;
  if (Left == 0)
    RefuseArgument(
        QStringLiteral("No task ID is left in this database: the largest, %1, is taken.").arg(MaxServerID));
  if (Count > Left)
    RefuseArgument(QStringLiteral("The %1 task IDs asked for would pass the largest task ID, %2 (%3 left in this "
                                  "database).")
                       .arg(Count)
                       .arg(MaxServerID)
                       .arg(Left));
  // For example, with the counter at 10 and Count 3 the call returns 11 and leaves the counter at
  // 13; with Left 2 and Count 3 it is refused and the counter stays.
  const int First = LastServerID + 1;
  LastServerID += Count;
  return First;
}

void TServerScheduleDataProvider::NoteStoredServerID(int ServerID) {
  std::lock_guard Guard(IdLock);
  // It only ever raises the counter, and does nothing while closed.
  if (LastServerID >= 0 && ServerID > LastServerID) LastServerID = ServerID;
}

int TServerScheduleDataProvider::GetLastServerID() const {
  std::lock_guard Guard(IdLock);
  return LastServerID;
}

QString TServerScheduleDataProvider::GetDataDirectory() const {
  std::lock_guard Guard(IdLock);
  return DataDirectory;
}

bool TServerScheduleDataProvider::IsOpen() const { return Table->Active; }

// --- controller ---

TServerScheduleStorageController::TServerScheduleStorageController(TServerScheduleDataProvider& DataSource)
    : TBaseScheduleStorageController(std::make_unique<TServerScheduleStorage>()), DataSource(DataSource) {
  // The task fields are added as shared, after the storage's own ServerID field.
  for (int i = 0; i < TaskCustomFieldCount; ++i)
    GetStorage()->AddCustomField(QString::fromUtf16(TaskCustomFieldNames[i]), TaskCustomFieldTypes[i], true);
  GetStorage()->AddListener(this);
  // Reminders stay off from construction until ScheduleLoaded, so nothing fires before missed
  // tasks have been dismissed.
  GetStorage()->GetReminders()->SetActive(false);
  DataSource.AttachStorage(GetStorage());
}

TServerScheduleStorageController::~TServerScheduleStorageController() {
  // The data source may be gone already: it lets go of the storage itself.
  GetStorage()->RemoveListener(this);
}

void TServerScheduleStorageController::OnReminderAlert(TSchedulerReminder& Reminder, bool& Handled) {
  TcxSchedulerEvent* Event = Reminder.GetEvent();
  // The reminder is dismissed before the task is handed on, and the alert is always reported as
  // handled.
  Reminder.Dismiss();
  if (OnTaskDue) OnTaskDue(Event);
  const int Type = Event->GetEventType();
  // Only simple tasks and changed occurrences report a reminder change here; patterns do not.
  if ((Type == EventTypeSimple || Type == EventTypeCustom) && OnReminderStateChanged) OnReminderStateChanged(Event);
  Handled = true;
}

void TServerScheduleStorageController::EventModified(TcxSchedulerEvent* Event) { UpdateReminderState(Event); }

void TServerScheduleStorageController::EventDeleted(TcxSchedulerEvent* Event) {
  if (OnEventDeleted) OnEventDeleted(Event);
}

void TServerScheduleStorageController::UpdateReminderState(TcxSchedulerEvent* Event) {
  const bool Before = Event->GetReminder();
  const TSchedulerTime Now = OleToSchedulerTime(SchedulerNow());
  const TSchedulerTime Start = OleToSchedulerTime(Event->GetStart());
  switch (Event->GetEventType()) {
    case EventTypeSimple:
      // A simple task's reminder is only ever turned on here, when its start is ahead; a changed
      // occurrence is also turned off once its start has passed. A start equal to now changes
      // nothing.
      if (Start > Now && !Before) Event->SetReminder(true);
      break;
    case EventTypeCustom:
      if (Start > Now && !Before)
        Event->SetReminder(true);
      else if (Start < Now && Before)
        Event->SetReminder(false);
      break;
    default: break;
  }
  // The change is reported only when the state differs from before.
  if (Event->GetReminder() != Before && OnReminderStateChanged) OnReminderStateChanged(Event);
}

void TServerScheduleStorageController::ScheduleLoaded() {
  OnMainThread([this] {
    const TPreferencesManager* Preferences = TPreferencesManager::GetInstance();
    // With no preferences manager, RunPassedTasks counts as 0, so missed tasks are dismissed.
    const int RunPassedTasks =
        Preferences ? Preferences->GetIntegerPreference(ConfirmationsGroup, QStringLiteral("RunPassedTasks")) : 0;
    if (RunPassedTasks == 0) DismissPassedTasks();
    // Reminders are switched on only after the dismissal, so the passed tasks it turned off are
    // already off when reminders start.
    GetReminders()->SetActive(true);
  });
}

// Only what would still fire counts: a simple task or changed occurrence
// with its reminder on, an occurrence after its pattern's dismiss date
// while the pattern's reminder is on. What has run or was dismissed before
// is left alone, so a restart logs nothing twice.
void TServerScheduleStorageController::DismissPassedTasks() {
  BeginUpdate();
  std::exception_ptr Failure;
  try {
    TPassedSchedulerEventsList Passed;
    // Collects every event between the list's first date and now, occurrences of patterns
    // included.
    GetStorage()->GetEvents(Passed, TPassedSchedulerEventsList::FirstDate, SchedulerNow());
    const TSchedulerTime Now = OleToSchedulerTime(SchedulerNow());
    QList<TcxSchedulerEvent*> MetPatterns;
    QList<int> DueIDs;  // stored events, by storage id: the list is valid until the storage changes
    QList<TcxSchedulerEvent*> Skipped;
    for (int i = 0; i < Passed.GetCount(); ++i) {
      TcxSchedulerEvent* Entry = Passed.GetEvent(i);
      const int Type = Entry->GetEventType();
      if (Type == EventTypeOccurrence) {
        TcxSchedulerEvent* Pattern = Entry->GetPattern();
        // Each pattern is handled once, through its first occurrence past its dismiss date, and
        // only while its reminder is on.
        if (!Pattern || MetPatterns.contains(Pattern) || !Pattern->GetReminder()) continue;
        const TSchedulerRecurrenceInfo* Info = Pattern->GetRecurrenceInfo();
        if (!Info) continue;
        const int Day = SchedulerDay(OleToSchedulerTime(Entry->GetStart()));
        if (Info->DismissDate && Day <= *Info->DismissDate) continue;
        MetPatterns.append(Pattern);
        Skipped.append(Entry);
      } else if ((Type == EventTypeSimple || Type == EventTypeCustom) && Entry->GetReminder()) {
        DueIDs.append(Entry->GetID());
        Skipped.append(Entry);
      }
    }
    // Tell first (the occurrences belong to the list), then change the storage.
    for (TcxSchedulerEvent* Entry : Skipped)
      if (OnPassedTaskSkipped) OnPassedTaskSkipped(Entry);
    for (TcxSchedulerEvent* Pattern : MetPatterns) {
      TSchedulerRecurrenceInfo Info = *Pattern->GetRecurrenceInfo();
      int Day = SchedulerDay(Now);
      // For example, at 10:00 on day D a pattern starting at 14:00 gets dismiss date D-1, so
      // today's 14:00 occurrence still fires; a pattern starting at 08:00 gets D.
      if (SchedulerTimeOfDay(OleToSchedulerTime(Pattern->GetStart())) > SchedulerTimeOfDay(Now)) --Day;
      Info.DismissDate = Day;
      Pattern->SetRecurrenceInfo(Info);
    }
    for (int ID : DueIDs)
      if (TcxSchedulerEvent* Event = GetEventByID(ID)) Event->SetReminder(false);
  } catch (...) {
    Failure = std::current_exception();
  }
  try {
    EndUpdate();
  } catch (...) {
    if (!Failure) Failure = std::current_exception();
  }
  if (Failure) std::rethrow_exception(Failure);
}

void TServerScheduleStorageController::ScheduleUnloading() {
  // Reminders are switched off on the main thread before the provider closes its connection.
  OnMainThread([this] { GetReminders()->SetActive(false); });
}

void TServerScheduleStorageController::WriteServerEvents(QVariant& Data) {
  TOleSerializationStream Stream;
  for (int i = 0; i < GetEventCount(); ++i) {
    TcxSchedulerEvent* Event = GetEvent(i);
    // Each event is written as its server id, then its parent's server id, then the task event
    // itself, with no count written before them.
    Stream.WriteInteger(EventServerID(Event));
    WriteEventParentServerID(Stream, Event);
    SerializeEvent(Stream, Event);
  }
  Stream.SaveToVariant(Data);
}

void TServerScheduleStorageController::WriteEventParentServerID(TOleSerializationStream& Stream,
                                                                TcxSchedulerEvent* Event) {
  ::WriteEventParentServerID(Stream, *Event);
}

void TServerScheduleStorageController::ReadEventParentServerID(TOleSerializationStream& Stream,
                                                               TcxSchedulerEvent* Event) {
  ::ReadEventParentServerID(Stream, *Event, *this);
}

void TServerScheduleStorageController::SerializeEvent(TOleSerializationStream& Stream, TcxSchedulerEvent* Event) {
  SerializeTaskEvent(Stream, *Event);
}

void TServerScheduleStorageController::DeserializeEvent(TOleSerializationStream& Stream, TcxSchedulerEvent* Event) {
  DeserializeTaskEvent(Stream, *Event);
}
