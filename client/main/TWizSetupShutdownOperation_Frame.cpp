/*
 * Builds the power-action settings page and supplies ActionSettingsLogo, which turns
 * EditInfo->ActionType into the header logo each time the page is activated. The options form a
 * chain that UpdateControls recomputes in full on every change: waiting enables the time-out, a
 * positive time-out enables the remote dialog, and an enabled, checked dialog enables its cancel
 * and message options. LoadData and SaveData move EditInfo->ShutdownParams in and out. SaveData
 * writes only the values UserChanged reports and skips the force option while it is hidden. The
 * page never blocks Next or Finish.
 */
#include "TWizSetupShutdownOperation_Frame.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

#include "GraphicUtils_Unit.h"
#include "PrefGroupControls_Unit.h"
#include "TDialogDecorator_Frame.h"
#include "TShutdownTaskEditInfo_Unit.h"

QString ActionSettingsLogo(int ActionType) {
  // The table is indexed by the action type value, so its entries must stay in the order of those
  // values.
  static const char* const Logos[ActionTypeCount] = {
      "SHUTDOWNAPP_Shutdown_48",       "SHUTDOWNAPP_Reboot_48",    "SHUTDOWNAPP_LogOff_48",
      "SHUTDOWNAPP_LockDevices_48",    "SHUTDOWNAPP_UnlockDevices_48", "SHUTDOWNAPP_Abort_48",
      "SHUTDOWNAPP_WOL_48",            "SHUTDOWNAPP_HIBERNATE_48", "SHUTDOWNAPP_SLEEP_48",
      "SHUTDOWNAPP_LockWorkstation_48", "SHUTDOWNAPP_SendMessage_48"};
  // A value that IsValidActionType rejects yields an empty string instead of an index outside the
  // table.
  return IsValidActionType(ActionType) ? QString::fromLatin1(Logos[ActionType]) : QString();
}

TWizSetupShutdownOperationFrame::TWizSetupShutdownOperationFrame(IWizardForm* Wizard,
                                                                 TShutdownTaskEditInfo* EditInfo)
    : TWizBaseEventEditPageFrame(Wizard, EditInfo) {
  setObjectName(QStringLiteral("WizSetupShutdownOperationFrame"));
  imgOptions = CreatePagePicture(pnClient, "imgOptions", 32);
  lblOptionsDescription = CreateTextLabel(pnClient, "lblOptionsDescription");
  cbEnableTimeout = CreateCheckBox(pnClient, "cbEnableTimeout",
                                   QStringLiteral("Wait for the following time span before executing the operation:"));
  // The time-out accepts 1 to 86400 seconds; 30 is only the starting value until LoadData sets the
  // stored one.
  seTimeOut = CreateSpinEdit(pnClient, "seTimeOut", 1, 86400, true);
  seTimeOut->setValue(30);
  lblSec = new QLabel(QStringLiteral("sec"), pnClient);
  lblSec->setObjectName(QStringLiteral("lblSec"));
  cbShowDialog = CreateCheckBox(pnClient, "cbShowDialog",
                                QStringLiteral("Show a dialog on a remote Machine to notify an user about the operation"));
  cbAllowCancel = CreateCheckBox(pnClient, "cbAllowCancel",
                                 QStringLiteral("Allow an user on a remote Machine to cancel the operation"));
  cbShowMessage = CreateCheckBox(pnClient, "cbShowMessage", QStringLiteral("Show the following notification message:"));
  meMessage = CreateMemo(pnClient, "meMessage", 255);
  cbForceOperation = CreateCheckBox(pnClient, "cbForceOperation", QStringLiteral("Force applications to close"));

  auto* grid = new QGridLayout(pnClient);
  grid->setContentsMargins(12, 10, 12, 10);
  grid->addWidget(imgOptions, 0, 0, Qt::AlignTop);
  grid->addWidget(lblOptionsDescription, 0, 1, 1, 3);
  grid->addWidget(cbEnableTimeout, 1, 1);
  grid->addWidget(seTimeOut, 1, 2);
  grid->addWidget(lblSec, 1, 3);
  grid->addWidget(cbShowDialog, 2, 1, 1, 3);
  auto* inner = new QGridLayout;
  // The 20-pixel left margin indents the cancel, message and memo controls under the dialog
  // checkbox they depend on.
  inner->setContentsMargins(20, 0, 0, 0);
  inner->addWidget(cbAllowCancel, 0, 0);
  inner->addWidget(cbShowMessage, 1, 0);
  inner->addWidget(meMessage, 2, 0);
  grid->addLayout(inner, 3, 1, 1, 3);
  grid->addWidget(cbForceOperation, 4, 1, 1, 3);
  grid->setColumnStretch(1, 1);
  // Row 3 holds the indented block, so its stretch lets the memo take the spare height.
  grid->setRowStretch(3, 1);

  for (QCheckBox* box : {cbEnableTimeout, cbShowDialog, cbAllowCancel, cbShowMessage, cbForceOperation})
    connect(box, &QCheckBox::toggled, this, [this, box] { ControlChanged(box); });
  // The text as it is typed: an empty or zero time-out turns the dialog off
  // at once.
  if (auto* text = seTimeOut->findChild<QLineEdit*>())
    connect(text, &QLineEdit::textChanged, this, [this] { ControlChanged(seTimeOut); });
  // valueChanged reports committed values as well, and it is the only hook if no line edit child
  // is found above.
  connect(seTimeOut, &QSpinBox::valueChanged, this, [this] { ControlChanged(seTimeOut); });
  connect(meMessage, &QPlainTextEdit::textChanged, this, [this] { ControlChanged(meMessage); });
}

void TWizSetupShutdownOperationFrame::InitPage() {
  Decorator->SetTitle(QStringLiteral("Task Settings"));
  Decorator->SetDescription(
      QStringLiteral("Choose from the variety of the available task execution options that are designed to reach a "
                     "maximum flexibility of the task execution process configuration."));
  lblOptionsDescription->setText(
      QStringLiteral("Specify if you would like an operation to wait for a specified period of time before actual "
                     "execution, if an information dialog on a pending operation is displayed to a remote user and "
                     "if he is allowed to cancel the operation."));
  LoadImageFromResource(imgOptions, QStringLiteral("SCHEDULER_TaskView_32"));
  TWizBaseEventEditPageFrame::InitPage();
  UpdateControls();
}

// The logo and the force option's visibility are read from EditInfo->ActionType on each activation
// rather than in InitPage, so they follow the value current when the page is shown.
void TWizSetupShutdownOperationFrame::Activate() {
  TWizBaseEventEditPageFrame::Activate();
  Decorator->SetLogo(ActionSettingsLogo(EditInfo->ActionType));
  const int type = EditInfo->ActionType;
  // Forcing applications to close is offered only for shut down, reboot and log off.
  cbForceOperation->setVisible(type == atShutdown || type == atReboot || type == atLogOff);
}

void TWizSetupShutdownOperationFrame::UpdateControls() {
  const bool wait = cbEnableTimeout->isChecked();
  seTimeOut->setEnabled(wait);
  lblSec->setEnabled(wait);
  bool number = false;
  // The typed text is parsed rather than value(), so empty or zero text, which the 1-to-86400
  // range would not hold as a value, still disables the dialog. Empty text gives number false and
  // '0' gives 0, both disabling it, while '45' enables it if waiting is checked.
  const int seconds = seTimeOut->cleanText().toInt(&number);
  cbShowDialog->setEnabled(wait && number && seconds > 0);
  // Using isEnabled here means a checked dialog box that is disabled still turns its cancel,
  // message and memo controls off.
  const bool dialog = cbShowDialog->isEnabled() && cbShowDialog->isChecked();
  cbShowMessage->setEnabled(dialog);
  cbAllowCancel->setEnabled(dialog);
  meMessage->setEnabled(dialog && cbShowMessage->isChecked());
}

void TWizSetupShutdownOperationFrame::LoadData() {
  const TShutdownParams& params = EditInfo->ShutdownParams;
  cbEnableTimeout->setChecked(params.EnableTimeout);
  seTimeOut->setValue(params.TimeOut);
  cbShowDialog->setChecked(params.ShowDialog);
  cbAllowCancel->setChecked(params.AllowCancel);
  cbShowMessage->setChecked(params.ShowMessage);
  meMessage->setPlainText(params.Message);
  cbForceOperation->setChecked(params.ForceOperation);
}

void TWizSetupShutdownOperationFrame::SaveData() {
  TShutdownParams& params = EditInfo->ShutdownParams;
  if (UserChanged(cbEnableTimeout)) params.EnableTimeout = cbEnableTimeout->isChecked();
  if (UserChanged(seTimeOut)) params.TimeOut = SpinValue(seTimeOut);
  if (UserChanged(cbShowDialog)) params.ShowDialog = cbShowDialog->isChecked();
  if (UserChanged(cbAllowCancel)) params.AllowCancel = cbAllowCancel->isChecked();
  if (UserChanged(cbShowMessage)) params.ShowMessage = cbShowMessage->isChecked();
  if (UserChanged(meMessage)) params.Message = meMessage->toPlainText();
  // isHidden is true after setVisible(false), so for an action without the force option the stored
  // ForceOperation keeps its earlier value.
  if (UserChanged(cbForceOperation) && !cbForceOperation->isHidden())
    params.ForceOperation = cbForceOperation->isChecked();
}
