// The embedded database engine over SQLite.
//
// A database is a folder holding one SQLite file, "DBInfo.db", and its -wal
// and -shm companions. A TDBDatabase names such a folder and keeps a connected
// flag; statements run on the calling thread's own connection to the folder,
// opened at first use and opened again when the folder or the file changed.
// No connection is ever used by two threads.
//
// A (session name, database name) pair names one logical database: an object
// joined to a pair (see the second constructor) shares the folder, the
// connected flag and the closes of the object that carries the pair. Objects
// that carry the same pair never touch each other; a join finds the latest.
#pragma once

#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

class QSqlDatabase;
class QSqlQuery;

namespace db {

// Every failure of the engine: the message is SQLite's (or ours) as shown.
class EDBEngineError : public std::runtime_error {
 public:
  explicit EDBEngineError(const QString& Message);
  QString Message() const { return FMessage; }

 private:
  QString FMessage;
};

// The one data file of a database folder.
inline constexpr const char* DatabaseFileName = "DBInfo.db";
// The engine's table-data extension.
inline constexpr const char* TableDataExtension = ".db";

// Where a folder given as a Windows path or a POSIX path lives on disk.
std::filesystem::path ResolveFolder(const QString& Folder);

// A name for SQL: a plain identifier (letters, digits, underscore, not
// starting with a digit) in double quotes; anything else is refused.
QString QuoteName(const QString& Name);
// Whether Text is a GUID in braces: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
bool IsBracedGUID(const QString& Text);

// TIMESTAMP values are local wall-clock text "yyyy-MM-ddTHH:mm:ss.zzz".
QString OleDateToTimestamp(double Value);
double TimestampToOleDate(const QString& Text);

// Creates a file that does not exist yet with mode 0600 (owner only).
void CreatePrivateFile(const std::filesystem::path& FileName);

class TDBDatabase {
 public:
  explicit TDBDatabase(const QString& SessionName = QStringLiteral("Default"));
  // Joins the logical database of the pair (the object named so last that
  // still lives); raises when no object carries the pair.
  TDBDatabase(const QString& SessionName, const QString& DatabaseName);
  TDBDatabase(const TDBDatabase&) = delete;
  TDBDatabase& operator=(const TDBDatabase&) = delete;
  ~TDBDatabase();

  QString SessionName() const { return FSessionName; }
  QString DatabaseName() const;
  void SetDatabaseName(const QString& Name);
  // The folder as given; the file lies in ResolveFolder(Directory()).
  QString Directory() const;
  void SetDirectory(const QString& Folder);
  std::filesystem::path FilePath() const;

  bool Connected() const;
  // Opens the calling thread's connection (creating the file 0600 when it is
  // missing) and marks the database connected.
  void Open();
  // Marks the database closed and closes the calling thread's connection;
  // other threads close theirs at their next statement.
  void Close();

  // The calling thread's connection, opened or reopened as needed.
  QSqlDatabase Connection();

  // Runs one statement with :named parameters bound; answers the number of
  // rows affected, or of rows selected for a query.
  int ExecSQL(const QString& SQL, const QVariantMap& Params = {});
  // Runs one query and answers its rows.
  std::vector<QSqlRecord> Select(const QString& SQL, const QVariantMap& Params = {});
  // The first column of the first row, or an invalid value without rows.
  QVariant SelectValue(const QString& SQL, const QVariantMap& Params = {});

  bool TableExists(const QString& Table);
  QStringList ColumnNames(const QString& Table);
  // Checks one table: empty when it is sound, else the first complaint.
  QString CheckTable(const QString& Table);
  // Rebuilds the indexes of Tables on a connection of its own inside an
  // exclusive transaction, then checks each; the engine's messages go to Log.
  // Raises when the repair cannot start (another connection holds the file).
  struct TRepairResult {
    bool Exists = false;
    bool Repaired = false;
    QString Message;  // why it is not repaired
  };
  std::vector<TRepairResult> RepairTables(const QStringList& Tables,
                                          const std::function<void(const QString&)>& Log);
  // Brings Table to a new layout: CreateSQL makes a table named by its %1,
  // the rows are copied column by column (new name <- old name; unlisted
  // columns of the same name keep their values), the old table is dropped,
  // the new one renamed and Indexes (full statements) made again. Runs inside
  // the caller's transaction.
  void RebuildTable(const QString& Table, const QString& CreateSQL,
                    const QList<QPair<QString, QString>>& Renamed, const QStringList& Indexes);

  // How many statements were prepared on connections of this object.
  std::uint64_t Preparations() const { return FPreparations.load(); }

  // A thread's connection to this database (kept per thread).
  struct ThreadConnection;
  // What the objects of one (session, name) pair share.
  struct Shared;

 private:
  friend class TDBTransaction;
  friend class TDBStatement;
  ThreadConnection& Current();
  void Drop(ThreadConnection& Conn);
  std::shared_ptr<Shared> State() const;

  const QString FSessionName;
  const std::uint64_t FId;
  mutable std::mutex FLock;
  QString FDatabaseName;
  std::shared_ptr<Shared> FState;
  bool FJoined = false;
  std::atomic<std::uint64_t> FPreparations{0};
};

// One statement prepared on the calling thread's connection and run again
// and again with new values. It is prepared anew only when the thread's
// connection was reopened or another thread runs it.
class TDBStatement {
 public:
  TDBStatement(TDBDatabase& Database, const QString& SQL);
  TDBStatement(const TDBStatement&) = delete;
  TDBStatement& operator=(const TDBStatement&) = delete;
  ~TDBStatement();

  TDBDatabase& Database() const { return FDatabase; }
  QString SQL() const { return FSQL; }
  // Binds Params (:named) and runs the statement; answers the rows affected.
  int Exec(const QVariantMap& Params);
  // How often this statement was prepared.
  std::uint64_t Preparations() const { return FPreparations; }

 private:
  // ":Key" for a key of the parameters, the Index-th of them.
  const QString& Placeholder(const QString& Key, std::size_t Index);

  TDBDatabase& FDatabase;
  const QString FSQL;
  std::unique_ptr<QSqlQuery> FQuery;
  std::vector<std::pair<QString, QString>> FPlaceholders;
  QString FSpare;
  QString FConnection;
  std::thread::id FThread;
  std::uint64_t FPreparations = 0;
};

// A transaction on the calling thread's connection; nested ones are
// savepoints. Rolled back unless committed.
class TDBTransaction {
 public:
  explicit TDBTransaction(TDBDatabase& Database);
  TDBTransaction(const TDBTransaction&) = delete;
  TDBTransaction& operator=(const TDBTransaction&) = delete;
  ~TDBTransaction();
  void Commit();

 private:
  TDBDatabase& FDatabase;
  int FDepth = 0;  // the savepoint's depth on the thread's connection
  bool FDone = false;
};

}  // namespace db
