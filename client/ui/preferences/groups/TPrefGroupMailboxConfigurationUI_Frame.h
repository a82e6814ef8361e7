// The frame of the preference group "Mailbox Configuration": the SMTP account the server sends its mail through, the
// recipients of notifications, and a test message with the values as they stand.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class TLinkLabel;

class TPrefGroupMailboxConfigurationUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  explicit TPrefGroupMailboxConfigurationUIFrame(QWidget* Parent = nullptr);

  void InitControls() override;
  void UpdateControls() override;
  void BeforeShow() override;
  // Opens the test e-mail dialog with what the controls show.
  void SendTestEmail();

 private:
  QLineEdit* edMailServer = nullptr;
  QSpinBox* edPort = nullptr;
  QComboBox* cbEncryption = nullptr;
  QCheckBox* cbAuthenticationRequired = nullptr;
  QLabel* lblAuthUserName = nullptr;
  QLineEdit* edAuthUserName = nullptr;
  QLabel* lblAuthUserPassword = nullptr;
  QLineEdit* edAuthUserPassword = nullptr;
  QLineEdit* edEmailAddress = nullptr;
  QComboBox* cbEmailFormat = nullptr;
  QLineEdit* edYourName = nullptr;
  QLineEdit* edReplyEmail = nullptr;
  TLinkLabel* lblSendTestEmail = nullptr;
  TLinkLabel* lblHowCheckWorks = nullptr;
  QLabel* lblEMailAddressesDescription = nullptr;
  QLineEdit* edTo = nullptr;
  QLineEdit* edCc = nullptr;
  QLineEdit* edBcc = nullptr;
};
