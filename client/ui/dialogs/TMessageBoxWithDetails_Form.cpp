/*
 * Extends the message box with one extra custom button that toggles a details panel. The static
 * entry point appends the toggle to the caller's buttons, and SetupCustomButton builds that
 * button's action and the hidden panel. ToggleDetails then shows or hides the panel and changes
 * the form's height by the panel's height.
 */
#include "TMessageBoxWithDetails_Form.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "VistaGraphicUtils_Unit.h"

TMessageBoxWithDetailsForm::TMessageBoxWithDetailsForm(QWidget* Owner) : TMessageBoxForm(Owner) {
  setObjectName("MessageBoxWithDetailsForm");
}

TModalResult TMessageBoxWithDetailsForm::ShowMessageBoxWithDetails(const QString& Message, const QString& Caption,
                                                                   const QStringList* Details, int DefaultButton,
                                                                   const TMsgBoxButtons& Buttons,
                                                                   const QString& IconResName) {
  // The form is built, run and destroyed inside the lambda, and its modal result is what the call
  // returns.
  return RunOnMainThread([&] {
    TMessageBoxWithDetailsForm Form(DefaultOwner());
    TMsgBoxButtons AllButtons = Buttons;
    // The toggle goes after every button the caller passed.
    AllButtons.append(mbCustomButton);
    // Copied into the form before Execute, since SetupCustomButton fills the panel from FDetails;
    // an empty list and a null pointer both end up as the placeholder text.
    if (Details != nullptr) Form.FDetails = *Details;
    return Form.Execute(Message, Caption, DefaultButton, AllButtons, IconResName);
  });
}

void TMessageBoxWithDetailsForm::SetupCustomButton(TButton* Button, int CustomIndex) {
  TMessageBoxForm::SetupCustomButton(Button, CustomIndex);
  // The buttons are made from the last to the first, so the toggle appended
  // after the caller's buttons is the first custom one made.
  if (CustomIndex != 0) return;
  FToggleAction = new QAction(QStringLiteral("Show Details"), this);
  FToggleAction->setObjectName("actToggleDetails");
  connect(FToggleAction, &QAction::triggered, this, &TMessageBoxWithDetailsForm::ToggleDetails);
  Button->setObjectName("btDetails");
  Button->setText(FToggleAction->text());
  connect(Button, &QPushButton::clicked, FToggleAction, &QAction::trigger);
  // The button's caption follows the action's text, which ToggleDetails switches between the two
  // labels.
  connect(FToggleAction, &QAction::changed, Button, [this, Button] { Button->setText(FToggleAction->text()); });
  AlignButtonLeft(Button);

  pnlDetails = new QWidget(pnlClient);
  pnlDetails->setObjectName("pnlDetails");
  pnlDetails->setFixedHeight(ScaleByDPI(100));
  pnlDetails->hide();
  memDetails = new QPlainTextEdit(pnlDetails);
  memDetails->setObjectName("memDetails");
  memDetails->setReadOnly(true);
  memDetails->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QString Text = FDetails.isEmpty() ? QStringLiteral("No Details available.") : FDetails.join('\n');
  memDetails->setPlainText(Text);
  setProperty("messageDetails", Text);
  auto* DetailsLayout = new QVBoxLayout(pnlDetails);
  int Margin = GetScaledMargin();
  DetailsLayout->setContentsMargins(Margin, Margin, Margin, Margin);
  DetailsLayout->addWidget(memDetails);
  // Between the message and the buttons.
  auto* ClientLayout = static_cast<QVBoxLayout*>(pnlClient->layout());
  // Relies on pnlClient's layout being a QVBoxLayout that already holds PanelBottom.
  ClientLayout->insertWidget(ClientLayout->indexOf(PanelBottom), pnlDetails);
}

void TMessageBoxWithDetailsForm::ToggleDetails() {
  // Null until the toggle button has been made, so the call does nothing before then.
  if (pnlDetails == nullptr) return;
  if (!pnlDetails->isHidden()) {
    pnlDetails->hide();
    // The hidden panel keeps its fixed height of 100 scaled pixels, so hiding takes off the same
    // amount that showing added.
    ChangeHeight(-pnlDetails->height());
    FToggleAction->setText(QStringLiteral("Show Details"));
  } else {
    ChangeHeight(pnlDetails->height());
    pnlDetails->show();
    FToggleAction->setText(QStringLiteral("Hide Details"));
  }
}
