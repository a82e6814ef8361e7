/*
 * Builds the frame for the log's auto-remove option. The constructor gives the base frame its
 * caption, description and image name. InitControls fills the base's pnlGroupData with one
 * labelled drop-down laid out in a row and bound to the AutoRemoveEvents parameter.
 */
#include "TPrefGroupAppLogConfigurationUI_Frame.h"

#include <QComboBox>
#include <QHBoxLayout>

#include "PrefGroupControls_Unit.h"

TPrefGroupAppLogConfigurationUIFrame::TPrefGroupAppLogConfigurationUIFrame(QWidget* Parent)
    : TBasePreferenceGroupUIFrame(
          Parent, {.Caption = QStringLiteral("Auto Remove Options"),
                   .Description = QStringLiteral("Specify if the events should be automatically removed from the log "
                                                 "and choose the condition to be used for removing events."),
                   .ImageName = QStringLiteral("BASEAPP_RecycleBin_32")}) {}

void TPrefGroupAppLogConfigurationUIFrame::InitControls() {
  // Item indexes run from 0, for clearing at startup, to 4, for never removing events.
  cbAutoRemoveEvents =
      CreateDropDownList(pnlGroupData, "cbAutoRemoveEvents",
                         {QStringLiteral("Clear at application startup"), QStringLiteral("Older than a week"),
                          QStringLiteral("Older than a month"), QStringLiteral("Older than a year"),
                          QStringLiteral("Do not remove events (clear log manually)")});
  auto* row = new QHBoxLayout(pnlGroupData);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(CreateLabel(pnlGroupData, QStringLiteral("Auto remove events:"), cbAutoRemoveEvents));
  // Stretch 1 gives the drop-down the row's spare width while the label keeps its own size.
  row->addWidget(cbAutoRemoveEvents, 1);
  BindParameter("AutoRemoveEvents", cbAutoRemoveEvents);
}
