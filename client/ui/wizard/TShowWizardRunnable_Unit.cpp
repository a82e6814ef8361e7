/*
 * Execute runs on a worker thread and sends each step that touches the form, creating it and
 * running it modally, to the main thread. CanShowWizard and WizardCompleted run on the worker
 * between those steps. AfterExecute frees the form on the main thread and then deletes the
 * runnable, so nothing may touch its members after that call.
 */
#include "TShowWizardRunnable_Unit.h"

#include <QCoreApplication>
#include <QThread>

#include "Wizard_Form.h"
#include "widgets/ModalResult.h"

TShowWizardRunnable::TShowWizardRunnable(const QString& Caption, std::unique_ptr<TBaseWizardController> Controller)
    : Caption(Caption), Controller(std::move(Controller)) {}

TShowWizardRunnable::~TShowWizardRunnable() {
  // Normally freed on the main thread by AfterExecute already.
  if (Form && QThread::currentThread() == QCoreApplication::instance()->thread()) delete Form;
}

void TShowWizardRunnable::OnMainThread(const std::function<void()>& Step) {
  QCoreApplication* app = QCoreApplication::instance();
  // Already on the main thread, the step is called directly rather than through Synchronize.
  if (app && QThread::currentThread() == app->thread()) {
    Step();
    return;
  }
  Synchronize(
      [&Step](void*) -> DWORD {
        Step();
        return 0;
      },
      nullptr);
}

void TShowWizardRunnable::Execute() {
  // The form is made here rather than in the constructor, so that a
  // subclass's CreateWizardForm is the one that runs.
  OnMainThread([this] { Form = CreateWizardForm(); });
  bool allowed = true;
  CanShowWizard(allowed);
  if (!allowed) return;
  int result = mrNone;
  OnMainThread([this, &result] {
    // Form is null once the main window has freed it; result then stays mrNone and WizardCompleted
    // is skipped.
    if (Form) result = Form->exec();
  });
  if (result == mrOk) WizardCompleted(Form);
}

void TShowWizardRunnable::AfterExecute() {
  OnMainThread([this] { FreeWizardForm(); });
  // The object is gone after this line.
  delete this;
}

void TShowWizardRunnable::WizardCompleted(TWizardForm*) {}

void TShowWizardRunnable::CanShowWizard(bool& Allowed) { Allowed = true; }

// Hands the controller to the form, leaving this runnable's Controller empty.
TWizardForm* TShowWizardRunnable::CreateWizardForm() { return new TWizardForm(Caption, std::move(Controller)); }

void TShowWizardRunnable::FreeWizardForm() {
  delete Form;
  Form = nullptr;
}
