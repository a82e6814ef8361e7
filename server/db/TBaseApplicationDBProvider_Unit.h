// The schema of the network inventory in the data database: the network
// entries and the links between them.
#pragma once

#include "TAbstractDBProvider_Unit.h"

class TBaseApplicationDBProvider : public TAbstractDBProvider {
 public:
  void CreateTables(db::TDBDatabase& Database) override;
  void UpgradeTables(db::TDBDatabase& Database) override;
  int GetVersion() const override { return 3; }
  QString GetVersionFieldName() const override { return QStringLiteral("BaseAppDBVersion"); }
  void GetTableNames(QStringList& List, int Version) const override;
  QString ClassName() const override { return QStringLiteral("TBaseApplicationDBProvider"); }
};
