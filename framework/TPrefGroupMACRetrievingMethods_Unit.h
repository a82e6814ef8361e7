// The preference group "MAC Retrieving Methods": which methods find a machine's MAC address.
#pragma once

#include <QString>

#include <cstdint>

#include "TBasePreferenceGroup_Unit.h"

class TPrefGroupMACRetrievingMethods : public TBasePreferenceGroup {
 public:
  TPrefGroupMACRetrievingMethods();
  QString GetName() const override { return QStringLiteral("MAC Retrieving Methods"); }
  std::int32_t GetVersion() const override { return 1; }
};

bool IsAnyMACRetrievingMethodEnabled();
