// The client preference group "Client Database": the folders of the client's system database and of its cache of the
// server database.
#pragma once

#include <QString>

#include <cstdint>

#include "TBasePreferenceGroup_Unit.h"

class TPrefGroupClientDatabaseCache : public TBasePreferenceGroup {
 public:
  TPrefGroupClientDatabaseCache();
  QString GetName() const override { return QStringLiteral("Client Database"); }
  std::int32_t GetVersion() const override { return 1; }
};

// The user data folder with "SystemData" and "CachedData".
QString GetDefaultSystemDBPath();
QString GetDefaultDataDBCachePath();
