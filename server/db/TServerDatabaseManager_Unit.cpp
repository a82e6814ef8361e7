#include "TServerDatabaseManager_Unit.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <utility>

#include "TApplicationSystemDBProvider_Unit.h"
#include "db/DBEngine.h"
#include "TBaseApplicationDBProvider_Unit.h"
#include "TDusklaneDBProvider_Unit.h"
#include "FileUtils_Unit.h"
#include "com/ComArguments.h"
#include "com/ComErrors.h"
#include "win/KnownFolders.h"

namespace {

bool IsSeparator(QChar C) { return C == QLatin1Char('\\') || C == QLatin1Char('/'); }

bool IsDrivePath(const QString& Folder) {
  return Folder.size() >= 3 && Folder[0].unicode() < 128 && Folder[0].isLetter() && Folder[1] == QLatin1Char(':') &&
         IsSeparator(Folder[2]);
}

bool HasControlCharacters(const QString& Text) {
  for (QChar C : Text)
    if (C.unicode() < 0x20 || C.unicode() == 0x7F) return true;
  return false;
}

QString FolderMessage(const QString& Folder) {
  return QStringLiteral("The database directory '%1' could not be accessed").arg(Folder);
}

QString InUseMessage(const QString& Folder) {
  return QStringLiteral("The database directory '%1' is in use by another server").arg(Folder);
}

// The lock file of a folder, known by its file's identity so that every
// path and link to the folder finds the same entry.
struct TLockFileKey {
  dev_t Device;
  ino_t Inode;
  auto operator<=>(const TLockFileKey&) const = default;
};

struct THeldFolder {
  int Descriptor;  // the one descriptor of the process that holds the lock
  int Holds;
};

std::mutex HeldFoldersLock;

// Never freed: a hold may end in a thread left to run at the process's end.
std::map<TLockFileKey, THeldFolder>& HeldFolders() {
  static auto& Folders = *new std::map<TLockFileKey, THeldFolder>;
  return Folders;
}

// Refuses a folder before anything is created there: the open log and the
// last error say why, as a failed open would.
void CheckFolder(TAbstractAppDataBase& Database, const QString& Name, const QString& Folder) {
  if (IsAcceptableDatabaseFolder(Folder)) return;
  Database.Close();
  const QString Message = FolderMessage(Folder);
  RecordRefusedOpen(Database, Name, Folder, Message);
  throw TDBOpenException(Message);
}

}  // namespace

class TDatabaseFolderLock {
 public:
  explicit TDatabaseFolderLock(TLockFileKey Key) : Key(Key) {}
  TDatabaseFolderLock(const TDatabaseFolderLock&) = delete;
  TDatabaseFolderLock& operator=(const TDatabaseFolderLock&) = delete;
  // The last hold of the folder closes the descriptor, which ends the lock.
  ~TDatabaseFolderLock() {
    std::lock_guard Guard(HeldFoldersLock);
    auto Found = HeldFolders().find(Key);
    if (Found == HeldFolders().end() || --Found->second.Holds > 0) return;
    // A hold may end while a failure unwinds: close must not end the thread.
    int OldState = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &OldState);
    ::close(Found->second.Descriptor);
    pthread_setcancelstate(OldState, nullptr);
    HeldFolders().erase(Found);
  }

 private:
  TLockFileKey Key;
};

QString MissingFolderMessage(const QString& Folder) {
  return QStringLiteral("The database folder '%1' cannot be found.").arg(Folder);
}

bool IsDatabaseFolderGone(const QString& Folder) {
  std::error_code Ec;
  return std::filesystem::status(db::ResolveFolder(Folder), Ec).type() == std::filesystem::file_type::not_found;
}

TDatabaseFolderAttempt HoldDatabaseFolder(const QString& Folder) {
  TDatabaseFolderAttempt Result;
  Result.Reason = FolderMessage(Folder);
  if (!IsAcceptableDatabaseFolder(Folder)) return Result;
  const std::filesystem::path File = db::ResolveFolder(Folder) / FolderLockFileName;
  // The lock file itself is never followed as a link (the folder may be
  // one); a folder the server may only read still locks. Only the file is
  // ever made: a folder that is not there is not made here.
  int Descriptor = ::open(File.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (Descriptor < 0 && (errno == EACCES || errno == EROFS))
    Descriptor = ::open(File.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (Descriptor < 0) {
    if (IsDatabaseFolderGone(Folder)) Result.Reason = MissingFolderMessage(Folder);
    return Result;
  }
  struct stat Status {};
  if (::fstat(Descriptor, &Status) != 0 || !S_ISREG(Status.st_mode)) {
    ::close(Descriptor);
    return Result;
  }
  const TLockFileKey Key{Status.st_dev, Status.st_ino};
  std::lock_guard Guard(HeldFoldersLock);
  if (auto Found = HeldFolders().find(Key); Found != HeldFolders().end()) {
    // Held by this process already: a second lock through another
    // descriptor would be refused by the first.
    ::close(Descriptor);
    ++Found->second.Holds;
  } else {
    if (::flock(Descriptor, LOCK_EX | LOCK_NB) != 0) {
      Result.InUse = errno == EWOULDBLOCK;
      if (Result.InUse) Result.Reason = InUseMessage(Folder);
      ::close(Descriptor);
      return Result;
    }
    HeldFolders().emplace(Key, THeldFolder{Descriptor, 1});
  }
  Result.Hold = std::make_shared<const TDatabaseFolderLock>(Key);
  Result.Reason.clear();
  return Result;
}

TDatabaseFolderAttempt HoldDatabaseFolderToOpen(const QString& Folder) {
  if (IsAcceptableDatabaseFolder(Folder)) {
    std::error_code Ec;
    std::filesystem::create_directories(db::ResolveFolder(Folder), Ec);
  }
  return HoldDatabaseFolder(Folder);
}

void RecordRefusedOpen(TAbstractAppDataBase& Database, const QString& Name, const QString& Folder,
                       const QString& Reason) {
  if (!Database.IsOpen()) {
    Database.Database().SetDatabaseName(Name);
    Database.Database().SetDirectory(Folder);
  }
  Database.OpenLog = QStringList{QStringLiteral("== Open Database. Name: '%1'. Location: '%2'. ==").arg(Name, Folder),
                                 Reason};
  Database.LastError = Reason;
}

bool IsAcceptableDatabaseFolder(const QString& Folder) {
  if (HasControlCharacters(Folder)) return false;
  return IsDrivePath(Folder) || Folder.startsWith(QLatin1Char('/'));
}

void CheckCallerDatabaseFolder(const QString& Folder) {
  CheckTextArgument(Folder, DatabaseFolderLength);
  // Judged as the open will resolve it: its separators and dots taken, it
  // must still lie on a drive of this machine.
  if (HasControlCharacters(Folder) || !IsDrivePath(Folder) || !HostPathToWin(db::ResolveFolder(Folder)))
    RefuseArgument(FolderMessage(Folder));
}

namespace {

// A drive path as Windows opens it: each name without its trailing dots and
// spaces ("Data.", "Data " and "Data. ." are "Data"; a name of only dots and
// spaces goes, ". " and ".. " stay "." and ".."). POSIX paths as spelled.
QString WindowsFolderSpelling(const QString& Folder) {
  if (!IsDrivePath(Folder)) return Folder;
  QString Result = Folder.left(2);
  QString Name;
  const auto EndName = [&] {
    QString Trimmed = Name;
    while (!Trimmed.isEmpty() && (Trimmed.back() == QLatin1Char('.') || Trimmed.back() == QLatin1Char(' ')))
      Trimmed.chop(1);
    if (Trimmed.isEmpty()) {
      Trimmed = Name;
      while (!Trimmed.isEmpty() && Trimmed.back() == QLatin1Char(' ')) Trimmed.chop(1);
      if (Trimmed != QLatin1String(".") && Trimmed != QLatin1String("..")) Trimmed.clear();
    }
    if (!Trimmed.isEmpty()) Result += QLatin1Char('\\') + Trimmed;
    Name.clear();
  };
  for (qsizetype i = 2; i < Folder.size(); ++i) {
    if (IsSeparator(Folder[i]))
      EndName();
    else
      Name += Folder[i];
  }
  EndName();
  return Result.size() == 2 ? Result + QLatin1Char('\\') : Result;
}

std::filesystem::path CanonicalFolder(const QString& Folder, std::error_code& Ec) {
  return std::filesystem::weakly_canonical(db::ResolveFolder(Folder), Ec);
}

}  // namespace

bool ResolvesToSameDatabaseFolder(const QString& A, const QString& B) {
  if (!IsAcceptableDatabaseFolder(A) || !IsAcceptableDatabaseFolder(B)) return false;
  std::error_code Ec;
  const std::filesystem::path First = CanonicalFolder(A, Ec);
  if (Ec) return false;
  const std::filesystem::path Second = CanonicalFolder(B, Ec);
  return !Ec && First == Second;
}

bool IsSameDatabaseFolder(const QString& A, const QString& B) {
  return ResolvesToSameDatabaseFolder(WindowsFolderSpelling(A), WindowsFolderSpelling(B));
}

void TSystemAppDataBase::RegisterProviders(std::vector<std::unique_ptr<TAbstractDBProvider>>& List) {
  List.push_back(std::make_unique<TApplicationSystemDBProvider>());
}

void TDataAppDataBase::RegisterProviders(std::vector<std::unique_ptr<TAbstractDBProvider>>& List) {
  List.push_back(std::make_unique<TBaseApplicationDBProvider>());
  List.push_back(std::make_unique<TDusklaneDBProvider>());
}

void TServerDatabaseManager::CreateDatabases() {
  FSystemDatabase = std::make_unique<TSystemAppDataBase>();
  FDataDatabase = std::make_unique<TDataAppDataBase>();
}

TServerDatabaseManager::~TServerDatabaseManager() {
  for (auto* Database : {FDataDatabase.get(), FSystemDatabase.get()})
    if (Database && Database->IsOpen()) Database->Close();
}

TDatabaseFolderHold TServerDatabaseManager::Take(TAbstractAppDataBase& Database, const QString& Name,
                                                 const QString& Folder) {
  TDatabaseFolderAttempt Attempt = HoldDatabaseFolderToOpen(Folder);
  if (Attempt.Hold) return Attempt.Hold;
  // A folder that cannot be reached fails as the open itself would; one
  // that another server holds leaves this server's database as it is.
  if (!Attempt.InUse) Database.Close();
  RecordRefusedOpen(Database, Name, Folder, Attempt.Reason);
  throw TDBOpenException(Attempt.Reason);
}

void TServerDatabaseManager::Keep(TDatabaseFolderHold& Slot, TDatabaseFolderHold Hold) {
  TDatabaseFolderHold Old;
  {
    std::lock_guard Guard(FHoldsLock);
    Old = std::exchange(Slot, std::move(Hold));
  }
}

void TServerDatabaseManager::OpenHeld(TAbstractAppDataBase& Database, TDatabaseFolderHold& Slot, const QString& Name,
                                      const QString& Folder, bool ForceRepair) {
  CheckFolder(Database, Name, Folder);
  TDatabaseFolderHold Hold = Take(Database, Name, Folder);
  // Refused before anything closes, the database left as it was; the check
  // and the noting of the folder are one step, so that opens of the two
  // databases at once cannot both take one folder.
  if (const QString Refusal = ClaimFolder(Database, Folder); !Refusal.isEmpty()) {
    RecordRefusedOpen(Database, Name, Folder, Refusal);
    throw TDBOpenException(Refusal);
  }
  // The old folder is let go only once its database is closed.
  Database.Close();
  Keep(Slot, std::move(Hold));
  try {
    Database.Open(Name, Folder, ForceRepair);
  } catch (...) {
    if (!Database.IsOpen()) Keep(Slot, nullptr);
    throw;
  }
}

void TServerDatabaseManager::OpenSystemDatabase(const QString& Path, bool ForceRepair) {
  const QString Folder = ExcludeTrailingPathDelimiter(Path);
  // Refused before the folder is held or anything closes: the open system
  // database, if any, stays open as a folder another server holds leaves it.
  if (const QString Refusal = SystemFolderRefusal(Folder); !Refusal.isEmpty()) {
    RecordRefusedOpen(*FSystemDatabase, SystemDatabaseCaption, Folder, Refusal);
    throw TDBOpenException(Refusal);
  }
  OpenHeld(*FSystemDatabase, FSystemHold, SystemDatabaseCaption, Folder, ForceRepair);
  NotifySystemDBOpened();
}

void TServerDatabaseManager::CloseSystemDatabase() {
  FSystemDatabase->Close();
  Keep(FSystemHold, nullptr);
  NotifySystemDBClosed();
}

void TServerDatabaseManager::OpenDataDatabase(const QString& Name, const QString& Path, bool ForceRepair) {
  // Refused before the folder is held or anything closes: the open data
  // database, if any, stays open as a folder another server holds leaves it.
  if (const QString Refusal = DataFolderRefusal(Path); !Refusal.isEmpty()) {
    RecordRefusedOpen(*FDataDatabase, Name, Path, Refusal);
    throw TDBOpenException(Refusal);
  }
  OpenHeld(*FDataDatabase, FDataHold, Name, Path, ForceRepair);
  NotifyDataDBOpened();
}

void TServerDatabaseManager::CloseDataDatabase() {
  FDataDatabase->Close();
  Keep(FDataHold, nullptr);
  NotifyDataDBClosed();
}

void TServerDatabaseManager::SetAllowActionHandler(TDBAllowActionEvent Handler) {
  FSystemDatabase->OnAllowAction = Handler;
  FDataDatabase->OnAllowAction = std::move(Handler);
}

namespace {

QString DataRefusal(const QString& SystemFolder, const QString& Folder) {
  if (SystemFolder.isEmpty() || !IsSameDatabaseFolder(SystemFolder, Folder)) return {};
  return QStringLiteral("The database folder '%1' holds the system database and cannot hold a data database.")
      .arg(Folder);
}

QString SystemRefusal(const QString& DataFolder, const QString& Folder) {
  if (DataFolder.isEmpty() || !IsSameDatabaseFolder(DataFolder, Folder)) return {};
  return QStringLiteral("The database folder '%1' holds the data database and cannot hold the system database.")
      .arg(Folder);
}

}  // namespace

QString TServerDatabaseManager::DataFolderRefusal(const QString& Folder) const {
  std::lock_guard Guard(FFoldersLock);
  return DataRefusal(FSystemFolder, Folder);
}

QString TServerDatabaseManager::SystemFolderRefusal(const QString& Folder) const {
  std::lock_guard Guard(FFoldersLock);
  return SystemRefusal(FDataFolder, Folder);
}

QString TServerDatabaseManager::ClaimFolder(const TAbstractAppDataBase& Database, const QString& Folder) {
  std::lock_guard Guard(FFoldersLock);
  const bool System = &Database == FSystemDatabase.get();
  const QString Refusal = System ? SystemRefusal(FDataFolder, Folder) : DataRefusal(FSystemFolder, Folder);
  if (Refusal.isEmpty()) (System ? FSystemFolder : FDataFolder) = Folder;
  return Refusal;
}

void RegisterServerDatabaseManager() {
  SetDatabaseManagerClass([] { return std::make_unique<TServerDatabaseManager>(); });
}

TServerDatabaseManager* GetServerDatabaseManager() {
  return dynamic_cast<TServerDatabaseManager*>(DatabaseManager());
}
