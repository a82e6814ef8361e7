/*
 * Stacks a dialog header, fixed at 64 pixels high, above the client panel, which takes the rest of
 * the height, with no margins or spacing. The validation manager is made last, on the header.
 */
#include "WizBasePage_Frame.h"

#include <QVBoxLayout>

#include "TDialogDecorator_Frame.h"
#include "TValidationManager_Unit.h"

namespace {

constexpr int kHeaderHeight = 64;

}  // namespace

TWizBasePageFrame::TWizBasePageFrame(IWizardForm* Wizard, QWidget* Parent) : TWizBaseFrame(Wizard, Parent) {
  Decorator = new TDialogDecorator(this);
  Decorator->setObjectName(QStringLiteral("Decorator"));
  Decorator->resize(451, kHeaderHeight);
  Decorator->setFixedHeight(kHeaderHeight);
  pnClient = new QWidget(this);
  pnClient->setObjectName(QStringLiteral("pnClient"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Decorator);
  layout->addWidget(pnClient, 1);
  FValidationManager = std::make_unique<TValidationManager>(Decorator);
}

TWizBasePageFrame::~TWizBasePageFrame() = default;

void TWizBasePageFrame::DataChanged(QObject* Sender) {
  // qobject_cast answers null when Sender is not a widget, as with the DataChanged(nullptr) that
  // Activate sends.
  FValidationManager->Validate(qobject_cast<QWidget*>(Sender));
  TWizBaseFrame::DataChanged(Sender);
}

void TWizBasePageFrame::FirstActivate() {
  if (!ShowFirstErrors) Decorator->ShowDescription();
}
