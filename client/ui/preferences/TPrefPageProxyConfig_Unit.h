// The preferences page "Proxy Settings" (miscellaneous): "Proxy Configuration".
#pragma once

#include "TBasePreferencePage_Frame.h"

class TPrefPageProxyConfig : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  explicit TPrefPageProxyConfig(QWidget* Parent = nullptr);
};
