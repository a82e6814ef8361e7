/*
 * Builds a panel for the tray icon: a main check box for showing the icon, and two indented boxes
 * that depend on it, each kept in a boolean preference. UpdateControls enables the two dependent
 * boxes only while the icon box is checked, and each toggle of the icon box calls
 * UpdateEnabledState.
 */
#include "TPrefGroupSystemTrayUI_Frame.h"

#include <QCheckBox>
#include <QGridLayout>

#include "PrefGroupControls_Unit.h"
#include "TBasePreferenceGroup_Unit.h"

void TPrefGroupSystemTrayUIFrame::InitControls() {
  cbShowIcon = CreateCheckBox(pnlGroupData, "cbShowIcon", QStringLiteral("Show application icon in System Tray"));
  cbHideMainWindow = CreateCheckBox(pnlGroupData, "cbHideMainWindow", QStringLiteral("Hide when minimized"));
  cbRestoreApplication = CreateCheckBox(pnlGroupData, "cbRestoreApplication",
                                        QStringLiteral("Restore application from System Tray with a single click"));
  auto* grid = new QGridLayout(pnlGroupData);
  grid->setContentsMargins(0, 0, 0, 0);
  // Column 0 is at least 16 pixels wide and holds nothing, so the two dependent boxes in column 1
  // appear indented under the icon box, which spans both columns.
  grid->setColumnMinimumWidth(0, 16);
  grid->addWidget(cbShowIcon, 0, 0, 1, 2);
  grid->addWidget(cbHideMainWindow, 1, 1);
  grid->addWidget(cbRestoreApplication, 2, 1);
  connect(cbShowIcon, &QCheckBox::toggled, this, [this] { UpdateEnabledState(); });
}

// Disabling leaves the dependent boxes' checked states alone, and SaveValues writes them
// regardless, so the choices survive turning the icon off and on.
void TPrefGroupSystemTrayUIFrame::UpdateControls() {
  cbHideMainWindow->setEnabled(cbShowIcon->isChecked());
  cbRestoreApplication->setEnabled(cbShowIcon->isChecked());
}

void TPrefGroupSystemTrayUIFrame::GetGroupCaption(QString& Text) { Text = QStringLiteral("Tray Icon"); }

void TPrefGroupSystemTrayUIFrame::GetGroupDescription(QString& Text) {
  Text = QStringLiteral(
      "Specify if the application icon should be shown in the tray and configure application System Tray behavior.");
}

void TPrefGroupSystemTrayUIFrame::GetGroupImage(QString& ResName) { ResName = QStringLiteral("BASEAPP_Tray_32"); }

void TPrefGroupSystemTrayUIFrame::Load(bool Defaults) {
  cbShowIcon->setChecked(PrefValue(Group(), QStringLiteral("ShowIcon"), Defaults).AsBoolean());
  cbHideMainWindow->setChecked(PrefValue(Group(), QStringLiteral("HideMainWindow"), Defaults).AsBoolean());
  cbRestoreApplication->setChecked(PrefValue(Group(), QStringLiteral("RestoreApplication"), Defaults).AsBoolean());
}

void TPrefGroupSystemTrayUIFrame::SaveValues() {
  SetPrefBoolean(Group(), QStringLiteral("ShowIcon"), cbShowIcon->isChecked());
  SetPrefBoolean(Group(), QStringLiteral("HideMainWindow"), cbHideMainWindow->isChecked());
  SetPrefBoolean(Group(), QStringLiteral("RestoreApplication"), cbRestoreApplication->isChecked());
}
