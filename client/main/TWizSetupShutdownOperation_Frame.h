// The power settings page of the task wizards: the wait before the action,
// the dialog on the remote machine with its cancel button and message, and
// whether applications are forced to close.
#pragma once

#include "TWizBaseEventEditPage_Frame.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QSpinBox;

class TWizSetupShutdownOperationFrame : public TWizBaseEventEditPageFrame {
  Q_OBJECT

 public:
  TWizSetupShutdownOperationFrame(IWizardForm* Wizard, TShutdownTaskEditInfo* EditInfo);

  void InitPage() override;
  void Activate() override;
  void UpdateControls() override;
  TWizBaseFrame* GetNextPage() override { return GetLinkedPage(0); }
  bool CanGoNext() override { return true; }
  bool CanFinish() override { return true; }

  QCheckBox* cbEnableTimeout;
  QSpinBox* seTimeOut;
  QLabel* lblSec;
  QCheckBox* cbShowDialog;
  QCheckBox* cbAllowCancel;
  QCheckBox* cbShowMessage;
  QPlainTextEdit* meMessage;
  QCheckBox* cbForceOperation;
  QLabel* lblOptionsDescription;
  QLabel* imgOptions;

 protected:
  void LoadData() override;
  void SaveData() override;

};

// The header logo of an action's settings page; empty for a value that
// names no action.
QString ActionSettingsLogo(int ActionType);
