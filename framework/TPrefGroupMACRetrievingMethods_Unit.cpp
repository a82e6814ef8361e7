/*
 * Registers four MAC retrieval switches, all on by default, and tells whether any is on by
 * scanning the group's current values.
 */
#include "TPrefGroupMACRetrievingMethods_Unit.h"

#include "TPreferencesManager_Unit.h"

bool IsAnyMACRetrievingMethodEnabled() {
  const TBasePreferenceGroup* group = TPreferencesManager::GetInstance()->GetGroup(QStringLiteral("MAC Retrieving Methods"));
  // Each parameter is read as Boolean, so a parameter of another kind would raise here. An empty
  // group yields false.
  for (int i = 0; i < group->GetParameterCount(); ++i)
    if (group->GetParameterByIndex(i)->GetCurrent().AsBoolean()) return true;
  return false;
}

TPrefGroupMACRetrievingMethods::TPrefGroupMACRetrievingMethods() {
  AddBooleanParameter(QStringLiteral("ScanViaARP"), true);
  AddBooleanParameter(QStringLiteral("ScanViaNetBIOS"), true);
  AddBooleanParameter(QStringLiteral("ScanViaWinAPI"), true);
  AddBooleanParameter(QStringLiteral("ScanViaWMI"), true);
}
