// The frame of the preference group "MAC Retrieving Methods": the ways a machine's MAC address is looked for.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QCheckBox;
class TLinkLabel;

class TPrefGroupMACRetrievingMethodsUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  using TBasePreferenceGroupUIFrame::TBasePreferenceGroupUIFrame;

  void InitControls() override;
  void BeforeShow() override;
  void GetGroupCaption(QString& Text) override;
  void GetGroupDescription(QString& Text) override;
  void GetGroupImage(QString& ResName) override;
  void LoadDefaultValues() override { Load(true); }
  void SaveValues() override;
  void LoadValues() override { Load(false); }

 private:
  // From the defaults with Defaults, else from the current values.
  void Load(bool Defaults);

  QCheckBox* cbUseARP = nullptr;
  QCheckBox* cbUseNetBios = nullptr;
  QCheckBox* cbUseWinAPI = nullptr;
  QCheckBox* cbUseWMI = nullptr;
  TLinkLabel* lblWOLSettingsInfo = nullptr;
};
