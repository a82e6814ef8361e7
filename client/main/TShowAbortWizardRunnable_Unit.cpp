/*
 * Shows the "Abort Task Execution" wizard on a worker thread. When the wizard finishes, it starts
 * a separate runnable that aborts remote actions on the machines selected on the wizard's last
 * page, so the wizard's thread does not wait on that request.
 */
#include "TShowAbortWizardRunnable_Unit.h"

#include "TAbortCmdWizardController_Unit.h"
#include "TAbortRemoteActionRunnable_Unit.h"
#include "TThreadsManager_Unit.h"
#include "TWizBaseShutdownSelectMachines_Frame.h"
#include "Wizard_Form.h"

TShowAbortWizardRunnable::TShowAbortWizardRunnable()
    : TShowWizardRunnable(QStringLiteral("Abort Task Execution"), std::make_unique<TAbortCmdWizardController>()) {}

void TShowAbortWizardRunnable::WizardCompleted(TWizardForm* Form) {
  TShowWizardRunnable::WizardCompleted(Form);
  // The page kept its selection when the wizard finished.
  auto* page = static_cast<TWizBaseShutdownSelectMachines*>(Form->CurrentPage);
  TThreadsManager::Instance()->Execute(new TAbortRemoteActionRunnable(page->Selection), false);
}

void ShowAbortWizard() { TThreadsManager::Instance()->Execute(new TShowAbortWizardRunnable(), false); }
