/*
 * Activate runs UpdateControls, then DataChanged, which asks the wizard to refresh its buttons,
 * then FirstActivate once, as guarded by Activated. Next pages keep the order they were added in
 * and are found by index.
 */
#include "WizBase_Frame.h"

#include "WizardTypes_Unit.h"

TWizBaseFrame::TWizBaseFrame(IWizardForm* Wizard, QWidget* Parent) : QFrame(Parent), Wizard(Wizard) {}

void TWizBaseFrame::DataChanged(QObject*) { UpdateWizardButtons(); }

void TWizBaseFrame::Activate() {
  UpdateControls();
  DataChanged(nullptr);
  if (!Activated) {
    Activated = true;
    FirstActivate();
  }
}

int TWizBaseFrame::AddNextPage(TWizBaseFrame* Page) {
  NextPages.push_back(Page);
  return static_cast<int>(NextPages.size()) - 1;
}

TWizBaseFrame* TWizBaseFrame::GetLinkedPage(int Index) const {
  // Any index out of range, negative ones included, answers null.
  return Index >= 0 && Index < static_cast<int>(NextPages.size()) ? NextPages[static_cast<size_t>(Index)] : nullptr;
}

void TWizBaseFrame::UpdateWizardButtons() {
  if (Wizard) Wizard->UpdateButtons();
}
