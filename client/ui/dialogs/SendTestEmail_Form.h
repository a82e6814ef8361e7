// The test e-mail of the mailbox preferences: sends one message with the
// settings as they stand in the page to the sender address itself and shows
// the outcome.
#pragma once

#include "BaseProcessing_Form.h"

class TEmailSender;

class TSendTestEmailForm : public TBaseProcessingForm {
  Q_OBJECT

 public:
  TSendTestEmailForm(TEmailSender* Sender, QWidget* Owner = nullptr);

  // Encryption and EmailFormat are the item indexes of the page's lists
  // (encryption 0 none, 1 and 2 STARTTLS; format 0 HTML, 1 plain text).
  static void SendTestEmail(const QString& MailServer, int Port, int Encryption, bool RequireAuthentication,
                            const QString& AuthUserName, const QString& AuthPassword, const QString& EmailAddress,
                            const QString& ReplyEmail, const QString& SenderName, int EmailFormat);

  TEmailSender* GetSender() const { return Sender; }

 protected:
  void LoadAnimation(TImageList& ImageList) override;
  void GetCaption(QString& Text) override;
  void GetText(QString& Text) override;
  TAbstractRunnable* CreateRunnable() override;
  void Terminate() override;
  bool CanTerminate() override { return true; }

 private:
  TEmailSender* Sender;  // not owned
};

class TSendTestEmailRunnable : public TAbstractProcessingRunnable {
 public:
  explicit TSendTestEmailRunnable(TSendTestEmailForm* Form) : TAbstractProcessingRunnable(Form), EmailForm(Form) {}
  void Execute() override;

 private:
  TSendTestEmailForm* EmailForm;
};
