// What the pages of a wizard see of its form, the button sets, and the base
// of the controllers that make and link a wizard's pages.
#pragma once

#include <vector>

#include "TInterface_Unit.h"

class QWidget;
class TWizBaseFrame;

// Each of Next, Previous, Finish and Cancel runs the form's action as a
// button press would: nothing happens while that action is disabled.
class IWizardForm {
 public:
  virtual ~IWizardForm() = default;
  virtual void Next() = 0;
  virtual void Previous() = 0;
  virtual void Finish() = 0;
  virtual void Cancel() = 0;
  virtual void UpdateButtons() = 0;
  // The panel that hosts the pages.
  virtual QWidget* GetClientPanel() = 0;
};

// 0: Back, Next, Finish, Cancel; 1: OK (the Finish button) and Cancel;
// 2: OK only.
using TWizardStyle = int;
constexpr TWizardStyle wsStandard = 0;
constexpr TWizardStyle wsOkCancel = 1;
constexpr TWizardStyle wsOkOnly = 2;

// Owns the pages of one wizard and frees them with itself.
class TBaseWizardController : public TInterface {
 public:
  TBaseWizardController() = default;
  TBaseWizardController(const TBaseWizardController&) = delete;
  TBaseWizardController& operator=(const TBaseWizardController&) = delete;
  ~TBaseWizardController() override;

  // Creates the pages, adds them with AddPage and links them with
  // TWizBaseFrame::AddNextPage.
  virtual void CreatePages(IWizardForm* Wizard) = 0;
  virtual TWizardStyle GetWizardStyle() { return wsStandard; }
  // The first page added.
  virtual TWizBaseFrame* GetFirstPage();

  // Takes the page, hides it and runs its InitPage; its index.
  int AddPage(TWizBaseFrame* Page);
  TWizBaseFrame* GetPage(int Index) const;
  int PageCount() const { return static_cast<int>(Pages.size()); }

 protected:
  std::vector<TWizBaseFrame*> Pages;
};
