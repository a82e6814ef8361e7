// The preferences page "General Settings" (miscellaneous): "Application Update".
#pragma once

#include "TBasePreferencePage_Frame.h"

class TPrefPageMiscGeneral : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  explicit TPrefPageMiscGeneral(QWidget* Parent = nullptr);
};
