/*
 * Lays out four check boxes, two per row, that set whether a balloon tip is shown for a kind of
 * task start or finish, and maps each box to a boolean preference. The table kBoxes drives
 * creating, loading and saving alike, so an entry's position ties a box in Boxes to its parameter.
 */
#include "TPrefGroupBalloonNotificationsUI_Frame.h"

#include <QCheckBox>
#include <QGridLayout>

#include "PrefGroupControls_Unit.h"
#include "TBasePreferenceGroup_Unit.h"

namespace {

// One row per box: its object name, its caption and the preference parameter it is stored under.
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

void TPrefGroupBalloonNotificationsUIFrame::InitControls() {
  auto* grid = new QGridLayout(pnlGroupData);
  grid->setContentsMargins(0, 0, 0, 0);
  // Example: i = 3 goes to row 3 / 2 = 1 and column 3 % 2 = 1, the bottom right cell. The literal
  // 4 here and in Load and SaveValues must match the number of entries in kBoxes.
  for (int i = 0; i < 4; ++i) {
    Boxes[i] = CreateCheckBox(pnlGroupData, kBoxes[i].Name, QString::fromLatin1(kBoxes[i].Caption));
    grid->addWidget(Boxes[i], i / 2, i % 2);
  }
}

void TPrefGroupBalloonNotificationsUIFrame::GetGroupCaption(QString& Text) { Text = QStringLiteral("Balloon Tips"); }

void TPrefGroupBalloonNotificationsUIFrame::GetGroupDescription(QString& Text) {
  Text = QStringLiteral(
      "Specify if you would like the application to show balloon tips in System Tray when the following events occur.");
}

void TPrefGroupBalloonNotificationsUIFrame::GetGroupImage(QString& ResName) {
  ResName = QStringLiteral("SHUTDOWNAPP_Balloon_32");
}

void TPrefGroupBalloonNotificationsUIFrame::Load(bool Defaults) {
  for (int i = 0; i < 4; ++i)
    Boxes[i]->setChecked(PrefValue(Group(), QString::fromLatin1(kBoxes[i].Parameter), Defaults).AsBoolean());
}

void TPrefGroupBalloonNotificationsUIFrame::SaveValues() {
  for (int i = 0; i < 4; ++i) SetPrefBoolean(Group(), QString::fromLatin1(kBoxes[i].Parameter), Boxes[i]->isChecked());
}
