// The frame of the preference group "Scheduling Area Presentation": the default colour of the scheduling area.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class TColorComboBox;

class TPrefGroupSchedulingAreaPresentationUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  explicit TPrefGroupSchedulingAreaPresentationUIFrame(QWidget* Parent = nullptr);

  void InitControls() override;
  void SaveValues() override;

 private:
  // From the defaults with Defaults, else from the current values.
  void Load(bool Defaults) override;

  TColorComboBox* cbDefaultColor = nullptr;
};
