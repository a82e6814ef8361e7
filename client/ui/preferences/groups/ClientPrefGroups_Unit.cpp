/*
 * Lists the client's own preference groups and reaches the process's preferences manager.
 * CreateClientPreferenceGroups appends a new instance of each of eleven group classes to the
 * caller's list, which owns them through unique_ptr, and keeps whatever the list already held.
 * PreferencesFor returns the manager from TPreferencesManager::GetInstance and throws
 * EPreferencesError naming GroupName when that returns null.
 */
#include "ClientPrefGroups_Unit.h"

#include "TPrefGroupAppLogPresentation_Unit.h"
#include "TPrefGroupApplicationLayouts_Unit.h"
#include "TPrefGroupApplicationUpdate_Unit.h"
#include "TPrefGroupCalendarWorkWeek_Unit.h"
#include "TPrefGroupClientDatabaseCache_Unit.h"
#include "TPrefGroupDateNavigatorPresentation_Unit.h"
#include "TPrefGroupProxyConfiguration_Unit.h"
#include "TPrefGroupSchedulingAreaPresentation_Unit.h"
#include "TPrefGroupStartupMinimize_Unit.h"
#include "TPrefGroupSystemTray_Unit.h"
#include "TPrefGroupTaskModificationConfirmations_Unit.h"

// The push order is the order the groups take in List.
void CreateClientPreferenceGroups(std::vector<std::unique_ptr<TBasePreferenceGroup>>& List) {
  List.push_back(std::make_unique<TPrefGroupCalendarWorkWeek>());
  List.push_back(std::make_unique<TPrefGroupSchedulingAreaPresentation>());
  List.push_back(std::make_unique<TPrefGroupDateNavigatorPresentation>());
  List.push_back(std::make_unique<TPrefGroupTaskModificationConfirmations>());
  List.push_back(std::make_unique<TPrefGroupApplicationUpdate>());
  List.push_back(std::make_unique<TPrefGroupClientDatabaseCache>());
  List.push_back(std::make_unique<TPrefGroupApplicationLayouts>());
  List.push_back(std::make_unique<TPrefGroupProxyConfiguration>());
  List.push_back(std::make_unique<TPrefGroupAppLogPresentation>());
  List.push_back(std::make_unique<TPrefGroupStartupMinimize>());
  List.push_back(std::make_unique<TPrefGroupSystemTray>());
}

TPreferencesManager& PreferencesFor(const QString& GroupName) {
  TPreferencesManager* manager = TPreferencesManager::GetInstance();
  if (!manager) throw EPreferencesError(QStringLiteral("'%1' preferences group was not found.").arg(GroupName));
  return *manager;
}
