// The control server's two databases: the system database (the application
// log) and the data database (network inventory, tasks and task results).
#pragma once

#include "TAbstractAppDataBase_Unit.h"
#include "TBaseDatabaseManager_Unit.h"
#include "FileUtils_Unit.h"

#include <memory>
#include <mutex>

class TSystemAppDataBase : public TAbstractAppDataBase {
 public:
  TSystemAppDataBase() { Initialize(); }

 protected:
  void RegisterProviders(std::vector<std::unique_ptr<TAbstractDBProvider>>& List) override;
  bool CanRecreate() const override { return true; }
};

class TDataAppDataBase : public TAbstractAppDataBase {
 public:
  TDataAppDataBase() { Initialize(); }

 protected:
  void RegisterProviders(std::vector<std::unique_ptr<TAbstractDBProvider>>& List) override;
  bool CanRecreate() const override { return false; }
};

// A server's hold on a database folder: a lock of the operating system on
// the file FolderLockFileName in the folder. No other process can take the
// folder while this one holds it, whatever path or link it reaches the
// folder by, and the lock ends with the process however the process ends.
// Within the process every hold on one folder shares the one lock, so a
// server reopening, repairing or switching between spellings of a folder it
// holds never meets its own lock. The database files themselves are not
// locked: readers open them as before.
class TDatabaseFolderLock;
using TDatabaseFolderHold = std::shared_ptr<const TDatabaseFolderLock>;

inline constexpr const char* FolderLockFileName = "Server.lock";

struct TDatabaseFolderAttempt {
  TDatabaseFolderHold Hold;  // null when the folder was not taken
  bool InUse = false;        // another process holds it
  QString Reason;            // why it was not taken
};
// Why a database folder that is not there is neither held nor written.
QString MissingFolderMessage(const QString& Folder);
// Whether Folder is not there at all (moved away or deleted), as against
// one that is there but cannot be reached.
bool IsDatabaseFolderGone(const QString& Folder);
// Takes a hold on an existing Folder (its lock file is made when missing).
// Without a hold the reason is the folder's being in use by another
// process, its not being there, or that it could not be accessed. A folder
// that is not there stays so: a run holding the folder of a database that
// was moved away must not leave an empty folder where the database was.
TDatabaseFolderAttempt HoldDatabaseFolder(const QString& Folder);
// The same for an open of Folder, which makes its database there when there
// is none: the folder is made first when missing.
TDatabaseFolderAttempt HoldDatabaseFolderToOpen(const QString& Folder);
// Records in Database's open log and last error that its open of Folder
// under Name was refused for Reason. An open database stays as it is; a
// closed one keeps Name and Folder as the last attempt.
void RecordRefusedOpen(TAbstractAppDataBase& Database, const QString& Name, const QString& Folder,
                       const QString& Reason);

// The caption under which the system database is opened.
inline const QString SystemDatabaseCaption = QStringLiteral("System Database");

class TServerDatabaseManager : public TBaseDatabaseManager {
 public:
  // Closes the databases while their folders are still held.
  ~TServerDatabaseManager() override;

  // Opens the system database in Path (without a trailing separator); open
  // failures propagate. The listeners are told once it is open. The folder
  // is held from before anything in it changes until the database closes; a
  // folder another server holds, or the data database's folder
  // (SystemFolderRefusal), is refused (TDBOpenException, recorded as the
  // system database's last error) with the database left as it was.
  void OpenSystemDatabase(const QString& Path, bool ForceRepair);
  void CloseSystemDatabase();
  // Refuses the system database's folder (DataFolderRefusal) with
  // TDBOpenException, recorded as the data database's last error, before
  // anything in it is touched and with the data database left as it was.
  void OpenDataDatabase(const QString& Name, const QString& Path, bool ForceRepair);
  void CloseDataDatabase();

  // The one handler asked before a repair, an upgrade or a recreate of
  // either database (empty: the databases' defaults).
  void SetAllowActionHandler(TDBAllowActionEvent Handler);

  // Why the data database may not be opened in Folder, or empty when it may:
  // Folder is the system database's folder (the one it was last opened in,
  // open or not: its file lies there), as IsSameDatabaseFolder compares
  // folders. There the data database's tables would go into the system
  // database's file, both would report one GUID, and a recreate of a damaged
  // system database would take the tasks and results with it. Folders
  // inside it are other folders. A folder an open was refused in, or could
  // not be held in, is no database's folder.
  QString DataFolderRefusal(const QString& Folder) const;
  // The same the other way: why the system database may not be opened in
  // Folder, the data database's folder (the one it was last opened in).
  // There the system database would take the data database's file: the
  // application log's table would go into it, both would report one GUID,
  // and a recreate of the system database when damaged (which only the
  // system database may have) would delete the inventory, tasks and results.
  QString SystemFolderRefusal(const QString& Folder) const;

 protected:
  void CreateDatabases() override;

 private:
  TDatabaseFolderHold Take(TAbstractAppDataBase& Database, const QString& Name, const QString& Folder);
  void Keep(TDatabaseFolderHold& Slot, TDatabaseFolderHold Hold);
  // Opens Database in Folder, holding the folder in Slot while it is open.
  void OpenHeld(TAbstractAppDataBase& Database, TDatabaseFolderHold& Slot, const QString& Name, const QString& Folder,
                bool ForceRepair);
  // Notes Folder as Database's folder, unless it is the other database's
  // (then the reason, and nothing is noted): one step under the lock.
  QString ClaimFolder(const TAbstractAppDataBase& Database, const QString& Folder);

  std::mutex FHoldsLock;
  TDatabaseFolderHold FSystemHold;
  TDatabaseFolderHold FDataHold;
  // The folder each database was last opened in (empty before its first
  // open), whether it is open now or not.
  mutable std::mutex FFoldersLock;
  QString FSystemFolder;
  QString FDataFolder;
};

// Makes TServerDatabaseManager the program's database manager class.
void RegisterServerDatabaseManager();
// The process-wide manager as the server's, or null.
TServerDatabaseManager* GetServerDatabaseManager();

// A folder a database may be opened in: a Windows path with a drive
// ("X:\..."), which lies inside the machine root, or an absolute POSIX path,
// free of control characters. Anything else is refused before a file or
// folder is made.
bool IsAcceptableDatabaseFolder(const QString& Folder);
// The longest database folder or name a caller may give (the console's
// fields).
constexpr int DatabaseFolderLength = 255;
// A folder a caller names through the server's objects: a path with a drive
// of this machine ("X:\..." with either separator), of at most
// DatabaseFolderLength characters, free of control characters, that still
// lies on that drive once its separators and dots are resolved as the open
// resolves them. Anything else is refused with E_ARGUMENT_REFUSED
// (EOleSysError) and the text of a folder that cannot be accessed: an
// absolute POSIX path, and every network form ("\\server\share\...",
// "//server/share/...", "\\?\X:\..."), which the open could only take as a
// folder of the host outside the machine or not at all.
void CheckCallerDatabaseFolder(const QString& Folder);
// Whether an open of B reaches the folder A names: both resolved on this
// machine as the open resolves them (a Windows path matches an existing
// folder in any letter case, a POSIX path only as spelled) and then compared
// exactly. "Data." is a folder of its own here.
bool ResolvesToSameDatabaseFolder(const QString& A, const QString& B);
// Whether two database folders are one as Windows names folders: as
// ResolvesToSameDatabaseFolder, with each name of a drive path taken
// without its trailing dots and spaces, which Windows drops ("Data.",
// "Data " and "Data. ." are "Data"). For the refusals that keep the two
// databases apart, which must also hold where Windows opens those
// spellings as one folder.
bool IsSameDatabaseFolder(const QString& A, const QString& B);
