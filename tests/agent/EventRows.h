// The rows of a machine's event log, as "source|type|category|event_id|strings".
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace test {

// Returns an empty list if the database can't be opened or the query can't be prepared.
inline std::vector<std::string> EventRows(const std::filesystem::path& database) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    // Waits up to ten seconds for a lock held by the writer rather than failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "select source, type, category, event_id, strings from events order by record", -1,
                       &statement, nullptr);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < 5; ++i) {
        const unsigned char* text = sqlite3_column_text(statement, i);
        // A NULL column becomes an empty field, so each row always has five fields.
        row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
      }
      rows.push_back(row);
    }
    sqlite3_finalize(statement);
  }
  // Called outside the if because sqlite3_open_v2 can hand back a handle even when it fails;
  // closing a null handle does nothing.
  sqlite3_close(db);
  return rows;
}

}  // namespace test
