/*
 * Builds and runs the task wizard's first page over a scheduler event held in TEventEditInfo. The
 * constructor makes the event zero-length, finds the recurring task behind it, and copies that
 * task's start and rule into PatternStart and RecurrenceInfo, which the recurrence dialog then
 * edits. While the page fills its own controls, FLoading mutes their signals. LoadData fills the
 * controls, SaveData writes back only the fields the user typed in, and WizardFinished applies the
 * edited start when the event's kind calls for it. GetNextPage routes to the settings page of the
 * chosen action type.
 */
#include "TWizEventInfo_Frame.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>

#include "Exception_Unit.h"
#include "GraphicUtils_Unit.h"
#include "Images_DataModule.h"
#include "PrefGroupControls_Unit.h"
#include "RecurrenceDescription_Unit.h"
#include "StringUtils_Unit.h"
#include "TDialogDecorator_Frame.h"
#include "TEventEditInfo_Unit.h"
#include "TValidationManager_Unit.h"
#include "Validators_Unit.h"
#include "scheduler/SchedulerStorage.h"
#include "scheduler/SchedulerTime.h"
#include "widgets/ModalResult.h"
#include "widgets/SchedulerRecurrenceEditor.h"
#include "widgets/TimeEdit.h"

namespace {

// Recurring means any type from EventTypePattern through EventTypeCustom in the scheduler's
// numbering.
bool IsRecurring(const TcxSchedulerEvent* Event) {
  const int type = Event->GetEventType();
  return type >= EventTypePattern && type <= EventTypeCustom;
}

// Scans every event in the storage for an exception or custom occurrence whose pattern is this
// one; the cost is linear in the storage size.
bool HasExceptions(const TcxSchedulerEvent* Pattern) {
  TcxSchedulerStorage* storage = Pattern->GetStorage();
  for (int i = 0; i < storage->GetEventCount(); ++i) {
    const TcxSchedulerEvent* event = storage->GetEvent(i);
    const int type = event->GetEventType();
    if ((type == EventTypeException || type == EventTypeCustom) && event->GetPattern() == Pattern) return true;
  }
  return false;
}


}  // namespace

const QList<int>& TaskTypeBoxValues() {
  // These are the combo box rows in order. indexOf maps an action type to its row and gives -1,
  // meaning no selection, for a type that is not listed, such as Abort.
  static const QList<int> values{atShutdown, atWakeOnLAN,       atReboot,         atLogOff,          atHibernate,
                                 atSleep,    atLockDevices,     atUnlockDevices,  atLockWorkstation, atSendMessage};
  return values;
}

TWizEventInfoFrame::TWizEventInfoFrame(IWizardForm* Wizard, TEventEditInfo* EditInfo)
    : TWizBaseEventEditPageFrame(Wizard, EditInfo) {
  setObjectName(QStringLiteral("WizEventInfoFrame"));
  TcxSchedulerEvent* event = EditInfo->Event;
  // The wizard edits a timed event of no length: finish equals start here and at every later
  // SetStart.
  event->SetAllDayEvent(false);
  event->SetFinish(event->GetStart());
  TcxSchedulerEvent* series = RecurringTask();
  // Only a series that already has exceptions gets the warning in the recurrence dialog; the
  // warning is cleared once a new rule is accepted.
  WarnExceptions = series && HasExceptions(series);
  // Start and rule come from the series when there is one, so an occurrence shows its pattern's
  // rule rather than its own.
  const TcxSchedulerEvent* source = series ? series : event;
  PatternStart = source->GetStart();
  if (const TSchedulerRecurrenceInfo* info = source->GetRecurrenceInfo()) RecurrenceInfo = *info;

  edName = CreateEdit(pnClient, "edName", 255);
  QLabel* lblName = CreateLabel(pnClient, QStringLiteral("Name:"), edName);
  edComment = CreateEdit(pnClient, "edComment", 255);
  QLabel* lblComment = CreateLabel(pnClient, QStringLiteral("Comment:"), edComment);
  cbType = new QComboBox(pnClient);
  cbType->setObjectName(QStringLiteral("cbType"));
  lblType = CreateLabel(pnClient, QStringLiteral("Type:"), cbType);

  pnStart = new QWidget(pnClient);
  pnStart->setObjectName(QStringLiteral("pnStart"));
  imgStart = CreatePagePicture(pnStart, "imgStart", 32);
  deStartDate = new QDateEdit(pnStart);
  deStartDate->setObjectName(QStringLiteral("deStartDate"));
  deStartDate->setCalendarPopup(true);
  teStartTime = new TcxTimeEdit(pnStart);
  teStartTime->setObjectName(QStringLiteral("teStartTime"));
  QLabel* lblStart = CreateLabel(pnStart, QStringLiteral("Start:"), deStartDate);
  auto* start = new QHBoxLayout(pnStart);
  start->setContentsMargins(0, 0, 0, 0);
  start->addWidget(imgStart);
  start->addWidget(lblStart);
  start->addWidget(deStartDate, 1);
  start->addWidget(teStartTime);

  pnRecurrence = new QWidget(pnClient);
  pnRecurrence->setObjectName(QStringLiteral("pnRecurrence"));
  imgRecurrence = CreatePagePicture(pnRecurrence, "imgRecurrence", 32);
  lblRecurrence = CreateTextLabel(pnRecurrence, "lblRecurrence");
  auto* recurrence = new QHBoxLayout(pnRecurrence);
  recurrence->setContentsMargins(0, 0, 0, 0);
  recurrence->addWidget(imgRecurrence, 0, Qt::AlignTop);
  recurrence->addWidget(lblRecurrence, 1);

  btnRecurrence = new QPushButton(QStringLiteral("Recurrence..."), pnClient);
  btnRecurrence->setObjectName(QStringLiteral("btnRecurrence"));
  meDescription = CreateMemo(pnClient, "meDescription", 32767);
  QLabel* lblDescription = CreateLabel(pnClient, QStringLiteral("Description:"), meDescription);

  auto* grid = new QGridLayout(pnClient);
  grid->setContentsMargins(12, 10, 12, 10);
  grid->addWidget(lblName, 0, 0);
  grid->addWidget(edName, 0, 1, 1, 2);
  grid->addWidget(lblComment, 1, 0);
  grid->addWidget(edComment, 1, 1, 1, 2);
  grid->addWidget(lblType, 2, 0);
  grid->addWidget(cbType, 2, 1, 1, 2);
  grid->addWidget(pnStart, 3, 0, 1, 2);
  grid->addWidget(pnRecurrence, 4, 0, 1, 2);
  // The button sits beside the start row in column 2, which the start and recurrence panels leave
  // free.
  grid->addWidget(btnRecurrence, 3, 2, Qt::AlignTop);
  grid->addWidget(lblDescription, 5, 0, 1, 3);
  grid->addWidget(meDescription, 6, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(6, 1);

  const QLocale locale;
  deStartDate->setDisplayFormat(locale.dateFormat(QLocale::ShortFormat));
  // The short time form decides between 12 and 24 hours.
  teStartTime->setDisplayFormat(locale.timeFormat(QLocale::ShortFormat));

  // The name may not be empty; the validation manager's errors block both Next and Finish.
  auto validator = std::make_unique<TcxTextEditObjectValidator>(edName, GetFieldNameFromCaption(lblName->text()));
  validator->AddValidator(std::make_unique<TEmptyStringValidator>());
  ValidationManager()->AddValidator(std::move(validator));

  ConnectControls();
}

void TWizEventInfoFrame::ConnectControls() {
  // The text handlers record which fields the user touched, so SaveData writes those alone and
  // leaves the others as stored.
  connect(edName, &QLineEdit::textChanged, this, [this] {
    if (FLoading) return;
    FNameChanged = true;
    Changed(edName);
  });
  connect(edComment, &QLineEdit::textChanged, this, [this] {
    if (FLoading) return;
    FCommentChanged = true;
    Changed(edComment);
  });
  connect(meDescription, &QPlainTextEdit::textChanged, this, [this] {
    if (FLoading) return;
    FDescriptionChanged = true;
    Changed(meDescription);
  });
  // Date and time changes go through Changed, which itself ignores them while loading.
  connect(deStartDate, &QDateEdit::dateChanged, this, [this] { Changed(deStartDate); });
  connect(teStartTime, &QTimeEdit::timeChanged, this, [this] { Changed(teStartTime); });
  connect(cbType, &QComboBox::currentIndexChanged, this, [this](int Index) {
    if (FLoading || Index < 0) return;
    // The chosen type goes into EditInfo at once, not in SaveData, because GetNextPage reads it to
    // pick the next page. The buttons are refreshed because the route may change.
    this->EditInfo->ActionType = static_cast<TActionType>(cbType->itemData(Index).toInt());
    MarkModified();
    UpdateWizardButtons();
  });
  connect(btnRecurrence, &QPushButton::clicked, this, [this] { EditRecurrence(); });
}

TEventEditInfo* TWizEventInfoFrame::EventEditInfo() const { return static_cast<TEventEditInfo*>(EditInfo); }

TcxSchedulerEvent* TWizEventInfoFrame::RecurringTask() const {
  const TEventEditInfo* info = EventEditInfo();
  // An occurrence or exception answers with its pattern. Otherwise the stored event counts only if
  // it is a different object of pattern type.
  if (TcxSchedulerEvent* pattern = info->Event->GetPattern()) return pattern;
  TcxSchedulerEvent* stored = info->StoredEvent();
  return stored && stored != info->Event && stored->GetEventType() == EventTypePattern ? stored : nullptr;
}

void TWizEventInfoFrame::InitPage() {
  // Filling the box selects its first item: no choice of the user.
  FLoading = true;
  for (int value : TaskTypeBoxValues()) {
    QIcon icon;
    if (TImagesDM* images = ImagesDM()) icon = images->ActionPictograms.GetIcon(value);
    // Each item carries its action type as data, which the index handler reads back.
    cbType->addItem(icon, QString::fromUtf16(ActionTypeNames[value]), value);
  }
  FLoading = false;
  // The items come first, then the base InitPage, whose LoadData selects the loaded type.
  TWizBaseEventEditPageFrame::InitPage();
  Decorator->SetTitle(QStringLiteral("Common Task Information"));
  Decorator->SetDescription(
      QStringLiteral("Specify the task name along with other common information to be applied to the scheduled Task. "
                     "Providing comment and description values can help you to identify it in future."));
  Decorator->SetLogo(QStringLiteral("SCHEDULER_TaskFile_48"));
  LoadImageFromResource(imgStart, QStringLiteral("SCHEDULER_Clock_32"));
  LoadImageFromResource(imgRecurrence, QStringLiteral("SCHEDULER_Recurrence_32"));
  QIcon glyph;
  if (LoadIconFromResource(glyph, QStringLiteral("SCHEDULER_Event_Recurrence_16"), 16)) btnRecurrence->setIcon(glyph);
}

void TWizEventInfoFrame::LoadData() {
  FLoading = true;
  const TEventEditInfo* info = EventEditInfo();
  TcxSchedulerEvent* event = info->Event;
  edName->setText(event->GetCaption());
  edComment->setText(event->GetLocation());
  meDescription->setPlainText(event->GetMessage());
  LoadedActionType = info->ActionType;
  cbType->setCurrentIndex(TaskTypeBoxValues().indexOf(int(LoadedActionType)));
  pnRecurrence->setVisible(IsRecurring(event));
  lblType->setEnabled(!info->ActionTypeFixed);
  cbType->setEnabled(!info->ActionTypeFixed);
  UpdateTimeControls();
  FLoading = false;
}

void TWizEventInfoFrame::UpdateTimeControls() {
  const TEventEditInfo* info = EventEditInfo();
  const TcxSchedulerEvent* event = info->Event;
  const bool recurring = IsRecurring(event);
  // The button is hidden only when a recurring event is edited alone, not as a series.
  btnRecurrence->setVisible(!(recurring && !info->EditSeries));
  const int type = event->GetEventType();
  // The start shows for a simple event, or for one occurrence or custom occurrence edited alone. A
  // pattern, or an occurrence edited as a series, shows the recurrence text instead.
  const bool showStart =
      type == EventTypeSimple || ((type == EventTypeOccurrence || type == EventTypeCustom) && !info->EditSeries);
  pnStart->setVisible(showStart);
  pnRecurrence->setVisible(!showStart);
  if (!showStart) {
    QString text;
    // The description is built from PatternStart; with no recurrence info the label is left empty.
    if (RecurrenceInfo) GetRecurrenceDescription(*RecurrenceInfo, PatternStart, PatternStart, false, true, text);
    lblRecurrence->setText(text);
  }
  // FLoading is saved and restored so this also works when called from LoadData, which has already
  // set it; either way, filling the date and time edits never marks the page modified.
  const bool loading = FLoading;
  FLoading = true;
  ShowStart(event->GetStart());
  FLoading = loading;
}

void TWizEventInfoFrame::ShowStart(double Start) {
  // The OLE date becomes scheduler time, then a day for the date edit and milliseconds since
  // midnight for the time edit.
  const TSchedulerTime time = OleToSchedulerTime(Start);
  deStartDate->setDate(DayToDate(SchedulerDay(time)));
  teStartTime->setTime(QTime::fromMSecsSinceStartOfDay(SchedulerTimeOfDay(time)));
}

double TWizEventInfoFrame::EditedStart() const {
  const QDate date = deStartDate->date();
  const QTime time = teStartTime->time();
  // Seconds are kept; milliseconds are dropped.
  return EncodeOleDate(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second());
}

void TWizEventInfoFrame::Changed(QWidget* Control) {
  if (FLoading) return;
  MarkModified();
  DataChanged(Control);
}

void TWizEventInfoFrame::Activate() {
  TWizBaseEventEditPageFrame::Activate();
  const TEventEditInfo* info = EventEditInfo();
  // A new recurring task opens the recurrence dialog on its first activation only.
  if (info->IsNew && info->EditSeries && !RecurrenceDialogShown) {
    RecurrenceDialogShown = true;
    // Once the wizard is on the screen.
    QTimer::singleShot(0, this, [this] { EditRecurrence(); });
  }
}

void TWizEventInfoFrame::EditRecurrence() {
  TEventEditInfo* info = EventEditInfo();
  TcxSchedulerEvent* event = info->Event;
  const double savedStart = event->GetStart();
  // For a recurring event the dialog starts from the series start; otherwise it starts from the
  // date and time currently in the edits.
  const double start = IsRecurring(event) ? PatternStart : EditedStart();
  event->SetStart(start);
  event->SetFinish(start);
  // The event gets the page's copy of the rule, so the dialog shows the rule as edited so far.
  event->SetRecurrenceInfo(RecurrenceInfo);
  bool changed = false;
  const bool accepted = ShowRecurrenceEditor(*event, WarnExceptions, changed, window()) == mrOk;
  if (accepted) {
    // Accepting on a simple event turns it into a pattern. The page takes the dialog's start and
    // rule, and the edit becomes a series edit whose old exceptions are deleted.
    if (event->GetEventType() == EventTypeSimple) event->SetEventType(EventTypePattern);
    PatternStart = event->GetStart();
    const TSchedulerRecurrenceInfo* newInfo = event->GetRecurrenceInfo();
    RecurrenceInfo = newInfo ? std::optional<TSchedulerRecurrenceInfo>(*newInfo) : std::nullopt;
    FLoading = true;
    ShowStart(PatternStart);
    FLoading = false;
    WarnExceptions = false;
    info->DeleteExceptions = true;
    info->EditSeries = true;
  } else {
    // Cancel restores the event's start and finish. If a recurring task lies behind an event that
    // is now simple, its exceptions are still marked for deletion.
    event->SetStart(savedStart);
    event->SetFinish(savedStart);
    if (RecurringTask() && event->GetEventType() == EventTypeSimple) info->DeleteExceptions = true;
  }
  // The dialog's changed flag counts even when the dialog was cancelled.
  if (changed) MarkModified();
  UpdateTimeControls();
  DataChanged(btnRecurrence);
}

void TWizEventInfoFrame::SaveData() {
  const TEventEditInfo* info = EventEditInfo();
  TcxSchedulerEvent* event = info->Event;
  if (FNameChanged) event->SetCaption(edName->text());
  if (FCommentChanged) event->SetLocation(edComment->text());
  if (FDescriptionChanged) event->SetMessage(meDescription->toPlainText());
  // A new task, or one whose type changed, gets a fresh session GUID, and the type is stored in
  // the custom field narrowed to a signed byte.
  if (info->IsNew || info->ActionType != LoadedActionType) {
    event->SetCustomFieldValue(QStringLiteral("SessionID"), CreateGUIDString());
    event->SetCustomFieldValue(QStringLiteral("ActionType"), int(static_cast<std::int8_t>(info->ActionType)));
  }
}

void TWizEventInfoFrame::WizardFinished() {
  TWizBaseEventEditPageFrame::WizardFinished();
  const TEventEditInfo* info = EventEditInfo();
  TcxSchedulerEvent* event = info->Event;
  const int type = event->GetEventType();
  // Alone means an occurrence, exception or custom occurrence edited without its series.
  const bool alone = (type == EventTypeOccurrence || type == EventTypeException || type == EventTypeCustom) &&
                     !info->EditSeries;
  const TcxSchedulerEvent* stored = info->StoredEvent();
  const bool storedRecurring = stored && IsRecurring(stored);
  // A pattern takes the edited start when edited alone, or when the stored event is not recurring
  // yet, such as a simple task just made recurring.
  const bool patternTakesEdits = type == EventTypePattern && (!info->EditSeries || !storedRecurring);
  // In other cases, such as a stored series edited as a series, the event keeps the start it
  // already has.
  if (type == EventTypeSimple || info->IsNew || alone || patternTakesEdits) {
    const double start = EditedStart();
    event->SetStart(start);
    event->SetFinish(start);
  }
}

TWizBaseFrame* TWizEventInfoFrame::GetNextPage() {
  switch (EditInfo->ActionType) {
    case atUnlockDevices: return GetLinkedPage(1);
    case atWakeOnLAN: return GetLinkedPage(3);
    case atSendMessage: return GetLinkedPage(2);
    case atAbort: throw Exception(QStringLiteral("Cannot get settings page for command."));
    default:
      // Types outside the known actions also raise, rather than falling back to page 0.
      if (!IsValidActionType(EditInfo->ActionType))
        throw Exception(QStringLiteral("Cannot get settings page for command."));
      return GetLinkedPage(0);
  }
}

// Next and Finish both wait on the validators, so an empty name blocks either.
bool TWizEventInfoFrame::CanGoNext() { return !ValidationManager()->HasErrors(); }

bool TWizEventInfoFrame::CanFinish() { return !ValidationManager()->HasErrors(); }
