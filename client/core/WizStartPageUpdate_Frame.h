// The live update's welcome: the product and version, what the update
// changes, and, when the process lacks the rights to install, a strip that
// says so in place of the hint to press Next.
#pragma once

#include "WizStartPage_Frame.h"

class QTextBrowser;
class TUpdateWizardData;

class TWizStartPageUpdateFrame : public TWizStartPageFrame {
  Q_OBJECT

 public:
  TWizStartPageUpdateFrame(IWizardForm* Wizard, TUpdateWizardData* Data);

  void InitPage() override;
  void Activate() override;
  // Only without the elevation strip.
  bool CanGoNext() override;
  bool CanGoBack() override { return false; }
  bool CanFinish() override { return false; }
  TWizBaseFrame* GetNextPage() override { return GetLinkedPage(0); }
  // Starts the check and download, silent.
  void BeforeNext() override;
  void WizardCancelled() override;

  TUpdateWizardData* Data;
  QLabel* lbProduct;
  QTextBrowser* reUpdateInfo;
  QFrame* pnlElevationRequired;
  QLabel* imgShield;
  QLabel* lblElevationRequired;
};
