// The preference group "WOL Power Peaks": how Wake-on-LAN spreads its packets over time.
#pragma once

#include <QString>

#include <cstdint>

#include "TBasePreferenceGroup_Unit.h"

class TPrefGroupWOLPowerPeaks : public TBasePreferenceGroup {
 public:
  TPrefGroupWOLPowerPeaks();
  QString GetName() const override { return QStringLiteral("WOL Power Peaks"); }
  std::int32_t GetVersion() const override { return 1; }
};
