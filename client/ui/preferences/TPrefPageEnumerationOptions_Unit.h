// The preferences page "Enumeration Options" (the product): "Enumeration Type".
#pragma once

#include "TBasePreferencePage_Frame.h"

class TPrefPageEnumerationOptions : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  explicit TPrefPageEnumerationOptions(QWidget* Parent = nullptr);
};
