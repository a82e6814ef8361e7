// The client preference group "Startup Minimize": whether the main window starts minimized.
#pragma once

#include <QString>

#include <cstdint>

#include "TBasePreferenceGroup_Unit.h"

class TPrefGroupStartupMinimize : public TBasePreferenceGroup {
 public:
  TPrefGroupStartupMinimize();
  QString GetName() const override { return QStringLiteral("Startup Minimize"); }
  std::int32_t GetVersion() const override { return 1; }
};
