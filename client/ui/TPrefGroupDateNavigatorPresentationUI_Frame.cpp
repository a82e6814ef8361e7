/*
 * Builds a panel of two stacked check boxes for the date navigator, one for bold scheduled-task
 * dates and one for week numbers, and keeps them in the boolean preferences ShowBoldDates and
 * ShowWeekNumbers. Load fills both boxes from the defaults or from the stored values, and
 * SaveValues writes both back under the same keys.
 */
#include "TPrefGroupDateNavigatorPresentationUI_Frame.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include "PrefGroupControls_Unit.h"
#include "TBasePreferenceGroup_Unit.h"

void TPrefGroupDateNavigatorPresentationUIFrame::InitControls() {
  cbShowBoldDates =
      CreateCheckBox(pnlGroupData, "cbShowBoldDates", QStringLiteral("Use bold font for dates with scheduled Tasks"));
  cbShowWeekNumbers =
      CreateCheckBox(pnlGroupData, "cbShowWeekNumbers", QStringLiteral("Show week numbers near Date Navigator"));
  // The boxes are stacked in creation order, and the layout adds no margin of its own around them.
  auto* column = new QVBoxLayout(pnlGroupData);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(cbShowBoldDates);
  column->addWidget(cbShowWeekNumbers);
}

void TPrefGroupDateNavigatorPresentationUIFrame::GetGroupCaption(QString& Text) {
  Text = QStringLiteral("Date Navigator");
}

void TPrefGroupDateNavigatorPresentationUIFrame::GetGroupDescription(QString& Text) {
  Text = QStringLiteral(
      "Specify if the Task dates should be highlighted in bold in the Date Navigator and if the week numbers should be "
      "displayed on the left of it. Week numbers are shown in line with the chosen numbering rule.");
}

void TPrefGroupDateNavigatorPresentationUIFrame::GetGroupImage(QString& ResName) {
  ResName = QStringLiteral("SCHEDULER_CalendarPresentation_32");
}

void TPrefGroupDateNavigatorPresentationUIFrame::Load(bool Defaults) {
  cbShowBoldDates->setChecked(PrefValue(Group(), QStringLiteral("ShowBoldDates"), Defaults).AsBoolean());
  cbShowWeekNumbers->setChecked(PrefValue(Group(), QStringLiteral("ShowWeekNumbers"), Defaults).AsBoolean());
}

// The keys here must be spelled as in Load, or a saved choice is not read back.
void TPrefGroupDateNavigatorPresentationUIFrame::SaveValues() {
  SetPrefBoolean(Group(), QStringLiteral("ShowBoldDates"), cbShowBoldDates->isChecked());
  SetPrefBoolean(Group(), QStringLiteral("ShowWeekNumbers"), cbShowWeekNumbers->isChecked());
}
