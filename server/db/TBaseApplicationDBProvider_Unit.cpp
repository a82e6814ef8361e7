#include "TBaseApplicationDBProvider_Unit.h"

#include "db/DBEngine.h"

namespace {

const QString EntriesTable = QStringLiteral("network_entries");
const QString LinksTable = QStringLiteral("network_entry_links");

const QString EntriesIndex = QStringLiteral(
    "CREATE UNIQUE INDEX IF NOT EXISTS \"network_entries_idxID\" ON \"network_entries\" (\"ID\")");
const QString LinksIndex = QStringLiteral(
    "CREATE UNIQUE INDEX IF NOT EXISTS \"network_entry_links_idxID\" ON \"network_entry_links\" (\"ID\")");

// The entries table as it is from version 3 on; %1 is its name.
const QString EntriesLayout3 = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS %1 (\"id\" INTEGER NOT NULL, \"parent_id\" INTEGER, \"name\" VARCHAR(80) NOT NULL, "
    "\"dns_name\" VARCHAR(255), \"object_guid\" VARCHAR(80), \"type\" INTEGER NOT NULL, "
    "\"links_count\" INTEGER NOT NULL, \"user_name\" VARCHAR(80), \"password\" VARCHAR(255), "
    "\"mac_address\" VARCHAR(17), \"ip_address\" INTEGER, \"created\" TIMESTAMP NOT NULL, "
    "\"last_modified\" TIMESTAMP, PRIMARY KEY (\"id\"))");

// Version 2 widened the MAC address; versions 1 and 2 kept the name "fqdn"
// for the DNS name and had no IP address.
const QString EntriesLayout2 = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS %1 (\"id\" INTEGER NOT NULL, \"parent_id\" INTEGER, \"name\" VARCHAR(80) NOT NULL, "
    "\"fqdn\" VARCHAR(255), \"object_guid\" VARCHAR(80), \"type\" INTEGER NOT NULL, "
    "\"links_count\" INTEGER NOT NULL, \"user_name\" VARCHAR(80), \"password\" VARCHAR(255), "
    "\"mac_address\" VARCHAR(255), \"created\" TIMESTAMP NOT NULL, \"last_modified\" TIMESTAMP, "
    "PRIMARY KEY (\"id\"))");

const QString LinksLayout = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS %1 (\"id\" INTEGER NOT NULL, \"parent_id\" INTEGER NOT NULL, "
    "\"network_entry_id\" INTEGER, \"name\" VARCHAR(80), \"link_view\" INTEGER, \"created\" TIMESTAMP NOT NULL, "
    "\"last_modified\" TIMESTAMP, PRIMARY KEY (\"id\"))");

}  // namespace

void TBaseApplicationDBProvider::CreateTables(db::TDBDatabase& Database) {
  Database.ExecSQL(EntriesLayout3.arg(db::QuoteName(EntriesTable)));
  Database.ExecSQL(EntriesIndex);
  Database.ExecSQL(LinksLayout.arg(db::QuoteName(LinksTable)));
  Database.ExecSQL(LinksIndex);
}

void TBaseApplicationDBProvider::GetTableNames(QStringList& List, int Version) const {
  if (Version < 1 || Version > GetVersion())
    throw EDBProviderError(QStringLiteral("Invalid database provider version"));
  List << EntriesTable << LinksTable;
}

void TBaseApplicationDBProvider::UpgradeTables(db::TDBDatabase& Database) {
  switch (StoredVersion) {
    case 1:
      // The MAC address column takes 255 characters.
      Database.RebuildTable(EntriesTable, EntriesLayout2, {}, {EntriesIndex});
      [[fallthrough]];
    case 2:
      // "fqdn" becomes "dns_name", the MAC address is back to 17 characters
      // and the IP address is added at position 11.
      Database.RebuildTable(EntriesTable, EntriesLayout3, {{QStringLiteral("dns_name"), QStringLiteral("fqdn")}},
                            {EntriesIndex});
      break;
    default:
      break;
  }
}
