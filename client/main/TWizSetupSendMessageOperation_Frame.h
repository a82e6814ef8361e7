// The message settings page of the task wizards: the sender, the message
// and whether the message closes itself after a time.
#pragma once

#include "TWizBaseEventEditPage_Frame.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

class TWizSetupSendMessageOperationFrame : public TWizBaseEventEditPageFrame {
  Q_OBJECT

 public:
  TWizSetupSendMessageOperationFrame(IWizardForm* Wizard, TShutdownTaskEditInfo* EditInfo);

  void InitPage() override;
  void UpdateControls() override;
  TWizBaseFrame* GetNextPage() override { return GetLinkedPage(0); }
  bool CanGoNext() override;
  bool CanFinish() override;

  QLabel* imgMessage;
  QLabel* lblDescription;
  QLineEdit* edSender;
  QPlainTextEdit* meMessage;
  QCheckBox* cbAutoClose;
  QSpinBox* seAutoCloseTimeout;
  QLabel* lblSec;

 protected:
  void LoadData() override;
  void SaveData() override;

};
