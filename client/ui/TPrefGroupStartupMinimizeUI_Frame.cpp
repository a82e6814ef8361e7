/*
 * Builds a panel with a single check box for minimizing the main window at startup, and keeps it
 * in the boolean preference MinimizeStartup, which Load reads and SaveValues writes.
 */
#include "TPrefGroupStartupMinimizeUI_Frame.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include "PrefGroupControls_Unit.h"
#include "TBasePreferenceGroup_Unit.h"

void TPrefGroupStartupMinimizeUIFrame::InitControls() {
  cbMinimizeStartup = CreateCheckBox(pnlGroupData, "cbMinimizeStartup", QStringLiteral("Minimize on start up"));
  // The layout adds no margins, so the box sits at the panel's edge.
  auto* column = new QVBoxLayout(pnlGroupData);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(cbMinimizeStartup);
}

void TPrefGroupStartupMinimizeUIFrame::GetGroupCaption(QString& Text) { Text = QStringLiteral("Application"); }

void TPrefGroupStartupMinimizeUIFrame::GetGroupDescription(QString& Text) {
  Text = QStringLiteral(
      "Specify if the application main window should be minimized immediately after the application is started.");
}

void TPrefGroupStartupMinimizeUIFrame::GetGroupImage(QString& ResName) {
  ResName = QStringLiteral("BASEAPP_Application_32");
}

// The key here must match the one SaveValues writes.
void TPrefGroupStartupMinimizeUIFrame::Load(bool Defaults) {
  cbMinimizeStartup->setChecked(PrefValue(Group(), QStringLiteral("MinimizeStartup"), Defaults).AsBoolean());
}

void TPrefGroupStartupMinimizeUIFrame::SaveValues() {
  SetPrefBoolean(Group(), QStringLiteral("MinimizeStartup"), cbMinimizeStartup->isChecked());
}
