// The preferences page "WOL Configuration" (the product): "WOL Configuration", "WOL Power Peaks".
#pragma once

#include "TBasePreferencePage_Frame.h"

class TPrefPageWOLSettings : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  explicit TPrefPageWOLSettings(QWidget* Parent = nullptr);
};
