// The client preference group "Date Navigator Presentation": bold dates and week numbers of the date navigator.
#pragma once

#include <QString>

#include <cstdint>

#include "TBasePreferenceGroup_Unit.h"

class TPrefGroupDateNavigatorPresentation : public TBasePreferenceGroup {
 public:
  TPrefGroupDateNavigatorPresentation();
  QString GetName() const override { return QStringLiteral("Date Navigator Presentation"); }
  std::int32_t GetVersion() const override { return 1; }
};
