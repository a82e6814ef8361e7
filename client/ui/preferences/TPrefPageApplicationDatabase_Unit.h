// The preferences page "Application Database" (miscellaneous): "Application Database", "Client Database".
#pragma once

#include "TBasePreferencePage_Frame.h"

class TPrefPageApplicationDatabase : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  explicit TPrefPageApplicationDatabase(QWidget* Parent = nullptr);
};
