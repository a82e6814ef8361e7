#include "WizardTypes_Unit.h"

#include "WizBase_Frame.h"

TBaseWizardController::~TBaseWizardController() {
  // A page leaves its parent's children when it is freed, so the form's
  // panel never frees it a second time.
  for (TWizBaseFrame* page : Pages) delete page;
}

TWizBaseFrame* TBaseWizardController::GetFirstPage() { return Pages.empty() ? nullptr : Pages.front(); }

int TBaseWizardController::AddPage(TWizBaseFrame* Page) {
  Pages.push_back(Page);
  Page->hide();
  Page->InitPage();
  return static_cast<int>(Pages.size()) - 1;
}

TWizBaseFrame* TBaseWizardController::GetPage(int Index) const {
  return Index >= 0 && Index < PageCount() ? Pages[static_cast<size_t>(Index)] : nullptr;
}
