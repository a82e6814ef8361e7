/*
 * Registers the enumeration group and answers its type and two domain flags from the preferences
 * manager's current values. The manager raises if the group or a name is unknown.
 */
#include "TPrefGroupEnumerationType_Unit.h"

#include "NetworkUtils_Unit.h"
#include "TPreferencesManager_Unit.h"

namespace {

TPreferencesManager* Preferences() { return TPreferencesManager::GetInstance(); }

bool DomainPreference(const QString& Flag) {
  const std::int32_t type = GetEnumerationType();
  // With type 1 this returns false without reading the stored flag. Types 0 and 2 return the flag
  // as stored.
  return (type == 0 || type == 2) && Preferences()->GetBooleanPreference(QStringLiteral("Enumeration Type"), Flag);
}

}  // namespace

std::int32_t GetEnumerationType() {
  return Preferences()->GetIntegerPreference(QStringLiteral("Enumeration Type"), QStringLiteral("EnumType"));
}

bool IsDomainHierarchyRespected() { return DomainPreference(QStringLiteral("RespectDomainHierarchy")); }

bool IsDomainStructureRespected() { return DomainPreference(QStringLiteral("RespectDomainStructure")); }

TPrefGroupEnumerationType::TPrefGroupEnumerationType() {
  // Domain membership is checked once, when the group is built. A later change of membership does
  // not move the default.
  AddIntegerParameter(QStringLiteral("EnumType"), IsComputerInDomain() ? 0 : 2);
  AddBooleanParameter(QStringLiteral("RespectDomainHierarchy"), true);
  AddBooleanParameter(QStringLiteral("RespectDomainStructure"), true);
}
