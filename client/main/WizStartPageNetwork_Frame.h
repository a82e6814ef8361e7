// The welcome page of the enumeration wizard: what the wizard is for and
// what an automatic enumeration may remove.
#pragma once

#include "WizStartPage_Frame.h"

class TWizStartPageNetworkFrame : public TWizStartPageFrame {
  Q_OBJECT

 public:
  explicit TWizStartPageNetworkFrame(IWizardForm* Wizard, QWidget* Parent = nullptr);

  void InitPage() override;
  TWizBaseFrame* GetNextPage() override { return GetLinkedPage(0); }
  bool CanGoNext() override { return true; }
  bool CanGoBack() override { return false; }
  bool CanFinish() override { return false; }

  QLabel* imgWarning;
  QLabel* lbWarning;
};
