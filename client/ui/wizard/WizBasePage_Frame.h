// An inner wizard page: a dialog header on top, the page's controls in
// pnClient, and a validation manager that reports to the header.
#pragma once

#include <memory>

#include "WizBase_Frame.h"

class TDialogDecorator;
class TValidationManager;

class TWizBasePageFrame : public TWizBaseFrame {
  Q_OBJECT

 public:
  explicit TWizBasePageFrame(IWizardForm* Wizard, QWidget* Parent = nullptr);
  ~TWizBasePageFrame() override;

  // Validates, those of Sender first, then updates the buttons.
  void DataChanged(QObject* Sender) override;
  // Shows the header's description in place of the first validation
  // message, unless ShowFirstErrors is set.
  void FirstActivate() override;

  TValidationManager* ValidationManager() const { return FValidationManager.get(); }

  TDialogDecorator* Decorator;
  QWidget* pnClient;
  bool ShowFirstErrors = false;

 private:
  std::unique_ptr<TValidationManager> FValidationManager;
};
