// The scheduler storage: events, their custom fields, editing and update
// brackets, notices, persistence through a row store, the occurrences of
// patterns within a period and the reminders.
//
// A storage and everything in it belongs to the main thread and takes no
// locks.
#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "scheduler/SchedulerRecurrence.h"
#include "scheduler/SchedulerTime.h"

// Event types.
constexpr int EventTypeSimple = 0;
constexpr int EventTypePattern = 1;
constexpr int EventTypeOccurrence = 2;  // computed from a pattern, never stored
constexpr int EventTypeException = 3;   // a deleted occurrence
constexpr int EventTypeCustom = 4;      // a changed occurrence

// Event options.
constexpr int EventOptionAllDay = 1;
constexpr int EventOptionReminder = 2;

// Failures of the storage ("Invalid field name", a change of a computed
// occurrence).
class ESchedulerError : public std::runtime_error {
 public:
  explicit ESchedulerError(const QString& Message) : std::runtime_error(Message.toStdString()) {}
};

class TcxSchedulerStorage;

class TcxSchedulerEvent {
 public:
  TcxSchedulerEvent(const TcxSchedulerEvent&) = delete;
  TcxSchedulerEvent& operator=(const TcxSchedulerEvent&) = delete;
  ~TcxSchedulerEvent();

  TcxSchedulerStorage* GetStorage() const { return FStorage; }
  // The storage id; -1 before posting and for computed occurrences.
  int GetID() const { return FID; }
  bool IsPosted() const { return FID >= 0; }
  // An occurrence computed from its pattern (type 2): it shows the pattern's
  // values and cannot be changed.
  bool IsComputedOccurrence() const { return FSource != nullptr; }

  // The pattern's storage id (Null when none); the pattern link follows it.
  QVariant GetParentID() const;
  void SetParentID(const QVariant& Value);
  TcxSchedulerEvent* GetPattern() const;
  void SetPattern(TcxSchedulerEvent* Pattern);

  int GetEventType() const;
  void SetEventType(int Value);

  double GetStart() const;
  double GetFinish() const;
  // Setting Start also resets ReminderDate to Start minus the lead time.
  void SetStart(double Value);
  void SetFinish(double Value);
  // Moves the event to NewStart and keeps its duration.
  void MoveTo(double NewStart);

  QString GetCaption() const;
  void SetCaption(const QString& Value);
  QString GetLocation() const;
  void SetLocation(const QString& Value);
  QString GetMessage() const;
  void SetMessage(const QString& Value);

  int GetRecurrenceIndex() const;
  void SetRecurrenceIndex(int Value);

  // The recurrence rule (null when the event has none).
  const TSchedulerRecurrenceInfo* GetRecurrenceInfo() const;
  // Validates the rule (ERecurrenceInfoError).
  void SetRecurrenceInfo(const std::optional<TSchedulerRecurrenceInfo>& Info);
  // The rule's text form; empty when there is none.
  QByteArray GetRecurrenceInfoData() const;
  void SetRecurrenceInfoData(const QByteArray& Data);

  int GetOptions() const;
  void SetOptions(int Value);
  bool GetReminder() const { return GetOptions() & EventOptionReminder; }
  void SetReminder(bool Value);
  bool GetAllDayEvent() const { return GetOptions() & EventOptionAllDay; }
  void SetAllDayEvent(bool Value);

  int GetReminderMinutesBeforeStart() const;
  // Also resets ReminderDate to Start minus the lead time.
  void SetReminderMinutesBeforeStart(int Value);
  double GetReminderDate() const;
  void SetReminderDate(double Value);

  // Custom fields by name ("Invalid field name" for an unknown one) or by
  // index. A changed occurrence reads a shared field that it holds as Null
  // from its pattern, and stores as Null a value equal to its pattern's.
  QVariant GetCustomFieldValue(const QString& Name) const;
  void SetCustomFieldValue(const QString& Name, const QVariant& Value);
  QVariant GetCustomFieldValueByIndex(int Index) const;
  void SetCustomFieldValueByIndex(int Index, const QVariant& Value);
  // What the event itself holds, without the pattern's values.
  QVariant GetStoredCustomFieldValue(int Index) const;

  // Copies every field of Source (not its storage id).
  void Assign(const TcxSchedulerEvent& Source);

  // Editing brackets nest. The outermost end commits the changes with one
  // "modified" notice; cancelling restores the values of the outermost
  // begin and closes every level.
  void BeginEditing();
  void EndEditing();
  void CancelEditing();
  bool IsEditing() const { return FEditCount > 0; }

  // Appends the event to its storage and gives it a storage id.
  void Post();
  // A changed occurrence becomes a deleted one; any other event is removed
  // (a pattern with its exceptions). An unposted event is freed.
  void Delete();

 private:
  friend class TcxSchedulerStorage;
  friend class TcxSchedulerStorageReminders;
  friend class TSchedulerEventList;
  friend class TSchedulerReminder;

  struct TData {
    QVariant ParentID;
    int EventType = EventTypeSimple;
    double Start = 0;
    double Finish = 0;
    QString Caption;
    QString Location;
    QString Message;
    int RecurrenceIndex = -1;
    std::optional<TSchedulerRecurrenceInfo> Recurrence;
    int Options = 0;
    int ReminderMinutesBeforeStart = 0;
    double ReminderDate = 0;
    QList<QVariant> Custom;

    bool SameAs(const TData& Other) const;
  };

  explicit TcxSchedulerEvent(TcxSchedulerStorage* Storage);
  // An empty slot of a block of computed occurrences.
  TcxSchedulerEvent() : FStorage(nullptr) {}
  void MakeOccurrence(TcxSchedulerEvent* Pattern, int Index, TSchedulerTime Start, TSchedulerTime Finish);
  // A computed occurrence of Pattern.
  TcxSchedulerEvent(TcxSchedulerEvent* Pattern, int Index, TSchedulerTime Start, TSchedulerTime Finish);

  const TData& Data() const { return FSource ? *FSource->FData : *FData; }
  // Runs Apply on the event's values as one change: inside an editing
  // bracket it only marks the event; outside one it is a bracket of its own.
  void Change(const std::function<void(TData&)>& Apply);
  void ResetReminderDate(TData& D) const;
  QVariant ResolveCustom(int Index) const;

  TcxSchedulerStorage* FStorage;
  int FID = -1;
  std::unique_ptr<TData> FData;
  std::unique_ptr<TData> FSnapshot;  // values at the outermost begin of editing
  int FEditCount = 0;
  bool FNotifying = false;  // its "modified" notice is running

  // Computed occurrences only.
  TcxSchedulerEvent* FSource = nullptr;
  int FOccurrenceIndex = -1;
  TSchedulerTime FOccurrenceStart = 0;
  TSchedulerTime FOccurrenceFinish = 0;
};

// Told of every change of a storage. "Deleted" comes while the event is
// still there; "storage changed" once per outermost update bracket.
class TSchedulerStorageListener {
 public:
  virtual ~TSchedulerStorageListener() = default;
  virtual void EventInserted(TcxSchedulerEvent* /*Event*/) {}
  virtual void EventModified(TcxSchedulerEvent* /*Event*/) {}
  virtual void EventDeleted(TcxSchedulerEvent* /*Event*/) {}
  virtual void StorageChanged(TcxSchedulerStorage* /*Storage*/) {}
};

// The rows behind a storage. A row maps the field names "ID", "ParentID",
// "EventType", "Start", "Finish", "Caption", "Location", "Message",
// "Options", "RecurrenceIndex", "RecurrenceInfo" (the ASCII text as bytes),
// "ReminderDate", "ReminderMinutes" and the custom field names to values.
// A refusal is an exception; the storage undoes the change in memory.
class TSchedulerRowStore {
 public:
  virtual ~TSchedulerRowStore() = default;
  virtual QList<QVariantMap> LoadRows() = 0;
  // Stores a new row (without "ID") and answers its id.
  virtual int InsertRow(const QVariantMap& Row) = 0;
  virtual void UpdateRow(int ID, const QVariantMap& Row) = 0;
  virtual void DeleteRow(int ID) = 0;
};

// The events of a period [Start, Finish): simple events, changed
// occurrences and computed occurrences of patterns, in the order of start,
// storage order and recurrence index. Computed occurrences belong to the
// list; the list is valid until the storage changes.
class TSchedulerEventList {
 public:
  TSchedulerEventList() = default;
  TSchedulerEventList(const TSchedulerEventList&) = delete;
  TSchedulerEventList& operator=(const TSchedulerEventList&) = delete;
  virtual ~TSchedulerEventList();

  virtual void SelectEvents(TcxSchedulerStorage& Storage, double Start, double Finish);
  void Clear();
  int GetCount() const { return int(FItems.size()); }
  TcxSchedulerEvent* GetEvent(int Index) const { return FItems[size_t(Index)]; }

 private:
  // Computed occurrences, made in blocks.
  TcxSchedulerEvent* NewOccurrence();
  std::vector<std::unique_ptr<TcxSchedulerEvent[]>> FBlocks;
  size_t FBlockUsed = 0;
  std::vector<TcxSchedulerEvent*> FItems;
};

// One due reminder: a simple event, a changed occurrence, or the occurrence
// of a pattern that is due.
class TSchedulerReminder {
 public:
  // The due event: for a pattern its computed occurrence.
  TcxSchedulerEvent* GetEvent() const { return FEvent; }
  // The stored event behind it (the pattern of an occurrence).
  TcxSchedulerEvent* GetSourceEvent() const;
  // Switches a simple event's or changed occurrence's reminder off; moves a
  // pattern's dismiss date to the occurrence's date.
  void Dismiss();

 private:
  friend class TcxSchedulerStorageReminders;
  explicit TSchedulerReminder(TcxSchedulerEvent* Event) : FEvent(Event) {}
  TcxSchedulerEvent* FEvent;
};

// The reminders of a storage. Inactive until activated; while active they
// recalculate on activation, after each change of the storage (queued after
// the outermost bracket) and at the next due time, at least every 60 s.
class TcxSchedulerStorageReminders {
 public:
  using TAlertHandler = std::function<void(TSchedulerReminder& Reminder, bool& Handled)>;

  explicit TcxSchedulerStorageReminders(TcxSchedulerStorage& Storage);
  TcxSchedulerStorageReminders(const TcxSchedulerStorageReminders&) = delete;
  TcxSchedulerStorageReminders& operator=(const TcxSchedulerStorageReminders&) = delete;
  virtual ~TcxSchedulerStorageReminders();

  TcxSchedulerStorage& GetStorage() const { return FStorage; }

  bool GetActive() const { return FActive; }
  void SetActive(bool Value);

  // What new events get.
  bool GetDefaultReminder() const { return FDefaultReminder; }
  void SetDefaultReminder(bool Value) { FDefaultReminder = Value; }
  int GetDefaultMinutesBeforeStart() const { return FDefaultMinutesBeforeStart; }
  void SetDefaultMinutesBeforeStart(int Value) { FDefaultMinutesBeforeStart = Value; }

  void SetOnAlert(TAlertHandler Handler) { FOnAlert = std::move(Handler); }

  // Finds the reminders due now and hands each to the alert handler (when
  // active); then arms the timer for the next due time.
  void Recalculate();
  // The interval the timer was last armed with, in ms (-1 when stopped).
  int GetTimerInterval() const;

 protected:
  // Runs at the end of every recalculation, after its alerts.
  virtual void DoRecalculated() {}

 private:
  friend class TcxSchedulerStorage;
  void StorageChanged();
  void RecalculateFromLoop();

  TcxSchedulerStorage& FStorage;
  bool FActive = false;
  bool FDefaultReminder = false;
  int FDefaultMinutesBeforeStart = 0;
  bool FRecalculating = false;
  TAlertHandler FOnAlert;
  QObject FContext;
  QTimer FTimer;
  bool FQueued = false;
};

class TcxSchedulerStorage {
 public:
  TcxSchedulerStorage();
  TcxSchedulerStorage(const TcxSchedulerStorage&) = delete;
  TcxSchedulerStorage& operator=(const TcxSchedulerStorage&) = delete;
  virtual ~TcxSchedulerStorage();

  // Custom fields, declared in order with the type of their values (a
  // QMetaType id). Shared fields of a changed occurrence follow its pattern.
  int AddCustomField(const QString& Name, int ValueType, bool Shared = false);
  int GetCustomFieldCount() const { return int(FFields.size()); }
  QString GetCustomFieldName(int Index) const { return FFields[Index].Name; }
  int GetCustomFieldType(int Index) const { return FFields[Index].ValueType; }
  virtual bool IsCustomFieldShared(int Index) const { return FFields[Index].Shared; }
  // The index of a field; -1 when there is none.
  int FindCustomField(const QString& Name) const;

  // A new, unposted event with the reminder defaults; the storage keeps it
  // until it is posted or deleted.
  TcxSchedulerEvent* CreateEvent();

  int GetEventCount() const { return int(FEvents.size()); }
  TcxSchedulerEvent* GetEvent(int Index) const { return FEvents[size_t(Index)].get(); }
  TcxSchedulerEvent* GetEventByID(int ID) const { return FByID.value(ID, nullptr); }
  // Removes every event, each with its "deleted" notice.
  void Clear();

  virtual void BeginUpdate();
  virtual void EndUpdate();
  bool IsUpdating() const { return FUpdateCount > 0; }

  void AddListener(TSchedulerStorageListener* Listener);
  void RemoveListener(TSchedulerStorageListener* Listener);

  // Binds the storage to its rows and loads them all, in place of the
  // events held so far; null unbinds and empties the storage.
  void Bind(TSchedulerRowStore* Store);
  TSchedulerRowStore* GetRowStore() const { return FRowStore; }

  // The events of [Start, Finish) into List (see TSchedulerEventList).
  void GetEvents(TSchedulerEventList& List, double Start, double Finish);

  TcxSchedulerStorageReminders* GetReminders();

 protected:
  // Makes the reminders object on first use.
  virtual std::unique_ptr<TcxSchedulerStorageReminders> CreateReminders();

 private:
  friend class TcxSchedulerEvent;
  friend class TcxSchedulerStorageReminders;
  friend class TSchedulerEventList;

  struct TField {
    QString Name;
    int ValueType;
    bool Shared;
  };

  void PostEvent(TcxSchedulerEvent* Event);
  void DeleteEvent(TcxSchedulerEvent* Event);
  void RemoveEvent(TcxSchedulerEvent* Event);
  void CommitModified(TcxSchedulerEvent* Event);
  void PersistDirect(TcxSchedulerEvent* Event, const TcxSchedulerEvent::TData& Before);
  void Changed();
  void UnlockUpdate();
  std::vector<TSchedulerStorageListener*> Listeners() const { return FListeners; }
  QVariantMap ToRow(const TcxSchedulerEvent& Event) const;
  std::unique_ptr<TcxSchedulerEvent> FromRow(const QVariantMap& Row);
  // Recurrence indexes of every pattern that have an exception or a changed
  // occurrence, by pattern id.
  QHash<int, QList<int>> ExceptionIndexes() const;

  std::vector<TField> FFields;
  std::vector<std::unique_ptr<TcxSchedulerEvent>> FEvents;
  std::vector<std::unique_ptr<TcxSchedulerEvent>> FUnposted;
  QHash<int, TcxSchedulerEvent*> FByID;
  int FLastID = 0;
  int FUpdateCount = 0;
  bool FChangedInUpdate = false;
  std::vector<TSchedulerStorageListener*> FListeners;
  TSchedulerRowStore* FRowStore = nullptr;
  std::unique_ptr<TcxSchedulerStorageReminders> FReminders;
};

// An update bracket of a storage for the length of a scope. While an
// exception is on its way, a failure of the closing notice does not replace
// it.
class TSchedulerUpdateBracket {
 public:
  explicit TSchedulerUpdateBracket(TcxSchedulerStorage& Storage);
  TSchedulerUpdateBracket(const TSchedulerUpdateBracket&) = delete;
  TSchedulerUpdateBracket& operator=(const TSchedulerUpdateBracket&) = delete;
  ~TSchedulerUpdateBracket() noexcept(false);

 private:
  TcxSchedulerStorage& FStorage;
  int FExceptions;
};
