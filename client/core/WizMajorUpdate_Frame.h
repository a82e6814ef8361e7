// The announcement of a new major version: its text with braces for
// "#[#" and "#]#", and "Do not show this dialog again".
#pragma once

#include "WizBasePage_Frame.h"

class QCheckBox;
class QTextBrowser;
class TApplicationUpdater;

class TWizMajorUpdateFrame : public TWizBasePageFrame {
  Q_OBJECT

 public:
  TWizMajorUpdateFrame(IWizardForm* Wizard, TApplicationUpdater* Updater);

  void InitPage() override;
  void Activate() override;
  bool CanGoNext() override { return false; }
  bool CanGoBack() override { return false; }
  bool CanFinish() override { return true; }
  // OK stores "CheckForMajorUpdates" as the opposite of the box.
  void WizardFinished() override;
  void WizardCancelled() override;

  // The text as shown: "#[#" and "#]#" become braces.
  static QString ShownText(QString Text);

  TApplicationUpdater* Updater;
  QTextBrowser* reUpdateInfo;
  QCheckBox* cbDoNotShowAgain;
};
