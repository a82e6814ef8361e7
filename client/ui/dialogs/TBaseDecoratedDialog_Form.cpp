#include "TBaseDecoratedDialog_Form.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ShowHelp_Unit.h"
#include "TBottomPanel_Frame.h"
#include "TDialogDecorator_Frame.h"
#include "TValidationManager_Unit.h"
#include "WindowUtils_Unit.h"
#include "widgets/Button.h"

TBaseDecoratedDialogForm::TBaseDecoratedDialogForm(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setFont(QFont("Tahoma", 8));

  DialogDecorator = new TDialogDecorator(this);
  pnlClient = new QWidget(this);
  pnlClient->setObjectName("pnlClient");
  BottomPanel = new TBottomPanel(this);
  FValidationManager = std::make_unique<TValidationManager>(DialogDecorator);
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  Layout->addWidget(DialogDecorator);
  Layout->addWidget(pnlClient, 1);
  Layout->addWidget(BottomPanel);

  // The buttons call the dialog's handlers instead of closing it themselves.
  BottomPanel->btOk->SetModalResult(mrNone);
  BottomPanel->btCancel->SetModalResult(mrNone);
  connect(BottomPanel->btOk, &QPushButton::clicked, this, &TBaseDecoratedDialogForm::btOkClick);
  connect(BottomPanel->btCancel, &QPushButton::clicked, this, &TBaseDecoratedDialogForm::btCancelClick);
  // Shown as the default button: Enter in the dialog's other controls is OK.
  BottomPanel->btOk->setDefault(true);

  resize(427, 139);
}

TBaseDecoratedDialogForm::~TBaseDecoratedDialogForm() = default;

void TBaseDecoratedDialogForm::ValidateControls(QWidget* Sender) {
  FValidationManager->Validate(Sender);
  BottomPanel->btOk->setEnabled(!FValidationManager->HasErrors());
}

void TBaseDecoratedDialogForm::AddValidator(std::unique_ptr<TAbstractObjectValidator> Validator) {
  FValidationManager->AddValidator(std::move(Validator));
}

void TBaseDecoratedDialogForm::FormCreate() {
  if (FCreated) return;
  FCreated = true;
  QString Text;
  GetDialogLogo(Text);
  DialogDecorator->SetLogo(Text);
  Text.clear();
  GetDialogTitle(Text);
  DialogDecorator->SetTitle(Text);
  Text.clear();
  GetDialogDescription(Text);
  DialogDecorator->SetDescription(Text);
  // A derived dialog validates while it is being built, before the header
  // has its description; a note or warning of that run stays in view.
  if (FValidationManager->MaxResult != vrValid && !FValidationManager->HasErrors())
    FValidationManager->Validate(nullptr);
}

bool TBaseDecoratedDialogForm::event(QEvent* Event) {
  // Polish comes before the first show, once the derived dialog is built.
  if (Event->type() == QEvent::Polish) FormCreate();
  return QDialog::event(Event);
}

void TBaseDecoratedDialogForm::showEvent(QShowEvent* Event) {
  FormCreate();
  if (!Event->spontaneous()) {
    // A dialog opens with its description, not with the errors of its
    // still empty fields; OK stays disabled all the same.
    if (FValidationManager->HasErrors()) DialogDecorator->ShowDescription();
    // Over the main window; without one the window system places it.
    CenterOnMainForm(this);
    if (QLineEdit* Field = OpeningField(); Field && Field->isEnabled()) {
      Field->setFocus();
      Field->selectAll();
    }
  }
  QDialog::showEvent(Event);
}

void TBaseDecoratedDialogForm::DoOk() { done(mrOk); }

void TBaseDecoratedDialogForm::DoCancel() { done(mrCancel); }

void TBaseDecoratedDialogForm::btOkClick() { DoOk(); }

void TBaseDecoratedDialogForm::btCancelClick() { DoCancel(); }

void TBaseDecoratedDialogForm::keyPressEvent(QKeyEvent* Event) {
  constexpr Qt::KeyboardModifiers Held = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
  switch (Event->key()) {
    case Qt::Key_Escape:
      if ((Event->modifiers() & Held) == 0 && BottomPanel->btCancel->isEnabled()) {
        DoCancel();
        return;
      }
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A focused button has taken the key already: this is Enter in any
      // other control.
      if (BottomPanel->btOk->isEnabled()) {
        // Taking the focus off the control makes an editor commit its value.
        if (QWidget* Focused = focusWidget()) Focused->clearFocus();
        DoOk();
        return;
      }
      break;
    case Qt::Key_F1:
      ShowApplicationHelp(HelpContextOf(focusWidget() ? focusWidget() : this));
      return;
    default:
      break;
  }
  // No default-button or Esc handling of QDialog: a key the dialog does not
  // take goes on unhandled.
  QWidget::keyPressEvent(Event);
}

void TBaseDecoratedDialogForm::closeEvent(QCloseEvent* Event) {
  // The close box answers Cancel.
  if (isVisible()) done(mrCancel);
  Event->accept();
}
