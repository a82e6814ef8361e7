// The base of every wizard page: its place in the chain of pages, whether
// the wizard's buttons may act on it, and the hooks the form runs on it.
#pragma once

#include <QFrame>

#include <vector>

class IWizardForm;

class TWizBaseFrame : public QFrame {
  Q_OBJECT

 public:
  // Wizard outlives the page: the form frees the controller, and with it
  // the pages, before itself.
  explicit TWizBaseFrame(IWizardForm* Wizard, QWidget* Parent = nullptr);

  // Pages call it from their controls' change events; updates the buttons.
  virtual void DataChanged(QObject* Sender);
  // Enables or disables the page's own controls.
  virtual void UpdateControls() {}
  virtual bool IsShown() { return !isHidden(); }
  // The page that Next shows; none by default (pages answer
  // GetLinkedPage(0) or choose by their state).
  virtual TWizBaseFrame* GetNextPage() { return nullptr; }
  virtual bool CanGoNext() = 0;
  virtual bool CanGoBack() { return PreviousPage != nullptr; }
  virtual bool CanFinish() = 0;
  virtual bool CanCancel() { return true; }
  // Run before the form leaves the page backward or forward.
  virtual void BeforePrevious() {}
  virtual void BeforeNext() {}
  // Run when the wizard closes. A cancelled wizard runs WizardCancelled
  // twice, so a second call must do no harm.
  virtual void WizardFinished() {}
  virtual void WizardCancelled() {}
  // UpdateControls, DataChanged(nullptr), and FirstActivate on the first
  // activation only.
  virtual void Activate();
  // Run once, when the controller adds the page.
  virtual void InitPage() {}
  virtual void FirstActivate() {}

  void SetPreviousPage(TWizBaseFrame* Page) { PreviousPage = Page; }
  int AddNextPage(TWizBaseFrame* Page);
  TWizBaseFrame* GetLinkedPage(int Index) const;
  void UpdateWizardButtons();

  IWizardForm* Wizard;
  // Set by the form when it moves forward to this page.
  TWizBaseFrame* PreviousPage = nullptr;
  // Not owned: the controller owns every page.
  std::vector<TWizBaseFrame*> NextPages;
  bool Activated = false;
};
