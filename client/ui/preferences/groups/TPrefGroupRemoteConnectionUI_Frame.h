// The frame of the preference group "Remote Connection": whether remote machines are pinged first, and the ping
// time-out.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QCheckBox;
class QSpinBox;

class TPrefGroupRemoteConnectionUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  explicit TPrefGroupRemoteConnectionUIFrame(QWidget* Parent = nullptr);

  void InitControls() override;
  void UpdateControls() override;

 private:
  QCheckBox* cbPingTimeout = nullptr;
  QSpinBox* sePingTimeout = nullptr;
};
