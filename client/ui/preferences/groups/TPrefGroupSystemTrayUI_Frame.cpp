/*
 * Shows the tray-icon check box with two dependent options indented beneath it. Each of the three
 * boxes is bound to its own parameter, and UpdateControls disables the two dependents whenever the
 * icon box is unchecked.
 */
#include "TPrefGroupSystemTrayUI_Frame.h"

#include <QCheckBox>
#include <QGridLayout>

#include "PrefGroupControls_Unit.h"

TPrefGroupSystemTrayUIFrame::TPrefGroupSystemTrayUIFrame(QWidget* Parent)
    : TBasePreferenceGroupUIFrame(
          Parent, {.Caption = QStringLiteral("Tray Icon"),
                   .Description = QStringLiteral("Specify if the application icon should be shown in the tray and "
                                                 "configure application System Tray behavior."),
                   .ImageName = QStringLiteral("BASEAPP_Tray_32")}) {}

void TPrefGroupSystemTrayUIFrame::InitControls() {
  cbShowIcon = CreateCheckBox(pnlGroupData, "cbShowIcon", QStringLiteral("Show application icon in System Tray"));
  cbHideMainWindow = CreateCheckBox(pnlGroupData, "cbHideMainWindow", QStringLiteral("Hide when minimized"));
  cbRestoreApplication = CreateCheckBox(pnlGroupData, "cbRestoreApplication",
                                        QStringLiteral("Restore application from System Tray with a single click"));
  auto* grid = new QGridLayout(pnlGroupData);
  grid->setContentsMargins(0, 0, 0, 0);
  // Column 0 holds no widget and is at least 16 pixels wide. That indents the two dependents in
  // column 1, while the first box spans both columns.
  grid->setColumnMinimumWidth(0, 16);
  grid->addWidget(cbShowIcon, 0, 0, 1, 2);
  grid->addWidget(cbHideMainWindow, 1, 1);
  grid->addWidget(cbRestoreApplication, 2, 1);
  // Only the icon box is connected, because the other two boxes control nothing.
  connect(cbShowIcon, &QCheckBox::toggled, this, [this] { UpdateEnabledState(); });
  BindParameter("ShowIcon", cbShowIcon);
  BindParameter("HideMainWindow", cbHideMainWindow);
  BindParameter("RestoreApplication", cbRestoreApplication);
}

void TPrefGroupSystemTrayUIFrame::UpdateControls() {
  // A disabled box keeps its check, so "HideMainWindow" can stay stored as true while the icon is
  // off; IsHideToTrayEnabled therefore tests both values.
  cbHideMainWindow->setEnabled(cbShowIcon->isChecked());
  cbRestoreApplication->setEnabled(cbShowIcon->isChecked());
}
