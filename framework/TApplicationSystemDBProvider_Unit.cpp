/*
 * Creates the application log table in its version-3 layout with a unique index on id. It upgrades
 * an older stored version one step at a time: a version-1 table is first rebuilt to the version-2
 * layout. It then goes through the version-2 to version-3 rebuild, which pairs the new columns
 * parent_id and message_type with their old names ParentID and MsgType.
 */
#include "TApplicationSystemDBProvider_Unit.h"

#include "db/DBEngine.h"

namespace {

const QString LogTable = QStringLiteral("application_log");
const QString IndexID =
    QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS \"application_log_idxID\" ON \"application_log\" (\"id\")");

// The table as it is from version 3 on; %1 is its name.
const QString Version3Layout = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS %1 (\"id\" INTEGER NOT NULL, \"parent_id\" INTEGER NOT NULL, "
    "\"message_type\" INTEGER NOT NULL, \"operation\" VARCHAR(80) NOT NULL, \"message\" VARCHAR(512) NOT NULL, "
    "\"date\" TIMESTAMP NOT NULL, PRIMARY KEY (\"id\"))");

// Version 2 widened the message to 512 characters.
const QString Version2Layout = QStringLiteral(
    "CREATE TABLE %1 (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"ParentID\" INTEGER NOT NULL, "
    "\"MsgType\" INTEGER NOT NULL, \"operation\" VARCHAR(80) NOT NULL, \"message\" VARCHAR(512) NOT NULL, "
    "\"date\" TIMESTAMP NOT NULL)");

}  // namespace

void TApplicationSystemDBProvider::CreateTables(db::TDBDatabase& Database) {
  Database.ExecSQL(Version3Layout.arg(db::QuoteName(LogTable)));
  Database.ExecSQL(IndexID);
}

void TApplicationSystemDBProvider::GetTableNames(QStringList& List, int Version) const {
  // Versions 1 to 3 all hold the same single table; any other version raises.
  if (Version < 1 || Version > 3) throw EDBProviderError(QStringLiteral("Invalid database provider version"));
  List << LogTable;
}

void TApplicationSystemDBProvider::UpgradeTables(db::TDBDatabase& Database) {
  switch (StoredVersion) {
    case 1:
      Database.RebuildTable(LogTable, Version2Layout, {}, {IndexID});
      // Falls through on purpose: a version-1 table needs both rebuilds, in this order.
      [[fallthrough]];
    case 2:
      Database.RebuildTable(LogTable, Version3Layout,
                            {{QStringLiteral("parent_id"), QStringLiteral("ParentID")},
                             {QStringLiteral("message_type"), QStringLiteral("MsgType")}},
                            {IndexID});
      break;
    // Version 3 and any other value change nothing.
    default:
      break;
  }
}
