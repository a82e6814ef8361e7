// The preferences page "E-mail Options" (the product): "Mailbox Configuration".
#pragma once

#include "TBasePreferencePage_Frame.h"

class TPrefPageEmailOptions : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  explicit TPrefPageEmailOptions(QWidget* Parent = nullptr);
};
