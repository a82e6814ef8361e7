/*
 * Builds the user name and password rows on the decorated dialog's client panel and links the user
 * name to the validation that governs OK. The three Get overrides supply the header text, title
 * and logo.
 */
#include "EnterCredentials_Form.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "TValidationManager_Unit.h"
#include "Validators_Unit.h"

TEnterCredentialsForm::TEnterCredentialsForm(QWidget* Owner, const QString& TargetName, const QString& UserName)
    : TBaseDecoratedDialogForm(Owner), TargetName(TargetName), UserName(UserName) {
  setObjectName(QStringLiteral("EnterCredentialsForm"));
  lblUserName = new QLabel(QStringLiteral("User Name:"), pnlClient);
  lblUserName->setObjectName(QStringLiteral("lblUserName"));
  edUserName = new QLineEdit(pnlClient);
  edUserName->setObjectName(QStringLiteral("edUserName"));
  edUserName->setMaxLength(80);
  lblUserName->setBuddy(edUserName);
  lblPassword = new QLabel(QStringLiteral("Password:"), pnlClient);
  lblPassword->setObjectName(QStringLiteral("lblPassword"));
  edPassword = new QLineEdit(pnlClient);
  edPassword->setObjectName(QStringLiteral("edPassword"));
  edPassword->setMaxLength(127);
  edPassword->setEchoMode(QLineEdit::Password);
  lblPassword->setBuddy(edPassword);

  ClientLayout = new QGridLayout(pnlClient);
  ClientLayout->setContentsMargins(16, 12, 16, 8);
  ClientLayout->setHorizontalSpacing(8);
  ClientLayout->setColumnMinimumWidth(0, 96);
  ClientLayout->addWidget(lblUserName, 0, 0);
  ClientLayout->addWidget(edUserName, 0, 1);
  ClientLayout->addWidget(lblPassword, 1, 0);
  ClientLayout->addWidget(edPassword, 1, 1);
  // Row 3 takes all spare height, so the rows stay at the top. Row 2 is left for a subclass, which
  // puts its remember box at 2, 1.
  ClientLayout->setRowStretch(3, 1);

  // The validator names the field after the label's caption.
  auto Validator = std::make_unique<TcxTextEditObjectValidator>(edUserName, GetFieldNameFromCaption(lblUserName->text()));
  Validator->AddValidator(std::make_unique<TEmptyStringValidator>());
  AddValidator(std::move(Validator));

  // An empty target gives the title "Connect". A target "SRV" gives "Connect to 'SRV'".
  setWindowTitle(TargetName.isEmpty() ? QStringLiteral("Connect") : QStringLiteral("Connect to '%1'").arg(TargetName));
  edUserName->setText(UserName);
  connect(edUserName, &QLineEdit::textChanged, this, [this] { ValidateControls(edUserName); });
  // This check runs once at the start, so OK begins disabled when UserName is empty, before any
  // typing.
  ValidateControls(edUserName);
  // The subclass with the remember box grows this to 209 for its extra row.
  resize(451, 190);
}

void TEnterCredentialsForm::GetDialogDescription(QString& Text) {
  Text = TargetName.isEmpty() ? QStringLiteral("The user name and password are required to proceed.")
                              : QStringLiteral("Access to '%1' requires user name and password.").arg(TargetName);
}

void TEnterCredentialsForm::GetDialogTitle(QString& Text) { Text = QStringLiteral("Authentication is Required"); }

void TEnterCredentialsForm::GetDialogLogo(QString& ResName) { ResName = QStringLiteral("BASEAPP_Authenticate_48"); }
