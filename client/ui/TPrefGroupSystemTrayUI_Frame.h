// The frame of the preference group "System Tray": the tray icon and how the main window uses it.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QCheckBox;

class TPrefGroupSystemTrayUIFrame : public TBasePreferenceGroupUIFrame {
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

  QCheckBox* cbShowIcon = nullptr;
  QCheckBox* cbHideMainWindow = nullptr;
  QCheckBox* cbRestoreApplication = nullptr;
};
