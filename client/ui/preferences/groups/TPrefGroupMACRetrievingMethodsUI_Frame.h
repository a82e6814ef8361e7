// The frame of the preference group "MAC Retrieving Methods": the ways a machine's MAC address is looked for.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QCheckBox;
class TLinkLabel;

class TPrefGroupMACRetrievingMethodsUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  explicit TPrefGroupMACRetrievingMethodsUIFrame(QWidget* Parent = nullptr);

  void InitControls() override;
  void BeforeShow() override;

 private:
  QCheckBox* cbUseARP = nullptr;
  QCheckBox* cbUseNetBios = nullptr;
  QCheckBox* cbUseWinAPI = nullptr;
  QCheckBox* cbUseWMI = nullptr;
  TLinkLabel* lblWOLSettingsInfo = nullptr;
};
