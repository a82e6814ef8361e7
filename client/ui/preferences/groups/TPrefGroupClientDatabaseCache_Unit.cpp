/*
 * Gives the "Client Database" group two string parameters whose defaults are folders named
 * "SystemData" and "CachedData" inside the application's user data folder.
 */
#include "TPrefGroupClientDatabaseCache_Unit.h"

#include "StringUtils_Unit.h"
#include "TBaseApplication_Unit.h"

namespace {

QString InUserDataFolder(const QString& Name) {
  TBaseApplication* app = Application();
  // With no application object or an empty user data folder, the bare name is returned, a path
  // relative to the working folder.
  if (!app || app->UserDataFolder.isEmpty()) return Name;
  // A backslash is added only if missing, so "Folder" and "Folder\" both give "Folder\SystemData".
  return EnsureTrailingChar(app->UserDataFolder, QLatin1Char('\\')) + Name;
}

}  // namespace

TPrefGroupClientDatabaseCache::TPrefGroupClientDatabaseCache() {
  // The defaults are worked out when the group is built, from the user data folder known at that
  // moment.
  AddStringParameter(QStringLiteral("SystemDBPath"), GetDefaultSystemDBPath());
  AddStringParameter(QStringLiteral("DataDBCachePath"), GetDefaultDataDBCachePath());
}

QString GetDefaultSystemDBPath() { return InUserDataFolder(QStringLiteral("SystemData")); }

QString GetDefaultDataDBCachePath() { return InUserDataFolder(QStringLiteral("CachedData")); }
