// The client preference group "Scheduling Area Presentation": the colour scheme of the scheduling area.
#pragma once

#include <QString>

#include <cstdint>

#include "TBasePreferenceGroup_Unit.h"

class TPrefGroupSchedulingAreaPresentation : public TBasePreferenceGroup {
 public:
  TPrefGroupSchedulingAreaPresentation();
  QString GetName() const override { return QStringLiteral("Scheduling Area Presentation"); }
  std::int32_t GetVersion() const override { return 1; }
};
