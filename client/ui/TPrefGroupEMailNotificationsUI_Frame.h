// The frame of the preference group "Email Notifications": whether task runs are reported by e-mail, and with which
// machine results.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QCheckBox;
class QComboBox;

class TPrefGroupEMailNotificationsUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  using TBasePreferenceGroupUIFrame::TBasePreferenceGroupUIFrame;

  void InitControls() override;
  void UpdateControls() override;
  void GetGroupCaption(QString& Text) override;
  void GetGroupDescription(QString& Text) override;
  void GetGroupImage(QString& ResName) override;
  void LoadDefaultValues() override { Load(true); }
  void SaveValues() override;
  void LoadValues() override { Load(false); }

 private:
  // From the defaults with Defaults, else from the current values.
  void Load(bool Defaults);

  QCheckBox* cbEnableNotifications = nullptr;
  QCheckBox* cbIncludeMachineResults = nullptr;
  QComboBox* cbIncludeResultTypes = nullptr;
};
