// The schema of the system database: the application log and its upgrades.
#pragma once

#include "TAbstractDBProvider_Unit.h"

class TApplicationSystemDBProvider : public TAbstractDBProvider {
 public:
  void CreateTables(db::TDBDatabase& Database) override;
  void UpgradeTables(db::TDBDatabase& Database) override;
  int GetVersion() const override { return 3; }
  QString GetVersionFieldName() const override { return QStringLiteral("ConfigDBVersion"); }
  void GetTableNames(QStringList& List, int Version) const override;
  QString ClassName() const override { return QStringLiteral("TApplicationSystemDBProvider"); }
};
