// The frame of the preference group "Balloon Notifications": the task events the tray announces.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QCheckBox;

class TPrefGroupBalloonNotificationsUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  explicit TPrefGroupBalloonNotificationsUIFrame(QWidget* Parent = nullptr);

  void InitControls() override;

 private:
  QCheckBox* Boxes[4] = {};
};
