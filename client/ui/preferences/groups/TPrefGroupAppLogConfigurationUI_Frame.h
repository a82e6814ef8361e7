// The frame of the preference group "Application Log Configuration": when the server removes events from its log.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QComboBox;

class TPrefGroupAppLogConfigurationUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  explicit TPrefGroupAppLogConfigurationUIFrame(QWidget* Parent = nullptr);

  void InitControls() override;

 private:
  QComboBox* cbAutoRemoveEvents = nullptr;
};
