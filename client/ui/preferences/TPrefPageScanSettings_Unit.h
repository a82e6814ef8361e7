// The preferences page "Scan Settings" (the product): "Remote Connection", "Hyper Threading".
#pragma once

#include "TBasePreferencePage_Frame.h"

class TPrefPageScanSettings : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  explicit TPrefPageScanSettings(QWidget* Parent = nullptr);
};
