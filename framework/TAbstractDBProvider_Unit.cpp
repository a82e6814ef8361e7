/*
 * Carries out a provider's schema work on the database and keeps StoredVersion in step with the
 * provider's column in DBInfo. CreateStructure and UpgradeStructure run the concrete table work
 * and the version write inside one transaction.
 */
#include "TAbstractDBProvider_Unit.h"

#include "db/DBEngine.h"

void TAbstractDBProvider::ReadStoredVersion(db::TDBDatabase& Database) {
  auto Rows = Database.Select(QStringLiteral("SELECT * FROM %1").arg(db::QuoteName(DBInfoTableName)));
  // Only the first row of DBInfo is read; no rows, or no column for this provider, gives -1.
  int Index = Rows.empty() ? -1 : Rows.front().indexOf(GetVersionFieldName());
  StoredVersion = Index < 0 ? -1 : Rows.front().value(Index).toInt();
}

void TAbstractDBProvider::CreateStructure(db::TDBDatabase& Database) {
  db::TDBTransaction Transaction(Database);
  CreateTables(Database);
  AddVersionField(Database);
  Transaction.Commit();
  StoredVersion = GetVersion();
}

void TAbstractDBProvider::UpgradeStructure(db::TDBDatabase& Database) {
  const int Stored = StoredVersion;
  try {
    db::TDBTransaction Transaction(Database);
    UpgradeTables(Database);
    WriteVersion(Database);
    Transaction.Commit();
  } catch (...) {
    // WriteVersion has already set StoredVersion before the commit, so a failure restores the
    // value from before the upgrade.
    StoredVersion = Stored;
    throw;
  }
  StoredVersion = GetVersion();
}

void TAbstractDBProvider::AddVersionField(db::TDBDatabase& Database) {
  // A new column gets 0 in every existing row before the current version is written.
  if (!Database.ColumnNames(DBInfoTableName).contains(GetVersionFieldName()))
    Database.ExecSQL(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 INTEGER NOT NULL DEFAULT 0")
                         .arg(db::QuoteName(DBInfoTableName), db::QuoteName(GetVersionFieldName())));
  WriteVersion(Database);
}

void TAbstractDBProvider::WriteVersion(db::TDBDatabase& Database) {
  // There is no WHERE clause, so every row of DBInfo receives the version.
  Database.ExecSQL(QStringLiteral("UPDATE %1 SET %2=:version")
                       .arg(db::QuoteName(DBInfoTableName), db::QuoteName(GetVersionFieldName())),
                   {{QStringLiteral("version"), GetVersion()}});
  StoredVersion = GetVersion();
}
