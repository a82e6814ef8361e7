// The frame of the preference group "WOL Configuration": the UDP port of the magic packets and the ways they are sent.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QCheckBox;
class QLabel;
class QSpinBox;
class TLinkLabel;
class TIPv4Edit;

class TPrefGroupWOLConfigurationIUFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  explicit TPrefGroupWOLConfigurationIUFrame(QWidget* Parent = nullptr);

  void InitControls() override;
  void UpdateControls() override;
  void BeforeShow() override;

 private:
  QSpinBox* edRemoteUDPPort = nullptr;
  QLabel* lblWOLBroadcastMethodsDescription = nullptr;
  QCheckBox* cbSendLocalSubnet = nullptr;
  QCheckBox* cbSendUnicast = nullptr;
  QCheckBox* cbSendDirectedBroadcast = nullptr;
  QLabel* lblDirectBroadcastSubnetMask = nullptr;
  TIPv4Edit* edDirectBroadcastSubnetMask = nullptr;
  QCheckBox* cbSendViaInternet = nullptr;
  QLabel* lblInternetBroadcastIpAddress = nullptr;
  TIPv4Edit* edInternetBroadcastIpAddress = nullptr;
  QLabel* lblInternetBroadcastSubnetMask = nullptr;
  TIPv4Edit* edInternetBroadcastSubnetMask = nullptr;
  TLinkLabel* lblWOLSettingsInfo = nullptr;
};
