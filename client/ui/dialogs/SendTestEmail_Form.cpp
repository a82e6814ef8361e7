/*
 * Sends a test e-mail and shows its progress and outcome in a processing form. SendTestEmail
 * copies the page's settings into a new sender addressed to the sender address itself and runs the
 * form modally. The form supplies the animation, the caption, the text and a runnable; the
 * runnable sends through the form's sender and puts the success or failure image and text in
 * place. Terminate aborts that same sender.
 */
#include "SendTestEmail_Form.h"

#include <memory>

#include "GraphicUtils_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TEmailSender_Unit.h"

TSendTestEmailForm::TSendTestEmailForm(TEmailSender* Sender, QWidget* Owner)
    : TBaseProcessingForm(Owner), Sender(Sender) {
  setObjectName("SendTestEmailForm");
  Prepare();
}

void TSendTestEmailForm::SendTestEmail(const QString& MailServer, int Port, int Encryption, bool RequireAuthentication,
                                       const QString& AuthUserName, const QString& AuthPassword,
                                       const QString& EmailAddress, const QString& ReplyEmail,
                                       const QString& SenderName, int EmailFormat) {
  // The sender outlives the form: the form is declared later in the same scope and so is destroyed
  // first.
  auto sender = std::make_unique<TEmailSender>();
  sender->SetHost(MailServer);
  // Narrowed to 16 bits, so only 0 to 65535 pass through unchanged.
  sender->SetPort(static_cast<std::uint16_t>(Port));
  sender->SetEncryption(static_cast<std::uint8_t>(Encryption));
  sender->SetRequireAuthentication(RequireAuthentication);
  sender->SetUserName(AuthUserName);
  sender->SetPassword(AuthPassword);
  sender->SetSenderAddress(EmailAddress);
  sender->SetReplyTo(ReplyEmail);
  sender->SetSenderName(SenderName);
  sender->ClearRecipients();
  // The only recipient is the sender's own address, so the test mail comes back to the mailbox
  // being set up.
  sender->AddRecipient(EmailAddress);
  sender->SetEmailFormat(static_cast<std::uint8_t>(EmailFormat));
  TSendTestEmailForm form(sender.get());
  form.exec();
}

void TSendTestEmailForm::LoadAnimation(TImageList& ImageList) {
  // Eleven frames with two-digit numbers: i = 1 gives "BASEAPP_SendMail_Image32_01" and i = 11
  // gives "BASEAPP_SendMail_Image32_11".
  for (int i = 1; i <= 11; ++i)
    AddResourceToImageList(&ImageList, QStringLiteral("BASEAPP_SendMail_Image32_%1").arg(i, 2, 10, QLatin1Char('0')));
}

void TSendTestEmailForm::GetCaption(QString& Text) { Text = QStringLiteral("Send Test E-mail"); }

void TSendTestEmailForm::GetText(QString& Text) {
  Text = QStringLiteral(
      "The application is now trying to send a test e-mail message to the specified address.\n\r\n\rUpon completion, "
      "you will be notified if the test is passed.");
}

TAbstractRunnable* TSendTestEmailForm::CreateRunnable() { return new TSendTestEmailRunnable(this); }

// Aborts the sender the runnable is using, which ends its Send call.
void TSendTestEmailForm::Terminate() { Sender->Abort(); }

void TSendTestEmailRunnable::Execute() {
  TEmailSender* sender = EmailForm->GetSender();
  const QString subject = QStringLiteral("%1 Test Message").arg(FullTitle);
  const QString body = QStringLiteral(
                           "This is an e-mail message sent automatically by %1 while testing the application's "
                           "E-mail Options.")
                           .arg(FullTitle);
  // The outcome decides both the image and the text the form shows.
  if (sender->Send(subject, body)) {
    SetImage(QStringLiteral("BASEAPP_SendMail_32"));
    SetText(QStringLiteral(
        "The test e-mail message was sent successfully.\n\r\n\rCheck if the message has been received."));
  } else {
    SetImage(QStringLiteral("BASEAPP_EnvelopeCross_32"));
    // On failure the status and the error text are shown, separated by a blank line.
    SetText(sender->GetStatusText() + QStringLiteral("\n\r\n\r") + sender->GetErrorText());
  }
}
