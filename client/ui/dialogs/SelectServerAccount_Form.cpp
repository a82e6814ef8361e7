/*
 * Lets the administrator choose the account the server service logs on as: Local System, or an
 * account with a password. The constructor lays out two radio buttons with the account fields
 * indented beneath the second, adds non-empty and account-name validators, and fills in the
 * current user's name. Toggling the radio buttons enables or disables the fields through
 * UpdateControls and revalidates them; Execute runs the form over the main form and copies the
 * fields out only when another account is chosen.
 */
#include "SelectServerAccount_Form.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QShowEvent>

#include "PrefGroupControls_Unit.h"
#include "SecurityUtils_Unit.h"
#include "ShowHelp_Unit.h"
#include "TAccountNameValidator_Unit.h"
#include "TValidationManager_Unit.h"
#include "Validators_Unit.h"
#include "WindowUtils_Unit.h"
#include "win/Sessions.h"

namespace {

const QString kProductTitle = QStringLiteral("Quorlin Dusklane");

}  // namespace

TSelectServerAccountForm::TSelectServerAccountForm(QWidget* Owner) : TBaseDecoratedDialogForm(Owner) {
  setObjectName(QStringLiteral("SelectServerAccountForm"));
  rbLocalSystem = new QRadioButton(QStringLiteral("Use build-in Local System account"), pnlClient);
  rbLocalSystem->setObjectName(QStringLiteral("rbLocalSystem"));
  rbUserAccount = new QRadioButton(QStringLiteral("Use another account:"), pnlClient);
  rbUserAccount->setObjectName(QStringLiteral("rbUserAccount"));
  // The user account is the default choice, so the fields start enabled.
  rbUserAccount->setChecked(true);
  lblUserName = new QLabel(QStringLiteral("Account (Domain\\User):"), pnlClient);
  lblUserName->setObjectName(QStringLiteral("lblUserName"));
  edUserName = new QLineEdit(pnlClient);
  edUserName->setObjectName(QStringLiteral("edUserName"));
  lblUserName->setBuddy(edUserName);
  lblUserPassword = new QLabel(QStringLiteral("Password:"), pnlClient);
  lblUserPassword->setObjectName(QStringLiteral("lblUserPassword"));
  edUserPassword = new QLineEdit(pnlClient);
  edUserPassword->setObjectName(QStringLiteral("edUserPassword"));
  edUserPassword->setEchoMode(QLineEdit::Password);
  lblUserPassword->setBuddy(edUserPassword);
  // The link opens the same help page that the dialog's help context points to.
  lblHelp = CreateLinkLabel(pnlClient, "lblHelp", QStringLiteral("Why is it important to use an user account?"));
  lblHelp->ApplyHyperLinkColor();
  connect(lblHelp, &QPushButton::clicked, this, [] { ShowApplicationHelp(SERVER_ACCOUNT_HELP_CONTEXT); });
  SetHelpContext(this, SERVER_ACCOUNT_HELP_CONTEXT);

  auto* Layout = new QGridLayout(pnlClient);
  Layout->setContentsMargins(16, 12, 16, 8);
  Layout->setHorizontalSpacing(8);
  // Column 0 is an empty 16-pixel indent that puts the labels and edits under the radio buttons'
  // text.
  Layout->setColumnMinimumWidth(0, 16);
  Layout->setColumnMinimumWidth(1, 128);
  Layout->addWidget(rbLocalSystem, 0, 0, 1, 3);
  Layout->addWidget(rbUserAccount, 1, 0, 1, 3);
  Layout->addWidget(lblUserName, 2, 1);
  Layout->addWidget(edUserName, 2, 2);
  Layout->addWidget(lblUserPassword, 3, 1);
  Layout->addWidget(edUserPassword, 3, 2);
  // The stretching empty row pushes the help link to the bottom of the client area.
  Layout->setRowStretch(4, 1);
  Layout->addWidget(lblHelp, 5, 0, 1, 3);

  setWindowTitle(QStringLiteral("Switch %1 Server Account").arg(kProductTitle));
  // This field name is fixed, while the password's is taken from its caption.
  auto Account = std::make_unique<TcxTextEditObjectValidator>(edUserName, QStringLiteral("Account"));
  Account->AddValidator(std::make_unique<TEmptyStringValidator>());
  Account->AddValidator(std::make_unique<TAccountNameValidator>());
  AddValidator(std::move(Account));
  auto Password =
      std::make_unique<TcxTextEditObjectValidator>(edUserPassword, GetFieldNameFromCaption(lblUserPassword->text()));
  Password->AddValidator(std::make_unique<TEmptyStringValidator>());
  AddValidator(std::move(Password));
  edUserName->setText(QString::fromStdU16String(GetCurrentUserNameEx(NameSamCompatible)));

  // With two exclusive radio buttons, one toggled signal fires on every change of choice, so a
  // single connection covers both.
  connect(rbLocalSystem, &QRadioButton::toggled, this, [this] { UpdateControls(rbLocalSystem); });
  connect(edUserName, &QLineEdit::textChanged, this, [this] { ValidateControls(edUserName); });
  connect(edUserPassword, &QLineEdit::textChanged, this, [this] { ValidateControls(edUserPassword); });
  // Applies the initial enabled state; nullptr names no particular control as the sender.
  UpdateControls(nullptr);
  resize(451, 262);
}

bool TSelectServerAccountForm::Execute(QString& User, QString& Password) {
  TSelectServerAccountForm Form(GetMainForm());
  if (Form.exec() != mrOk) return false;
  // With Local System chosen, the typed fields are ignored even if filled.
  if (Form.rbUserAccount->isChecked()) {
    User = TrimText(Form.edUserName->text());
    // A password may begin or end with a blank: it is used as typed.
    Password = Form.edUserPassword->text();
  }
  return true;
}

void TSelectServerAccountForm::UpdateControls(QWidget* Sender) {
  const bool Account = rbUserAccount->isChecked();
  for (QWidget* Control : {static_cast<QWidget*>(lblUserName), static_cast<QWidget*>(edUserName),
                           static_cast<QWidget*>(lblUserPassword), static_cast<QWidget*>(edUserPassword)})
    Control->setEnabled(Account);
  // Run after the enabling, so validation sees the fields' new state.
  ValidateControls(Sender);
}

void TSelectServerAccountForm::showEvent(QShowEvent* Event) {
  TBaseDecoratedDialogForm::showEvent(Event);
  // Only a show the program asks for moves the focus, not one the window system issues, such as
  // restoring a minimized window; a disabled edit would not take the focus anyway.
  if (!Event->spontaneous() && edUserName->isEnabled()) edUserName->setFocus();
}

void TSelectServerAccountForm::GetDialogDescription(QString& Text) {
  Text = QStringLiteral(
             "Specify an account the %1 server should log on as. This account is used by default to connect to "
             "remote Machines.")
             .arg(kProductTitle);
}

void TSelectServerAccountForm::GetDialogTitle(QString& Text) {
  Text = QStringLiteral("%1 Server Account").arg(kProductTitle);
}

void TSelectServerAccountForm::GetDialogLogo(QString& ResName) {
  ResName = QStringLiteral("SHUTDOWNAPP_ServiceSwitchAccount_48");
}
