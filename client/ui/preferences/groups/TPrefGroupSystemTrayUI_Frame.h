// The frame of the preference group "System Tray": the tray icon and how the main window uses it.
#pragma once

#include "TBasePreferenceGroupUI_Frame.h"

class QCheckBox;

class TPrefGroupSystemTrayUIFrame : public TBasePreferenceGroupUIFrame {
  Q_OBJECT

 public:
  explicit TPrefGroupSystemTrayUIFrame(QWidget* Parent = nullptr);

  void InitControls() override;
  void UpdateControls() override;

 private:
  QCheckBox* cbShowIcon = nullptr;
  QCheckBox* cbHideMainWindow = nullptr;
  QCheckBox* cbRestoreApplication = nullptr;
};
