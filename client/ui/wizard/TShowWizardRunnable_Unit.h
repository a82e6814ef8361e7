// Shows a wizard from a worker thread of the threads manager: the form
// lives and is shown on the main thread, and WizardCompleted runs on the
// worker once the wizard ended with OK. The runnable frees itself.
#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "TAbstractRunnable_Unit.h"
#include "WizardTypes_Unit.h"

class TWizardForm;

class TShowWizardRunnable : public TAbstractRunnable {
 public:
  // The controller goes to the form, which then owns it.
  TShowWizardRunnable(const QString& Caption, std::unique_ptr<TBaseWizardController> Controller);
  ~TShowWizardRunnable() override;

  void BeforeExecute() override {}
  // Makes the form, asks CanShowWizard, shows the form modally and, on OK,
  // runs WizardCompleted here.
  void Execute() override;
  // Frees the form on the main thread, then the runnable.
  void AfterExecute() override;

  // Worker thread, after the form closed with OK.
  virtual void WizardCompleted(TWizardForm* Form);
  virtual void CanShowWizard(bool& Allowed);
  // Main thread.
  virtual TWizardForm* CreateWizardForm();
  virtual void FreeWizardForm();

  // The form is a child of the main window: when the window goes first
  // (the application closes), the form goes with it and this turns null.
  QPointer<TWizardForm> Form;

 protected:
  QString Caption;
  std::unique_ptr<TBaseWizardController> Controller;

 private:
  // Runs Step on the main thread, directly when already there.
  void OnMainThread(const std::function<void()>& Step);
};
