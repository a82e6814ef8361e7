#include "TSrvInitializationRunnable_Unit.h"

#include "RegistryUtils_Unit.h"
#include "win/WinError.h"
#include "TBaseApplication_Unit.h"
#include "TPreferencesManager_Unit.h"

bool TakeForceOpenDB(QString& Path) {
  const TBaseApplication* app = Application();
  const int major = app ? app->FileVersion.Major : 5;
  const QString keyPath = QStringLiteral("SOFTWARE\\%1\\%2\\v%3").arg(QStringLiteral("Quorlin"), ShortTitle).arg(major);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.toStdU16String().c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) !=
      ERROR_SUCCESS)
    return false;
  DWORD type = 0;
  bool taken = false;
  QString value;
  if (RegQueryValueExW(key, u"ForceOpenDB", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS && type == REG_SZ &&
      RegReadString(key, QStringLiteral("ForceOpenDB"), value) == ERROR_SUCCESS) {
    Path = value;
    RegDeleteValueW(key, u"ForceOpenDB");
    taken = true;
  }
  RegCloseKey(key);
  return taken;
}

void TSrvInitializationRunnable::Execute() {
  if (TPreferencesManager* preferences = TPreferencesManager::GetInstance()) {
    SystemDBPath = preferences->GetStringPreference(QStringLiteral("Application Database"), QStringLiteral("SystemDBPath"));
    DataDBPath = preferences->GetStringPreference(QStringLiteral("Application Database"), QStringLiteral("DataDBPath"));
  }
  TakeForceOpenDB(DataDBPath);
  // Opening the system database, then the data database, are the database
  // commands' steps; until they exist the server runs with both closed.
}

void TSrvFinalizationRunnable::Execute() {
  // Closing the data database, then the system database, are the database
  // commands' steps; nothing is open until they exist.
}
