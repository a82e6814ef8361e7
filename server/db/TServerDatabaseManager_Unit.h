// The control server's two databases: the system database (the application
// log) and the data database (network inventory, tasks and task results).
#pragma once

#include "TAbstractAppDataBase_Unit.h"
#include "TBaseDatabaseManager_Unit.h"
#include "FileUtils_Unit.h"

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

// The caption under which the system database is opened.
inline const QString SystemDatabaseCaption = QStringLiteral("System Database");

class TServerDatabaseManager : public TBaseDatabaseManager {
 public:
  // Opens the system database in Path (without a trailing separator); open
  // failures propagate. The listeners are told once it is open.
  void OpenSystemDatabase(const QString& Path, bool ForceRepair);
  void CloseSystemDatabase();
  void OpenDataDatabase(const QString& Name, const QString& Path, bool ForceRepair);
  void CloseDataDatabase();

  // The one handler asked before a repair, an upgrade or a recreate of
  // either database (empty: the databases' defaults).
  void SetAllowActionHandler(TDBAllowActionEvent Handler);

 protected:
  void CreateDatabases() override;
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
// Whether two database folders are one: both resolved on this machine (a
// Windows path matches an existing folder in any letter case, a POSIX path
// only as spelled) and then compared exactly.
bool IsSameDatabaseFolder(const QString& A, const QString& B);
