/*
 * Builds the database group's two path defaults under the application's common data folder.
 */
#include "TPrefGroupApplicationDatabase_Unit.h"

#include "TBaseApplication_Unit.h"

namespace {

QString CommonDataFolder() {
  TBaseApplication* app = Application();
  // Without an application the folder is empty, so both defaults begin with a backslash, e.g.
  // "\Data".
  return app ? app->CommonDataFolder : QString();
}

}  // namespace

TPrefGroupApplicationDatabase::TPrefGroupApplicationDatabase() {
  AddStringParameter(QStringLiteral("DataDBPath"), CommonDataFolder() + QStringLiteral("\\Data\\Default"));
  AddStringParameter(QStringLiteral("SystemDBPath"), CommonDataFolder() + QStringLiteral("\\Data"));
}
