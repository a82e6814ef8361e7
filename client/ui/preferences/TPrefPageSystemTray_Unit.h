// The preferences page "System Tray" (miscellaneous): "Startup Minimize", "System Tray".
#pragma once

#include "TBasePreferencePage_Frame.h"

class TPrefPageSystemTray : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  explicit TPrefPageSystemTray(QWidget* Parent = nullptr);
};
