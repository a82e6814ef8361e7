// The account the control server's service logs on as: the built-in Local
// System account or a "Domain\User" account with its password.
#pragma once

#include "TBaseDecoratedDialog_Form.h"

class QLabel;
class QLineEdit;
class QRadioButton;
class TLinkLabel;

// The help page on the service's account.
constexpr int SERVER_ACCOUNT_HELP_CONTEXT = 461;

class TSelectServerAccountForm : public TBaseDecoratedDialogForm {
  Q_OBJECT

 public:
  explicit TSelectServerAccountForm(QWidget* Owner);

  // Shows the dialog modally over the main form. OK with another account
  // gives its user name trimmed and its password exactly as typed; OK with
  // Local System leaves both as they were. False for Cancel.
  static bool Execute(QString& User, QString& Password);

  QRadioButton* rbLocalSystem;
  QRadioButton* rbUserAccount;
  QLabel* lblUserName;
  QLineEdit* edUserName;
  QLabel* lblUserPassword;
  QLineEdit* edUserPassword;
  TLinkLabel* lblHelp;

 protected:
  void GetDialogDescription(QString& Text) override;
  void GetDialogTitle(QString& Text) override;
  void GetDialogLogo(QString& ResName) override;
  void showEvent(QShowEvent* Event) override;

 private:
  // The account fields are usable only with "Use another account:".
  void UpdateControls(QWidget* Sender);
};
