/*
 * Shows one colour combo box filled from the fixed scheme table. It moves the "DefaultColor"
 * integer between the combo and the group by hand, through the Load and SaveValues overrides,
 * instead of through BindParameter.
 */
#include "TPrefGroupSchedulingAreaPresentationUI_Frame.h"

#include <QHBoxLayout>

#include "PrefGroupControls_Unit.h"
#include "TBasePreferenceGroup_Unit.h"

namespace {

// The content colours of the twelve colour schemes, 0x00BBGGRR.
const int kSchemeColors[] = {0x00D5FFFF, 0x00FEECDD, 0x00BCECD5, 0x00E6D8CF, 0x00D6CBE3, 0x00D1D6C1,
                             0x00AED0FA, 0x00C9C8EF, 0x00CBD8D0, 0x00ECECA8, 0x00ECD5DD, 0x00E6E6E6};

}  // namespace

TPrefGroupSchedulingAreaPresentationUIFrame::TPrefGroupSchedulingAreaPresentationUIFrame(QWidget* Parent)
    : TBasePreferenceGroupUIFrame(
          Parent,
          {.Caption = QStringLiteral("Scheduling Area Presentation"),
           .Description = QStringLiteral(
               "The Scheduling area can be shown in different views representing various detailed elaboration and "
               "grouping modes. Here you can choose the default color scheme to be used within the Scheduling area."),
           .ImageName = QStringLiteral("SCHEDULER_SchedulePresentation_32")}) {}

void TPrefGroupSchedulingAreaPresentationUIFrame::InitControls() {
  cbDefaultColor = new TColorComboBox(pnlGroupData);
  cbDefaultColor->setObjectName(QStringLiteral("cbDefaultColor"));
  // Entries are added in the table's order, twelve in all, and the group's declared default equals
  // the first entry.
  for (const int colour : kSchemeColors) cbDefaultColor->AddColor(colour);
  auto* row = new QHBoxLayout(pnlGroupData);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(CreateLabel(pnlGroupData, QStringLiteral("Default color:"), cbDefaultColor));
  row->addWidget(cbDefaultColor);
  // The trailing stretch keeps the label and combo at their natural widths and pushes the spare
  // space to the right.
  row->addStretch(1);
}

void TPrefGroupSchedulingAreaPresentationUIFrame::Load(bool Defaults) {
  // No BindParameter call is made, so in this frame this line and SaveValues are the only path for
  // "DefaultColor".
  cbDefaultColor->SetColorValue(PrefValue(Group(), QStringLiteral("DefaultColor"), Defaults).AsInteger());
}

void TPrefGroupSchedulingAreaPresentationUIFrame::SaveValues() {
  // A stored colour the list lacks stays as it is.
  if (cbDefaultColor->ColorValue() >= 0)
    SetPrefInteger(Group(), QStringLiteral("DefaultColor"), cbDefaultColor->ColorValue());
}
