/*
 * Edits a node's alternate credentials in a framed panel. Open loads a TCredentialsNode and shows
 * its user with placeholder passwords, and the "Log on to" line follows the user name as it is
 * typed. OK or Return builds a TCredentialsRequest and may emit CredentialsApplied, after which
 * CloseEditor emits Closed; Cancel and Esc close without a request. FOpen makes apply and cancel
 * act only on an opened editor.
 */
#include "CredentialsEditor_Frame.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "MessageBox_Form.h"
#include "ShowHelp_Unit.h"
#include "TValidationManager_Unit.h"

namespace {

constexpr int kMachineKind = 3;
const QString kLocalMachine = QStringLiteral("[MACHINE]");

}  // namespace

bool SplitAccountName(const QString& AccountName, QString& Domain, QString& User) {
  const int at = std::max({AccountName.lastIndexOf(QLatin1Char('/')), AccountName.lastIndexOf(QLatin1Char('\\')),
                           AccountName.lastIndexOf(QLatin1Char('@'))});
  // With no separator the result is false, and Domain and User are left as they were.
  if (at < 0) return false;
  if (AccountName.at(at) == QLatin1Char('@')) {
    Domain = AccountName.mid(at + 1);
    User = AccountName.left(at);
  } else {
    Domain = AccountName.left(at);
    User = AccountName.mid(at + 1);
    if (Domain == QLatin1String(".")) Domain = kLocalMachine;
  }
  return true;
}

// Twenty characters of code 1 stand for a stored password that the editor never shows;
// ApplyCredentials treats this exact text as an unchanged password.
QString CredentialsPasswordPlaceholder() { return QString(20, QChar(1)); }

TCredentialsEditorFrame::TCredentialsEditorFrame(QWidget* Parent) : QFrame(Parent) {
  setObjectName(QStringLiteral("pnlUserNameAndPasswordEditor"));
  setFrameShape(QFrame::StyledPanel);
  auto* lblUserName = new QLabel(QStringLiteral("User Name:"), this);
  edUserName = new QLineEdit(this);
  edUserName->setObjectName(QStringLiteral("edUserName"));
  lblUserName->setBuddy(edUserName);
  auto* lblPassword = new QLabel(QStringLiteral("Password:"), this);
  edPassword = new QLineEdit(this);
  edPassword->setObjectName(QStringLiteral("edPassword"));
  edPassword->setEchoMode(QLineEdit::Password);
  lblPassword->setBuddy(edPassword);
  auto* lblConfirm = new QLabel(QStringLiteral("Confirm Password:"), this);
  edConfirmPassword = new QLineEdit(this);
  edConfirmPassword->setObjectName(QStringLiteral("edConfirmPassword"));
  edConfirmPassword->setEchoMode(QLineEdit::Password);
  lblConfirm->setBuddy(edConfirmPassword);
  lblLogonTo = new QLabel(QStringLiteral("Log on to:"), this);
  lblLogonTo->setObjectName(QStringLiteral("lblLogonTo"));
  lblLogonTo->setTextFormat(Qt::PlainText);
  lblAnotherDomain = new QLabel(this);
  lblAnotherDomain->setObjectName(QStringLiteral("lblAnotherDomain"));
  lblAnotherDomain->setTextFormat(Qt::RichText);
  // An invalid colour adds no style attribute, so the label's default link colour applies.
  SetLinkColor(QColor());
  // Any link in the label opens help topic 1, whatever its href is.
  connect(lblAnotherDomain, &QLabel::linkActivated, this, [] { ShowApplicationHelp(1); });

  aiApplyCredentials = new QAction(QStringLiteral("&OK"), this);
  aiApplyCredentials->setObjectName(QStringLiteral("aiApplyCredentials"));
  aiCancelCredentials = new QAction(QStringLiteral("&Cancel"), this);
  aiCancelCredentials->setObjectName(QStringLiteral("aiCancelCredentials"));
  connect(aiApplyCredentials, &QAction::triggered, this, &TCredentialsEditorFrame::ApplyCredentials);
  connect(aiCancelCredentials, &QAction::triggered, this, &TCredentialsEditorFrame::CancelCredentials);
  btnApply = new QPushButton(aiApplyCredentials->text(), this);
  btnApply->setObjectName(QStringLiteral("btnApply"));
  btnCancel = new QPushButton(aiCancelCredentials->text(), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  for (QPushButton* button : {btnApply, btnCancel}) {
    // Return presses the focused button (the editor is no dialog).
    button->setAutoDefault(true);
    button->setFixedSize(75, 25);
  }
  connect(btnApply, &QPushButton::clicked, aiApplyCredentials, &QAction::trigger);
  connect(btnCancel, &QPushButton::clicked, aiCancelCredentials, &QAction::trigger);

  connect(edUserName, &QLineEdit::textChanged, this, &TCredentialsEditorFrame::UpdateLogonTo);
  // Return, Enter and Esc in these edits are caught by eventFilter.
  for (QLineEdit* edit : {edUserName, edPassword, edConfirmPassword}) edit->installEventFilter(this);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(btnApply);
  buttons->addWidget(btnCancel);
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setHorizontalSpacing(8);
  layout->addWidget(lblUserName, 0, 0);
  layout->addWidget(edUserName, 0, 1);
  layout->addWidget(lblPassword, 1, 0);
  layout->addWidget(edPassword, 1, 1);
  layout->addWidget(lblConfirm, 2, 0);
  layout->addWidget(edConfirmPassword, 2, 1);
  layout->addWidget(lblLogonTo, 3, 1);
  layout->addWidget(lblAnotherDomain, 4, 0, 1, 2);
  layout->addLayout(buttons, 5, 0, 1, 2);
}

void TCredentialsEditorFrame::SetLinkColor(const QColor& Colour) {
  // For example, a red colour gives ' style="color:#ff0000"' inside the anchor tag.
  const QString style = Colour.isValid() ? QStringLiteral(" style=\"color:%1\"").arg(Colour.name()) : QString();
  lblAnotherDomain->setText(QStringLiteral("<a href=\"help:1\"%1>How do I access another domain?</a>").arg(style));
}

void TCredentialsEditorFrame::Open(const TCredentialsNode& Node) {
  FNode = Node;
  // A node with no user name opens with every field empty. Otherwise the placeholder fills both
  // password fields, so an untouched pair passes the retype check.
  if (Node.UserName.isEmpty()) {
    edUserName->clear();
    edPassword->clear();
    edConfirmPassword->clear();
  } else {
    edUserName->setText(Node.UserName);
    edPassword->setText(CredentialsPasswordPlaceholder());
    edConfirmPassword->setText(CredentialsPasswordPlaceholder());
  }
  // FOpen is set here, and ApplyCredentials and CancelCredentials do nothing without it.
  FOpen = true;
  UpdateLogonTo();
}

void TCredentialsEditorFrame::UpdateLogonTo() {
  QString domain, user;
  if (!SplitAccountName(edUserName->text(), domain, user)) {
    // When the name holds no domain, the node's default domain is shown, and the line is hidden if
    // that domain is empty.
    lblLogonTo->setVisible(!FNode.DefaultDomain.isEmpty());
    lblLogonTo->setText(QStringLiteral("Log on to: %1").arg(FNode.DefaultDomain));
    return;
  }
  // The local-machine marker is replaced by the node's machine name only when Kind equals
  // kMachineKind; other nodes show the marker itself.
  if (domain == kLocalMachine && FNode.Kind == kMachineKind) domain = FNode.MachineName;
  lblLogonTo->setText(QStringLiteral("Log on to: %1").arg(domain));
  lblLogonTo->setVisible(true);
}

void TCredentialsEditorFrame::ApplyCredentials() {
  if (!FOpen) return;
  const QString user = edUserName->text();
  const QString password = edPassword->text();
  TCredentialsRequest request;
  request.NodeID = FNode.ID;
  bool send = false;
  // An empty user name (by IsEmptyText) sends a request with no user name and UpdatePassword set,
  // whatever the password fields hold.
  if (IsEmptyText(user)) {
    request.UpdatePassword = true;
    send = true;
  } else {
    if (password != edConfirmPassword->text()) {
      TMessageBoxForm::ShowMessageBox(
          QStringLiteral(
              "The password was not retyped correctly.\n\r\n\rPlease specify your credentials adain and make "
              "sure the password exactly matches its retyped confirmation."),
          QStringLiteral("Cannot Apply Alternate Credentials"), 1, {mbOK}, QStringLiteral("BASEAPP_AltCredentials_32"));
      // On a mismatch the editor stays open with its texts, so the user can correct them.
      return;
    }
    const bool newPassword = password != CredentialsPasswordPlaceholder();
    // Nothing is sent when both the user and the password are unchanged, but the editor still
    // closes.
    if (user != FNode.UserName || newPassword) {
      request.UserName = user;
      request.UpdatePassword = newPassword;
      // The placeholder never goes out as a password.
      if (newPassword) request.Password = password;
      send = true;
    }
  }
  // When NodeExists is set, a request for an ID it rejects is dropped; when it is unset, the
  // request is always sent.
  if (send && (!NodeExists || NodeExists(FNode.ID))) emit CredentialsApplied(request);
  CloseEditor();
}

void TCredentialsEditorFrame::CancelCredentials() {
  if (FOpen) CloseEditor();
}

void TCredentialsEditorFrame::CloseEditor() {
  FOpen = false;
  // Only the password fields are cleared; the user name stays until the next Open.
  edPassword->clear();
  edConfirmPassword->clear();
  emit Closed();
}

bool TCredentialsEditorFrame::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(Event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Return or Enter in any edit applies the credentials, and the key is consumed.
      aiApplyCredentials->trigger();
      return true;
    }
    if (key == Qt::Key_Escape) {
      // Esc cancels, and the key is consumed so it goes no further.
      aiCancelCredentials->trigger();
      return true;
    }
  }
  return QFrame::eventFilter(Watched, Event);
}
