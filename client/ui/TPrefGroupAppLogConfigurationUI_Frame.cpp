/*
 * Builds a one-row panel with a labelled drop-down list that sets when logged events are removed,
 * and keeps the choice in the integer preference AutoRemoveEvents. The stored number is the list's
 * item index, so Load and SaveValues both depend on the item order set up in InitControls.
 */
#include "TPrefGroupAppLogConfigurationUI_Frame.h"

#include <QComboBox>
#include <QHBoxLayout>

#include "PrefGroupControls_Unit.h"
#include "TBasePreferenceGroup_Unit.h"

void TPrefGroupAppLogConfigurationUIFrame::InitControls() {
  // The item order is the stored value: index 0 clears at startup and index 4 never removes.
  // Reordering or inserting items changes what already saved values mean.
  cbAutoRemoveEvents =
      CreateDropDownList(pnlGroupData, "cbAutoRemoveEvents",
                         {QStringLiteral("Clear at application startup"), QStringLiteral("Older than a week"),
                          QStringLiteral("Older than a month"), QStringLiteral("Older than a year"),
                          QStringLiteral("Do not remove events (clear log manually)")});
  auto* row = new QHBoxLayout(pnlGroupData);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(CreateLabel(pnlGroupData, QStringLiteral("Auto remove events:"), cbAutoRemoveEvents));
  // Stretch factor 1 gives the list the row's spare width, while the label keeps its natural size.
  row->addWidget(cbAutoRemoveEvents, 1);
}

void TPrefGroupAppLogConfigurationUIFrame::GetGroupCaption(QString& Text) {
  Text = QStringLiteral("Auto Remove Options");
}

void TPrefGroupAppLogConfigurationUIFrame::GetGroupDescription(QString& Text) {
  Text = QStringLiteral(
      "Specify if the events should be automatically removed from the log and choose the condition to be used for "
      "removing events.");
}

void TPrefGroupAppLogConfigurationUIFrame::GetGroupImage(QString& ResName) {
  ResName = QStringLiteral("BASEAPP_RecycleBin_32");
}

void TPrefGroupAppLogConfigurationUIFrame::Load(bool Defaults) {
  cbAutoRemoveEvents->setCurrentIndex(PrefValue(Group(), QStringLiteral("AutoRemoveEvents"), Defaults).AsInteger());
}

void TPrefGroupAppLogConfigurationUIFrame::SaveValues() {
  SetPrefInteger(Group(), QStringLiteral("AutoRemoveEvents"), cbAutoRemoveEvents->currentIndex());
}
