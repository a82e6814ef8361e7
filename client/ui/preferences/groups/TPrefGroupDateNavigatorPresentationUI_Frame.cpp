/*
 * Builds the "Date Navigator" page: two checkboxes stacked in one column, bound to the group's
 * "ShowBoldDates" and "ShowWeekNumbers" parameters, with no further handlers.
 */
#include "TPrefGroupDateNavigatorPresentationUI_Frame.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include "PrefGroupControls_Unit.h"

TPrefGroupDateNavigatorPresentationUIFrame::TPrefGroupDateNavigatorPresentationUIFrame(QWidget* Parent)
    : TBasePreferenceGroupUIFrame(
          Parent,
          {.Caption = QStringLiteral("Date Navigator"),
           .Description = QStringLiteral(
               "Specify if the Task dates should be highlighted in bold in the Date Navigator and if the week numbers "
               "should be displayed on the left of it. Week numbers are shown in line with the chosen numbering rule."),
           .ImageName = QStringLiteral("SCHEDULER_CalendarPresentation_32")}) {}

void TPrefGroupDateNavigatorPresentationUIFrame::InitControls() {
  // The object names passed here are the ones the controls are found by, and they match the
  // fields' names.
  cbShowBoldDates =
      CreateCheckBox(pnlGroupData, "cbShowBoldDates", QStringLiteral("Use bold font for dates with scheduled Tasks"));
  cbShowWeekNumbers =
      CreateCheckBox(pnlGroupData, "cbShowWeekNumbers", QStringLiteral("Show week numbers near Date Navigator"));
  // Zero margins leave the spacing around the group to the base frame's panel.
  auto* column = new QVBoxLayout(pnlGroupData);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(cbShowBoldDates);
  column->addWidget(cbShowWeekNumbers);
  // Binding ties each parameter by name to its box, which the base frame then loads and saves.
  BindParameter("ShowBoldDates", cbShowBoldDates);
  BindParameter("ShowWeekNumbers", cbShowWeekNumbers);
}
