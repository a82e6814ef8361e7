#include "db/DBEngine.h"

#include "win/KnownFolders.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlDriver>
#include <QSqlQuery>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace db {

EDBEngineError::EDBEngineError(const QString& Message)
    : std::runtime_error(Message.toStdString()), FMessage(Message) {}

std::filesystem::path ResolveFolder(const QString& Folder) {
  return WinPathToHost(Folder.toStdU16String());
}

QString QuoteName(const QString& Name) {
  static const QRegularExpression Plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  if (!Plain.match(Name).hasMatch()) throw EDBEngineError(QStringLiteral("Invalid name in SQL: '%1'").arg(Name));
  return QLatin1Char('"') + Name + QLatin1Char('"');
}

bool IsBracedGUID(const QString& Text) {
  static const QRegularExpression Guid(QStringLiteral(
      "^\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}$"));
  return Guid.match(Text).hasMatch();
}

namespace {

constexpr qint64 MSecsPerDay = 86400000;
const QDate OleEpoch(1899, 12, 30);
const QString TimestampFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

QString SqlMessage(const QSqlError& Error) {
  QString Text = Error.databaseText();
  return Text.isEmpty() ? Error.text() : Text;
}

// Each thread's connections, by database object; closed when the thread ends.
struct Connections;

}  // namespace

namespace {
bool SteadyLocalDay(qint64 JulianDay);
}  // namespace

QString OleDateToTimestamp(double Value) {
  // The whole part counts days from the epoch (negative before it); the
  // fraction is always the time of that day.
  double Day = std::trunc(Value);
  qint64 Ms = std::llround(std::fabs(Value - Day) * MSecsPerDay);
  qint64 Days = static_cast<qint64>(Day);
  if (Ms >= MSecsPerDay) {
    Ms -= MSecsPerDay;
    Days += Value < 0 ? -1 : 1;
  }
  const QDate Date = OleEpoch.addDays(Days);
  // On a day without a change of local offset every time of day exists as
  // written: its fields are the text, without the general formatter.
  if (Date.isValid() && Date.year() >= 1 && Date.year() <= 9999 && SteadyLocalDay(Date.toJulianDay())) {
    int Year = 0, Month = 0, DayOfMonth = 0;
    Date.getDate(&Year, &Month, &DayOfMonth);
    const int Fields[] = {Year, Month, DayOfMonth, static_cast<int>(Ms / 3600000), static_cast<int>(Ms / 60000 % 60),
                          static_cast<int>(Ms / 1000 % 60), static_cast<int>(Ms % 1000)};
    constexpr int Widths[] = {4, 2, 2, 2, 2, 2, 3};
    constexpr char16_t Separators[] = u"--T::.";
    char16_t Text[23];
    int At = 0;
    for (int i = 0; i < 7; ++i) {
      if (i > 0) Text[At++] = Separators[i - 1];
      for (int Digit = Widths[i] - 1, Value = Fields[i]; Digit >= 0; --Digit, Value /= 10)
        Text[At + Digit] = static_cast<char16_t>(u'0' + Value % 10);
      At += Widths[i];
    }
    return QString(reinterpret_cast<const QChar*>(Text), 23);
  }
  QDateTime Result(Date, QTime(0, 0).addMSecs(static_cast<int>(Ms)));
  return Result.toString(TimestampFormat);
}

namespace {

// The fields of a timestamp in one of the two forms the tables hold.
struct TTimestampFields {
  int Year, Month, Day, Hour, Minute, Second, Millisecond;
};

int Digits(const QString& Text, int From, int Count) {
  int Value = 0;
  for (int i = From; i < From + Count; ++i) {
    const char16_t C = Text[i].unicode();
    if (C < u'0' || C > u'9') return -1;
    Value = Value * 10 + (C - u'0');
  }
  return Value;
}

// Reads "yyyy-MM-ddTHH:mm:ss.zzz" (the first 23 characters) or a text that
// is exactly "yyyy-MM-ddTHH:mm:ss", digit for digit, with every field in its
// range; false for any other text, which the general parser then judges.
bool ReadStrictTimestamp(const QString& Text, TTimestampFields& F) {
  const qsizetype Size = Text.size();
  if (Size < 19) return false;
  auto Is = [&Text](int At, char16_t C) { return Text[At].unicode() == C; };
  if (!Is(4, u'-') || !Is(7, u'-') || !Is(10, u'T') || !Is(13, u':') || !Is(16, u':')) return false;
  F.Year = Digits(Text, 0, 4);
  F.Month = Digits(Text, 5, 2);
  F.Day = Digits(Text, 8, 2);
  F.Hour = Digits(Text, 11, 2);
  F.Minute = Digits(Text, 14, 2);
  F.Second = Digits(Text, 17, 2);
  if (Size >= 23 && Is(19, u'.'))
    F.Millisecond = Digits(Text, 20, 3);
  else if (Size == 19)
    F.Millisecond = 0;
  else
    return false;
  return F.Year >= 1 && F.Millisecond >= 0 && F.Hour >= 0 && F.Hour < 24 && F.Minute >= 0 && F.Minute < 60 &&
         F.Second >= 0 && F.Second < 60 && QDate::isValid(F.Year, F.Month, F.Day);
}

// Whether the local offset from UTC stays the same from a day before Day
// to a day after it: then every wall-clock time of Day exists exactly once
// and reads as its own fields. Days near a change of offset (a skipped hour
// has no valid time) go to the general parser. The answers are kept per
// thread and per value of TZ, the zone setting local times follow.
bool SteadyLocalDay(qint64 JulianDay) {
  struct TCache {
    std::string Zone;
    bool ZoneSet = false;
    std::unordered_map<qint64, bool> Days;
  };
  thread_local TCache Cache;
  const char* Zone = std::getenv("TZ");
  if (Cache.ZoneSet != (Zone != nullptr) || (Zone && Cache.Zone != Zone) || Cache.Days.size() > 4096) {
    Cache.Days.clear();
    Cache.ZoneSet = Zone != nullptr;
    Cache.Zone = Zone ? Zone : "";
    ::tzset();
  }
  auto Found = Cache.Days.find(JulianDay);
  if (Found != Cache.Days.end()) return Found->second;
  // Midnight UTC of the day, as seconds since 1970 (Julian day 2440588).
  const std::int64_t Midnight = (JulianDay - 2440588) * 86400;
  bool Steady = true;
  long Offset = 0;
  // Every half hour from 26 hours before the day's UTC midnight to 50 hours
  // after it: that covers the local day under any offset, and no two changes
  // of offset come within half an hour of each other.
  for (std::int64_t At = Midnight - 26 * 3600; Steady && At <= Midnight + 50 * 3600; At += 1800) {
    const time_t When = static_cast<time_t>(At);
    tm Local{};
    if (!::localtime_r(&When, &Local)) {
      Steady = false;
      break;
    }
    if (At == Midnight - 26 * 3600)
      Offset = Local.tm_gmtoff;
    else
      Steady = Local.tm_gmtoff == Offset;
  }
  Cache.Days.emplace(JulianDay, Steady);
  return Steady;
}

double OleDateOf(qint64 Days, int MsOfDay) {
  const double Fraction = static_cast<double>(MsOfDay) / MSecsPerDay;
  return Days >= 0 ? Days + Fraction : Days - Fraction;
}

}  // namespace

double TimestampToOleDate(const QString& Text) {
  // The common case without the general parser: a strict text on a day
  // without a change of local offset.
  TTimestampFields F;
  if (ReadStrictTimestamp(Text, F)) {
    const QDate Date(F.Year, F.Month, F.Day);
    if (SteadyLocalDay(Date.toJulianDay()))
      return OleDateOf(OleEpoch.daysTo(Date), ((F.Hour * 60 + F.Minute) * 60 + F.Second) * 1000 + F.Millisecond);
  }
  QDateTime Value = QDateTime::fromString(Text.left(23), TimestampFormat);
  if (!Value.isValid()) Value = QDateTime::fromString(Text.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  if (!Value.isValid()) throw EDBEngineError(QStringLiteral("'%1' is not a valid date and time").arg(Text));
  return OleDateOf(OleEpoch.daysTo(Value.date()), Value.time().msecsSinceStartOfDay());
}

void CreatePrivateFile(const std::filesystem::path& FileName) {
  int Fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (Fd >= 0) ::close(Fd);
}

struct TDBDatabase::Shared {
  std::mutex Lock;
  QString Directory;
  std::atomic<bool> Connected{false};
  std::atomic<std::uint64_t> Generation{0};
};

struct TDBDatabase::ThreadConnection {
  QString Name;
  const void* State = nullptr;
  std::filesystem::path Path;
  // The folder Path was made from, while making it again would give the
  // same path (a folder without a drive letter maps to the host by its
  // text alone); empty otherwise.
  QString PlainFolder;
  dev_t Device = 0;
  ino_t Inode = 0;
  std::uint64_t Generation = 0;
  int Depth = 0;  // open transactions and savepoints
  // SAVEPOINT and RELEASE by depth, prepared once on this connection.
  std::vector<std::unique_ptr<QSqlQuery>> Begins, Ends;
};

namespace {

struct Connections {
  std::unordered_map<std::uint64_t, TDBDatabase::ThreadConnection*> Map;
  ~Connections();
};

thread_local Connections ThreadConnections;
std::atomic<std::uint64_t> NextId{1};
std::atomic<std::uint64_t> NextConnection{1};

void CloseConnection(const QString& Name) {
  {
    QSqlDatabase Db = QSqlDatabase::database(Name, false);
    Db.close();
  }
  QSqlDatabase::removeDatabase(Name);
}

// Closes a thread's connection; its own statements go first.
void CloseThreadConnection(TDBDatabase::ThreadConnection& Conn) {
  Conn.Begins.clear();
  Conn.Ends.clear();
  if (!Conn.Name.isEmpty()) CloseConnection(Conn.Name);
}

Connections::~Connections() {
  for (auto& [Id, Conn] : Map) {
    CloseThreadConnection(*Conn);
    delete Conn;
  }
}

void RunPragma(QSqlDatabase& Db, const QString& SQL) {
  QSqlQuery Q(Db);
  if (!Q.exec(SQL)) throw EDBEngineError(SqlMessage(Q.lastError()));
}

// Pages go back from the write-ahead log to the database file on a thread of
// its own once the writes to the database pause, so that a burst of commits
// neither waits for the copy nor for the file system while the copy is
// flushed. The copy is a passive checkpoint: it waits for nobody, and nobody
// waits for it.
class TCheckpointer {
 public:
  using Clock = std::chrono::steady_clock;
  // The log is copied back once it holds this many pages: a page written
  // again and again is copied once.
  static constexpr int kPages = 10000;
  // A log that grows this large without a pause is copied back by the
  // commit itself, as with no thread at all.
  static constexpr int kInlinePages = 4 * kPages;
  // How long the writes to a database pause before its log is copied back.
  static constexpr auto kPause = std::chrono::milliseconds(100);

  static TCheckpointer& Instance() {
    static TCheckpointer Checkpointer;
    return Checkpointer;
  }

  ~TCheckpointer() {
    {
      std::lock_guard Guard(FLock);
      FStop = true;
    }
    FWake.notify_one();
    if (FThread.joinable()) FThread.join();
  }

  // Called by SQLite after each commit on a connection of ours.
  static int AfterCommit(void*, sqlite3* Db, const char* Schema, int Pages) {
    if (Pages >= kInlinePages)
      sqlite3_wal_checkpoint_v2(Db, Schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    else if (Pages >= kPages)
      if (const char* File = sqlite3_db_filename(Db, Schema); File && *File) Instance().Request(File);
    return SQLITE_OK;
  }

 private:
  void Request(const char* File) {
    {
      std::lock_guard Guard(FLock);
      if (FStop) return;
      // A later commit only moves the copy later: the thread, already
      // waiting for this database, finds that out when it wakes.
      const auto [It, Added] = FLastCommit.insert_or_assign(File, Clock::now());
      if (!Added) return;
      if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
    }
    FWake.notify_one();
  }

  void Run() {
    std::unique_lock Guard(FLock);
    while (!FStop) {
      if (FLastCommit.empty()) {
        FWake.wait(Guard);
        continue;
      }
      // The database whose writes paused first.
      auto Due = FLastCommit.begin();
      for (auto It = FLastCommit.begin(); It != FLastCommit.end(); ++It)
        if (It->second < Due->second) Due = It;
      if (Clock::now() - Due->second < kPause) {
        FWake.wait_until(Guard, Due->second + kPause);
        continue;
      }
      const std::string File = Due->first;
      FLastCommit.erase(Due);
      Guard.unlock();
      // A connection of its own, which never makes a file: a database
      // moved away or deleted meanwhile is left alone. It finds the log
      // when it first reads the database.
      sqlite3* Db = nullptr;
      if (sqlite3_open_v2(File.c_str(), &Db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK &&
          sqlite3_exec(Db, "PRAGMA schema_version", nullptr, nullptr, nullptr) == SQLITE_OK)
        sqlite3_wal_checkpoint_v2(Db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      sqlite3_close(Db);
      Guard.lock();
    }
  }

  std::mutex FLock;
  std::condition_variable FWake;
  std::map<std::string, Clock::time_point> FLastCommit;  // logs over kPages, by database file
  bool FStop = false;
  std::thread FThread;
};

// Hands the connection's checkpoints to the checkpointer.
void CheckpointInBackground(QSqlDatabase& Db) {
  const QVariant Handle = Db.driver()->handle();
  if (qstrcmp(Handle.typeName(), "sqlite3*") != 0) return;
  if (auto* Connection = *static_cast<sqlite3* const*>(Handle.data()))
    sqlite3_wal_hook(Connection, &TCheckpointer::AfterCommit, nullptr);
}

// Opens the database file Path in Folder (the folder as the caller named
// it, which the errors name).
QSqlDatabase OpenFile(const QString& Name, const QString& Folder, const std::filesystem::path& Path, int BusyMs) {
  std::error_code Ec;
  if (!std::filesystem::is_directory(Path.parent_path(), Ec))
    throw EDBEngineError(QStringLiteral("The database directory '%1' does not exist").arg(Folder));
  CreatePrivateFile(Path);
  QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
  Db.setDatabaseName(QString::fromStdString(Path.string()));
  Db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyMs));
  try {
    if (!Db.open()) throw EDBEngineError(SqlMessage(Db.lastError()));
    RunPragma(Db, QStringLiteral("PRAGMA journal_mode=WAL"));
    RunPragma(Db, QStringLiteral("PRAGMA synchronous=NORMAL"));
    CheckpointInBackground(Db);
  } catch (...) {
    Db = QSqlDatabase();
    CloseConnection(Name);
    throw;
  }
  return Db;
}

}  // namespace

namespace {

// The logical databases by (session name, database name): the states of the
// objects that carry each pair, the latest last.
std::mutex PairsLock;
std::map<std::pair<QString, QString>, std::vector<std::weak_ptr<TDBDatabase::Shared>>> Pairs;

void Unlist(const QString& Session, const QString& Name, const TDBDatabase::Shared* State) {
  auto It = Pairs.find({Session, Name});
  if (It == Pairs.end()) return;
  std::erase_if(It->second, [&](const auto& Entry) { return Entry.expired() || Entry.lock().get() == State; });
  if (It->second.empty()) Pairs.erase(It);
}

}  // namespace

TDBDatabase::TDBDatabase(const QString& SessionName)
    : FSessionName(SessionName), FId(NextId++), FState(std::make_shared<Shared>()) {}

TDBDatabase::TDBDatabase(const QString& SessionName, const QString& DatabaseName)
    : FSessionName(SessionName), FId(NextId++), FDatabaseName(DatabaseName) {
  std::lock_guard Guard(PairsLock);
  auto It = Pairs.find({SessionName, DatabaseName});
  if (It != Pairs.end())
    for (auto Entry = It->second.rbegin(); Entry != It->second.rend() && !FState; ++Entry) FState = Entry->lock();
  if (!FState)
    throw EDBEngineError(QStringLiteral("Database '%1' of session '%2' was not found").arg(DatabaseName, SessionName));
  FJoined = true;
}

TDBDatabase::~TDBDatabase() {
  if (!FJoined && !FDatabaseName.isEmpty()) {
    std::lock_guard Guard(PairsLock);
    Unlist(FSessionName, FDatabaseName, FState.get());
  }
  auto It = ThreadConnections.Map.find(FId);
  if (It != ThreadConnections.Map.end()) {
    CloseThreadConnection(*It->second);
    delete It->second;
    ThreadConnections.Map.erase(It);
  }
}

QString TDBDatabase::DatabaseName() const {
  std::lock_guard Guard(FLock);
  return FDatabaseName;
}

void TDBDatabase::SetDatabaseName(const QString& Name) {
  std::lock_guard Pairing(PairsLock);
  std::lock_guard Guard(FLock);
  if (Name == FDatabaseName) return;
  if (FJoined) {
    // Renamed, a joined object carries a state of its own from now on.
    auto Own = std::make_shared<Shared>();
    {
      std::lock_guard Old(FState->Lock);
      Own->Directory = FState->Directory;
    }
    FState = std::move(Own);
    FJoined = false;
  } else if (!FDatabaseName.isEmpty()) {
    Unlist(FSessionName, FDatabaseName, FState.get());
  }
  FDatabaseName = Name;
  if (!Name.isEmpty()) Pairs[{FSessionName, Name}].push_back(FState);
}

std::shared_ptr<TDBDatabase::Shared> TDBDatabase::State() const {
  std::lock_guard Guard(FLock);
  return FState;
}

bool TDBDatabase::Connected() const { return State()->Connected.load(); }

QString TDBDatabase::Directory() const {
  auto S = State();
  std::lock_guard Guard(S->Lock);
  return S->Directory;
}

void TDBDatabase::SetDirectory(const QString& Folder) {
  auto S = State();
  std::lock_guard Guard(S->Lock);
  S->Directory = Folder;
}

namespace {

std::filesystem::path FileIn(const QString& Folder) {
  if (Folder.isEmpty()) throw EDBEngineError(QStringLiteral("The database directory is not set"));
  return ResolveFolder(Folder) / DatabaseFileName;
}

}  // namespace

std::filesystem::path TDBDatabase::FilePath() const { return FileIn(Directory()); }

void TDBDatabase::Drop(ThreadConnection& Conn) {
  CloseThreadConnection(Conn);
  Conn = ThreadConnection();
}

namespace {

// True when the host path of Folder follows from its text alone: no drive
// letter, whose folders are matched against the disk and the machine root.
bool MapsByText(const QString& Folder) {
  return !(Folder.size() >= 2 && Folder.at(1) == u':' && Folder.at(0).isLetter() && Folder.at(0).unicode() < 128);
}

}  // namespace

TDBDatabase::ThreadConnection& TDBDatabase::Current() {
  auto& Slot = ThreadConnections.Map[FId];
  if (!Slot) Slot = new ThreadConnection();
  ThreadConnection& Conn = *Slot;
  const std::shared_ptr<Shared> S = State();
  if (!Conn.Name.isEmpty() && Conn.Depth == 0) {
    // Outside a transaction the file is checked to be the one the
    // connection has open (a restore or a move puts another in its place).
    QString Folder;
    {
      std::lock_guard Guard(S->Lock);
      Folder = S->Directory;
    }
    const bool Unchanged = !Conn.PlainFolder.isEmpty() && Folder == Conn.PlainFolder;
    const std::filesystem::path Path = Unchanged ? Conn.Path : FileIn(Folder);
    struct stat St {};
    bool Same = Conn.Path == Path && Conn.State == S.get() && Conn.Generation == S->Generation.load() &&
                ::stat(Path.c_str(), &St) == 0 && St.st_dev == Conn.Device && St.st_ino == Conn.Inode;
    if (!Same) Drop(Conn);
  }
  if (Conn.Name.isEmpty()) {
    QString Folder;
    {
      std::lock_guard Guard(S->Lock);
      Folder = S->Directory;
    }
    std::filesystem::path Path = FileIn(Folder);
    QString Name = QStringLiteral("dusklane-db-%1").arg(NextConnection++);
    std::uint64_t Generation = S->Generation.load();
    OpenFile(Name, Folder, Path, 10000);
    struct stat St {};
    ::stat(Path.c_str(), &St);
    Conn.Name = Name;
    Conn.Path = Path;
    Conn.PlainFolder = MapsByText(Folder) ? Folder : QString();
    Conn.Device = St.st_dev;
    Conn.Inode = St.st_ino;
    Conn.Generation = Generation;
    Conn.State = S.get();
    S->Connected = true;
  }
  return Conn;
}

void TDBDatabase::Open() { Current(); }

void TDBDatabase::Close() {
  const std::shared_ptr<Shared> S = State();
  S->Connected = false;
  S->Generation++;
  auto It = ThreadConnections.Map.find(FId);
  if (It != ThreadConnections.Map.end() && It->second->Depth == 0) Drop(*It->second);
}

QSqlDatabase TDBDatabase::Connection() { return QSqlDatabase::database(Current().Name, false); }

namespace {

QSqlQuery Run(QSqlDatabase Db, const QString& SQL, const QVariantMap& Params, std::atomic<std::uint64_t>& Counter) {
  QSqlQuery Q(Db);
  Q.setForwardOnly(true);
  if (!Q.prepare(SQL)) throw EDBEngineError(SqlMessage(Q.lastError()));
  Counter++;
  for (auto It = Params.begin(); It != Params.end(); ++It)
    Q.bindValue(It.key().startsWith(QLatin1Char(':')) ? It.key() : QLatin1Char(':') + It.key(), It.value());
  if (!Q.exec()) throw EDBEngineError(SqlMessage(Q.lastError()));
  return Q;
}

}  // namespace

int TDBDatabase::ExecSQL(const QString& SQL, const QVariantMap& Params) {
  QSqlQuery Q = Run(Connection(), SQL, Params, FPreparations);
  if (!Q.isSelect()) return Q.numRowsAffected();
  int Count = 0;
  while (Q.next()) ++Count;
  return Count;
}

std::vector<QSqlRecord> TDBDatabase::Select(const QString& SQL, const QVariantMap& Params) {
  QSqlQuery Q = Run(Connection(), SQL, Params, FPreparations);
  std::vector<QSqlRecord> Rows;
  while (Q.next()) Rows.push_back(Q.record());
  if (Q.lastError().isValid()) throw EDBEngineError(SqlMessage(Q.lastError()));
  return Rows;
}

QVariant TDBDatabase::SelectValue(const QString& SQL, const QVariantMap& Params) {
  QSqlQuery Q = Run(Connection(), SQL, Params, FPreparations);
  return Q.next() ? Q.value(0) : QVariant();
}

bool TDBDatabase::TableExists(const QString& Table) {
  return SelectValue(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=:name"),
                     {{QStringLiteral("name"), Table}})
             .toInt() > 0;
}

QStringList TDBDatabase::ColumnNames(const QString& Table) {
  QStringList Names;
  for (const QSqlRecord& Row : Select(QStringLiteral("SELECT name FROM pragma_table_info(:t)"), {{"t", Table}}))
    Names << Row.value(0).toString();
  return Names;
}

namespace {

QString CheckOn(QSqlDatabase& Db, const QString& Table) {
  QSqlQuery Exists(Db);
  Exists.prepare(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=:name"));
  Exists.bindValue(QStringLiteral(":name"), Table);
  if (!Exists.exec() || !Exists.next()) return SqlMessage(Exists.lastError());
  if (Exists.value(0).toInt() == 0) return QStringLiteral("no such table: %1").arg(Table);
  QSqlQuery Q(Db);
  if (!Q.exec(QStringLiteral("PRAGMA integrity_check(%1)").arg(QuoteName(Table)))) return SqlMessage(Q.lastError());
  if (!Q.next()) return SqlMessage(Q.lastError());
  QString Answer = Q.value(0).toString();
  return Answer == QLatin1String("ok") ? QString() : Answer;
}

}  // namespace

QString TDBDatabase::CheckTable(const QString& Table) {
  QSqlDatabase Db = Connection();
  return CheckOn(Db, Table);
}

std::vector<TDBDatabase::TRepairResult> TDBDatabase::RepairTables(
    const QStringList& Tables, const std::function<void(const QString&)>& Log) {
  QString Name = QStringLiteral("dusklane-repair-%1").arg(NextConnection++);
  std::vector<TRepairResult> Results;
  {
    QSqlDatabase Db = OpenFile(Name, Directory(), FilePath(), 0);
    struct Closer {
      QSqlDatabase& Db;
      QString Name;
      ~Closer() {
        Db = QSqlDatabase();
        CloseConnection(Name);
      }
    } Closing{Db, Name};
    RunPragma(Db, QStringLiteral("BEGIN EXCLUSIVE"));
    for (const QString& Table : Tables) {
      TRepairResult Result;
      Result.Exists = CheckOn(Db, Table) != QStringLiteral("no such table: %1").arg(Table);
      if (Result.Exists) {
        Log(QStringLiteral("Rebuilding the indexes of '%1'").arg(Table));
        QSqlQuery Q(Db);
        if (!Q.exec(QStringLiteral("REINDEX %1").arg(QuoteName(Table)))) {
          Result.Message = SqlMessage(Q.lastError());
        } else {
          Result.Message = CheckOn(Db, Table);
          Result.Repaired = Result.Message.isEmpty();
        }
        if (Result.Repaired) Log(QStringLiteral("'%1' is sound").arg(Table));
      }
      Results.push_back(Result);
    }
    RunPragma(Db, QStringLiteral("COMMIT"));
  }
  return Results;
}

void TDBDatabase::RebuildTable(const QString& Table, const QString& CreateSQL,
                               const QList<QPair<QString, QString>>& Renamed, const QStringList& Indexes) {
  const QString Temp = Table + QStringLiteral("_rebuild");
  QStringList Old = ColumnNames(Table);
  ExecSQL(CreateSQL.arg(QuoteName(Temp)));
  QStringList New = ColumnNames(Temp);
  QStringList Targets, Sources;
  for (const QString& Column : New) {
    QString Source = Column;
    for (const auto& [To, From] : Renamed)
      if (To == Column) Source = From;
    if (!Old.contains(Source)) continue;
    Targets << QuoteName(Column);
    Sources << QuoteName(Source);
  }
  ExecSQL(QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4")
              .arg(QuoteName(Temp), Targets.join(QLatin1Char(',')), Sources.join(QLatin1Char(',')), QuoteName(Table)));
  ExecSQL(QStringLiteral("DROP TABLE %1").arg(QuoteName(Table)));
  ExecSQL(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(QuoteName(Temp), QuoteName(Table)));
  for (const QString& Index : Indexes) ExecSQL(Index);
}

TDBStatement::TDBStatement(TDBDatabase& Database, const QString& SQL) : FDatabase(Database), FSQL(SQL) {}

TDBStatement::~TDBStatement() = default;

int TDBStatement::Exec(const QVariantMap& Params) {
  // The thread's connection by name: a reopened one has a new name.
  const QString& Connection = FDatabase.Current().Name;
  if (!FQuery || FConnection != Connection || FThread != std::this_thread::get_id()) {
    FQuery.reset();
    auto Query = std::make_unique<QSqlQuery>(QSqlDatabase::database(Connection, false));
    if (!Query->prepare(FSQL)) throw EDBEngineError(SqlMessage(Query->lastError()));
    FQuery = std::move(Query);
    FConnection = Connection;
    FThread = std::this_thread::get_id();
    ++FPreparations;
    FDatabase.FPreparations++;
  }
  std::size_t Index = 0;
  for (auto It = Params.begin(); It != Params.end(); ++It, ++Index) FQuery->bindValue(Placeholder(It.key(), Index), It.value());
  const bool Done = FQuery->exec();
  if (!Done) {
    const QSqlError Error = FQuery->lastError();
    FQuery->finish();
    throw EDBEngineError(SqlMessage(Error));
  }
  const int Rows = FQuery->numRowsAffected();
  FQuery->finish();
  return Rows;
}

const QString& TDBStatement::Placeholder(const QString& Key, std::size_t Index) {
  // A statement is run with the same keys again and again, in the same
  // (sorted) order: the name made for a key is kept at its place.
  if (Index < FPlaceholders.size() && FPlaceholders[Index].first == Key) return FPlaceholders[Index].second;
  for (const auto& [Known, Name] : FPlaceholders)
    if (Known == Key) return Name;
  constexpr std::size_t kKept = 64;
  if (FPlaceholders.size() < kKept) {
    FPlaceholders.emplace_back(Key, Key.startsWith(QLatin1Char(':')) ? Key : QLatin1Char(':') + Key);
    return FPlaceholders.back().second;
  }
  FSpare = Key.startsWith(QLatin1Char(':')) ? Key : QLatin1Char(':') + Key;
  return FSpare;
}

namespace {

// Runs "<Verb> sp<Depth>" through the connection's statement for that depth,
// prepared on first use.
void RunSavepointStatement(TDBDatabase::ThreadConnection& Conn, std::vector<std::unique_ptr<QSqlQuery>>& Cache,
                           const char* Verb, int Depth, std::atomic<std::uint64_t>& Counter) {
  const auto Index = static_cast<std::size_t>(Depth);
  if (Cache.size() <= Index) Cache.resize(Index + 1);
  std::unique_ptr<QSqlQuery>& Query = Cache[Index];
  if (!Query) {
    auto Made = std::make_unique<QSqlQuery>(QSqlDatabase::database(Conn.Name, false));
    if (!Made->prepare(QStringLiteral("%1 sp%2").arg(QLatin1String(Verb)).arg(Depth)))
      throw EDBEngineError(SqlMessage(Made->lastError()));
    Counter++;
    Query = std::move(Made);
  }
  if (!Query->exec()) {
    const QSqlError Error = Query->lastError();
    Query->finish();
    throw EDBEngineError(SqlMessage(Error));
  }
  Query->finish();
}

}  // namespace

TDBTransaction::TDBTransaction(TDBDatabase& Database) : FDatabase(Database) {
  auto& Conn = FDatabase.Current();
  FDepth = Conn.Depth;
  RunSavepointStatement(Conn, Conn.Begins, "SAVEPOINT", FDepth, FDatabase.FPreparations);
  Conn.Depth++;
}

void TDBTransaction::Commit() {
  auto& Conn = FDatabase.Current();
  RunSavepointStatement(Conn, Conn.Ends, "RELEASE", FDepth, FDatabase.FPreparations);
  Conn.Depth--;
  FDone = true;
}

TDBTransaction::~TDBTransaction() {
  if (FDone) return;
  try {
    const QString Name = QStringLiteral("sp%1").arg(FDepth);
    FDatabase.ExecSQL(QStringLiteral("ROLLBACK TO %1").arg(Name));
    FDatabase.ExecSQL(QStringLiteral("RELEASE %1").arg(Name));
  } catch (...) {
  }
  FDatabase.Current().Depth--;
}

}  // namespace db
