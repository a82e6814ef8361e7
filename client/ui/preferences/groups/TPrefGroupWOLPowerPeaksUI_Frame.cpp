/*
 * Builds the "Power Peaks" page as one row that reads "Wait for [delay] (ms) before sending WOL
 * packets to next [count] machines." The delay is bound to "PeakDelay" and the count to
 * "MachinesInGroup".
 */
#include "TPrefGroupWOLPowerPeaksUI_Frame.h"

#include <QHBoxLayout>
#include <QSpinBox>

#include "PrefGroupControls_Unit.h"

TPrefGroupWOLPowerPeaksUIFrame::TPrefGroupWOLPowerPeaksUIFrame(QWidget* Parent)
    : TBasePreferenceGroupUIFrame(
          Parent, {.Caption = QStringLiteral("Power Peaks"),
                   .Description =
                       QStringLiteral("The Power Peaks settings allow you to set the timeout to wait for before waking "
                                      "up next range of Machines, which intended to reduce the power network load."),
                   .ImageName = QStringLiteral("SHUTDOWNAPP_PowerPeakConfig_32")}) {}

void TPrefGroupWOLPowerPeaksUIFrame::InitControls() {
  // The delay runs from 0 to 86400000 ms, which is 24 hours, and the arrows step it by 100 ms.
  seWOLDelay = CreateSpinEdit(pnlGroupData, "seWOLDelay", 0, 86400000);
  seWOLDelay->setSingleStep(100);
  // A range holds at least one machine.
  seMachinesInGroup = CreateSpinEdit(pnlGroupData, "seMachinesInGroup", 1, 65535);
  auto* row = new QHBoxLayout(pnlGroupData);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(CreateLabel(pnlGroupData, QStringLiteral("Wait for"), seWOLDelay));
  row->addWidget(seWOLDelay);
  row->addWidget(
      CreateLabel(pnlGroupData, QStringLiteral("(ms) before sending WOL packets to next"), seMachinesInGroup));
  row->addWidget(seMachinesInGroup);
  row->addWidget(CreateLabel(pnlGroupData, QStringLiteral("machines.")));
  row->addStretch(1);
  BindParameter("PeakDelay", seWOLDelay);
  BindParameter("MachinesInGroup", seMachinesInGroup);
}
