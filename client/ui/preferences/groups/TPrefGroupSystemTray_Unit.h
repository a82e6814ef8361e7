// The client preference group "System Tray": the notification-area icon.
#pragma once

#include <QString>

#include <cstdint>

#include "TBasePreferenceGroup_Unit.h"

class TPrefGroupSystemTray : public TBasePreferenceGroup {
 public:
  TPrefGroupSystemTray();
  QString GetName() const override { return QStringLiteral("System Tray"); }
  std::int32_t GetVersion() const override { return 1; }
};

bool IsTrayIconEnabled();
// "ShowIcon" and "HideMainWindow" both on.
bool IsHideToTrayEnabled();
