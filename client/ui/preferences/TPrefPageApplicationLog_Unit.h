// The preferences page "Application Log" (miscellaneous): "Application Log Configuration", "Application Log
// Presentation".
#pragma once

#include "TBasePreferencePage_Frame.h"

class TPrefPageApplicationLog : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  explicit TPrefPageApplicationLog(QWidget* Parent = nullptr);
};
