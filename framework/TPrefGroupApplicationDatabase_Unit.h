// The preference group "Application Database": where the control server opens its databases at start-up.
#pragma once

#include <QString>

#include <cstdint>

#include "TBasePreferenceGroup_Unit.h"

class TPrefGroupApplicationDatabase : public TBasePreferenceGroup {
 public:
  TPrefGroupApplicationDatabase();
  QString GetName() const override { return QStringLiteral("Application Database"); }
  std::int32_t GetVersion() const override { return 1; }
};
