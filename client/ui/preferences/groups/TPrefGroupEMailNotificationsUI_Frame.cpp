/*
 * Builds the "E-mail Notifications" page: an enable box, a box for adding per Machine results, and
 * a list of result types. The three are bound to their parameters. A user click on either box
 * refreshes the enabled states and validates that box. UpdateControls chains them: each control
 * below the first works only while the one above it is on.
 */
#include "TPrefGroupEMailNotificationsUI_Frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>

#include "PrefGroupControls_Unit.h"

// The description names what the two boxes control; the image is looked up by its resource name.
TPrefGroupEMailNotificationsUIFrame::TPrefGroupEMailNotificationsUIFrame(QWidget* Parent)
    : TBasePreferenceGroupUIFrame(
          Parent,
          {.Caption = QStringLiteral("E-mail Notifications"),
           .Description = QStringLiteral("Specify if you would like the application to send notifications e-mails and "
                                         "if the per Machine results are included into these messages."),
           .ImageName = QStringLiteral("BASEAPP_MailNotificationsConfig_32")}) {}

void TPrefGroupEMailNotificationsUIFrame::InitControls() {
  cbEnableNotifications = CreateCheckBox(pnlGroupData, "cbEnableNotifications",
                                         QStringLiteral("Send e-mail notifications on task execution"));
  cbIncludeMachineResults = CreateCheckBox(pnlGroupData, "cbIncludeMachineResults",
                                           QStringLiteral("Include per Machine results of the following type: "));
  // The three entries go from the widest choice of results to the narrowest; the bound parameter
  // follows the list's entries.
  cbIncludeResultTypes =
      CreateDropDownList(pnlGroupData, "cbIncludeResultTypes",
                         {QStringLiteral("Success, Error and Warning results"),
                          QStringLiteral("Error and Warning results"), QStringLiteral("Error results ")});
  auto* grid = new QGridLayout(pnlGroupData);
  grid->setContentsMargins(0, 0, 0, 0);
  // The enable box spans both columns; the include box and its list share row 1, and column 1
  // stretches to give the list the width.
  grid->addWidget(cbEnableNotifications, 0, 0, 1, 2);
  grid->addWidget(cbIncludeMachineResults, 1, 0);
  grid->addWidget(cbIncludeResultTypes, 1, 1);
  grid->setColumnStretch(1, 1);
  // clicked fires on user clicks only, not on setChecked, so loading values does not run this
  // handler.
  for (QCheckBox* box : {cbEnableNotifications, cbIncludeMachineResults})
    connect(box, &QCheckBox::clicked, this, [this, box] {
      UpdateEnabledState();
      Validate(box);
    });
  BindParameter("EnableNotifications", cbEnableNotifications);
  BindParameter("IncludeMachinesResults", cbIncludeMachineResults);
  BindParameter("MachineResultsType", cbIncludeResultTypes);
}

void TPrefGroupEMailNotificationsUIFrame::UpdateControls() {
  cbIncludeMachineResults->setEnabled(cbEnableNotifications->isChecked());
  // The list needs the include box both checked and enabled, so turning notifications off greys
  // the list even when the include box stays checked.
  cbIncludeResultTypes->setEnabled(cbIncludeMachineResults->isChecked() && cbIncludeMachineResults->isEnabled());
}
