// A schema provider: owns some tables of a database, knows their current
// version, creates them and upgrades older ones. Its version lives in a
// column of its own in the table "DBInfo".
#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace db {
class TDBDatabase;
}

// Failures of providers (unknown versions and the like).
class EDBProviderError : public std::runtime_error {
 public:
  explicit EDBProviderError(const QString& Message) : std::runtime_error(Message.toStdString()) {}
};

// The table that records the identity and the provider versions of a database.
inline const QString DBInfoTableName = QStringLiteral("DBInfo");

class TAbstractDBProvider {
 public:
  TAbstractDBProvider() = default;
  TAbstractDBProvider(const TAbstractDBProvider&) = delete;
  TAbstractDBProvider& operator=(const TAbstractDBProvider&) = delete;
  virtual ~TAbstractDBProvider() = default;

  // The version found in "DBInfo"; -1 while the provider's column is absent.
  int StoredVersion = -1;

  virtual void CreateTables(db::TDBDatabase& Database) = 0;
  virtual void UpgradeTables(db::TDBDatabase& Database) = 0;
  virtual int GetVersion() const = 0;
  virtual QString GetVersionFieldName() const = 0;
  // Appends the provider's table names at Version; raises for a version it
  // does not know.
  virtual void GetTableNames(QStringList& List, int Version) const = 0;
  // The provider's name in messages.
  virtual QString ClassName() const = 0;

  void ReadStoredVersion(db::TDBDatabase& Database);
  // Creates the tables and the version column in one transaction.
  void CreateStructure(db::TDBDatabase& Database);
  // Upgrades the tables and writes the version in one transaction: either
  // the whole upgrade is stored or nothing changes.
  void UpgradeStructure(db::TDBDatabase& Database);
  void AddVersionField(db::TDBDatabase& Database);
  void WriteVersion(db::TDBDatabase& Database);
};
