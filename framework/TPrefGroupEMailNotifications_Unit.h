// The preference group "Email Notifications": the default e-mail notification of task results; a task may override it.
#pragma once

#include <QString>

#include <cstdint>

#include "TBasePreferenceGroup_Unit.h"

class TPrefGroupEMailNotifications : public TBasePreferenceGroup {
 public:
  TPrefGroupEMailNotifications();
  QString GetName() const override { return QStringLiteral("Email Notifications"); }
  std::int32_t GetVersion() const override { return 1; }
};
