/*
 * Holds the scheduler's events in memory, optionally mirrored row by row in a TSchedulerRowStore,
 * and tells listeners of inserts, edits and deletes. Events start unposted in FUnposted and get an
 * ID when PostEvent moves them into FEvents. Each edit of a posted event goes through Change:
 * BeginEditing snapshots the data, EndEditing compares it with the snapshot and hands a real
 * change to CommitModified, which writes the row and then notifies listeners. BeginUpdate and
 * EndUpdate, or a TSchedulerUpdateBracket, fold storage-changed notices into one.
 * TSchedulerEventList expands patterns into read-only occurrence events for a time span, and
 * TcxSchedulerStorageReminders raises alerts for due reminders on a timer.
 */
#include "scheduler/SchedulerStorage.h"

#include <QtGlobal>

#include <algorithm>
#include <exception>
#include <limits>

#include "com/OleVariant.h"

namespace {

// Equal values of the same kind: a change of kind is a change.
bool SameVariant(const QVariant& A, const QVariant& B) {
  // Int 1 and double 1.0 count as different here. Two invalid values, or two nulls of one type,
  // count as equal.
  if (A.metaType() != B.metaType()) return false;
  if (!A.isValid() || VarIsNull(A)) return true;
  return A == B;
}

bool IsNullValue(const QVariant& Value) { return !Value.isValid() || VarIsNull(Value); }

// Equal once both are converted to the field's type.
bool SameAfterConversion(const QVariant& A, const QVariant& B, int ValueType) {
  // A null never matches, so a null value is never folded into the pattern's value.
  if (IsNullValue(A) || IsNullValue(B)) return false;
  QVariant CA = A, CB = B;
  if (!CA.convert(QMetaType(ValueType)) || !CB.convert(QMetaType(ValueType))) return false;
  return CA == CB;
}

QVariant IntOrNull(int Value, bool Null) { return Null ? VarNull() : QVariant(Value); }

}  // namespace

TSchedulerUpdateBracket::TSchedulerUpdateBracket(TcxSchedulerStorage& Storage)
    : FStorage(Storage), FExceptions(std::uncaught_exceptions()) {
  FStorage.BeginUpdate();
}

// On a normal exit a failing EndUpdate propagates. During unwinding its exception is swallowed,
// because a second exception in flight would end the program.
TSchedulerUpdateBracket::~TSchedulerUpdateBracket() noexcept(false) {
  if (std::uncaught_exceptions() == FExceptions) {
    FStorage.EndUpdate();
    return;
  }
  try {
    FStorage.EndUpdate();
  } catch (...) {
    // The failure on its way wins.
  }
}

// ---------------------------------------------------------------------------
// Event

bool TcxSchedulerEvent::TData::SameAs(const TData& O) const {
  // Every stored field is compared. ParentID and custom values go through SameVariant, so a change
  // of type alone counts as a modification.
  if (!SameVariant(ParentID, O.ParentID) || EventType != O.EventType || Start != O.Start || Finish != O.Finish ||
      Caption != O.Caption || Location != O.Location || Message != O.Message ||
      RecurrenceIndex != O.RecurrenceIndex || Recurrence != O.Recurrence || Options != O.Options ||
      ReminderMinutesBeforeStart != O.ReminderMinutesBeforeStart || ReminderDate != O.ReminderDate ||
      Custom.size() != O.Custom.size())
    return false;
  for (qsizetype i = 0; i < Custom.size(); ++i)
    if (!SameVariant(Custom[i], O.Custom[i])) return false;
  return true;
}

TcxSchedulerEvent::TcxSchedulerEvent(TcxSchedulerStorage* Storage)
    : FStorage(Storage), FData(std::make_unique<TData>()) {
  // A new event has no parent and one null per custom field.
  FData->ParentID = VarNull();
  FData->Custom.fill(VarNull(), Storage->GetCustomFieldCount());
}

TcxSchedulerEvent::TcxSchedulerEvent(TcxSchedulerEvent* Pattern, int Index, TSchedulerTime Start,
                                     TSchedulerTime Finish) {
  // An occurrence keeps only its pattern, index, start and finish, and the getters that check
  // FSource answer from these.
  MakeOccurrence(Pattern, Index, Start, Finish);
}

void TcxSchedulerEvent::MakeOccurrence(TcxSchedulerEvent* Pattern, int Index, TSchedulerTime Start,
                                       TSchedulerTime Finish) {
  // NewOccurrence's preallocated events are also filled in through this.
  FStorage = Pattern->FStorage;
  FSource = Pattern;
  FOccurrenceIndex = Index;
  FOccurrenceStart = Start;
  FOccurrenceFinish = Finish;
}

TcxSchedulerEvent::~TcxSchedulerEvent() = default;

void TcxSchedulerEvent::Change(const std::function<void(TData&)>& Apply) {
  // Unposted events, and edits inside an open bracket, change at once; the outer EndEditing
  // commits them. Otherwise the change gets its own bracket, and an exception from Apply restores
  // the snapshot.
  if (FSource) throw ESchedulerError(QStringLiteral("An occurrence of a pattern cannot be changed."));
  if (!IsPosted() || FEditCount > 0) {
    Apply(*FData);
    return;
  }
  if (FNotifying) {
    // A "modified" handler changing the event it is told about: stored at
    // once, without a second notice.
    TData Before = *FData;
    Apply(*FData);
    // If the row write fails, PersistDirect restores Before.
    FStorage->PersistDirect(this, Before);
    return;
  }
  BeginEditing();
  try {
    Apply(*FData);
  } catch (...) {
    CancelEditing();
    throw;
  }
  EndEditing();
}

void TcxSchedulerEvent::ResetReminderDate(TData& D) const {
  // The reminder date is the start minus the lead, in wall-clock time: a 09:00 start with 15
  // minutes gives 08:45 on the same day, even across a daylight-saving change.
  D.ReminderDate =
      SchedulerTimeToOle(OleToSchedulerTime(D.Start) - std::int64_t(D.ReminderMinutesBeforeStart) * 60000);
}

QVariant TcxSchedulerEvent::GetParentID() const { return FSource ? QVariant(FSource->FID) : FData->ParentID; }

void TcxSchedulerEvent::SetParentID(const QVariant& Value) {
  // A non-null parent is kept as an int. For an occurrence the early return is skipped, so Change
  // throws.
  QVariant Stored = IsNullValue(Value) ? VarNull() : QVariant(Value.toInt());
  if (SameVariant(Data().ParentID, Stored) && !FSource) return;
  Change([&](TData& D) { D.ParentID = Stored; });
}

TcxSchedulerEvent* TcxSchedulerEvent::GetPattern() const {
  if (FSource) return FSource;
  if (IsNullValue(FData->ParentID)) return nullptr;
  return FStorage->GetEventByID(FData->ParentID.toInt());
}

void TcxSchedulerEvent::SetPattern(TcxSchedulerEvent* Pattern) {
  SetParentID(Pattern ? QVariant(Pattern->GetID()) : VarNull());
}

// Occurrences always report EventTypeOccurrence.
int TcxSchedulerEvent::GetEventType() const { return FSource ? EventTypeOccurrence : FData->EventType; }

void TcxSchedulerEvent::SetEventType(int Value) {
  if (!FSource && FData->EventType == Value) return;
  Change([&](TData& D) { D.EventType = Value; });
}

double TcxSchedulerEvent::GetStart() const { return FSource ? SchedulerTimeToOle(FOccurrenceStart) : FData->Start; }

double TcxSchedulerEvent::GetFinish() const {
  return FSource ? SchedulerTimeToOle(FOccurrenceFinish) : FData->Finish;
}

void TcxSchedulerEvent::SetStart(double Value) {
  // The setters return early on an unchanged value, so no bracket or notice follows. For an
  // occurrence they always reach Change, which throws. Setting the start also recomputes the
  // reminder date, replacing one set directly.
  if (!FSource && FData->Start == Value) return;
  Change([&](TData& D) {
    D.Start = Value;
    ResetReminderDate(D);
  });
}

void TcxSchedulerEvent::SetFinish(double Value) {
  if (!FSource && FData->Finish == Value) return;
  Change([&](TData& D) { D.Finish = Value; });
}

// Duration is kept in scheduler time: 09:00–10:30 moved to 14:00 the next day ends at 15:30. There
// is no early return, but an unchanged result gives no notice at EndEditing.
void TcxSchedulerEvent::MoveTo(double NewStart) {
  Change([&](TData& D) {
    TSchedulerTime Duration = OleToSchedulerTime(D.Finish) - OleToSchedulerTime(D.Start);
    D.Start = NewStart;
    D.Finish = SchedulerTimeToOle(OleToSchedulerTime(NewStart) + Duration);
    ResetReminderDate(D);
  });
}

QString TcxSchedulerEvent::GetCaption() const { return Data().Caption; }
void TcxSchedulerEvent::SetCaption(const QString& Value) {
  if (!FSource && FData->Caption == Value) return;
  Change([&](TData& D) { D.Caption = Value; });
}
QString TcxSchedulerEvent::GetLocation() const { return Data().Location; }
void TcxSchedulerEvent::SetLocation(const QString& Value) {
  if (!FSource && FData->Location == Value) return;
  Change([&](TData& D) { D.Location = Value; });
}
QString TcxSchedulerEvent::GetMessage() const { return Data().Message; }
void TcxSchedulerEvent::SetMessage(const QString& Value) {
  if (!FSource && FData->Message == Value) return;
  Change([&](TData& D) { D.Message = Value; });
}

int TcxSchedulerEvent::GetRecurrenceIndex() const { return FSource ? FOccurrenceIndex : FData->RecurrenceIndex; }
void TcxSchedulerEvent::SetRecurrenceIndex(int Value) {
  if (!FSource && FData->RecurrenceIndex == Value) return;
  Change([&](TData& D) { D.RecurrenceIndex = Value; });
}

const TSchedulerRecurrenceInfo* TcxSchedulerEvent::GetRecurrenceInfo() const {
  const auto& Recurrence = Data().Recurrence;
  // The pointer points into the event's data and is only good until the rule is changed or
  // cleared.
  return Recurrence ? &*Recurrence : nullptr;
}

void TcxSchedulerEvent::SetRecurrenceInfo(const std::optional<TSchedulerRecurrenceInfo>& Info) {
  // Validation comes first, so a bad rule throws before anything is edited.
  if (Info) Info->Validate();
  if (!FSource && FData->Recurrence == Info) return;
  Change([&](TData& D) { D.Recurrence = Info; });
}

QByteArray TcxSchedulerEvent::GetRecurrenceInfoData() const {
  const auto* Info = GetRecurrenceInfo();
  return Info ? Info->ToText() : QByteArray();
}

void TcxSchedulerEvent::SetRecurrenceInfoData(const QByteArray& Text) {
  // Empty text removes the rule. FromText may throw ERecurrenceInfoError, which leaves the event
  // unchanged.
  if (Text.isEmpty())
    SetRecurrenceInfo(std::nullopt);
  else
    SetRecurrenceInfo(TSchedulerRecurrenceInfo::FromText(Text));
}

int TcxSchedulerEvent::GetOptions() const { return Data().Options; }
void TcxSchedulerEvent::SetOptions(int Value) {
  if (!FSource && FData->Options == Value) return;
  Change([&](TData& D) { D.Options = Value; });
}
void TcxSchedulerEvent::SetReminder(bool Value) {
  SetOptions(Value ? GetOptions() | EventOptionReminder : GetOptions() & ~EventOptionReminder);
}
void TcxSchedulerEvent::SetAllDayEvent(bool Value) {
  SetOptions(Value ? GetOptions() | EventOptionAllDay : GetOptions() & ~EventOptionAllDay);
}

int TcxSchedulerEvent::GetReminderMinutesBeforeStart() const { return Data().ReminderMinutesBeforeStart; }
void TcxSchedulerEvent::SetReminderMinutesBeforeStart(int Value) {
  if (!FSource && FData->ReminderMinutesBeforeStart == Value) return;
  Change([&](TData& D) {
    D.ReminderMinutesBeforeStart = Value;
    ResetReminderDate(D);
  });
}

double TcxSchedulerEvent::GetReminderDate() const {
  // An occurrence's reminder uses its own start and the pattern's lead: a start at 10:00 with 30
  // minutes gives 09:30 that day.
  if (FSource)
    return SchedulerTimeToOle(FOccurrenceStart - std::int64_t(Data().ReminderMinutesBeforeStart) * 60000);
  return FData->ReminderDate;
}
void TcxSchedulerEvent::SetReminderDate(double Value) {
  if (!FSource && FData->ReminderDate == Value) return;
  Change([&](TData& D) { D.ReminderDate = Value; });
}

QVariant TcxSchedulerEvent::GetStoredCustomFieldValue(int Index) const {
  const auto& Custom = Data().Custom;
  // An index out of range reads as null rather than throwing.
  return Index >= 0 && Index < Custom.size() ? Custom[Index] : VarNull();
}

// Occurrences read the pattern's stored value. An EventTypeCustom event with null in a shared
// field inherits the pattern's value. The Pattern != this test stops an event that is its own
// parent from reading itself.
QVariant TcxSchedulerEvent::ResolveCustom(int Index) const {
  if (FSource) return FSource->GetStoredCustomFieldValue(Index);
  QVariant Value = GetStoredCustomFieldValue(Index);
  if (VarIsNull(Value) && FData->EventType == EventTypeCustom && FStorage->IsCustomFieldShared(Index)) {
    TcxSchedulerEvent* Pattern = GetPattern();
    if (Pattern && Pattern != this) return Pattern->GetStoredCustomFieldValue(Index);
  }
  return Value;
}

QVariant TcxSchedulerEvent::GetCustomFieldValueByIndex(int Index) const {
  if (Index < 0 || Index >= FStorage->GetCustomFieldCount())
    throw ESchedulerError(QStringLiteral("Invalid field name"));
  return ResolveCustom(Index);
}

QVariant TcxSchedulerEvent::GetCustomFieldValue(const QString& Name) const {
  return GetCustomFieldValueByIndex(FStorage->FindCustomField(Name));
}

void TcxSchedulerEvent::SetCustomFieldValue(const QString& Name, const QVariant& Value) {
  SetCustomFieldValueByIndex(FStorage->FindCustomField(Name), Value);
}

void TcxSchedulerEvent::SetCustomFieldValueByIndex(int Index, const QVariant& Value) {
  if (Index < 0 || Index >= FStorage->GetCustomFieldCount())
    throw ESchedulerError(QStringLiteral("Invalid field name"));
  if (FSource) throw ESchedulerError(QStringLiteral("An occurrence of a pattern cannot be changed."));
  // An invalid QVariant is stored as null.
  QVariant Stored = Value.isValid() ? Value : VarNull();
  // For a custom event, a shared value equal to the pattern's after conversion to the field's type
  // is stored as null so it keeps following the pattern. With the pattern holding int 5 in an int
  // field, setting "5" stores null.
  if (FData->EventType == EventTypeCustom && FStorage->IsCustomFieldShared(Index)) {
    TcxSchedulerEvent* Pattern = GetPattern();
    if (Pattern && Pattern != this &&
        SameAfterConversion(Stored, Pattern->GetStoredCustomFieldValue(Index), FStorage->GetCustomFieldType(Index)))
      Stored = VarNull();
  }
  if (SameVariant(GetStoredCustomFieldValue(Index), Stored)) return;
  Change([&](TData& D) {
    // The list grows when it is shorter than Index + 1.
    if (D.Custom.size() <= Index) D.Custom.resize(Index + 1, VarNull());
    D.Custom[Index] = Stored;
  });
}

// One bracket around all setters gives a posted target a single "modified" notice. The reminder
// date is set last so the source's value overrides the one SetStart and
// SetReminderMinutesBeforeStart derive. Custom fields are matched by name across storages, and
// names absent here are skipped. On failure the changes made so far are kept and committed.
void TcxSchedulerEvent::Assign(const TcxSchedulerEvent& Source) {
  if (&Source == this) return;
  BeginEditing();
  try {
    SetEventType(Source.GetEventType());
    SetParentID(Source.GetParentID());
    SetStart(Source.GetStart());
    SetFinish(Source.GetFinish());
    SetCaption(Source.GetCaption());
    SetLocation(Source.GetLocation());
    SetMessage(Source.GetMessage());
    SetRecurrenceIndex(Source.GetRecurrenceIndex());
    const TSchedulerRecurrenceInfo* Info = Source.GetRecurrenceInfo();
    SetRecurrenceInfo(Info ? std::optional<TSchedulerRecurrenceInfo>(*Info) : std::nullopt);
    SetOptions(Source.GetOptions());
    SetReminderMinutesBeforeStart(Source.GetReminderMinutesBeforeStart());
    SetReminderDate(Source.GetReminderDate());
    for (int i = 0; i < Source.FStorage->GetCustomFieldCount(); ++i) {
      int Target = Source.FStorage == FStorage ? i : FStorage->FindCustomField(Source.FStorage->GetCustomFieldName(i));
      if (Target >= 0) SetCustomFieldValueByIndex(Target, Source.ResolveCustom(i));
    }
  } catch (...) {
    EndEditing();
    throw;
  }
  EndEditing();
}

void TcxSchedulerEvent::BeginEditing() {
  if (FSource) throw ESchedulerError(QStringLiteral("An occurrence of a pattern cannot be changed."));
  // Only the outermost BeginEditing takes the snapshot.
  if (FEditCount++ == 0) FSnapshot = std::make_unique<TData>(*FData);
}

void TcxSchedulerEvent::EndEditing() {
  // An EndEditing without a BeginEditing is ignored, and only the outermost one compares.
  // CommitModified drops the snapshot itself.
  if (FEditCount == 0 || --FEditCount > 0) return;
  bool Modified = FSnapshot && !FData->SameAs(*FSnapshot);
  if (!IsPosted() || !Modified) {
    FSnapshot.reset();
    return;
  }
  FStorage->CommitModified(this);
}

void TcxSchedulerEvent::CancelEditing() {
  // This closes all nesting levels at once and restores the outermost snapshot.
  if (FEditCount == 0) return;
  FEditCount = 0;
  if (FSnapshot) *FData = *FSnapshot;
  FSnapshot.reset();
}

void TcxSchedulerEvent::Post() {
  if (FSource) throw ESchedulerError(QStringLiteral("An occurrence of a pattern cannot be posted."));
  FStorage->PostEvent(this);
}

void TcxSchedulerEvent::Delete() {
  if (FSource) throw ESchedulerError(QStringLiteral("An occurrence of a pattern cannot be deleted."));
  FStorage->DeleteEvent(this);
}

// ---------------------------------------------------------------------------
// Storage

TcxSchedulerStorage::TcxSchedulerStorage() = default;

TcxSchedulerStorage::~TcxSchedulerStorage() {
  // Reminders go first because they hold a reference to this storage and its events.
  FReminders.reset();
  FEvents.clear();
  FUnposted.clear();
}

int TcxSchedulerStorage::AddCustomField(const QString& Name, int ValueType, bool Shared) {
  // Names are not checked for duplicates, and FindCustomField returns the first match. Every
  // event, posted or not, gets a null for the new field.
  FFields.push_back({Name, ValueType, Shared});
  int Index = int(FFields.size()) - 1;
  for (auto* List : {&FEvents, &FUnposted})
    for (auto& Event : *List) Event->FData->Custom.resize(Index + 1, VarNull());
  return Index;
}

int TcxSchedulerStorage::FindCustomField(const QString& Name) const {
  for (size_t i = 0; i < FFields.size(); ++i)
    if (FFields[i].Name == Name) return int(i);
  return -1;
}

TcxSchedulerEvent* TcxSchedulerStorage::CreateEvent() {
  // The event stays owned by FUnposted until PostEvent moves it. Moving the pointer keeps the
  // event's address, so the returned pointer stays valid. Reminder defaults come from the
  // reminders object, which is created on demand.
  std::unique_ptr<TcxSchedulerEvent> Event(new TcxSchedulerEvent(this));
  TcxSchedulerStorageReminders* Reminders = GetReminders();
  Event->FData->Options = Reminders->GetDefaultReminder() ? EventOptionReminder : 0;
  Event->FData->ReminderMinutesBeforeStart = Reminders->GetDefaultMinutesBeforeStart();
  Event->ResetReminderDate(*Event->FData);
  FUnposted.push_back(std::move(Event));
  return FUnposted.back().get();
}

void TcxSchedulerStorage::Clear() {
  // The bracket folds all removals into one storage-changed notice. Unposted events are kept.
  TSchedulerUpdateBracket Bracket(*this);
  while (!FEvents.empty()) RemoveEvent(FEvents.back().get());
}

void TcxSchedulerStorage::BeginUpdate() { ++FUpdateCount; }

void TcxSchedulerStorage::EndUpdate() { UnlockUpdate(); }

void TcxSchedulerStorage::UnlockUpdate() {
  // An unmatched EndUpdate is ignored. A notice is sent only if something changed during the
  // update.
  if (FUpdateCount == 0 || --FUpdateCount > 0) return;
  if (FChangedInUpdate) Changed();
}

void TcxSchedulerStorage::AddListener(TSchedulerStorageListener* Listener) {
  // Adding a listener twice has no effect.
  if (std::find(FListeners.begin(), FListeners.end(), Listener) == FListeners.end()) FListeners.push_back(Listener);
}

void TcxSchedulerStorage::RemoveListener(TSchedulerStorageListener* Listener) {
  FListeners.erase(std::remove(FListeners.begin(), FListeners.end(), Listener), FListeners.end());
}

void TcxSchedulerStorage::Changed() {
  if (FUpdateCount > 0) {
    FChangedInUpdate = true;
    return;
  }
  FChangedInUpdate = false;
  for (TSchedulerStorageListener* Listener : Listeners()) Listener->StorageChanged(this);
  if (FReminders) FReminders->StorageChanged();
}

void TcxSchedulerStorage::PostEvent(TcxSchedulerEvent* Event) {
  // The ID comes from the row store's InsertRow, or is FLastID + 1 without one. If InsertRow
  // throws, the event stays unposted and nothing has changed. FLastID keeps the highest ID seen so
  // in-memory IDs never repeat a loaded one.
  if (Event->IsPosted()) return;
  auto It = std::find_if(FUnposted.begin(), FUnposted.end(), [&](const auto& E) { return E.get() == Event; });
  if (It == FUnposted.end()) throw ESchedulerError(QStringLiteral("The event belongs to another storage."));
  int ID = FRowStore ? FRowStore->InsertRow(ToRow(*Event)) : FLastID + 1;
  FLastID = std::max(FLastID, ID);
  Event->FID = ID;
  FEvents.push_back(std::move(*It));
  FUnposted.erase(It);
  FByID.insert(ID, Event);
  // Changes made so far within an open editing bracket belong to the
  // insertion, not to a later "modified".
  if (Event->FEditCount > 0) Event->FSnapshot = std::make_unique<TcxSchedulerEvent::TData>(*Event->FData);
  for (TSchedulerStorageListener* Listener : Listeners()) Listener->EventInserted(Event);
  Changed();
}

void TcxSchedulerStorage::DeleteEvent(TcxSchedulerEvent* Event) {
  // An unposted event is destroyed at once.
  if (!Event->IsPosted()) {
    FUnposted.erase(std::remove_if(FUnposted.begin(), FUnposted.end(), [&](const auto& E) { return E.get() == Event; }),
                    FUnposted.end());
    return;
  }
  // A deleted custom occurrence becomes an exception rather than being removed, so its index stays
  // excluded and the pattern's occurrence does not reappear. Begin/EndEditing give it the usual
  // "modified" notice.
  if (Event->GetEventType() == EventTypeCustom) {
    Event->BeginEditing();
    Event->FData->EventType = EventTypeException;
    Event->EndEditing();
    return;
  }
  TSchedulerUpdateBracket Bracket(*this);
  // A pattern's exceptions and custom occurrences are removed with it, all under one
  // storage-changed notice.
  if (Event->GetEventType() == EventTypePattern) {
    std::vector<TcxSchedulerEvent*> Exceptions;
    for (const auto& E : FEvents) {
      int Type = E->GetEventType();
      if ((Type == EventTypeException || Type == EventTypeCustom) && !IsNullValue(E->FData->ParentID) &&
          E->FData->ParentID.toInt() == Event->FID)
        Exceptions.push_back(E.get());
    }
    for (TcxSchedulerEvent* E : Exceptions) RemoveEvent(E);
  }
  RemoveEvent(Event);
}

void TcxSchedulerStorage::RemoveEvent(TcxSchedulerEvent* Event) {
  // The row is deleted first, so a failing store leaves the event in place. Listeners hear of it
  // while it still exists, and erasing it destroys it.
  if (FRowStore) FRowStore->DeleteRow(Event->FID);
  for (TSchedulerStorageListener* Listener : Listeners()) Listener->EventDeleted(Event);
  FByID.remove(Event->FID);
  auto It = std::find_if(FEvents.begin(), FEvents.end(), [&](const auto& E) { return E.get() == Event; });
  if (It != FEvents.end()) FEvents.erase(It);
  Changed();
}

void TcxSchedulerStorage::CommitModified(TcxSchedulerEvent* Event) {
  // A failed row write restores the snapshot and rethrows, so memory matches the store.
  if (FRowStore) {
    try {
      FRowStore->UpdateRow(Event->FID, ToRow(*Event));
    } catch (...) {
      *Event->FData = *Event->FSnapshot;
      Event->FSnapshot.reset();
      throw;
    }
  }
  Event->FSnapshot.reset();
  // While FNotifying is set, a handler's change to this event goes through PersistDirect with no
  // nested notice.
  Event->FNotifying = true;
  try {
    for (TSchedulerStorageListener* Listener : Listeners()) Listener->EventModified(Event);
  } catch (...) {
    Event->FNotifying = false;
    throw;
  }
  Event->FNotifying = false;
  Changed();
}

void TcxSchedulerStorage::PersistDirect(TcxSchedulerEvent* Event, const TcxSchedulerEvent::TData& Before) {
  if (FRowStore) {
    try {
      FRowStore->UpdateRow(Event->FID, ToRow(*Event));
    } catch (...) {
      *Event->FData = Before;
      throw;
    }
  }
  // The "storage changed" notice follows the "modified" one in progress.
}

QVariantMap TcxSchedulerStorage::ToRow(const TcxSchedulerEvent& Event) const {
  const TcxSchedulerEvent::TData& D = *Event.FData;
  QVariantMap Row;
  // An unposted event's row has no ID, so InsertRow gets none.
  if (Event.IsPosted()) Row.insert(QStringLiteral("ID"), Event.FID);
  Row.insert(QStringLiteral("ParentID"), D.ParentID);
  Row.insert(QStringLiteral("EventType"), D.EventType);
  Row.insert(QStringLiteral("Start"), D.Start);
  Row.insert(QStringLiteral("Finish"), D.Finish);
  Row.insert(QStringLiteral("Caption"), D.Caption);
  Row.insert(QStringLiteral("Location"), D.Location);
  Row.insert(QStringLiteral("Message"), D.Message);
  Row.insert(QStringLiteral("Options"), D.Options);
  Row.insert(QStringLiteral("RecurrenceIndex"), D.RecurrenceIndex);
  Row.insert(QStringLiteral("RecurrenceInfo"), D.Recurrence ? D.Recurrence->ToText() : QByteArray());
  Row.insert(QStringLiteral("ReminderDate"), D.ReminderDate);
  Row.insert(QStringLiteral("ReminderMinutes"), D.ReminderMinutesBeforeStart);
  for (size_t i = 0; i < FFields.size(); ++i)
    Row.insert(FFields[i].Name, Event.GetStoredCustomFieldValue(int(i)));
  return Row;
}

std::unique_ptr<TcxSchedulerEvent> TcxSchedulerStorage::FromRow(const QVariantMap& Row) {
  std::unique_ptr<TcxSchedulerEvent> Event(new TcxSchedulerEvent(this));
  TcxSchedulerEvent::TData& D = *Event->FData;
  Event->FID = Row.value(QStringLiteral("ID")).toInt();
  QVariant Parent = Row.value(QStringLiteral("ParentID"));
  // A missing or null parent stays null.
  D.ParentID = IntOrNull(Parent.toInt(), IsNullValue(Parent));
  D.EventType = Row.value(QStringLiteral("EventType")).toInt();
  D.Start = Row.value(QStringLiteral("Start")).toDouble();
  D.Finish = Row.value(QStringLiteral("Finish")).toDouble();
  D.Caption = Row.value(QStringLiteral("Caption")).toString();
  D.Location = Row.value(QStringLiteral("Location")).toString();
  D.Message = Row.value(QStringLiteral("Message")).toString();
  D.Options = Row.value(QStringLiteral("Options")).toInt();
  QVariant Index = Row.value(QStringLiteral("RecurrenceIndex"));
  // A missing recurrence index reads as -1. Invalid rule text throws from FromText.
  D.RecurrenceIndex = IsNullValue(Index) ? -1 : Index.toInt();
  QByteArray Info = Row.value(QStringLiteral("RecurrenceInfo")).toByteArray();
  if (!Info.isEmpty()) D.Recurrence = TSchedulerRecurrenceInfo::FromText(Info);
  D.ReminderMinutesBeforeStart = Row.value(QStringLiteral("ReminderMinutes")).toInt();
  QVariant ReminderDate = Row.value(QStringLiteral("ReminderDate"));
  // A null reminder date is recomputed from the start and the lead.
  if (IsNullValue(ReminderDate))
    Event->ResetReminderDate(D);
  else
    D.ReminderDate = ReminderDate.toDouble();
  for (size_t i = 0; i < FFields.size(); ++i) {
    QVariant Value = Row.value(FFields[i].Name);
    // A row gives its columns' kinds; the field keeps its declared one.
    if (IsNullValue(Value) || !Value.convert(QMetaType(FFields[i].ValueType))) Value = VarNull();
    D.Custom[qsizetype(i)] = Value;
  }
  return Event;
}

void TcxSchedulerStorage::Bind(TSchedulerRowStore* Store) {
  // All rows are read before any member changes, so a failing load leaves the storage as it was. A
  // null store empties the posted events, while unposted ones are kept. Listeners get only a
  // storage-changed notice, not per-event ones.
  std::vector<std::unique_ptr<TcxSchedulerEvent>> Loaded;
  if (Store)
    for (const QVariantMap& Row : Store->LoadRows()) Loaded.push_back(FromRow(Row));
  FRowStore = Store;
  FEvents = std::move(Loaded);
  FByID.clear();
  FLastID = 0;
  for (const auto& Event : FEvents) {
    FByID.insert(Event->FID, Event.get());
    FLastID = std::max(FLastID, Event->FID);
  }
  Changed();
}

QHash<int, QList<int>> TcxSchedulerStorage::ExceptionIndexes() const {
  // Maps each pattern's ID to the recurrence indexes its exceptions and custom occurrences take
  // over.
  QHash<int, QList<int>> Result;
  for (const auto& Event : FEvents) {
    int Type = Event->FData->EventType;
    if ((Type == EventTypeException || Type == EventTypeCustom) && !IsNullValue(Event->FData->ParentID))
      Result[Event->FData->ParentID.toInt()].append(Event->FData->RecurrenceIndex);
  }
  return Result;
}

void TcxSchedulerStorage::GetEvents(TSchedulerEventList& List, double Start, double Finish) {
  List.SelectEvents(*this, Start, Finish);
}

TcxSchedulerStorageReminders* TcxSchedulerStorage::GetReminders() {
  if (!FReminders) FReminders = CreateReminders();
  return FReminders.get();
}

std::unique_ptr<TcxSchedulerStorageReminders> TcxSchedulerStorage::CreateReminders() {
  return std::make_unique<TcxSchedulerStorageReminders>(*this);
}

// ---------------------------------------------------------------------------
// Event lists

TSchedulerEventList::~TSchedulerEventList() = default;

void TSchedulerEventList::Clear() {
  // Occurrence pointers from an earlier selection become invalid here.
  FItems.clear();
  FBlocks.clear();
  FBlockUsed = 0;
}

TcxSchedulerEvent* TSchedulerEventList::NewOccurrence() {
  // A block does not move while later ones are added, so pointers already handed out stay valid
  // until Clear.
  constexpr size_t BlockSize = 4096;
  if (FBlocks.empty() || FBlockUsed == BlockSize) {
    FBlocks.emplace_back(new TcxSchedulerEvent[BlockSize]);
    FBlockUsed = 0;
  }
  return &FBlocks.back()[FBlockUsed++];
}

void TSchedulerEventList::SelectEvents(TcxSchedulerStorage& Storage, double Start, double Finish) {
  Clear();
  const TSchedulerTime From = OleToSchedulerTime(Start);
  const TSchedulerTime To = OleToSchedulerTime(Finish);
  auto InPeriod = [&](TSchedulerTime S, TSchedulerTime F) {
    // A zero-length event counts when its start lies in [From, To). Others must overlap:
    // 09:00–10:00 is left out of a span starting at 10:00.
    return S == F ? S >= From && S < To : S < To && F > From;
  };
  struct TEntry {
    TSchedulerTime Start;
    int Position;
    int Index;
    TcxSchedulerEvent* Event;
  };
  std::vector<TEntry> Entries;
  const QHash<int, QList<int>> Exceptions = Storage.ExceptionIndexes();
  for (int Position = 0; Position < Storage.GetEventCount(); ++Position) {
    TcxSchedulerEvent* Event = Storage.GetEvent(Position);
    const TcxSchedulerEvent::TData& D = *Event->FData;
    if (D.EventType == EventTypeSimple || D.EventType == EventTypeCustom) {
      TSchedulerTime S = OleToSchedulerTime(D.Start), F = OleToSchedulerTime(D.Finish);
      if (InPeriod(S, F)) Entries.push_back({S, Position, D.RecurrenceIndex, Event});
    } else if (D.EventType == EventTypePattern && D.Recurrence) {
      const QList<int> Excluded = Exceptions.value(Event->FID);
      TSchedulerOccurrenceCalculator Calculator(*D.Recurrence, D.Start, D.Finish);
      // Occurrences that start a whole duration before From cannot reach it.
      const TSchedulerTime Duration = std::max<TSchedulerTime>(0, OleToSchedulerTime(D.Finish) - OleToSchedulerTime(D.Start));
      // With a three-day duration and From on day 100, the walk skips to day 97, since an
      // occurrence starting then can still overlap.
      Calculator.SkipTo(SchedulerDay(From - Duration));
      // Occurrence starts only grow, so the walk stops at the first one starting at or after To.
      while (Calculator.Next() && Calculator.Start() < To) {
        if (!InPeriod(Calculator.Start(), Calculator.Finish()) || Excluded.contains(Calculator.Index())) continue;
        TcxSchedulerEvent* Occurrence = NewOccurrence();
        Occurrence->MakeOccurrence(Event, Calculator.Index(), Calculator.Start(), Calculator.Finish());
        Entries.push_back({Calculator.Start(), Position, Calculator.Index(), Occurrence});
      }
    }
  }
  // Ties on start fall back to storage position and then to index, so the order is fully fixed.
  std::stable_sort(Entries.begin(), Entries.end(), [](const TEntry& A, const TEntry& B) {
    if (A.Start != B.Start) return A.Start < B.Start;
    if (A.Position != B.Position) return A.Position < B.Position;
    return A.Index < B.Index;
  });
  FItems.reserve(Entries.size());
  for (const TEntry& Entry : Entries) FItems.push_back(Entry.Event);
}

// ---------------------------------------------------------------------------
// Reminders

TcxSchedulerEvent* TSchedulerReminder::GetSourceEvent() const { return FEvent->FSource ? FEvent->FSource : FEvent; }

void TSchedulerReminder::Dismiss() {
  // A plain event turns its reminder off. For an occurrence, its day becomes the pattern's
  // DismissDate, which only moves forward; SetRecurrenceInfo gives a posted pattern a "modified"
  // notice.
  if (!FEvent->FSource) {
    FEvent->SetReminder(false);
    return;
  }
  TcxSchedulerEvent* Pattern = FEvent->FSource;
  const TSchedulerRecurrenceInfo* Current = Pattern->GetRecurrenceInfo();
  if (!Current) return;
  TSchedulerRecurrenceInfo Info = *Current;
  int Day = SchedulerDay(FEvent->FOccurrenceStart);
  if (Info.DismissDate && *Info.DismissDate >= Day) return;
  Info.DismissDate = Day;
  Pattern->SetRecurrenceInfo(Info);
}

TcxSchedulerStorageReminders::TcxSchedulerStorageReminders(TcxSchedulerStorage& Storage) : FStorage(Storage) {
  FTimer.setSingleShot(true);
  // FContext is the context object, so the callback goes away with it.
  QObject::connect(&FTimer, &QTimer::timeout, &FContext, [this] { RecalculateFromLoop(); });
}

TcxSchedulerStorageReminders::~TcxSchedulerStorageReminders() = default;

void TcxSchedulerStorageReminders::SetActive(bool Value) {
  FActive = Value;
  if (FActive)
    Recalculate();
  else
    FTimer.stop();
}

// -1 means no timer is running.
int TcxSchedulerStorageReminders::GetTimerInterval() const { return FTimer.isActive() ? FTimer.interval() : -1; }

void TcxSchedulerStorageReminders::StorageChanged() {
  // Many notices before the event loop runs cause only one queued recalculation.
  if (!FActive || FQueued) return;
  FQueued = true;
  QTimer::singleShot(0, &FContext, [this] {
    FQueued = false;
    RecalculateFromLoop();
  });
}

void TcxSchedulerStorageReminders::RecalculateFromLoop() {
  // Nothing may escape into the event loop; the alert handler reports its
  // own failures.
  try {
    Recalculate();
  } catch (const std::exception& E) {
    qWarning("Scheduler reminders: %s", E.what());
  } catch (...) {
    qWarning("Scheduler reminders: unknown failure");
  }
}

void TcxSchedulerStorageReminders::Recalculate() {
  // A call made while a recalculation runs, such as from an alert handler, returns at once.
  if (!FActive || FRecalculating) return;
  FRecalculating = true;
  const TSchedulerTime Now = OleToSchedulerTime(SchedulerNow());
  TSchedulerTime Next = std::numeric_limits<TSchedulerTime>::max();

  struct TDue {
    TcxSchedulerEvent* Source;
    int ID;
    std::unique_ptr<TcxSchedulerEvent> Occurrence;
  };
  std::vector<TDue> Due;
  const QHash<int, QList<int>> Exceptions = FStorage.ExceptionIndexes();
  for (const auto& Stored : FStorage.FEvents) {
    TcxSchedulerEvent* Event = Stored.get();
    const TcxSchedulerEvent::TData& D = *Event->FData;
    if (!(D.Options & EventOptionReminder)) continue;
    if (D.EventType == EventTypeSimple || D.EventType == EventTypeCustom) {
      TSchedulerTime At = OleToSchedulerTime(D.ReminderDate);
      if (At <= Now)
        Due.push_back({Event, Event->FID, nullptr});
      else
        Next = std::min(Next, At);
    } else if (D.EventType == EventTypePattern && D.Recurrence) {
      const std::int64_t Lead = std::int64_t(D.ReminderMinutesBeforeStart) * 60000;
      const QList<int> Excluded = Exceptions.value(Event->FID);
      const std::optional<int> Dismissed = D.Recurrence->DismissDate;
      TSchedulerOccurrenceCalculator Calculator(*D.Recurrence, D.Start, D.Finish);
      // Days up to the dismissed one are skipped.
      if (Dismissed) Calculator.SkipTo(*Dismissed + 1);
      bool Found = false;
      int Index = 0;
      TSchedulerTime Start = 0, Finish = 0;
      // This remembers the latest due occurrence and stops at the first future one, which sets
      // Next. A pattern therefore raises at most one alert a round.
      while (Calculator.Next()) {
        if ((Dismissed && Calculator.Day() <= *Dismissed) || Excluded.contains(Calculator.Index())) continue;
        TSchedulerTime At = Calculator.Start() - Lead;
        if (At > Now) {
          Next = std::min(Next, At);
          break;
        }
        Found = true;
        Index = Calculator.Index();
        Start = Calculator.Start();
        Finish = Calculator.Finish();
      }
      // The occurrence is owned by the entry so it outlives the loop.
      if (Found) Due.push_back({Event, Event->FID, std::unique_ptr<TcxSchedulerEvent>(new TcxSchedulerEvent(Event, Index, Start, Finish))});
    }
  }

  // Alerts fire only after the walk over FEvents, so handlers that change the storage cannot
  // disturb it. If a handler throws, the flag is cleared and the exception passes on without the
  // timer being restarted.
  try {
    for (TDue& Item : Due) {
      // An earlier alert may have deleted the event.
      if (!FActive || FStorage.GetEventByID(Item.ID) != Item.Source) continue;
      TSchedulerReminder Reminder(Item.Occurrence ? Item.Occurrence.get() : Item.Source);
      bool Handled = false;
      if (FOnAlert) FOnAlert(Reminder, Handled);
    }
    DoRecalculated();
  } catch (...) {
    FRecalculating = false;
    throw;
  }
  FRecalculating = false;
  if (FActive) {
    // The wait is the time until the next reminder, clamped to 1 ms–60 s, or 60 s when there is
    // none. A reminder due in five minutes is checked again after 60 s, and one due in 200 ms
    // after 200 ms.
    std::int64_t Interval = Next == std::numeric_limits<TSchedulerTime>::max() ? 60000 : Next - Now;
    FTimer.start(int(std::clamp<std::int64_t>(Interval, 1, 60000)));
  }
}
