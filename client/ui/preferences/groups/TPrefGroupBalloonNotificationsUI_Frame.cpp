/*
 * Builds the balloon-tip frame from a table. Each kBoxes entry gives one check box's object name,
 * its caption and the parameter it is bound to. InitControls creates, places and binds the boxes
 * in table order.
 */
#include "TPrefGroupBalloonNotificationsUI_Frame.h"

#include <QCheckBox>
#include <QGridLayout>

#include "PrefGroupControls_Unit.h"

namespace {

struct TBalloonBox {
  const char* Name;
  const char* Caption;
  const char* Parameter;
};
const TBalloonBox kBoxes[] = {{"cbShowOnScheduledStart", "On Scheduled Task Start", "ShowOnScheduledStart"},
                              {"cbShowOnScheduledFinish", "On Scheduled Task Finish", "ShowOnScheduledFinish"},
                              {"cbShowOnManualStart", "On Manual Task Start", "ShowOnManualStart"},
                              {"cbShowOnManualFinish", "On Manual Task Finish", "ShowOnManualFinish"}};

}  // namespace

TPrefGroupBalloonNotificationsUIFrame::TPrefGroupBalloonNotificationsUIFrame(QWidget* Parent)
    : TBasePreferenceGroupUIFrame(
          Parent, {.Caption = QStringLiteral("Balloon Tips"),
                   .Description = QStringLiteral("Specify if you would like the application to show balloon tips in "
                                                 "System Tray when the following events occur."),
                   .ImageName = QStringLiteral("SHUTDOWNAPP_Balloon_32")}) {}

void TPrefGroupBalloonNotificationsUIFrame::InitControls() {
  auto* grid = new QGridLayout(pnlGroupData);
  grid->setContentsMargins(0, 0, 0, 0);
  // The fixed bound must match the four entries of kBoxes and the size of Boxes.
  for (int i = 0; i < 4; ++i) {
    Boxes[i] = CreateCheckBox(pnlGroupData, kBoxes[i].Name, QString::fromLatin1(kBoxes[i].Caption));
    // i / 2 and i % 2 lay the boxes out as two rows of two, scheduled events in row 0 and manual
    // ones in row 1, with starts in column 0 and finishes in column 1.
    grid->addWidget(Boxes[i], i / 2, i % 2);
    BindParameter(kBoxes[i].Parameter, Boxes[i]);
  }
}
