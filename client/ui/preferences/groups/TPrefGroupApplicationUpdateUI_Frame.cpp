/*
 * Builds the frame for the update preferences. It holds a check box for automatic checks beside a
 * Daily/Weekly drop-down, a wrapped note on major updates, and a check box for major-update
 * checks. Each control is bound to a parameter of the Application Update group. UpdateControls
 * keeps the interval drop-down enabled only while automatic checks are ticked.
 */
#include "TPrefGroupApplicationUpdateUI_Frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

#include "PrefGroupControls_Unit.h"

TPrefGroupApplicationUpdateUIFrame::TPrefGroupApplicationUpdateUIFrame(QWidget* Parent)
    : TBasePreferenceGroupUIFrame(
          Parent, {.Caption = QStringLiteral("Update"),
                   .Description =
                       QStringLiteral("Choose if you want the application to automatically check for updates. Enabling "
                                      "this options allows you to always have an up-to-date version of the program."),
                   .ImageName = QStringLiteral("BASEAPP_UpgradeConfig_32")}) {}

void TPrefGroupApplicationUpdateUIFrame::InitControls() {
  cbCheckForUpdates =
      CreateCheckBox(pnlGroupData, "cbCheckForUpdates", QStringLiteral("Automatically check for updates:"));
  cbUpdateCheckInterval =
      CreateDropDownList(pnlGroupData, "cbUpdateCheckInterval", {QStringLiteral("Daily"), QStringLiteral("Weekly")});
  lblMajorUpdateSettingsDescription = CreateTextLabel(pnlGroupData, "lblMajorUpdateSettingsDescription");
  lblMajorUpdateSettingsDescription->setText(QStringLiteral(
      "The major update is an update to a brand-new version of the program, which includes a number of significant "
      "changes. It is installed alongside you currently used version, which allows you to evaluate the new version "
      "while "
      "continuing working with the existing one."));
  cbCheckForMajorUpdates =
      CreateCheckBox(pnlGroupData, "cbCheckForMajorUpdates", QStringLiteral("Automatically check for major updates"));
  // Column 2 holds no widget of its own and is the only column that stretches, so it absorbs the
  // spare width and the check box and drop-down keep their natural sizes. The description and the
  // major-update box span all three columns.
  auto* grid = new QGridLayout(pnlGroupData);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(cbCheckForUpdates, 0, 0);
  grid->addWidget(cbUpdateCheckInterval, 0, 1);
  grid->addWidget(lblMajorUpdateSettingsDescription, 1, 0, 1, 3);
  grid->addWidget(cbCheckForMajorUpdates, 2, 0, 1, 3);
  grid->setColumnStretch(2, 1);
  connect(cbCheckForUpdates, &QCheckBox::toggled, this, [this] { UpdateEnabledState(); });
  BindParameter("CheckForUpdates", cbCheckForUpdates);
  BindParameter("CheckForUpdatesInterval", cbUpdateCheckInterval);
  BindParameter("CheckForMajorUpdates", cbCheckForMajorUpdates);
}

void TPrefGroupApplicationUpdateUIFrame::UpdateControls() {
  cbUpdateCheckInterval->setEnabled(cbCheckForUpdates->isChecked());
}
