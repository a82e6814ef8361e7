// The SQLite files of the machine root (registry, event log, sessions): one
// connection per process and file, reopened when the machine root changes,
// with cached statements. Callers hold lock() for the whole of a call.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "win/WinTypes.h"

namespace machinedb {

class Statement {
 public:
  explicit Statement(sqlite3_stmt* statement) : s_(statement) {}
  Statement(const Statement&) = delete;
  ~Statement() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  Statement& Bind(int i, std::int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Statement& Bind(int i, std::string_view text) {
    sqlite3_bind_text(s_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(int i, const char* text) { return Bind(i, std::string_view(text)); }
  // Binds text without a copy: it must stay unchanged until the statement is
  // done with (this object's end).
  Statement& BindUnchanged(int i, std::string_view text) {
    sqlite3_bind_text(s_, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    return *this;
  }
  Statement& BindBlob(int i, const void* data, std::size_t size) {
    sqlite3_bind_blob(s_, i, size ? data : "", static_cast<int>(size), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindNull(int i) {
    sqlite3_bind_null(s_, i);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step() { return sqlite3_step(s_); }
  std::int64_t Int(int column) const { return sqlite3_column_int64(s_, column); }
  bool IsNull(int column) const { return sqlite3_column_type(s_, column) == SQLITE_NULL; }
  std::string Text(int column) const {
    const auto* p = sqlite3_column_text(s_, column);
    return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(s_, column)) : std::string();
  }
  // The bytes of a column, valid until the next step or the statement's end.
  std::span<const BYTE> BlobView(int column) const {
    const auto* p = static_cast<const BYTE*>(sqlite3_column_blob(s_, column));
    return p ? std::span<const BYTE>(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, column)))
             : std::span<const BYTE>();
  }
  std::vector<BYTE> Blob(int column) const {
    const auto* p = static_cast<const BYTE*>(sqlite3_column_blob(s_, column));
    return p ? std::vector<BYTE>(p, p + sqlite3_column_bytes(s_, column)) : std::vector<BYTE>();
  }

 private:
  sqlite3_stmt* s_;
};

// Where a database's commits stand, as its shared log index says: two equal
// marks taken at two moments mean that no process committed in between.
struct CommitMark {
  std::uint64_t opening = 0;  // which opening of the file it was taken on
  std::array<std::uint64_t, 6> header{};
  bool operator==(const CommitMark&) const = default;
};

class Database {
 public:
  // fileName is a file of the machine root; `create` makes the schema (and
  // seeds it) inside the first writer's transaction when user_version is 0.
  // ioError is the answer to a failure of the file itself.
  Database(std::string fileName, DWORD ioError, std::function<DWORD(Database&)> create)
      : fileName_(std::move(fileName)), ioError_(ioError), create_(std::move(create)) {}

  std::mutex& lock() { return lock_; }
  // Opens (or reopens for a new machine root). 0 or a Windows error.
  DWORD Ensure();
  sqlite3* handle() const { return db_; }
  const std::string& path() const { return path_; }

  // A cached statement; null (with the error in LastError) when it does not
  // prepare.
  sqlite3_stmt* Prepare(const char* sql);
  Statement Query(const char* sql) { return Statement(Prepare(sql)); }
  // Runs a statement that returns no rows. 0 or a Windows error.
  DWORD Exec(const char* sql);

  // Maps the last SQLite failure to a Windows error.
  DWORD ErrorOf(int rc) const;

  // The mark of the last commit, read without a transaction; nothing when it
  // cannot be told (an update being written, no shared index yet).
  std::optional<CommitMark> LastCommit();

 private:
  void Close();

  std::uint64_t opening_ = 0;
  const volatile std::uint64_t* logIndex_ = nullptr;
  std::string fileName_;
  DWORD ioError_;
  std::function<DWORD(Database&)> create_;
  std::mutex lock_;
  sqlite3* db_ = nullptr;
  std::string openedFor_;
  std::string path_;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

// A transaction: BEGIN IMMEDIATE for writers, BEGIN for readers that need
// one snapshot; rolled back unless committed.
class Transaction {
 public:
  Transaction(Database& db, bool write);
  ~Transaction();
  DWORD status() const { return status_; }
  DWORD Commit();

 private:
  Database& db_;
  DWORD status_ = 0;
  bool open_ = false;
};

}  // namespace machinedb
