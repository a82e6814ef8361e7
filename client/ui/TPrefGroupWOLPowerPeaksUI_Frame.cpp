/*
 * Shows and stores two Wake-on-LAN pacing preferences of its group, "PeakDelay" and
 * "MachinesInGroup", as spin boxes set in a single row that reads like a sentence. InitControls
 * must run before Load or SaveValues, because both read and write the spin boxes it creates.
 */
#include "TPrefGroupWOLPowerPeaksUI_Frame.h"

#include <QHBoxLayout>
#include <QSpinBox>

#include "PrefGroupControls_Unit.h"
#include "TBasePreferenceGroup_Unit.h"

void TPrefGroupWOLPowerPeaksUIFrame::InitControls() {
  // The delay runs from 0 to 86,400,000 ms, which is one day, and the arrows step it by 100 ms.
  seWOLDelay = CreateSpinEdit(pnlGroupData, "seWOLDelay", 0, 86400000);
  seWOLDelay->setSingleStep(100);
  // A batch holds at least 1 machine and at most 65535.
  seMachinesInGroup = CreateSpinEdit(pnlGroupData, "seMachinesInGroup", 1, 65535);
  auto* row = new QHBoxLayout(pnlGroupData);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(CreateLabel(pnlGroupData, QStringLiteral("Wait for"), seWOLDelay));
  row->addWidget(seWOLDelay);
  row->addWidget(
      CreateLabel(pnlGroupData, QStringLiteral("(ms) before sending WOL packets to next"), seMachinesInGroup));
  row->addWidget(seMachinesInGroup);
  row->addWidget(CreateLabel(pnlGroupData, QStringLiteral("machines.")));
  // The stretch keeps the row packed to the left when the panel is wider than its contents.
  row->addStretch(1);
}

void TPrefGroupWOLPowerPeaksUIFrame::GetGroupCaption(QString& Text) { Text = QStringLiteral("Power Peaks"); }

void TPrefGroupWOLPowerPeaksUIFrame::GetGroupDescription(QString& Text) {
  Text = QStringLiteral(
      "The Power Peaks settings allow you to set the timeout to wait for before waking up next range of Machines, "
      "which intended to reduce the power network load.");
}

void TPrefGroupWOLPowerPeaksUIFrame::GetGroupImage(QString& ResName) {
  ResName = QStringLiteral("SHUTDOWNAPP_PowerPeakConfig_32");
}

void TPrefGroupWOLPowerPeaksUIFrame::Load(bool Defaults) {
  // QSpinBox::setValue clamps to the ranges set in InitControls, so a stored MachinesInGroup of 0
  // shows as 1.
  seWOLDelay->setValue(PrefValue(Group(), QStringLiteral("PeakDelay"), Defaults).AsInteger());
  seMachinesInGroup->setValue(PrefValue(Group(), QStringLiteral("MachinesInGroup"), Defaults).AsInteger());
}

void TPrefGroupWOLPowerPeaksUIFrame::SaveValues() {
  SetPrefInteger(Group(), QStringLiteral("PeakDelay"), SpinValue(seWOLDelay));
  SetPrefInteger(Group(), QStringLiteral("MachinesInGroup"), SpinValue(seMachinesInGroup));
}
