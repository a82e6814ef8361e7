// The choice page of the enumeration wizard: scan the network or add
// machines by hand. Next goes to the scan page (link 0) or the manual page
// (link 1).
#pragma once

#include "WizBasePage_Frame.h"

class QRadioButton;

class TWizSelectEnumerateFrame : public TWizBasePageFrame {
  Q_OBJECT

 public:
  explicit TWizSelectEnumerateFrame(IWizardForm* Wizard, QWidget* Parent = nullptr);

  void InitPage() override;
  TWizBaseFrame* GetNextPage() override;
  bool CanGoNext() override { return true; }
  // Only a scan can be finished from here, with the scan page's choice.
  bool CanFinish() override;

  QRadioButton* rbScanNetwork;
  QRadioButton* rbAddManually;
};
