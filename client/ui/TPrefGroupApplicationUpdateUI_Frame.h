// The frame of the preference group "Application Update": whether and how often the client looks for updates.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QCheckBox;
class QComboBox;
class QLabel;

class TPrefGroupApplicationUpdateUIFrame : public TBasePreferenceGroupUIFrame {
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

  QCheckBox* cbCheckForUpdates = nullptr;
  QComboBox* cbUpdateCheckInterval = nullptr;
  QLabel* lblMajorUpdateSettingsDescription = nullptr;
  QCheckBox* cbCheckForMajorUpdates = nullptr;
};
