// The frame of the preference group "Proxy Configuration": how the client reaches the Internet, and the proxy's
// credentials.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

// Every widget pointer stays null until InitControls creates it. UpdateControls dereferences the
// pointers, so it must not run before InitControls.
class TPrefGroupProxyConfigurationUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  explicit TPrefGroupProxyConfigurationUIFrame(QWidget* Parent = nullptr);

  void InitControls() override;
  void UpdateControls() override;

 private:
  QLabel* lblProxyConfig = nullptr;
  // These three buttons are the only radio buttons created on pnlGroupData, so they form one
  // exclusive set without a QButtonGroup.
  QRadioButton* rbAutoDetect = nullptr;
  QRadioButton* rbDontUseProxy = nullptr;
  QRadioButton* rbUseProxy = nullptr;
  QLabel* lblProxyServer = nullptr;
  QLineEdit* edProxyServer = nullptr;
  QLabel* lblProxyPort = nullptr;
  QSpinBox* edProxyPort = nullptr;
  QLabel* lblAuthenticationDescription = nullptr;
  QCheckBox* cbAuthenticationRequired = nullptr;
  QLabel* lblUserName = nullptr;
  QLineEdit* edUserName = nullptr;
  QLabel* lblPassword = nullptr;
  QLineEdit* edPassword = nullptr;
};
