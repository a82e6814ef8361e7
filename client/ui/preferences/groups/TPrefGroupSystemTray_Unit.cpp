/*
 * Declares the tray group's three booleans and adds two readers that look up the group's current
 * preferences by the group's name.
 */
#include "TPrefGroupSystemTray_Unit.h"

#include "ClientPrefGroups_Unit.h"

namespace {

const QString kGroup = QStringLiteral("System Tray");

}  // namespace

TPrefGroupSystemTray::TPrefGroupSystemTray() {
  AddBooleanParameter(QStringLiteral("ShowIcon"), true);
  AddBooleanParameter(QStringLiteral("HideMainWindow"), true);
  AddBooleanParameter(QStringLiteral("RestoreApplication"), false);
}

bool IsTrayIconEnabled() { return PreferencesFor(kGroup).GetBooleanPreference(kGroup, QStringLiteral("ShowIcon")); }

bool IsHideToTrayEnabled() {
  TPreferencesManager& preferences = PreferencesFor(kGroup);
  // With the defaults, both true, hiding to the tray is on. Unchecking "ShowIcon" turns it off
  // even though "HideMainWindow" stays true.
  return preferences.GetBooleanPreference(kGroup, QStringLiteral("ShowIcon")) &&
         preferences.GetBooleanPreference(kGroup, QStringLiteral("HideMainWindow"));
}
