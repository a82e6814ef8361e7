// The preference group "WOL Configuration": how Wake-on-LAN packets are addressed.
#pragma once

#include <QString>

#include <cstdint>

#include "TBasePreferenceGroup_Unit.h"

class TPrefGroupWOLConfiguration : public TBasePreferenceGroup {
 public:
  TPrefGroupWOLConfiguration();
  QString GetName() const override { return QStringLiteral("WOL Configuration"); }
  std::int32_t GetVersion() const override { return 1; }
};
