// The frame of the preference group "Hyper Threading": how many operations the control server runs at once.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QLabel;
class QLineEdit;
class QSlider;

class TPrefGroupHyperThreadingUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  explicit TPrefGroupHyperThreadingUIFrame(QWidget* Parent = nullptr);

  void InitControls() override;
  void UpdateControls() override;

 private:
  QSlider* tbHyperThreading = nullptr;
  QLabel* lblThreads = nullptr;
  QLineEdit* edHyperThreading = nullptr;
};
