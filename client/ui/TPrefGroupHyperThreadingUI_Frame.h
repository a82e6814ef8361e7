// The frame of the preference group "Hyper Threading": how many operations the control server runs at once.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QLabel;
class QLineEdit;
class QSlider;

class TPrefGroupHyperThreadingUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  using TBasePreferenceGroupUIFrame::TBasePreferenceGroupUIFrame;

  void InitControls() override;
  void UpdateControls() override;
  void GetGroupCaption(QString& Text) override;
  void GetGroupDescription(QString& Text) override;
  void GetGroupImage(QString& ResName) override;
  void LoadDefaultValues() override { Load(true); }
  void SaveValues() override;
  void LoadValues() override { Load(false); }

 private:
  // From the defaults with Defaults, else from the current values.
  void Load(bool Defaults);

  QSlider* tbHyperThreading = nullptr;
  QLabel* lblThreads = nullptr;
  QLineEdit* edHyperThreading = nullptr;
};
