/*
 * Builds the send-message page on the shared client panel: a sender line, a message memo, and an
 * auto-close option with a time-out in seconds. Sender and message each carry an empty-string
 * validator, so both Next and Finish stay blocked while either is blank. Each control reports
 * edits through ControlChanged. LoadData fills the controls from EditInfo->SendMessageParams, and
 * SaveData writes back only the values UserChanged reports as edited.
 */
#include "TWizSetupSendMessageOperation_Frame.h"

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
#include "TValidationManager_Unit.h"
#include "Validators_Unit.h"

TWizSetupSendMessageOperationFrame::TWizSetupSendMessageOperationFrame(IWizardForm* Wizard,
                                                                       TShutdownTaskEditInfo* EditInfo)
    : TWizBaseEventEditPageFrame(Wizard, EditInfo) {
  setObjectName(QStringLiteral("WizSetupSendMessageOperationFrame"));
  imgMessage = CreatePagePicture(pnClient, "imgMessage", 32);
  lblDescription = CreateTextLabel(pnClient, "lblDescription");
  edSender = CreateEdit(pnClient, "edSender", 80);
  QLabel* lblSender = CreateLabel(pnClient, QStringLiteral("Sender:"), edSender);
  meMessage = CreateMemo(pnClient, "meMessage", 255);
  QLabel* lblMessage = CreateLabel(pnClient, QStringLiteral("Message:"), meMessage);
  cbAutoClose =
      CreateCheckBox(pnClient, "cbAutoClose", QStringLiteral("Close message dialog after the following period of time:"));
  // The time-out accepts 1 to 86400 seconds, a day at most; 30 is only the starting value until
  // LoadData sets the stored one.
  seAutoCloseTimeout = CreateSpinEdit(pnClient, "seAutoCloseTimeout", 1, 86400, true);
  seAutoCloseTimeout->setValue(30);
  lblSec = new QLabel(QStringLiteral("sec"), pnClient);
  lblSec->setObjectName(QStringLiteral("lblSec"));

  // Column 0 holds the picture, and the other controls span columns 1 to 3; row 5 puts the
  // checkbox, spin box and sec label side by side. Stretch on column 1 and on row 4 gives the memo
  // the spare space.
  auto* grid = new QGridLayout(pnClient);
  grid->setContentsMargins(12, 10, 12, 10);
  grid->addWidget(imgMessage, 0, 0, Qt::AlignTop);
  grid->addWidget(lblDescription, 0, 1, 1, 3);
  grid->addWidget(lblSender, 1, 1, 1, 3);
  grid->addWidget(edSender, 2, 1, 1, 3);
  grid->addWidget(lblMessage, 3, 1, 1, 3);
  grid->addWidget(meMessage, 4, 1, 1, 3);
  grid->addWidget(cbAutoClose, 5, 1);
  grid->addWidget(seAutoCloseTimeout, 5, 2);
  grid->addWidget(lblSec, 5, 3);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(4, 1);

  auto validator = std::make_unique<TcxTextEditObjectValidator>(edSender, QStringLiteral("Sender"));
  validator->AddValidator(std::make_unique<TEmptyStringValidator>());
  ValidationManager()->AddValidator(std::move(validator));
  // A message window without a message tells the user nothing.
  auto message = std::make_unique<TcxTextEditObjectValidator>(meMessage, GetFieldNameFromCaption(lblMessage->text()));
  // The message validator takes its field name from the label caption, so renaming the label
  // renames the field in its error messages.
  message->AddValidator(std::make_unique<TEmptyStringValidator>());
  ValidationManager()->AddValidator(std::move(message));

  connect(edSender, &QLineEdit::textChanged, this, [this] { ControlChanged(edSender); });
  connect(meMessage, &QPlainTextEdit::textChanged, this, [this] { ControlChanged(meMessage); });
  connect(cbAutoClose, &QCheckBox::toggled, this, [this] { ControlChanged(cbAutoClose); });
  connect(seAutoCloseTimeout, &QSpinBox::valueChanged, this, [this] { ControlChanged(seAutoCloseTimeout); });
}

void TWizSetupSendMessageOperationFrame::InitPage() {
  Decorator->SetTitle(QStringLiteral("Define Message Info"));
  Decorator->SetDescription(
      QStringLiteral("Choose from the variety of options available for message sending configuration, such as a "
                     "sender and a message content itself, together with auto-hide message ability settings."));
  Decorator->SetLogo(QStringLiteral("SHUTDOWNAPP_SendMessage_48"));
  // The option name in the description is read from the checkbox caption, so the two always match.
  lblDescription->setText(
      QStringLiteral("Specify a sender name along with a message content. If you would like the message dialog to be "
                     "automatically closed after a specific period of time use '%1' option.")
          .arg(GetFieldNameFromCaption(cbAutoClose->text())));
  LoadImageFromResource(imgMessage, QStringLiteral("SHUTDOWNAPP_Balloon_32"));
  TWizBaseEventEditPageFrame::InitPage();
  UpdateControls();
  DataChanged(nullptr);
}

void TWizSetupSendMessageOperationFrame::UpdateControls() {
  // The spin box and its sec label are usable only while auto-close is checked.
  seAutoCloseTimeout->setEnabled(cbAutoClose->isChecked());
  lblSec->setEnabled(cbAutoClose->isChecked());
}

// Next and Finish rest on the same validators, so the sender and the message must both be
// non-empty for either.
bool TWizSetupSendMessageOperationFrame::CanGoNext() { return !ValidationManager()->HasErrors(); }

bool TWizSetupSendMessageOperationFrame::CanFinish() { return !ValidationManager()->HasErrors(); }

void TWizSetupSendMessageOperationFrame::LoadData() {
  const TSendMessageParams& params = EditInfo->SendMessageParams;
  edSender->setText(params.Sender);
  meMessage->setPlainText(params.Message);
  cbAutoClose->setChecked(params.AutoClose);
  seAutoCloseTimeout->setValue(params.AutoCloseTimeout);
}

void TWizSetupSendMessageOperationFrame::SaveData() {
  TSendMessageParams& params = EditInfo->SendMessageParams;
  if (UserChanged(edSender)) params.Sender = edSender->text();
  if (UserChanged(meMessage)) params.Message = meMessage->toPlainText();
  if (UserChanged(cbAutoClose)) params.AutoClose = cbAutoClose->isChecked();
  if (UserChanged(seAutoCloseTimeout)) params.AutoCloseTimeout = SpinValue(seAutoCloseTimeout);
}
