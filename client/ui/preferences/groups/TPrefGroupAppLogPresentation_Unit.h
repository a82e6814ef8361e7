// The client preference group "Application Log Presentation": which entries the log views show.
#pragma once

#include <QString>

#include <cstdint>

#include "TBasePreferenceGroup_Unit.h"

class TPrefGroupAppLogPresentation : public TBasePreferenceGroup {
 public:
  TPrefGroupAppLogPresentation();
  QString GetName() const override { return QStringLiteral("Application Log Presentation"); }
  std::int32_t GetVersion() const override { return 1; }
};
