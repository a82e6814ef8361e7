// The e-mail notifications page of the task wizards: the task's own
// notification and recipient settings in place of the common ones.
#pragma once

#include "TWizBaseEventEditPage_Frame.h"

// Declares the e-mail page, with its widgets as public members created by the constructor and the
// two private group builders; LoadData and SaveData move values between those widgets and
// EditInfo->EmailParams.
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class TLinkLabel;

class TWizSetupEMailNotificationsFrame : public TWizBaseEventEditPageFrame {
  Q_OBJECT

 public:
  TWizSetupEMailNotificationsFrame(IWizardForm* Wizard, TShutdownTaskEditInfo* EditInfo);

  void InitPage() override;
  void UpdateControls() override;
  // Next is never offered from this page, so Finish, governed by CanFinish, is the only way
  // forward.
  bool CanGoNext() override { return false; }
  bool CanFinish() override;

  QGroupBox* gbNotifications;
  QGroupBox* gbRecipients;
  QLabel* lblNotificationsDescription;
  QLabel* lblRecipientsDescription;
  QLabel* imgNotifications;
  QLabel* imgRecipients;
  QCheckBox* cbOverrideNotifications;
  QCheckBox* cbEnable;
  QCheckBox* cbIncludeMachineResults;
  QComboBox* cbMachineResultTypes;
  QCheckBox* cbOverrideRecipients;
  QLabel* lblSendTo;
  QLabel* lblSendCc;
  QLabel* lblSendBcc;
  QLineEdit* edSendTo;
  QLineEdit* edSendCc;
  QLineEdit* edSendBcc;
  TLinkLabel* lblChangeNotifications;
  TLinkLabel* lblChangeRecipients;

 protected:
  void LoadData() override;
  void SaveData() override;

 private:
  void CreateNotificationsGroup();
  void CreateRecipientsGroup();
};
