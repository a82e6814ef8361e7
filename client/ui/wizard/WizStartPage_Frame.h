// The welcome and closing pages of a wizard: a picture strip along the left
// edge with the wizard's own 96 by 96 picture at its foot, and a large
// title, a description and a hint on the editors' background.
#pragma once

#include "WizBase_Frame.h"

class QLabel;

class TWizStartPageFrame : public TWizBaseFrame {
  Q_OBJECT

 public:
  explicit TWizStartPageFrame(IWizardForm* Wizard, QWidget* Parent = nullptr);

  // Loads the strip's picture and takes the skin's editor background.
  void InitPage() override;

  QLabel* imgBackground;
  QLabel* imgWizard;
  QFrame* bvlLeft;
  QWidget* pnlClient;
  QLabel* lbTitle;
  QLabel* lbDescription;
  QLabel* lbNext;
};
