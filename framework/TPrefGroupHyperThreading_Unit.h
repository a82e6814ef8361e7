// The preference group "Hyper Threading": how many operations the limited queue runs at once.
#pragma once

#include <QString>

#include <cstdint>

#include "TBasePreferenceGroup_Unit.h"

class TPrefGroupHyperThreading : public TBasePreferenceGroup {
 public:
  TPrefGroupHyperThreading();
  QString GetName() const override { return QStringLiteral("Hyper Threading"); }
  std::int32_t GetVersion() const override { return 1; }
};
