/*
 * Wraps one scheduler storage and keeps a server ID in a custom field of each event.
 * CreateEventCopy is the shared path: it creates an event, fills it inside an editing bracket, and
 * deletes the unposted event if filling throws. Callers then set the type, pattern link and times,
 * and post. Deleted occurrences (exception type) and moved or custom occurrences (custom type) are
 * stored as events tied to a recurrence index of their pattern. Free functions below judge whether
 * a pattern's recurrence has ended and move its dismiss date forward.
 */
#include "TBaseScheduleStorageController_Unit.h"

#include <QSet>

#include <exception>
#include <stdexcept>

#include "SchedulerConstants_Unit.h"
#include "StringUtils_Unit.h"
#include "com/OleVariant.h"

namespace {

const QString ServerIDField = QString::fromUtf16(ServerIDFieldName);
const QString SessionIDField = QStringLiteral("SessionID");


// Runs Steps inside an editing bracket of Event; the bracket is closed
// whatever happens, and a failure comes out afterwards.
template <typename F>
std::exception_ptr EditEvent(TcxSchedulerEvent* Event, F&& Steps) {
  // The first failure wins: if Steps threw, a later failure of EndEditing is dropped. The failure
  // is returned rather than thrown so that the caller can clean up first.
  std::exception_ptr Failure;
  Event->BeginEditing();
  try {
    Steps();
  } catch (...) {
    Failure = std::current_exception();
  }
  try {
    Event->EndEditing();
  } catch (...) {
    if (!Failure) Failure = std::current_exception();
  }
  return Failure;
}

// The recurrence indexes of Pattern that have a deleted or changed occurrence.
QSet<int> ExceptionIndexes(const TBaseScheduleStorageController& Controller, const TcxSchedulerEvent* Pattern) {
  QSet<int> Result;
  for (int i = 0; i < Controller.GetEventCount(); ++i) {
    TcxSchedulerEvent* Event = Controller.GetEvent(i);
    int Type = Event->GetEventType();
    // Exceptions are matched to their pattern by pointer identity.
    if ((Type == EventTypeException || Type == EventTypeCustom) && Event->GetPattern() == Pattern)
      Result.insert(Event->GetRecurrenceIndex());
  }
  return Result;
}

// Deletes the events still in the storage; a pattern deleted earlier in the
// list has taken its exceptions along.
void DeleteListed(TcxSchedulerStorage& Storage, const QList<TcxSchedulerEvent*>& Events,
                  const std::function<int(TcxSchedulerEvent*)>& Times) {
  QList<int> IDs;
  // IDs are read before any deletion, so that later entries can be checked by ID lookup without
  // touching an event that may already be freed.
  for (TcxSchedulerEvent* Event : Events) IDs.append(Event->GetID());
  for (qsizetype i = 0; i < Events.size(); ++i) {
    TcxSchedulerEvent* Event = Events[i];
    // Look a stored event up before touching it: it may be gone already.
    if (IDs[i] >= 0 ? Storage.GetEventByID(IDs[i]) != Event : Event->IsComputedOccurrence()) continue;
    // For a stored custom event with ID 7 and Times 2: Delete, confirm that ID 7 still maps to it,
    // Delete again, and n reaches 0.
    for (int n = Times(Event); n > 0 && (IDs[i] < 0 || Storage.GetEventByID(IDs[i]) == Event); --n) {
      Event->Delete();
      if (IDs[i] < 0) break;  // an unposted event is gone at once
    }
  }
}

}  // namespace

TBaseScheduleStorageController::TBaseScheduleStorageController(std::unique_ptr<TcxSchedulerStorage> Storage)
    : FStorage(std::move(Storage)) {
  TcxSchedulerStorageReminders* Reminders = FStorage->GetReminders();
  // The handler captures this; the destructor clears it so that no alert reaches a destroyed
  // controller.
  Reminders->SetOnAlert([this](TSchedulerReminder& Reminder, bool& Handled) { OnReminderAlert(Reminder, Handled); });
  Reminders->SetDefaultReminder(false);
  // New events get no default reminder, and reminders fire at start time.
  Reminders->SetDefaultMinutesBeforeStart(0);
}

TBaseScheduleStorageController::~TBaseScheduleStorageController() {
  // Reminders are deactivated before the handler is cleared.
  FStorage->GetReminders()->SetActive(false);
  FStorage->GetReminders()->SetOnAlert(nullptr);
}

void TBaseScheduleStorageController::BeginUpdate() { FStorage->BeginUpdate(); }

void TBaseScheduleStorageController::EndUpdate() { FStorage->EndUpdate(); }

TcxSchedulerEvent* TBaseScheduleStorageController::GetEventByID(int ID) const { return FStorage->GetEventByID(ID); }

TcxSchedulerEvent* TBaseScheduleStorageController::FindEventByServerID(int ID) const {
  for (int i = 0; i < FStorage->GetEventCount(); ++i) {
    TcxSchedulerEvent* Event = FStorage->GetEvent(i);
    QVariant Value = Event->GetCustomFieldValue(ServerIDField);
    bool Ok = false;
    // Ok is needed because toInt returns 0 on failure, which would otherwise match server ID 0;
    // the first match in storage order is returned.
    if (!VarIsNull(Value) && Value.toInt(&Ok) == ID && Ok) return Event;
  }
  return nullptr;
}

TcxSchedulerEvent* TBaseScheduleStorageController::CreateEvent(int ServerID) {
  return CreateEventCopy(nullptr, ServerID);
}

TcxSchedulerEvent* TBaseScheduleStorageController::CreateEventCopy(const TcxSchedulerEvent* Source, int ServerID) {
  TcxSchedulerEvent* Event = FStorage->CreateEvent();
  std::exception_ptr Failure = EditEvent(Event, [&] {
    if (Source) Event->Assign(*Source);
    Event->SetCustomFieldValue(ServerIDField, ServerID);
  });
  if (Failure) {
    Event->Delete();  // never posted: freed
    std::rethrow_exception(Failure);
  }
  return Event;
}

TcxSchedulerEvent* TBaseScheduleStorageController::CopyEvent(const TcxSchedulerEvent* Source, int ServerID,
                                                             double Start) {
  TSchedulerUpdateBracket Bracket(*FStorage);
  TcxSchedulerEvent* Event = CreateEventCopy(Source, ServerID);
  std::exception_ptr Failure = EditEvent(Event, [&] {
    // The copy becomes a simple, non-recurring event at Start, with a fresh session ID and its
    // reminder on.
    Event->SetEventType(EventTypeSimple);
    Event->MoveTo(Start);
    Event->SetCustomFieldValue(SessionIDField, CreateGUIDString());
    Event->SetReminder(true);
  });
  // Posted even when the edit failed; the failure is rethrown afterwards and the posted event
  // stays in the storage.
  Event->Post();
  if (Failure) std::rethrow_exception(Failure);
  return Event;
}

TcxSchedulerEvent* TBaseScheduleStorageController::CreateDeletedOccurrence(TcxSchedulerEvent* Pattern,
                                                                           int RecurrenceIndex, int ServerID) {
  TSchedulerUpdateBracket Bracket(*FStorage);
  TcxSchedulerEvent* Event = CreateEventCopy(Pattern, ServerID);
  // A deleted occurrence is linked to its pattern by parent ID, while the moved one below uses
  // SetPattern.
  Event->SetParentID(Pattern->GetID());
  Event->SetEventType(EventTypeException);
  Event->SetRecurrenceIndex(RecurrenceIndex);
  Event->Post();
  return Event;
}

TcxSchedulerEvent* TBaseScheduleStorageController::CreateMovedOccurrence(TcxSchedulerEvent* Pattern,
                                                                         int RecurrenceIndex, int ServerID,
                                                                         double Start) {
  TSchedulerUpdateBracket Bracket(*FStorage);
  TcxSchedulerEvent* Event = CreateEventCopy(Pattern, ServerID);
  Event->SetPattern(Pattern);
  Event->SetEventType(EventTypeCustom);
  Event->MoveTo(Start);
  Event->SetRecurrenceIndex(RecurrenceIndex);
  Event->Post();
  return Event;
}

TcxSchedulerEvent* TBaseScheduleStorageController::CreateCustomOccurrence(TcxSchedulerEvent* Pattern, int ServerID,
                                                                          double Date) {
  // Returns null unless Pattern is a recurring pattern with recurrence info.
  if (!Pattern || Pattern->GetEventType() != EventTypePattern || !Pattern->GetRecurrenceInfo()) return nullptr;
  const int Day = SchedulerDay(OleToSchedulerTime(Date));
  const QSet<int> Excluded = ExceptionIndexes(*this, Pattern);
  TSchedulerOccurrenceCalculator Calculator(*Pattern->GetRecurrenceInfo(), Pattern->GetStart(), Pattern->GetFinish());
  Calculator.SkipTo(Day);
  // The walk covers at most a week past Day. With Day 100, an occurrence on day 98 is passed over
  // and one on day 100 is created. If day 100's index already has an exception and the next
  // occurrence falls on day 103, null is returned.
  while (Calculator.Next() && Calculator.Day() <= Day + 7) {
    if (Excluded.contains(Calculator.Index())) continue;
    if (Calculator.Day() > Day) return nullptr;  // the walk passed that day
    if (Calculator.Day() < Day) continue;
    // Only the creation itself runs inside the update bracket.
    TSchedulerUpdateBracket Bracket(*FStorage);
    TcxSchedulerEvent* Event = CreateEventCopy(Pattern, ServerID);
    Event->SetStart(Calculator.OccurrenceStart());
    Event->SetFinish(Calculator.OccurrenceFinish());
    Event->SetRecurrenceIndex(Calculator.Index());
    Event->SetEventType(EventTypeCustom);
    Event->SetPattern(Pattern);
    Event->Post();
    return Event;
  }
  return nullptr;
}

void TBaseScheduleStorageController::RemoveOccurrenceExceptions(const QList<TcxSchedulerEvent*>& Events) {
  TSchedulerUpdateBracket Bracket(*FStorage);
  // Other event types count 0, so they are left in place.
  DeleteListed(*FStorage, Events, [](TcxSchedulerEvent* Event) {
    switch (Event->GetEventType()) {
      case EventTypeException:
        return 1;
      case EventTypeCustom:
        return 2;  // first a deleted occurrence, then gone
      default:
        return 0;
    }
  });
}

void TBaseScheduleStorageController::DeleteEvents(const QList<TcxSchedulerEvent*>& Events) {
  TSchedulerUpdateBracket Bracket(*FStorage);
  // Each listed event still in the storage is deleted once.
  DeleteListed(*FStorage, Events, [](TcxSchedulerEvent*) { return 1; });
}

int TBaseScheduleStorageController::GetEventCount() const { return FStorage->GetEventCount(); }

TcxSchedulerEvent* TBaseScheduleStorageController::GetEvent(int Index) const { return FStorage->GetEvent(Index); }

void TBaseScheduleStorageController::ClearEvents() { FStorage->Clear(); }

void TPassedSchedulerEventsList::SelectEvents(TcxSchedulerStorage& Storage, double, double) {
  // The given range is ignored; events are selected from FirstDate up to now.
  TSchedulerEventList::SelectEvents(Storage, FirstDate, SchedulerNow());
}

bool IsRecurrenceFinished(const TcxSchedulerEvent* Event) {
  if (Event->GetEventType() != EventTypePattern)
    throw std::runtime_error("Cannot check recurrence completion for non pattern events.");
  const TSchedulerRecurrenceInfo* Info = Event->GetRecurrenceInfo();
  const TSchedulerTime Now = OleToSchedulerTime(SchedulerNow());
  const int StartDay = SchedulerDay(OleToSchedulerTime(Event->GetStart()));
  // False without recurrence info, when the pattern's start day has not yet begun, or when Count
  // is -1.
  if (!Info || MakeSchedulerTime(StartDay, 0) >= Now || Info->Count == -1) return false;
  // After the end of the finish date.
  if (Info->Count == 0) return Info->FinishDate && Now >= MakeSchedulerTime(*Info->FinishDate + 1, 0);
  TSchedulerOccurrenceCalculator Calculator(*Info, Event->GetStart(), Event->GetFinish());
  // Only occurrences finishing from now on can make it false.
  const TSchedulerTime Duration = Calculator.Finish() - Calculator.Start();
  // Going back by one duration catches an occurrence that began earlier but is still running; with
  // a two-day duration and now on day 50, the walk starts at day 48.
  Calculator.SkipTo(SchedulerDay(Now - Duration));
  bool Result = true;
  while (Calculator.Next()) {
    Result = Now > Calculator.Finish();
    // With occurrences finishing at 10 and 20 and now at 15, the first sets Result true and the
    // second sets it false and stops the walk. If no occurrence remains, Result stays true.
    if (Calculator.Finish() >= Now) break;
  }
  return Result;
}

void AdjustRecurrenceDismissDate(TcxSchedulerEvent* Pattern) {
  const TSchedulerRecurrenceInfo* Current = Pattern->GetRecurrenceInfo();
  if (!Current) return;
  const TSchedulerTime Now = OleToSchedulerTime(SchedulerNow());
  const TSchedulerTime Start = OleToSchedulerTime(Pattern->GetStart());
  // A pattern that has not started yet is left alone.
  if (Start >= Now) return;
  // Nothing to do once every occurrence has started (or the end date has
  // passed).
  if (Current->Count == 0 && Current->FinishDate && Now >= MakeSchedulerTime(*Current->FinishDate + 1, 0)) return;
  // A counted pattern is changed only while some occurrence still starts now or later.
  if (Current->Count > 0) {
    TSchedulerOccurrenceCalculator Calculator(*Current, Pattern->GetStart(), Pattern->GetFinish());
    Calculator.SkipTo(SchedulerDay(Now));
    bool Pending = false;
    while (!Pending && Calculator.Next()) Pending = Calculator.Start() >= Now;
    if (!Pending) return;
  }
  // The day a moved start would have taken: today, or yesterday while the
  // pattern's time of day is still to come.
  int NewStartDay = SchedulerDay(Now);
  // With now at day 50, 09:00 and the pattern's time 10:00, NewStartDay becomes 49.
  if (SchedulerTimeOfDay(Now) < SchedulerTimeOfDay(Start)) --NewStartDay;
  TSchedulerRecurrenceInfo Info = *Current;
  // The dismiss date only moves forward. With NewStartDay 49, an unset date or 40 becomes 48,
  // while 60 stays 60.
  Info.DismissDate = std::max(Info.DismissDate.value_or(NewStartDay - 1), NewStartDay - 1);
  // The current info is const, so an edited copy is written back.
  Pattern->SetRecurrenceInfo(Info);
}
