// The preference group "Application Log Configuration": automatic clean-up of the application log.
#pragma once

#include <QString>

#include <cstdint>

#include "TBasePreferenceGroup_Unit.h"

class TPrefGroupAppLogConfiguration : public TBasePreferenceGroup {
 public:
  TPrefGroupAppLogConfiguration();
  QString GetName() const override { return QStringLiteral("Application Log Configuration"); }
  std::int32_t GetVersion() const override { return 1; }
};

// The clean-up's command names, indexed by "AutoRemoveEvents".
extern const char16_t* const AutoRemoveEventsNames[5];
