// Reads and changes database files through the sqlite3 C API, beside the
// engine, the way an outside program would see them.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace test {

// Owns one sqlite3 connection for the object's lifetime; copying is deleted so that exactly one
// destructor closes the handle.
class SqliteFile {
 public:
  explicit SqliteFile(const std::filesystem::path& path) {
    // Opens read-write and creates the file when it does not exist yet; any other result throws
    // with the path.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + path.string());
    // While another process holds a lock, calls wait up to 10000 ms instead of failing at once
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 10000);
  }
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;
  ~SqliteFile() { sqlite3_close_v2(db_); }

  // Runs every statement in sql and discards any rows; sqlite's message is copied before it is
  // freed, then thrown with the SQL text.
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string text = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(text + " in " + sql);
    }
  }

  // Every row as text; NULL reads "NULL".
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in " + sql);
    std::vector<std::vector<std::string>> rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        auto* text = sqlite3_column_text(stmt, i);
        row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      rows.push_back(row);
    }
    // The message is read before finalizing, because a step error is reported through the
    // connection; finalizing before the throw keeps the statement from leaking.
    std::string error = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    if (!error.empty()) throw std::runtime_error(error + " in " + sql);
    return rows;
  }

  // First column of the first row: no rows reads "", so an absent row and a NULL ("NULL") stay
  // distinguishable.
  std::string Value(const std::string& sql) {
    auto rows = Rows(sql);
    return rows.empty() || rows[0].empty() ? "" : rows[0][0];
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace test
