// The frame of the preference group "Startup Minimize": whether the main window starts minimized.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QCheckBox;

class TPrefGroupStartupMinimizeUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  explicit TPrefGroupStartupMinimizeUIFrame(QWidget* Parent = nullptr);

  void InitControls() override;

 private:
  QCheckBox* cbMinimizeStartup = nullptr;
};
