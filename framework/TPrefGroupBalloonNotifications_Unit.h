// The preference group "Balloon Notifications": tray balloons in the clients.
#pragma once

#include <QString>

#include <cstdint>

#include "TBasePreferenceGroup_Unit.h"

class TPrefGroupBalloonNotifications : public TBasePreferenceGroup {
 public:
  TPrefGroupBalloonNotifications();
  QString GetName() const override { return QStringLiteral("Balloon Notifications"); }
  std::int32_t GetVersion() const override { return 1; }
};

// Bit 0: a balloon at the start of the run, bit 1: at its end; 0 means none.
int GetBalloonNotificationFlags(bool ManualRun);
