// The frame of the preference group "Email Notifications": whether task runs are reported by e-mail, and with which
// machine results.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QCheckBox;
class QComboBox;

class TPrefGroupEMailNotificationsUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  explicit TPrefGroupEMailNotificationsUIFrame(QWidget* Parent = nullptr);

  void InitControls() override;
  void UpdateControls() override;

 private:
  QCheckBox* cbEnableNotifications = nullptr;
  QCheckBox* cbIncludeMachineResults = nullptr;
  QComboBox* cbIncludeResultTypes = nullptr;
};
