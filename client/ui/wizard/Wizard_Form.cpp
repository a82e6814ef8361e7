#include "Wizard_Form.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <unordered_set>

#include "PrefGroupControls_Unit.h"
#include "ShowHelp_Unit.h"
#include "WizBase_Frame.h"
#include "WindowUtils_Unit.h"
#include "widgets/ModalResult.h"

namespace {

constexpr int kClientWidth = 627;
constexpr int kClientHeight = 410;
constexpr int kBottomHeight = 43;

QPushButton* MakeButton(QAction* Action, const char* Name, QWidget* Parent) {
  auto* button = new QPushButton(Action->text(), Parent);
  button->setObjectName(QString::fromLatin1(Name));
  button->setFixedSize(75, 25);
  // Return presses the button that has the focus; the default button
  // (Next while it is on, else Finish) takes it from every other control.
  button->setAutoDefault(true);
  QObject::connect(button, &QPushButton::clicked, Action, &QAction::trigger);
  QObject::connect(Action, &QAction::changed, button, [button, Action] {
    button->setEnabled(Action->isEnabled());
    button->setText(Action->text());
  });
  return button;
}

// A control that takes the focus by Tab and that the administrator can
// change: read-only text is only read, and a label's link only leads away.
bool TakesInput(QWidget* Control) {
  if (!(Control->focusPolicy() & Qt::TabFocus) || qobject_cast<QLabel*>(Control) || qobject_cast<TLinkLabel*>(Control))
    return false;
  if (auto* edit = qobject_cast<QLineEdit*>(Control)) return !edit->isReadOnly();
  if (auto* edit = qobject_cast<QTextEdit*>(Control)) return !edit->isReadOnly();
  if (auto* edit = qobject_cast<QPlainTextEdit*>(Control)) return !edit->isReadOnly();
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(Control)) return !spin->isReadOnly();
  return true;
}

}  // namespace

TWizardForm::TWizardForm(const QString& Caption, std::unique_ptr<TBaseWizardController> Controller)
    : QDialog(GetMainForm(), Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      FController(std::move(Controller)) {
  setObjectName(QStringLiteral("WizardForm"));
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  setFixedSize(kClientWidth, kClientHeight);

  pnlClient = new QWidget(this);
  pnlClient->setObjectName(QStringLiteral("pnlClient"));
  auto* clientLayout = new QVBoxLayout(pnlClient);
  clientLayout->setContentsMargins(0, 0, 0, 0);
  clientLayout->setSpacing(0);

  pnlBottom = new QFrame(this);
  pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
  pnlBottom->setFixedHeight(kBottomHeight);
  auto* line = new QFrame(pnlBottom);
  line->setObjectName(QStringLiteral("bvlBottom"));
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);

  aiPrevious = new QAction(QStringLiteral("< Back"), this);
  aiPrevious->setObjectName(QStringLiteral("aiPrevious"));
  aiNext = new QAction(QStringLiteral("Next >"), this);
  aiNext->setObjectName(QStringLiteral("aiNext"));
  aiFinish = new QAction(QStringLiteral("Finish"), this);
  aiFinish->setObjectName(QStringLiteral("aiFinish"));
  aiCancel = new QAction(QStringLiteral("Cancel"), this);
  aiCancel->setObjectName(QStringLiteral("aiCancel"));
  for (QAction* action : {aiPrevious, aiNext, aiFinish, aiCancel}) addAction(action);
  connect(aiPrevious, &QAction::triggered, this, &TWizardForm::DoPrevious);
  connect(aiNext, &QAction::triggered, this, &TWizardForm::DoNext);
  connect(aiFinish, &QAction::triggered, this, &TWizardForm::DoFinish);
  connect(aiCancel, &QAction::triggered, this, [this] { CloseWizard(true); });

  btnBack = MakeButton(aiPrevious, "btnBack", pnlBottom);
  btnNext = MakeButton(aiNext, "btnNext", pnlBottom);
  btnFinish = MakeButton(aiFinish, "btnFinish", pnlBottom);
  btnCancel = MakeButton(aiCancel, "btnCancel", pnlBottom);
  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(8, 0, 8, 0);
  buttons->setSpacing(0);
  buttons->addStretch(1);
  buttons->addWidget(btnBack);
  buttons->addWidget(btnNext);
  buttons->addSpacing(8);
  buttons->addWidget(btnFinish);
  buttons->addSpacing(8);
  buttons->addWidget(btnCancel);
  auto* bottomLayout = new QVBoxLayout(pnlBottom);
  bottomLayout->setContentsMargins(0, 0, 0, 0);
  bottomLayout->setSpacing(0);
  bottomLayout->addWidget(line);
  bottomLayout->addStretch(1);
  bottomLayout->addLayout(buttons);
  bottomLayout->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(pnlClient, 1);
  layout->addWidget(pnlBottom);

  FController->CreatePages(this);
  FirstPage = FController->GetFirstPage();
  setWindowTitle(Caption);
  const TWizardStyle style = FController->GetWizardStyle();
  if (style == wsOkCancel || style == wsOkOnly) {
    btnBack->hide();
    btnNext->hide();
    aiFinish->setText(QStringLiteral("OK"));
  }
  if (style == wsOkOnly) btnCancel->hide();
  FStandard = style == wsStandard;
  // Until a page answers, Return goes nowhere further than Next.
  FDefaultButton = FStandard ? btnNext : btnFinish;
  ApplyDefaultButton();
  FFocusWatch = connect(qApp, &QApplication::focusChanged, this, [this] { ApplyDefaultButton(); });
}

TWizardForm::~TWizardForm() {
  // The focus leaves the buttons while they are being destroyed.
  disconnect(FFocusWatch);
  // The pages go with the controller, before the panel that shows them.
  CurrentPage = nullptr;
  FirstPage = nullptr;
  FController.reset();
}

void TWizardForm::Next() { aiNext->trigger(); }

void TWizardForm::Previous() { aiPrevious->trigger(); }

void TWizardForm::Finish() { aiFinish->trigger(); }

void TWizardForm::Cancel() { aiCancel->trigger(); }

void TWizardForm::UpdateButtons() {
  if (!CurrentPage) return;
  aiPrevious->setEnabled(CurrentPage->CanGoBack());
  aiNext->setEnabled(CurrentPage->CanGoNext());
  aiCancel->setEnabled(CurrentPage->CanCancel());
  bool canFinish = true;
  std::unordered_set<TWizBaseFrame*> seen;
  for (TWizBaseFrame* page = CurrentPage; page && canFinish && seen.insert(page).second; page = page->GetNextPage())
    canFinish = page->CanFinish();
  aiFinish->setEnabled(canFinish);
  // Return walks the wizard page by page and finishes only where there is
  // no page to go on to; the OK styles keep OK.
  FDefaultButton = FStandard && aiNext->isEnabled() ? btnNext : btnFinish;
  ApplyDefaultButton();
}

void TWizardForm::ApplyDefaultButton() {
  // A focused push button is the default while it has the focus (it takes
  // Return itself and shows so); the dialog gives the default back to the
  // one named here when the focus leaves it, and the change waits till then.
  if (auto* focused = qobject_cast<QPushButton*>(focusWidget()); focused && focused->autoDefault()) return;
  if (FNamedDefault == FDefaultButton) return;
  FNamedDefault = FDefaultButton;
  FDefaultButton->setDefault(true);
}

void TWizardForm::ShowPage(TWizBaseFrame* Page) {
  if (!Page || Page == CurrentPage) return;
  if (Page->parentWidget() != pnlClient) Page->setParent(pnlClient);
  if (pnlClient->layout()->indexOf(Page) < 0) pnlClient->layout()->addWidget(Page);
  Page->show();
  if (CurrentPage) CurrentPage->hide();
  CurrentPage = Page;
  Page->Activate();
  FocusPage(Page);
}

void TWizardForm::FocusPage(TWizBaseFrame* Page) {
  // The focus moves as a Tab would move it, and shows where it is as after
  // a Tab (a check box's frame; a click hides it again).
  setAttribute(Qt::WA_KeyboardFocusChange);
  // The page's first control that takes input, in Tab order.
  for (QWidget* next = Page->nextInFocusChain(); next && next != Page; next = next->nextInFocusChain()) {
    if (!Page->isAncestorOf(next)) break;
    if (TakesInput(next) && next->isEnabled() && next->isVisibleTo(Page)) {
      next->setFocus(Qt::TabFocusReason);
      // A Tab selects a line's text, so that what is typed at once replaces
      // it (a proposed name). The first page shows before the window is
      // active, and the focus then comes with the activation, which selects
      // nothing: the selection is made here.
      if (auto* edit = qobject_cast<QLineEdit*>(next)) edit->selectAll();
      return;
    }
  }
  // A page to read only: the step it leads to, so that Return goes on; a
  // page that leads nowhere yet holds the focus itself, where Return and
  // Space press nothing (never Cancel).
  for (QPushButton* button : {btnNext, btnFinish})
    if (button->isVisibleTo(this) && button->isEnabled()) {
      button->setFocus(Qt::TabFocusReason);
      return;
    }
  Page->setFocus(Qt::OtherFocusReason);
}

void TWizardForm::DoNext() {
  if (!CurrentPage || !CurrentPage->CanGoNext()) return;
  TWizBaseFrame* next = CurrentPage->GetNextPage();
  if (!next) return;
  CurrentPage->BeforeNext();
  next->SetPreviousPage(CurrentPage);
  ShowPage(next);
}

void TWizardForm::DoPrevious() {
  if (!CurrentPage || !CurrentPage->PreviousPage) return;
  CurrentPage->BeforePrevious();
  ShowPage(CurrentPage->PreviousPage);
}

void TWizardForm::DoFinish() {
  // Taking the focus away makes an editor in the page commit its value.
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  CloseWizard(false);
}

void TWizardForm::CloseWizard(bool Cancelled) {
  std::unordered_set<TWizBaseFrame*> seen;
  for (TWizBaseFrame* page = FirstPage; page && seen.insert(page).second; page = page->GetNextPage()) {
    if (Cancelled)
      page->WizardCancelled();
    else
      page->WizardFinished();
  }
  done(Cancelled ? mrCancel : mrOk);
}

void TWizardForm::done(int Result) {
  if (Result != mrOk && !FCancelling) {
    FCancelling = true;
    aiCancel->trigger();
    FCancelling = false;
    // The action has ended the form already.
    if (FEnded) return;
  }
  FEnded = true;
  QDialog::done(Result);
}

void TWizardForm::showEvent(QShowEvent* Event) {
  if (!Event->spontaneous()) {
    FEnded = false;
    CenterOnMainForm(this);
    // The first page is activated once the form is on screen.
    QMetaObject::invokeMethod(this, [this] { ShowPage(FirstPage); }, Qt::QueuedConnection);
  }
  QDialog::showEvent(Event);
}

void TWizardForm::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape && !(Event->modifiers() & Qt::AltModifier)) {
    aiCancel->trigger();
    return;
  }
  if (Event->key() == Qt::Key_F1) {
    // The topic of the focused control's part of the page, else the page's.
    QWidget* from = focusWidget();
    if (!from || !CurrentPage || !CurrentPage->isAncestorOf(from)) from = CurrentPage;
    ShowApplicationHelp(HelpContextOf(from ? from : this));
    return;
  }
  QDialog::keyPressEvent(Event);
}
