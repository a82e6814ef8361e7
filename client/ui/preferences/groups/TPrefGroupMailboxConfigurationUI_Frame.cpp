/*
 * Builds the "Mailbox Configuration" page: SMTP server, port, encryption, login, sender, format
 * and the To, Cc and Bcc lists. Validators for the server and address pair, the reply address and
 * each recipient list go to the frame's validation manager. Edits to six of the text boxes
 * re-validate and then refresh the enabled state. UpdateControls enables the login fields with the
 * authentication box, and the test link only when nothing fails and a server is set. SendTestEmail
 * passes the page's current, unsaved values to TSendTestEmailForm.
 */
#include "TPrefGroupMailboxConfigurationUI_Frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <initializer_list>
#include <memory>
#include <utility>

#include "PrefGroupControls_Unit.h"
#include "SendTestEmail_Form.h"
#include "ShowHelp_Unit.h"
#include "TValidationManager_Unit.h"
#include "Validators_Unit.h"

namespace {

// The help topic on how the e-mail check works.
constexpr int kMailCheckHelpContext = 14;

}  // namespace

TPrefGroupMailboxConfigurationUIFrame::TPrefGroupMailboxConfigurationUIFrame(QWidget* Parent)
    : TBasePreferenceGroupUIFrame(
          Parent,
          {.Caption = QStringLiteral("Mailbox Configuration"),
           .Description = QStringLiteral(
               "You can specify the mail server host and port, from address for e-mail messages, and the credentials. "
               "The mail server host value can be provided both as a host name and as an IP address."),
           .ImageName = QStringLiteral("BASEAPP_MailboxConfig_32")}) {}

void TPrefGroupMailboxConfigurationUIFrame::InitControls() {
  edMailServer = CreateEdit(pnlGroupData, "edMailServer", 128);
  // The port is limited to 1–65535, the valid range for a TCP port.
  edPort = CreateSpinEdit(pnlGroupData, "edPort", 1, 65535);
  cbEncryption = CreateDropDownList(pnlGroupData, "cbEncryption",
                                    {QStringLiteral("None"), QStringLiteral("SSL"), QStringLiteral("TLS")});
  cbAuthenticationRequired =
      CreateCheckBox(pnlGroupData, "cbAuthenticationRequired", QStringLiteral("Mail server requires authentication"));
  edAuthUserName = CreateEdit(pnlGroupData, "edAuthUserName", 128);
  edAuthUserPassword = CreateEdit(pnlGroupData, "edAuthUserPassword", 128);
  // The password is masked as it is typed; its text is still read in full by SendTestEmail.
  edAuthUserPassword->setEchoMode(QLineEdit::Password);
  edEmailAddress = CreateEdit(pnlGroupData, "edEmailAddress", 128);
  cbEmailFormat =
      CreateDropDownList(pnlGroupData, "cbEmailFormat", {QStringLiteral("HTML"), QStringLiteral("Plain Text")});
  edYourName = CreateEdit(pnlGroupData, "edYourName", 128);
  edReplyEmail = CreateEdit(pnlGroupData, "edReplyEmail", 128);
  lblSendTestEmail = CreateLinkLabel(pnlGroupData, "lblSendTestEmail",
                                     QStringLiteral("Send the e-mail to check the provided settings"));
  lblHowCheckWorks = CreateLinkLabel(pnlGroupData, "lblHowCheckWorks", QStringLiteral("How does the check work?"));
  lblEMailAddressesDescription = CreateTextLabel(pnlGroupData, "lblEMailAddressesDescription");
  lblEMailAddressesDescription->setText(QStringLiteral(
      "Specify the mail recipients for e-mail notifications sent by the application. Blind carbon copying (BCC) is a "
      "useful way to let others see an e-mail you sent without the main recipient's knowing."));
  edTo = CreateEdit(pnlGroupData, "edTo", 255);
  edCc = CreateEdit(pnlGroupData, "edCc", 255);
  edBcc = CreateEdit(pnlGroupData, "edBcc", 255);

  auto* grid = new QGridLayout(pnlGroupData);
  grid->setContentsMargins(0, 0, 0, 0);
  // Puts the label in Column and the edit in Column + 1 over Span columns, and returns the label
  // so callers can keep it. The grid has six columns (0–5): e.g. Password at column 2 with span 3
  // puts its edit in columns 3–5, and To at column 0 with span 5 fills columns 1–5.
  const auto labelled = [this, grid](const QString& Caption, QWidget* Edit, int Row, int Column, int Span = 1) {
    QLabel* label = CreateLabel(pnlGroupData, Caption, Edit);
    grid->addWidget(label, Row, Column);
    grid->addWidget(Edit, Row, Column + 1, 1, Span);
    return label;
  };
  labelled(QStringLiteral("Mail Server (SMTP):"), edMailServer, 0, 0);
  labelled(QStringLiteral("Port:"), edPort, 0, 2);
  labelled(QStringLiteral("Encryption:"), cbEncryption, 0, 4);
  grid->addWidget(cbAuthenticationRequired, 1, 0, 1, 6);
  // The two authentication labels are kept so UpdateControls can grey them with their edits.
  lblAuthUserName = labelled(QStringLiteral("User Name:"), edAuthUserName, 2, 0);
  lblAuthUserPassword = labelled(QStringLiteral("Password:"), edAuthUserPassword, 2, 2, 3);
  labelled(QStringLiteral("E-mail Address:"), edEmailAddress, 3, 0);
  labelled(QStringLiteral("E-mail Format:"), cbEmailFormat, 3, 2, 3);
  labelled(QStringLiteral("Your Name:"), edYourName, 4, 0);
  labelled(QStringLiteral("Reply E-mail:"), edReplyEmail, 4, 2, 3);
  // The two links share one row, 16 pixels apart, and the stretch keeps them at the left.
  auto* links = new QHBoxLayout;
  links->addWidget(lblSendTestEmail);
  links->addSpacing(16);
  links->addWidget(lblHowCheckWorks);
  links->addStretch(1);
  grid->addLayout(links, 5, 0, 1, 6);
  grid->addWidget(lblEMailAddressesDescription, 6, 0, 1, 6);
  labelled(QStringLiteral("To:"), edTo, 7, 0, 5);
  labelled(QStringLiteral("Cc:"), edCc, 8, 0, 5);
  labelled(QStringLiteral("Bcc:"), edBcc, 9, 0, 5);
  // Only column 1 stretches, so the server, login, address and recipient edits in it get the spare
  // width.
  grid->setColumnStretch(1, 1);

  // With a server the address must be there, and it must be one address; the
  // reply one address; the recipient boxes lists of addresses.
  auto server = std::make_unique<TcxTextEditObjectValidator>(edMailServer, QStringLiteral("Mail Server (SMTP)"));
  // The address gets a single-address check; the server check and address check are then passed
  // into one combined validator instead of being registered on their own.
  auto address = std::make_unique<TcxTextEditObjectValidator>(edEmailAddress, QStringLiteral("E-mail Address"));
  address->AddValidator(std::make_unique<TEMailAddressValidator>(false));
  ValidationManager()->AddValidator(
      std::make_unique<TMailServerAndAddressObjectValidator>(std::move(server), std::move(address)));
  // The reply address has its own single-address check, registered directly with the manager.
  auto reply = std::make_unique<TcxTextEditObjectValidator>(edReplyEmail, QStringLiteral("Reply E-mail"));
  reply->AddValidator(std::make_unique<TEMailAddressValidator>(false));
  ValidationManager()->AddValidator(std::move(reply));
  // Each recipient box gets a list check (true) and a caption naming the box, so an error says
  // which of To, Cc or Bcc is wrong.
  for (auto [edit, name] : {std::pair{edTo, "To"}, std::pair{edCc, "Cc"}, std::pair{edBcc, "Bcc"}}) {
    auto list = std::make_unique<TcxTextEditObjectValidator>(edit, QString::fromLatin1(name));
    list->AddValidator(std::make_unique<TEMailAddressValidator>(true));
    ValidationManager()->AddValidator(std::move(list));
  }

  // Validation runs before the refresh, so UpdateControls sees the current errors when it decides
  // on the test link.
  for (QLineEdit* edit : {edMailServer, edEmailAddress, edReplyEmail, edTo, edCc, edBcc})
    connect(edit, &QLineEdit::textChanged, this, [this, edit] {
      Validate(edit);
      UpdateEnabledState();
    });
  // toggled fires on program changes too, so loading the saved value also enables or disables the
  // login fields.
  connect(cbAuthenticationRequired, &QCheckBox::toggled, this, [this] { UpdateEnabledState(); });
  connect(lblSendTestEmail, &TLinkLabel::clicked, this, &TPrefGroupMailboxConfigurationUIFrame::SendTestEmail);
  connect(lblHowCheckWorks, &TLinkLabel::clicked, this, [] { ShowApplicationHelp(kMailCheckHelpContext); });
  // F1 in the group's controls opens the same topic.
  SetHelpContext(pnlGroupData, kMailCheckHelpContext);
  // These four parameters use the default binding; the nine text boxes below are bound separately
  // with TOnDefaults::Keep.
  BindParameter("Port", edPort);
  BindParameter("Encription", cbEncryption);
  BindParameter("RequireAuthentication", cbAuthenticationRequired);
  BindParameter("EmailFormat", cbEmailFormat);
  // Restoring the defaults keeps the texts the page shows.
  const std::pair<QLineEdit*, const char*> texts[] = {{edMailServer, "MailServer"},
                                                      {edYourName, "SenderName"},
                                                      {edEmailAddress, "EmailAddress"},
                                                      {edReplyEmail, "ReplyEmail"},
                                                      {edAuthUserName, "AuthUserName"},
                                                      {edAuthUserPassword, "AuthPassword"},
                                                      {edTo, "SendTo"},
                                                      {edCc, "SendCc"},
                                                      {edBcc, "SendBcc"}};
  // Each text box is bound to the parameter named in the table beside it.
  for (const auto& [edit, parameter] : texts) BindParameter(parameter, edit, TOnDefaults::Keep);
}

void TPrefGroupMailboxConfigurationUIFrame::UpdateControls() {
  const bool authentication = cbAuthenticationRequired->isChecked();
  // The label and the edit for user name and password follow the one checkbox together.
  for (QWidget* control :
       std::initializer_list<QWidget*>{lblAuthUserName, edAuthUserName, lblAuthUserPassword, edAuthUserPassword})
    control->setEnabled(authentication);
  // The link needs no validation error anywhere on the page and a server with visible text, so a
  // server of spaces only counts as empty.
  lblSendTestEmail->setEnabled(!ValidationManager()->HasErrors() && !edMailServer->text().trimmed().isEmpty());
}

void TPrefGroupMailboxConfigurationUIFrame::BeforeShow() {
  lblSendTestEmail->ApplyHyperLinkColor();
  lblHowCheckWorks->ApplyHyperLinkColor();
}

void TPrefGroupMailboxConfigurationUIFrame::SendTestEmail() {
  // Values come from the widgets, so the test uses edits not yet saved; encryption and format go
  // as list indices, and the port through SpinValue.
  TSendTestEmailForm::SendTestEmail(edMailServer->text(), SpinValue(edPort), cbEncryption->currentIndex(),
                                    cbAuthenticationRequired->isChecked(), edAuthUserName->text(),
                                    edAuthUserPassword->text(), edEmailAddress->text(), edReplyEmail->text(),
                                    edYourName->text(), cbEmailFormat->currentIndex());
}
