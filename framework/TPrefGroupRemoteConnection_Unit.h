// The preference group "Remote Connection": how a machine is reached before a command.
#pragma once

#include <QString>

#include <cstdint>

#include "TBasePreferenceGroup_Unit.h"

class TPrefGroupRemoteConnection : public TBasePreferenceGroup {
 public:
  TPrefGroupRemoteConnection();
  QString GetName() const override { return QStringLiteral("Remote Connection"); }
  std::int32_t GetVersion() const override { return 1; }
};
