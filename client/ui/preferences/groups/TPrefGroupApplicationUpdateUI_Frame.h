// The frame of the preference group "Application Update": whether and how often the client looks for updates.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QCheckBox;
class QComboBox;
class QLabel;

class TPrefGroupApplicationUpdateUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  explicit TPrefGroupApplicationUpdateUIFrame(QWidget* Parent = nullptr);

  void InitControls() override;
  void UpdateControls() override;

 private:
  QCheckBox* cbCheckForUpdates = nullptr;
  QComboBox* cbUpdateCheckInterval = nullptr;
  QLabel* lblMajorUpdateSettingsDescription = nullptr;
  QCheckBox* cbCheckForMajorUpdates = nullptr;
};
