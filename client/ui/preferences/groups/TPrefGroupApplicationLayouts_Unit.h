// The client preference group "Application Layouts": the window layout in use.
#pragma once

#include <QString>

#include <cstdint>

#include "TBasePreferenceGroup_Unit.h"

class TPrefGroupApplicationLayouts : public TBasePreferenceGroup {
 public:
  TPrefGroupApplicationLayouts();
  QString GetName() const override { return QStringLiteral("Application Layouts"); }
  std::int32_t GetVersion() const override { return 1; }
};
