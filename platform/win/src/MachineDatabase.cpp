#include "MachineDatabase.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "win/KnownFolders.h"
#include "win/WinError.h"

namespace machinedb {

namespace {

// SQLite's memory statistics take a process-wide mutex around each of its
// allocations; nothing here reads them. Set before SQLite starts (a process
// that started it earlier keeps them).
[[maybe_unused]] const int kNoMemoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

}  // namespace

void Database::Close() {
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  statements_.clear();
  logIndex_ = nullptr;
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  openedFor_.clear();
}

DWORD Database::ErrorOf(int rc) const {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_BUSY;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN: return ERROR_ACCESS_DENIED;
    case SQLITE_FULL: return ERROR_DISK_FULL;
    case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ioError_;
  }
}

DWORD Database::Ensure() {
  const char* env = std::getenv("DUSKLANE_MACHINE_ROOT");
  const std::string_view key = env ? env : "";
  if (db_ && key == openedFor_) return ERROR_SUCCESS;
  Close();

  path_ = (MachineRoot() / fileName_).string();
  // The file is the root owner's alone: other accounts are refused here.
  int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Win32ErrorFromErrno(errno);
  close(fd);

  int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    DWORD error = ErrorOf(rc);
    Close();
    return error;
  }
  sqlite3_busy_timeout(db_, 10000);
  sqlite3_extended_result_codes(db_, 0);
  // Checkpoints (each with two flushes to disk) come after about 40 MB of
  // changes rather than the default 4 MB; the log file is cut back to 4 MB
  // after each.
  for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA wal_autocheckpoint=10000",
                             "PRAGMA journal_size_limit=4194304"}) {
    rc = sqlite3_exec(db_, pragma, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      DWORD error = ErrorOf(rc);
      Close();
      return error;
    }
  }

  auto version = [this]() -> std::int64_t {
    Statement s = Query("PRAGMA user_version");
    return s.Step() == SQLITE_ROW ? s.Int(0) : -1;
  };
  if (version() == 0) {
    Transaction t(*this, true);
    DWORD error = t.status();
    if (!error && version() == 0) {
      error = create_(*this);
      if (!error) error = Exec("PRAGMA user_version=1");
    }
    if (!error) error = t.Commit();
    if (error) {
      Close();
      return error;
    }
  }
  openedFor_ = key;
  ++opening_;
  return ERROR_SUCCESS;
}

std::optional<CommitMark> Database::LastCommit() {
  // The shared index of the write-ahead log starts with two copies of its
  // header (48 bytes each). A writer publishes a commit by rewriting the
  // second copy, then the first; each commit changes the header (its change
  // counter and last frame), and a log started over gets new salts. Readers
  // take the first copy, then the second, and trust them only when they
  // agree, as SQLite's own readers do before they keep their page cache.
  constexpr int kRegionSize = 32768;
  constexpr std::size_t kWords = 6;
  if (!db_) return std::nullopt;
  if (!logIndex_) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
      return std::nullopt;
    volatile void* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, kRegionSize, 0, &region) != SQLITE_OK || !region) return std::nullopt;
    logIndex_ = static_cast<const volatile std::uint64_t*>(region);
  }
  CommitMark mark;
  mark.opening = opening_;
  std::array<std::uint64_t, kWords> second;
  for (std::size_t i = 0; i < kWords; ++i) mark.header[i] = logIndex_[i];
  std::atomic_thread_fence(std::memory_order_seq_cst);
  for (std::size_t i = 0; i < kWords; ++i) second[i] = logIndex_[kWords + i];
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // Byte 12 is the flag of an initialised header.
  unsigned char bytes[kWords * 8];
  std::memcpy(bytes, mark.header.data(), sizeof bytes);
  if (mark.header != second || !bytes[12]) return std::nullopt;
  return mark;
}

sqlite3_stmt* Database::Prepare(const char* sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) return nullptr;
  statements_.emplace(sql, statement);
  return statement;
}

DWORD Database::Exec(const char* sql) {
  sqlite3_stmt* statement = Prepare(sql);
  if (!statement) return ErrorOf(sqlite3_errcode(db_));
  Statement s(statement);
  int rc = s.Step();
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? ERROR_SUCCESS : ErrorOf(rc);
}

Transaction::Transaction(Database& db, bool write) : db_(db) {
  status_ = db_.Exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
  open_ = status_ == ERROR_SUCCESS;
}

Transaction::~Transaction() {
  if (open_) db_.Exec("ROLLBACK");
}

DWORD Transaction::Commit() {
  if (!open_) return status_;
  DWORD error = db_.Exec("COMMIT");
  if (error) return error;
  open_ = false;
  return ERROR_SUCCESS;
}

}  // namespace machinedb
