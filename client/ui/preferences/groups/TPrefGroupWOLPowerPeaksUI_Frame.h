// The frame of the preference group "WOL Power Peaks": the pause between ranges of machines woken one after another.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QSpinBox;

class TPrefGroupWOLPowerPeaksUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  explicit TPrefGroupWOLPowerPeaksUIFrame(QWidget* Parent = nullptr);

  void InitControls() override;

 private:
  QSpinBox* seWOLDelay = nullptr;
  QSpinBox* seMachinesInGroup = nullptr;
};
