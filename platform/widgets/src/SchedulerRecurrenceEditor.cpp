/*
 * A dialog that edits the recurrence rule and the start of one scheduler event. The constructor
 * copies the event's rule and start, builds the controls, fills every pattern from the start date
 * and then loads the rule over it. Each radio, weekday box, month choice and start-date change
 * runs UpdateControls, which shows the chosen pattern's page and keeps enabled states, bounds and
 * the OK button in step. OK writes GetRecurrenceInfo and GetStart to the event in one editing
 * bracket; Remove makes the event simple. ShowRecurrenceEditor builds the dialog, through an
 * installed factory when one is set, runs it and reports whether the event changed.
 */
#include "widgets/SchedulerRecurrenceEditor.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>

#include "scheduler/SchedulerStorage.h"
#include "scheduler/SchedulerTime.h"
#include "widgets/TimeEdit.h"

namespace {

// Object names indexed by rule day, 0 Sunday to 6 Saturday, the same indexing as cbWeekDays.
const char* const WeekDayObjectNames[7] = {"cbSunday",   "cbMonday", "cbTuesday", "cbWednesday",
                                           "cbThursday", "cbFriday", "cbSaturday"};

// Qt numbers the days of the week from Monday (1) to Sunday (7); a rule
// from Sunday (0) to Saturday (6).
int RuleDayOfWeek(Qt::DayOfWeek Day) { return Day == Qt::Sunday ? 0 : int(Day); }
// Takes a rule day and maps 0 back to Qt's 7 for Sunday; 1 to 6 pass through.
QString WeekDayName(int RuleDay) { return QLocale().dayName(RuleDay == 0 ? 7 : RuleDay, QLocale::LongFormat); }

// The range also bounds values set from code: QSpinBox stores a value above Max as Max.
QSpinBox* NewSpin(QWidget* Parent, const char* Name, int Min, int Max) {
  auto* Spin = new QSpinBox(Parent);
  Spin->setObjectName(QLatin1String(Name));
  Spin->setRange(Min, Max);
  return Spin;
}

QComboBox* NewCombo(QWidget* Parent, const char* Name) {
  auto* Combo = new QComboBox(Parent);
  Combo->setObjectName(QLatin1String(Name));
  return Combo;
}

QRadioButton* NewRadio(QWidget* Parent, const char* Name, const QString& Text) {
  auto* Radio = new QRadioButton(Text, Parent);
  Radio->setObjectName(QLatin1String(Name));
  return Radio;
}

// The ordinals of a rule's Index, 1 to 4 and 5 (last).
QComboBox* NewIndexCombo(QWidget* Parent, const char* Name) {
  QComboBox* Combo = NewCombo(Parent, Name);
  const char* Texts[] = {"first", "second", "third", "fourth", "last"};
  for (int i = 0; i < 5; ++i) Combo->addItem(QLatin1String(Texts[i]), i + 1);
  return Combo;
}

// The day kinds of a rule's DayType, 1 to 10.
QComboBox* NewDayTypeCombo(QWidget* Parent, const char* Name) {
  QComboBox* Combo = NewCombo(Parent, Name);
  Combo->addItem(QStringLiteral("day"), RecurrenceDayTypeDay);
  Combo->addItem(QStringLiteral("weekday"), RecurrenceDayTypeWeekday);
  Combo->addItem(QStringLiteral("weekend day"), RecurrenceDayTypeWeekendDay);
  // Sunday through Saturday follow RecurrenceDayTypeSunday in rule-day order, so Monday carries
  // RecurrenceDayTypeSunday + 1.
  for (int d = 0; d < 7; ++d) Combo->addItem(WeekDayName(d), RecurrenceDayTypeSunday + d);
  return Combo;
}

QComboBox* NewMonthCombo(QWidget* Parent, const char* Name) {
  QComboBox* Combo = NewCombo(Parent, Name);
  // Item data is the month number, 1 to 12.
  for (int m = 1; m <= 12; ++m) Combo->addItem(QLocale().monthName(m, QLocale::LongFormat), m);
  return Combo;
}

void SelectData(QComboBox* Combo, int Value) {
  const int Index = Combo->findData(Value);
  // A value that no item holds leaves the current choice unchanged.
  if (Index >= 0) Combo->setCurrentIndex(Index);
}

// A row of controls with a stretch after them.
QHBoxLayout* Row(std::initializer_list<QWidget*> Widgets) {
  // The layout is returned without a parent; the caller installs it.
  auto* Layout = new QHBoxLayout;
  for (QWidget* Widget : Widgets) Layout->addWidget(Widget);
  Layout->addStretch(1);
  return Layout;
}

QLabel* Text(QWidget* Parent, const QString& Caption) { return new QLabel(Caption, Parent); }

// The 24-hour form unless the locale's short time has an AM/PM mark.
QString TimeDisplayFormat() {
  const QString Format = QLocale().timeFormat(QLocale::ShortFormat);
  // Because the test ignores case, an 'AP' or 'ap' mark also selects the 12-hour form.
  return Format.contains(QLatin1Char('a'), Qt::CaseInsensitive) ? QStringLiteral("h:mm AP") : QStringLiteral("HH:mm");
}

TRecurrenceEditorFactory& InstalledFactory() {
  // A function-local static, empty until SetRecurrenceEditorFactory installs a factory, and shared
  // by every caller.
  static TRecurrenceEditorFactory Factory;
  return Factory;
}

}  // namespace

TSchedulerRecurrenceEditor::TSchedulerRecurrenceEditor(TcxSchedulerEvent& Event, bool HasExceptions,
                                                       QWidget* Parent)
    : QDialog(Parent), FEvent(Event), FHasExceptions(HasExceptions) {
  setObjectName(QStringLiteral("RecurrenceEditor"));
  setWindowTitle(QStringLiteral("Event Recurrence"));
  // Without a rule FOriginal stays empty, which later marks the dialog as creating a new rule.
  if (const TSchedulerRecurrenceInfo* Info = Event.GetRecurrenceInfo()) FOriginal = *Info;
  FOriginalStart = Event.GetStart();
  // A negative length counts as zero, so OK never puts the finish before the start.
  FDuration = std::max(0.0, Event.GetFinish() - Event.GetStart());
  // The controls must exist before any value is set, and their signals are already connected, so
  // the loads below run UpdateControls as they go.
  BuildControls();

  const TSchedulerTime Start = OleToSchedulerTime(FOriginalStart);
  const QDate StartDate = DayToDate(SchedulerDay(Start));
  deStart->setDate(StartDate);
  teStart->setTime(QTime::fromMSecsSinceStartOfDay(SchedulerTimeOfDay(Start)));
  // Defaults come first and the rule goes on top, so a pattern the rule does not use still
  // reflects the start date.
  LoadDefaults(StartDate);
  if (FOriginal) LoadRule(*FOriginal);
  // Removal is offered only when the event had a rule on opening.
  btnRemove->setEnabled(FOriginal.has_value());
  // A final pass settles the page, the enabled states and the bounds after all loads.
  UpdateControls();
}

TSchedulerRecurrenceEditor::~TSchedulerRecurrenceEditor() = default;

void TSchedulerRecurrenceEditor::BuildControls() {
  FMainLayout = new QVBoxLayout(this);
  FMainLayout->setContentsMargins(0, 0, 0, 0);
  FMainLayout->setSpacing(0);
  auto* Body = new QWidget(this);
  Body->setObjectName(QStringLiteral("pnlBody"));
  auto* BodyLayout = new QVBoxLayout(Body);
  FMainLayout->addWidget(Body);

  gbTime = new QGroupBox(QStringLiteral("Time"), Body);
  gbTime->setObjectName(QStringLiteral("gbTime"));
  teStart = new TcxTimeEdit(gbTime);
  teStart->setObjectName(QStringLiteral("teStart"));
  teStart->setDisplayFormat(TimeDisplayFormat());
  auto* lbTimeStart = Text(gbTime, QStringLiteral("Start:"));
  lbTimeStart->setBuddy(teStart);
  gbTime->setLayout(Row({lbTimeStart, teStart}));
  BodyLayout->addWidget(gbTime);

  auto* gbPattern = new QGroupBox(QStringLiteral("Recurrence pattern"), Body);
  gbPattern->setObjectName(QStringLiteral("gbPattern"));
  auto* PatternLayout = new QHBoxLayout(gbPattern);
  auto* Kinds = new QVBoxLayout;
  rbDaily = NewRadio(gbPattern, "rbDaily", QStringLiteral("&Daily"));
  rbWeekly = NewRadio(gbPattern, "rbWeekly", QStringLiteral("&Weekly"));
  rbMonthly = NewRadio(gbPattern, "rbMonthly", QStringLiteral("&Monthly"));
  rbYearly = NewRadio(gbPattern, "rbYearly", QStringLiteral("&Yearly"));
  // Their order matches the order of the pages added below, which is the index UpdateControls
  // gives pnlPattern.
  for (QRadioButton* Kind : {rbDaily, rbWeekly, rbMonthly, rbYearly}) Kinds->addWidget(Kind);
  Kinds->addStretch(1);
  PatternLayout->addLayout(Kinds);
  auto* Separator = new QFrame(gbPattern);
  Separator->setFrameShape(QFrame::VLine);
  Separator->setFrameShadow(QFrame::Sunken);
  PatternLayout->addWidget(Separator);
  // One page per kind, added Daily, Weekly, Monthly, Yearly; that order is the page index.
  pnlPattern = new QStackedWidget(gbPattern);
  pnlPattern->setObjectName(QStringLiteral("pnlPattern"));
  PatternLayout->addWidget(pnlPattern, 1);

  auto* Daily = new QWidget(pnlPattern);
  auto* DailyLayout = new QVBoxLayout(Daily);
  rbDailyEvery = NewRadio(Daily, "rbDailyEvery", QStringLiteral("Every"));
  seDailyPeriodicity = NewSpin(Daily, "seDailyPeriodicity", 1, 999);
  rbDailyWeekday = NewRadio(Daily, "rbDailyWeekday", QStringLiteral("Every weekday"));
  DailyLayout->addLayout(Row({rbDailyEvery, seDailyPeriodicity, Text(Daily, QStringLiteral("day(s)"))}));
  DailyLayout->addLayout(Row({rbDailyWeekday}));
  DailyLayout->addStretch(1);
  pnlPattern->addWidget(Daily);

  auto* Weekly = new QWidget(pnlPattern);
  auto* WeeklyLayout = new QVBoxLayout(Weekly);
  seWeeklyPeriodicity = NewSpin(Weekly, "seWeeklyPeriodicity", 1, 999);
  WeeklyLayout->addLayout(Row({Text(Weekly, QStringLiteral("Recur every")), seWeeklyPeriodicity,
                               Text(Weekly, QStringLiteral("week(s) on:"))}));
  auto* Days = new QGridLayout;
  // Boxes are placed starting from the locale's first weekday but stored by rule day.
  const int FirstDay = RuleDayOfWeek(QLocale().firstDayOfWeek());
  for (int i = 0; i < 7; ++i) {
    const int d = (FirstDay + i) % 7;
    cbWeekDays[d] = new QCheckBox(WeekDayName(d), Weekly);
    cbWeekDays[d]->setObjectName(QLatin1String(WeekDayObjectNames[d]));
    // Four per row: with Monday first, Monday sits at row 0, column 0 and Sunday (i = 6) at row 1,
    // column 2.
    Days->addWidget(cbWeekDays[d], i / 4, i % 4);
  }
  WeeklyLayout->addLayout(Days);
  WeeklyLayout->addStretch(1);
  pnlPattern->addWidget(Weekly);

  auto* Monthly = new QWidget(pnlPattern);
  auto* MonthlyLayout = new QVBoxLayout(Monthly);
  rbMonthlyDay = NewRadio(Monthly, "rbMonthlyDay", QStringLiteral("Day"));
  seMonthlyDay = NewSpin(Monthly, "seMonthlyDay", 1, 31);
  seMonthlyDayPeriodicity = NewSpin(Monthly, "seMonthlyDayPeriodicity", 1, 999);
  MonthlyLayout->addLayout(Row({rbMonthlyDay, seMonthlyDay, Text(Monthly, QStringLiteral("of every")),
                                seMonthlyDayPeriodicity, Text(Monthly, QStringLiteral("month(s)"))}));
  rbMonthlyThe = NewRadio(Monthly, "rbMonthlyThe", QStringLiteral("The"));
  cbMonthlyIndex = NewIndexCombo(Monthly, "cbMonthlyIndex");
  cbMonthlyDayType = NewDayTypeCombo(Monthly, "cbMonthlyDayType");
  seMonthlyThePeriodicity = NewSpin(Monthly, "seMonthlyThePeriodicity", 1, 999);
  MonthlyLayout->addLayout(Row({rbMonthlyThe, cbMonthlyIndex, cbMonthlyDayType,
                                Text(Monthly, QStringLiteral("of every")), seMonthlyThePeriodicity,
                                Text(Monthly, QStringLiteral("month(s)"))}));
  MonthlyLayout->addStretch(1);
  pnlPattern->addWidget(Monthly);

  auto* Yearly = new QWidget(pnlPattern);
  auto* YearlyLayout = new QVBoxLayout(Yearly);
  rbYearlyEvery = NewRadio(Yearly, "rbYearlyEvery", QStringLiteral("Every"));
  cbYearlyMonth = NewMonthCombo(Yearly, "cbYearlyMonth");
  seYearlyDay = NewSpin(Yearly, "seYearlyDay", 1, 31);
  YearlyLayout->addLayout(Row({rbYearlyEvery, cbYearlyMonth, seYearlyDay}));
  rbYearlyThe = NewRadio(Yearly, "rbYearlyThe", QStringLiteral("The"));
  cbYearlyIndex = NewIndexCombo(Yearly, "cbYearlyIndex");
  cbYearlyDayType = NewDayTypeCombo(Yearly, "cbYearlyDayType");
  cbYearlyTheMonth = NewMonthCombo(Yearly, "cbYearlyTheMonth");
  YearlyLayout->addLayout(Row({rbYearlyThe, cbYearlyIndex, cbYearlyDayType, Text(Yearly, QStringLiteral("of")),
                               cbYearlyTheMonth}));
  YearlyLayout->addStretch(1);
  pnlPattern->addWidget(Yearly);
  BodyLayout->addWidget(gbPattern);

  auto* gbRange = new QGroupBox(QStringLiteral("Range of recurrence"), Body);
  gbRange->setObjectName(QStringLiteral("gbRange"));
  auto* RangeLayout = new QGridLayout(gbRange);
  // Every date a rule may hold.
  const QDate FirstDate = DayToDate(OleFirstDay);
  const QDate LastDate = DayToDate(OleLastDay);
  deStart = new QDateEdit(gbRange);
  deStart->setObjectName(QStringLiteral("deStart"));
  deStart->setDateRange(FirstDate, LastDate);
  deStart->setCalendarPopup(true);
  auto* lbRangeStart = Text(gbRange, QStringLiteral("Start:"));
  lbRangeStart->setBuddy(deStart);
  RangeLayout->addWidget(lbRangeStart, 0, 0);
  RangeLayout->addWidget(deStart, 0, 1);
  rbNoEnd = NewRadio(gbRange, "rbNoEnd", QStringLiteral("No end date"));
  rbEndAfter = NewRadio(gbRange, "rbEndAfter", QStringLiteral("End after:"));
  // A count above 999 can come only from a loaded rule, which raises the maximum.
  seCount = NewSpin(gbRange, "seCount", 1, 999);
  rbEndBy = NewRadio(gbRange, "rbEndBy", QStringLiteral("End by:"));
  deEnd = new QDateEdit(gbRange);
  deEnd->setObjectName(QStringLiteral("deEnd"));
  deEnd->setDateRange(FirstDate, LastDate);
  deEnd->setCalendarPopup(true);
  RangeLayout->addWidget(rbNoEnd, 0, 2);
  RangeLayout->addWidget(rbEndAfter, 1, 2);
  RangeLayout->addLayout(Row({seCount, Text(gbRange, QStringLiteral("occurrences"))}), 1, 3);
  RangeLayout->addWidget(rbEndBy, 2, 2);
  RangeLayout->addWidget(deEnd, 2, 3);
  RangeLayout->setColumnStretch(4, 1);
  BodyLayout->addWidget(gbRange);

  btnOk = new QPushButton(QStringLiteral("OK"), Body);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), Body);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnRemove = new QPushButton(QStringLiteral("&Remove Recurrence"), Body);
  btnRemove->setObjectName(QStringLiteral("btnRemove"));
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  for (QPushButton* Button : {btnOk, btnCancel, btnRemove}) Buttons->addWidget(Button);
  BodyLayout->addLayout(Buttons);

  // Each pattern's choice of row, and the range's choice, are groups of
  // their own.
  for (auto Group : {std::initializer_list<QRadioButton*>{rbDaily, rbWeekly, rbMonthly, rbYearly},
                     {rbDailyEvery, rbDailyWeekday},
                     {rbMonthlyDay, rbMonthlyThe},
                     {rbYearlyEvery, rbYearlyThe},
                     {rbNoEnd, rbEndAfter, rbEndBy}}) {
    // Each group is parented to the dialog, so it lives as long as the dialog.
    auto* Buttons = new QButtonGroup(this);
    for (QRadioButton* Radio : Group) {
      Buttons->addButton(Radio);
      // toggled fires for both the button turning on and the one turning off, so each switch runs
      // UpdateControls twice.
      connect(Radio, &QRadioButton::toggled, this, &TSchedulerRecurrenceEditor::UpdateControls);
    }
  }
  for (QCheckBox* Day : cbWeekDays) connect(Day, &QCheckBox::toggled, this, &TSchedulerRecurrenceEditor::UpdateControls);
  // Only the every-month choice is watched, because it sets the upper bound of seYearlyDay.
  for (QComboBox* Month : {cbYearlyMonth})
    connect(Month, &QComboBox::currentIndexChanged, this, &TSchedulerRecurrenceEditor::UpdateControls);
  // The start date is the lower bound of the end date.
  connect(deStart, &QDateEdit::dateChanged, this, &TSchedulerRecurrenceEditor::UpdateControls);
  connect(btnOk, &QPushButton::clicked, this, &TSchedulerRecurrenceEditor::OkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnRemove, &QPushButton::clicked, this, &TSchedulerRecurrenceEditor::RemoveClick);
}

void TSchedulerRecurrenceEditor::LoadDefaults(const QDate& Start) {
  // The initial form is weekly, with every single day, week or month, and no end.
  rbWeekly->setChecked(true);
  rbDailyEvery->setChecked(true);
  seDailyPeriodicity->setValue(1);
  seWeeklyPeriodicity->setValue(1);
  const int StartDay = RuleDayOfWeek(Qt::DayOfWeek(Start.dayOfWeek()));
  // Only the start's weekday is ticked, so OK is enabled from the start.
  for (int d = 0; d < 7; ++d) cbWeekDays[d]->setChecked(d == StartDay);
  // The start's day of the month, and its place among the same week days of
  // the month (a fifth one is the last).
  const int Ordinal = (Start.day() - 1) / 7 + 1;
  rbMonthlyDay->setChecked(true);
  seMonthlyDay->setValue(Start.day());
  seMonthlyDayPeriodicity->setValue(1);
  // The 15th gives (15 - 1) / 7 + 1 = 3, the third; the 29th gives 5, shown as last.
  SelectData(cbMonthlyIndex, Ordinal);
  SelectData(cbMonthlyDayType, RecurrenceDayTypeSunday + StartDay);
  seMonthlyThePeriodicity->setValue(1);
  rbYearlyEvery->setChecked(true);
  SelectData(cbYearlyMonth, Start.month());
  seYearlyDay->setValue(Start.day());
  SelectData(cbYearlyIndex, Ordinal);
  SelectData(cbYearlyDayType, RecurrenceDayTypeSunday + StartDay);
  SelectData(cbYearlyTheMonth, Start.month());
  rbNoEnd->setChecked(true);
  // Ten occurrences and an end on the start date are shown but stay disabled while No end is
  // chosen.
  seCount->setValue(10);
  deEnd->setDate(Start);
}

void TSchedulerRecurrenceEditor::LoadRule(const TSchedulerRecurrenceInfo& Info) {
  // A DayType of day-of-month marks a rule by date; any other value is an ordinal together with a
  // day kind.
  const bool ByDay = Info.DayType == RecurrenceDayTypeDayOfMonth;
  switch (Info.Kind) {
    case TSchedulerRecurrenceKind::Daily:
      rbDaily->setChecked(true);
      (Info.DayType == RecurrenceDayTypeWeekday ? rbDailyWeekday : rbDailyEvery)->setChecked(true);
      // Periodicity is loaded even for the weekday form, whose spin stays disabled.
      seDailyPeriodicity->setValue(Info.Periodicity);
      break;
    case TSchedulerRecurrenceKind::Weekly:
      rbWeekly->setChecked(true);
      seWeeklyPeriodicity->setValue(Info.Periodicity);
      // Bit d of Days is rule day d: Days 34, bits 1 and 5, ticks Monday and Friday.
      for (int d = 0; d < 7; ++d) cbWeekDays[d]->setChecked(Info.Days & (1u << d));
      break;
    case TSchedulerRecurrenceKind::Monthly:
      rbMonthly->setChecked(true);
      (ByDay ? rbMonthlyDay : rbMonthlyThe)->setChecked(true);
      if (ByDay) {
        // In a by-date rule, Index is the day of the month.
        seMonthlyDay->setValue(Info.Index);
        seMonthlyDayPeriodicity->setValue(Info.Periodicity);
      } else {
        SelectData(cbMonthlyIndex, Info.Index);
        SelectData(cbMonthlyDayType, Info.DayType);
        seMonthlyThePeriodicity->setValue(Info.Periodicity);
      }
      break;
    case TSchedulerRecurrenceKind::Yearly:
      rbYearly->setChecked(true);
      (ByDay ? rbYearlyEvery : rbYearlyThe)->setChecked(true);
      if (ByDay) {
        // In a yearly rule, Periodicity holds the month (1 to 12) and Index holds the day.
        SelectData(cbYearlyMonth, Info.Periodicity);
        UpdateControls();  // the month's length bounds the day
        seYearlyDay->setValue(Info.Index);
      } else {
        SelectData(cbYearlyIndex, Info.Index);
        SelectData(cbYearlyDayType, Info.DayType);
        SelectData(cbYearlyTheMonth, Info.Periodicity);
      }
      break;
  }
  // A count above zero means a fixed number of occurrences, zero with a finish date means an end
  // date, and anything else keeps the No end default.
  if (Info.Count > 0) {
    rbEndAfter->setChecked(true);
    // The maximum grows first, so a loaded count above 999 is not clamped.
    seCount->setMaximum(std::max(seCount->maximum(), Info.Count));
    seCount->setValue(Info.Count);
  } else if (Info.Count == 0 && Info.FinishDate) {
    rbEndBy->setChecked(true);
    // This is stored before UpdateControls, so the end's minimum admits a finish earlier than the
    // start before the date is set.
    FEarliestEnd = DayToDate(*Info.FinishDate);
    UpdateControls();
    deEnd->setDate(FEarliestEnd);
  }
}

void TSchedulerRecurrenceEditor::UpdateControls() {
  // Index i in this array is page i of pnlPattern.
  QRadioButton* Kinds[] = {rbDaily, rbWeekly, rbMonthly, rbYearly};
  for (int i = 0; i < 4; ++i)
    if (Kinds[i]->isChecked()) pnlPattern->setCurrentIndex(i);
  seDailyPeriodicity->setEnabled(rbDailyEvery->isChecked());
  seMonthlyDay->setEnabled(rbMonthlyDay->isChecked());
  seMonthlyDayPeriodicity->setEnabled(rbMonthlyDay->isChecked());
  for (QWidget* Control : {static_cast<QWidget*>(cbMonthlyIndex), static_cast<QWidget*>(cbMonthlyDayType),
                           static_cast<QWidget*>(seMonthlyThePeriodicity)})
    Control->setEnabled(rbMonthlyThe->isChecked());
  cbYearlyMonth->setEnabled(rbYearlyEvery->isChecked());
  seYearlyDay->setEnabled(rbYearlyEvery->isChecked());
  for (QComboBox* Control : {cbYearlyIndex, cbYearlyDayType, cbYearlyTheMonth})
    Control->setEnabled(rbYearlyThe->isChecked());
  // A leap year's length, so that 29 February stays possible.
  seYearlyDay->setMaximum(QDate(2000, cbYearlyMonth->currentData().toInt(), 1).daysInMonth());
  seCount->setEnabled(rbEndAfter->isChecked());
  deEnd->setEnabled(rbEndBy->isChecked());
  // The end follows the start; only a loaded end before it stays possible.
  deEnd->setMinimumDate(FEarliestEnd.isValid() ? std::min(FEarliestEnd, deStart->date()) : deStart->date());
  bool AnyDay = false;
  for (QCheckBox* Day : cbWeekDays) AnyDay = AnyDay || Day->isChecked();
  // A weekly rule with no day ticked cannot be confirmed.
  btnOk->setEnabled(!rbWeekly->isChecked() || AnyDay);
}

TSchedulerRecurrenceInfo TSchedulerRecurrenceEditor::GetRecurrenceInfo() const {
  // Starts from the loaded rule so that fields the controls don't cover carry over; a new rule
  // starts from a default-constructed one.
  TSchedulerRecurrenceInfo Info = FOriginal.value_or(TSchedulerRecurrenceInfo{});
  TSchedulerRecurrenceKind Kind = rbDaily->isChecked()     ? TSchedulerRecurrenceKind::Daily
                                  : rbWeekly->isChecked()  ? TSchedulerRecurrenceKind::Weekly
                                  : rbMonthly->isChecked() ? TSchedulerRecurrenceKind::Monthly
                                                           : TSchedulerRecurrenceKind::Yearly;
  // A field the chosen pattern does not set keeps its value while the kind
  // stays, so that an untouched rule comes back equal.
  if (!FOriginal || Kind != Info.Kind) {
    // A new rule, or a changed kind, starts as a plain by-date rule with no weekdays.
    Info.Kind = Kind;
    Info.DayType = RecurrenceDayTypeDayOfMonth;
    Info.Index = 1;
    Info.Days = 0;
  }
  switch (Kind) {
    case TSchedulerRecurrenceKind::Daily:
      // The weekday form leaves Periodicity as it was loaded or defaulted.
      if (rbDailyWeekday->isChecked()) {
        Info.DayType = RecurrenceDayTypeWeekday;
        Info.Index = 1;
      } else {
        // Leaving the weekday form drops that DayType; any other loaded day type remains.
        if (Info.DayType == RecurrenceDayTypeWeekday) Info.DayType = RecurrenceDayTypeDayOfMonth;
        Info.Periodicity = seDailyPeriodicity->value();
      }
      break;
    case TSchedulerRecurrenceKind::Weekly:
      Info.Periodicity = seWeeklyPeriodicity->value();
      Info.Days = 0;
      for (int d = 0; d < 7; ++d)
        if (cbWeekDays[d]->isChecked()) Info.Days |= std::uint8_t(1u << d);
      break;
    case TSchedulerRecurrenceKind::Monthly:
      if (rbMonthlyDay->isChecked()) {
        Info.DayType = RecurrenceDayTypeDayOfMonth;
        Info.Index = seMonthlyDay->value();
        Info.Periodicity = seMonthlyDayPeriodicity->value();
      } else {
        Info.DayType = cbMonthlyDayType->currentData().toInt();
        Info.Index = cbMonthlyIndex->currentData().toInt();
        Info.Periodicity = seMonthlyThePeriodicity->value();
      }
      break;
    case TSchedulerRecurrenceKind::Yearly:
      if (rbYearlyEvery->isChecked()) {
        Info.DayType = RecurrenceDayTypeDayOfMonth;
        Info.Index = seYearlyDay->value();
        // Periodicity carries the month, as LoadRule expects.
        Info.Periodicity = cbYearlyMonth->currentData().toInt();
      } else {
        Info.DayType = cbYearlyDayType->currentData().toInt();
        Info.Index = cbYearlyIndex->currentData().toInt();
        Info.Periodicity = cbYearlyTheMonth->currentData().toInt();
      }
      break;
  }
  // Count encodes the end: the number of occurrences, 0 together with a FinishDate, or -1 for no
  // end, matching what LoadRule reads.
  if (rbEndAfter->isChecked()) {
    Info.Count = seCount->value();
    Info.FinishDate.reset();
  } else if (rbEndBy->isChecked()) {
    Info.Count = 0;
    Info.FinishDate = DateToDay(deEnd->date());
  } else {
    Info.Count = -1;
    Info.FinishDate.reset();
  }
  return Info;
}

double TSchedulerRecurrenceEditor::GetStart() const {
  // The start keeps its seconds while the shown hour and minute stay.
  const TSchedulerTime Original = OleToSchedulerTime(FOriginalStart);
  const QTime OriginalTime = QTime::fromMSecsSinceStartOfDay(SchedulerTimeOfDay(Original));
  const QTime Shown = teStart->time();
  const int MSec = Shown.hour() == OriginalTime.hour() && Shown.minute() == OriginalTime.minute()
                       ? OriginalTime.msecsSinceStartOfDay()
                       : QTime(Shown.hour(), Shown.minute()).msecsSinceStartOfDay();
  const int Day = DateToDay(deStart->date());
  // An unchanged day and time return the stored value itself, so OkClick's comparison sees no
  // change caused by a conversion round trip.
  if (Day == SchedulerDay(Original) && MSec == SchedulerTimeOfDay(Original)) return FOriginalStart;
  return SchedulerTimeToOle(MakeSchedulerTime(Day, MSec));
}

QString TSchedulerRecurrenceEditor::ExceptionsLossQuestion() {
  return QStringLiteral(
      "The changed and deleted occurrences of this series will be lost. Do you want to apply the recurrence?");
}

bool TSchedulerRecurrenceEditor::ConfirmExceptionsLoss() {
  // No is the default button; only an explicit Yes confirms.
  return QMessageBox::question(this, windowTitle(), ExceptionsLossQuestion(), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

void TSchedulerRecurrenceEditor::OkClick() {
  // Does nothing while the OK button is disabled.
  if (!btnOk->isEnabled()) return;
  // The question comes before any change, so answering No leaves both the dialog open and the
  // event untouched.
  if (FHasExceptions && !ConfirmExceptionsLoss()) return;
  const TSchedulerRecurrenceInfo Info = GetRecurrenceInfo();
  const double Start = GetStart();
  // A simple event always counts as changed, because it must become a pattern even when the rule
  // is equal.
  FModified = !FOriginal || *FOriginal != Info || Start != FOriginalStart || FEvent.GetEventType() == EventTypeSimple;
  if (FModified) {
    FEvent.BeginEditing();
    // If any step throws, the editing bracket is cancelled and the exception propagates before
    // done is reached, so the dialog stays open.
    try {
      FEvent.SetRecurrenceInfo(Info);
      if (FEvent.GetEventType() == EventTypeSimple) FEvent.SetEventType(EventTypePattern);
      FEvent.SetStart(Start);
      // The finish moves with the start, keeping the length measured on opening.
      FEvent.SetFinish(Start + FDuration);
    } catch (...) {
      FEvent.CancelEditing();
      throw;
    }
    FEvent.EndEditing();
  }
  done(mrOk);
}

void TSchedulerRecurrenceEditor::RemoveClick() {
  // The event is edited only if it is not simple or still holds a rule.
  FModified = FEvent.GetEventType() != EventTypeSimple || FEvent.GetRecurrenceInfo();
  if (FModified) {
    FEvent.BeginEditing();
    FEvent.SetEventType(EventTypeSimple);
    FEvent.SetRecurrenceInfo(std::nullopt);
    FEvent.EndEditing();
  }
  // mrAbort tells the caller that the recurrence was removed rather than accepted.
  done(mrAbort);
}

TModalResult TSchedulerRecurrenceEditor::Execute() {
  // Cleared before each run; only OkClick and RemoveClick set it.
  FModified = false;
  const int Result = exec();
  // Every other result, including the one reject gives, becomes mrCancel.
  return Result == mrOk || Result == mrAbort ? Result : mrCancel;
}

// An empty factory makes ShowRecurrenceEditor build the standard dialog again.
void SetRecurrenceEditorFactory(TRecurrenceEditorFactory Factory) { InstalledFactory() = std::move(Factory); }

TModalResult ShowRecurrenceEditor(TcxSchedulerEvent& Event, bool HasExceptions, bool& Modified, QWidget* Parent) {
  // An installed factory may supply a derived dialog; otherwise the standard one is built.
  std::unique_ptr<TSchedulerRecurrenceEditor> Editor =
      InstalledFactory() ? InstalledFactory()(Event, HasExceptions, Parent)
                         : std::make_unique<TSchedulerRecurrenceEditor>(Event, HasExceptions, Parent);
  const TModalResult Result = Editor->Execute();
  // Read after Execute returns, while the editor still exists.
  Modified = Editor->GetModified();
  return Result;
}
