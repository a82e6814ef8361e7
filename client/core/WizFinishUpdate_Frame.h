// The live update's last page: the download's outcome in place of the
// designed texts; only Finish is allowed.
#pragma once

#include "WizStartPage_Frame.h"

class TUpdateWizardData;

class TWizFinishUpdateFrame : public TWizStartPageFrame {
  Q_OBJECT

 public:
  TWizFinishUpdateFrame(IWizardForm* Wizard, TUpdateWizardData* Data);

  void InitPage() override;
  void Activate() override;
  bool CanGoNext() override { return false; }
  bool CanGoBack() override { return false; }
  bool CanFinish() override { return true; }
  bool CanCancel() override { return false; }

  TUpdateWizardData* Data;
};
