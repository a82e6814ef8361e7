/*
 * Builds the modal Go To Date dialog: a date field with a Today button, and a list of the five
 * calendar views in which each item carries its view number as data. The constructor turns the
 * given OLE date into a calendar day by way of scheduler time; ChosenDate turns the day back into
 * an OLE date at midnight. Execute runs the dialog and writes the choice back only on OK. The
 * header's texts and logo come from the three GetDialog overrides of the decorated base.
 */
#include "SchedulerGoTo_Form.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include "scheduler/SchedulerTime.h"
#include "widgets/SchedulerControl.h"
#include "widgets/ToolButton.h"

namespace {

// The current OLE time is converted to scheduler time, cut to its day and then made a QDate. This
// is the same chain the constructor applies to a given date.
QDate Today() { return DayToDate(SchedulerDay(OleToSchedulerTime(SchedulerNow()))); }

}  // namespace

TSchedulerGoToForm::TSchedulerGoToForm([[maybe_unused]] const TSchedulerControl* Scheduler, double Date, int View, QWidget* Owner)
    : TBaseDecoratedDialogForm(Owner) {
  setObjectName(QStringLiteral("SchedulerGoToForm"));
  setWindowTitle(QStringLiteral("Go To Date"));

  lblDate = new QLabel(QStringLiteral("Date:"), pnlClient);
  lblDate->setObjectName(QStringLiteral("lblDate"));
  deDate = new QDateEdit(pnlClient);
  deDate->setObjectName(QStringLiteral("deDate"));
  deDate->setCalendarPopup(true);
  // Every day an OLE date can name.
  deDate->setDateRange(DayToDate(OleFirstDay), DayToDate(OleLastDay));
  lblDate->setBuddy(deDate);
  btnToday = new TToolButton(pnlClient);
  btnToday->setObjectName(QStringLiteral("btnToday"));
  btnToday->setText(QStringLiteral("Today"));
  btnToday->setFocusPolicy(Qt::NoFocus);
  lblView = new QLabel(QStringLiteral("View:"), pnlClient);
  lblView->setObjectName(QStringLiteral("lblView"));
  cbView = new QComboBox(pnlClient);
  cbView->setObjectName(QStringLiteral("cbView"));
  lblView->setBuddy(cbView);

  // The calendar control shows each of its views at any date, so with or
  // without a control all five are offered.
  const char* Views[] = {"Day View", "Work Week View", "Week View", "Month View", "Timeline View"};
  // Each item's data is its index i. findData(View) therefore selects by view number, and a View
  // outside 0 to 4 leaves no item current, with index -1.
  for (int i = 0; i < 5; ++i) cbView->addItem(QLatin1String(Views[i]), i);
  cbView->setEnabled(cbView->count() > 0);
  cbView->setCurrentIndex(cbView->findData(View));

  // Date is compared with NullDate exactly. Any other value, whole or fractional, is cut to its
  // day.
  deDate->setDate(Date == NullDate ? Today() : DayToDate(SchedulerDay(OleToSchedulerTime(Date))));

  auto* date = new QHBoxLayout();
  date->setSpacing(2);
  date->addWidget(deDate, 1);
  date->addWidget(btnToday);
  auto* layout = new QGridLayout(pnlClient);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setHorizontalSpacing(8);
  layout->setVerticalSpacing(10);
  layout->addWidget(lblDate, 0, 0);
  layout->addLayout(date, 0, 1);
  layout->addWidget(lblView, 1, 0);
  layout->addWidget(cbView, 1, 1);
  layout->setRowStretch(2, 1);

  // Today resets only the date field; the chosen view stays as it is.
  connect(btnToday, &QToolButton::clicked, this, [this] { deDate->setDate(Today()); });
}

// The chosen day at time 0, that is midnight, converted back to an OLE date.
double TSchedulerGoToForm::ChosenDate() const { return SchedulerTimeToOle(MakeSchedulerTime(DateToDay(deDate->date()), 0)); }

// The index is -1 only when the constructor found no item for View and the user picked none.
int TSchedulerGoToForm::ChosenView() const { return cbView->currentIndex() < 0 ? -1 : cbView->currentData().toInt(); }

bool TSchedulerGoToForm::Execute(const TSchedulerControl* Scheduler, double& Date, int& View, QWidget* Owner) {
  TSchedulerGoToForm Form(Scheduler, Date, View, Owner);
  // Any result other than mrOk, such as Cancel or closing the window, leaves both Date and View
  // untouched.
  if (Form.exec() != mrOk) return false;
  Date = Form.ChosenDate();
  // When no view is chosen, View keeps the caller's value.
  if (Form.ChosenView() >= 0) View = Form.ChosenView();
  return true;
}

void TSchedulerGoToForm::GetDialogDescription(QString& Text) {
  Text = QStringLiteral("Choose the date to go and the type to be applied to the Scheduling area.");
}

void TSchedulerGoToForm::GetDialogTitle(QString& Text) { Text = QStringLiteral("Move to Date in the Calendar"); }

void TSchedulerGoToForm::GetDialogLogo(QString& ResName) { ResName = QStringLiteral("SCHEDULER_CalendarClock_48"); }
