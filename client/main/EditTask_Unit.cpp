#include "EditTask_Unit.h"

#include <memory>

#include "ClientSchedulePayloads_Unit.h"
#include "Exception_Unit.h"
#include "ShutdownConstants_Unit.h"
#include "TApplicationRegistry_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TClientScheduleManager_Unit.h"
#include "TEventEditInfo_Unit.h"
#include "TEventShutdownWizardController_Unit.h"
#include "TFinalizeEventCreationRunnable_Unit.h"
#include "TThreadsManager_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"
#include "Wizard_Form.h"
#include "com/OleVariant.h"
#include "scheduler/SchedulerStorage.h"
#include "scheduler/SchedulerTime.h"
#include "widgets/SchedulerRecurrenceSelection.h"

namespace {

bool IsRecurring(const TcxSchedulerEvent* Event) {
  const int type = Event->GetEventType();
  return type >= EventTypePattern && type <= EventTypeCustom;
}

// Deletes a working copy at the end of a scope.
struct TWorkingCopy {
  TcxSchedulerEvent* Event = nullptr;
  ~TWorkingCopy() {
    if (Event) Event->Delete();
  }
};

// A new recurring task recurs weekly on its start's day.
void RecurWeeklyOnStartDay(TcxSchedulerEvent* Event) {
  TSchedulerRecurrenceInfo info;
  info.Kind = TSchedulerRecurrenceKind::Weekly;
  if (const TSchedulerRecurrenceInfo* current = Event->GetRecurrenceInfo()) info = *current;
  info.Days = std::uint8_t(1u << DayOfWeek(SchedulerDay(OleToSchedulerTime(Event->GetStart()))));
  Event->SetRecurrenceInfo(info);
}

// The default name's number taken: the next task of that base name counts
// on from it.
void StoreTaskSequence(const QString& BaseName, int Number) {
  if (TBaseApplication* app = Application(); app && app->Settings) {
    app->Settings->WriteInteger(TaskSequencesKey, BaseName, Number);
    if (app->RegistryManager) app->RegistryManager->Save();
  }
}

// After the server took the task: a new one gets its machines, a recurring
// one without a reminder has the server's reminder set.
void FollowUpPostedTask(TcxSchedulerEvent* Local, bool IsNew, const QList<int>& Machines) {
  TThreadsManager* threads = TThreadsManager::Instance();
  if (Local && IsNew && threads)
    threads->Execute(new TFinalizeEventCreationRunnable(TaskServerID(Local), Machines), false);
  else if (Local && Local->GetEventType() == EventTypePattern && !Local->GetReminder() && threads)
    threads->Execute(new TSetSrvEventReminderRunnable(TaskServerID(Local), true), false);
}

}  // namespace

bool IsRecurrenceCompleted(const TcxSchedulerEvent* Event) {
  if (Event->GetEventType() != EventTypePattern)
    throw Exception(QStringLiteral("Cannot check recurrence completion for non pattern events."));
  const TSchedulerRecurrenceInfo* info = Event->GetRecurrenceInfo();
  const TSchedulerTime now = OleToSchedulerTime(SchedulerNow());
  if (!info || OleToSchedulerTime(Event->GetStart()) >= now || info->Count == -1) return false;
  // After the whole finish date.
  if (info->Count == 0) return info->FinishDate && now >= MakeSchedulerTime(*info->FinishDate + 1, 0);
  TSchedulerOccurrenceCalculator calculator(*info, Event->GetStart(), Event->GetFinish());
  calculator.SkipTo(SchedulerDay(now));
  while (calculator.Next())
    if (calculator.Start() >= now) return false;
  return true;
}

void AdjustRecurrenceStart(TcxSchedulerEvent* Event) {
  if (OleToSchedulerTime(Event->GetStart()) >= OleToSchedulerTime(SchedulerNow()) || IsRecurrenceCompleted(Event))
    return;
  AdjustRecurrenceDismissDate(Event);
}

bool AssignDefaultTaskName(TcxSchedulerEvent* Event, QString& BaseName, int& Number) {
  if (!Event->GetCaption().isEmpty()) return false;
  Number = 0;
  QString shown;
  const QVariant type = Event->GetCustomFieldValue(QStringLiteral("ActionType"));
  if (!type.isValid() || VarIsNull(type) || !IsValidActionType(type.toInt())) {
    BaseName = QStringLiteral("Task");
    shown = QStringLiteral("New Task");
  } else {
    BaseName = shown = QString::fromUtf16(ActionTypeNames[type.toInt()]);
  }
  std::int32_t last = 0;
  if (TBaseApplication* app = Application(); app && app->Settings &&
                                             app->Settings->ReadInteger(TaskSequencesKey, BaseName, last) == rrrRead)
    Number = last;
  ++Number;
  Event->SetCaption(QStringLiteral("%1 (%2)").arg(shown).arg(Number));
  return true;
}

bool PostEditedTask(TcxSchedulerEvent* Event, TcxSchedulerEvent* Stored, bool IsStoredEvent, bool EditSeries,
                    TcxSchedulerEvent*& LocalEvent, bool DeleteExceptions) {
  TClientScheduleManager* manager = ClientScheduleManager();
  TWorkingCopy copy{manager->CreateControlEvent(Event)};
  TcxSchedulerEvent* pattern = Event->GetPattern();
  TcxSchedulerEvent* stored = IsStoredEvent ? Stored : nullptr;
  if (IsRecurring(Event) && !EditSeries) {
    // One occurrence: a changed occurrence of its series, a record of its
    // own the first time.
    copy.Event->SetEventType(EventTypeCustom);
    copy.Event->SetRecurrenceInfo(std::nullopt);
    copy.Event->SetPattern(pattern);
    LocalEvent = stored;
  } else if (IsRecurring(Event) && pattern) {
    copy.Event->SetStart(pattern->GetStart());
    copy.Event->SetFinish(pattern->GetStart());
    copy.Event->SetEventType(EventTypePattern);
    copy.Event->SetParentID(QVariant());
    AdjustRecurrenceStart(copy.Event);
    LocalEvent = pattern;
  } else if (IsRecurring(Event)) {
    copy.Event->SetEventType(EventTypePattern);
    AdjustRecurrenceStart(copy.Event);
    LocalEvent = stored;
  } else if (pattern) {
    // The recurrence was removed from the series.
    LocalEvent = pattern;
  } else {
    copy.Event->SetEventType(EventTypeSimple);
    LocalEvent = stored;
  }
  return manager->ModifyTask(LocalEvent, copy.Event, DeleteExceptions);
}

bool EditTask(TcxSchedulerEvent* Event, bool EditSeries) {
  TClientScheduleManager* manager = ClientScheduleManager();
  if (!manager) return false;
  TBaseScheduleStorageController* storage = manager->GetStorageController();
  const bool isNew = !Event->IsPosted() && !Event->IsComputedOccurrence();
  if (isNew && EditSeries) RecurWeeklyOnStartDay(Event);
  // A task of the schedule is kept as a value while the question is open:
  // a schedule change meanwhile rebuilds the calendar's list, which frees
  // the occurrence it computed, and may delete the stored task. A new task
  // is the caller's own event.
  const TTaskTarget target = isNew ? TTaskTarget{} : TaskTargetOf(Event);
  if (IsRecurring(Event) && !EditSeries) {
    const TRecurrenceSelectionAnswer answer =
        TSchedulerRecurrenceSelectionDialog::Ask(TRecurrenceSelectionMode::Open, Event->GetCaption());
    if (answer == TRecurrenceSelectionAnswer::Cancel) return false;
    EditSeries = answer == TRecurrenceSelectionAnswer::Series;
  }
  TSchedulerEventList found;
  if (!isNew) {
    // Nothing to edit when the task is gone.
    Event = FindTaskEvent(*storage, target, found);
    if (!Event) return false;
  }
  if (EditSeries && isNew) Event->SetEventType(EventTypePattern);

  // The wizard works on a copy: the stored task changes only once the
  // server took the change.
  TWorkingCopy copy;
  TcxSchedulerEvent* edited = Event;
  TcxSchedulerEvent* stored = nullptr;
  if (!isNew) {
    TcxSchedulerEvent* series = EditSeries ? Event->GetPattern() : nullptr;
    stored = series ? series : (Event->IsComputedOccurrence() ? Event->GetPattern() : Event);
    copy.Event = manager->CreateControlEvent(series ? series : Event);
    edited = copy.Event;
  }
  const bool isStoredEvent = !isNew && edited->GetEventType() != EventTypeOccurrence;
  // The copy names its recurring task by storage id, which a reload of the
  // schedule while the wizard is open gives out anew.
  const int patternID = !isNew && edited->GetPattern() ? TaskServerID(edited->GetPattern()) : -1;

  TEventEditInfo info(isNew, edited, EditSeries);
  info.StoredServerID = stored ? TaskServerID(stored) : -1;
  QString baseName;
  int number = 0;
  const bool named = AssignDefaultTaskName(edited, baseName, number);
  const QString givenName = named ? edited->GetCaption() : QString();

  auto controller = std::make_unique<TEventShutdownWizardController>(&info);
  TWizardForm wizard(isNew ? QStringLiteral("Create New Scheduled Task") : QStringLiteral("Edit Scheduled Task"),
                     std::move(controller));
  const bool accepted = wizard.exec() == QDialog::Accepted;
  if (!accepted || !(isNew || info.Modified)) return accepted;
  if (!isNew) {
    // Looked up again after the wizard; a task deleted meanwhile is left
    // alone.
    stored = info.StoredEvent();
    TcxSchedulerEvent* pattern = patternID >= 0 ? FindStoredTask(*storage, TTaskTarget{patternID}) : nullptr;
    if (!stored || (patternID >= 0 && !pattern)) return accepted;
    if (pattern) edited->SetPattern(pattern);
  }

  storage->BeginUpdate();
  try {
    info.Save();
    TcxSchedulerEvent* local = nullptr;
    if (PostEditedTask(edited, stored, isStoredEvent, info.EditSeries, local, info.DeleteExceptions)) {
      if (named && edited->GetCaption() == givenName) StoreTaskSequence(baseName, number);
      FollowUpPostedTask(local, isNew, info.Machines);
    }
  } catch (...) {
    storage->EndUpdate();
    throw;
  }
  storage->EndUpdate();
  return true;
}
