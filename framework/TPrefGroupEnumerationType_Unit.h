// The preference group "Enumeration Type": how the network is enumerated.
#pragma once

#include <QString>

#include <cstdint>

#include "TBasePreferenceGroup_Unit.h"

class TPrefGroupEnumerationType : public TBasePreferenceGroup {
 public:
  TPrefGroupEnumerationType();
  QString GetName() const override { return QStringLiteral("Enumeration Type"); }
  std::int32_t GetVersion() const override { return 1; }
};

// "EnumType": 0 Active Directory only, 1 the computer browser only, 2 both.
std::int32_t GetEnumerationType();
// False with the computer browser only, whatever the stored flags say.
bool IsDomainHierarchyRespected();
bool IsDomainStructureRespected();
