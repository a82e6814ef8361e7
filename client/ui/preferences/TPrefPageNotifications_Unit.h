// The preferences page "Notifications" (the product): "Email Notifications", "Balloon Notifications".
#pragma once

#include "TBasePreferencePage_Frame.h"

class TPrefPageNotifications : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  explicit TPrefPageNotifications(QWidget* Parent = nullptr);
};
