// The client's own databases: the system database, which holds its
// application log, and one cache of task execution results per server data
// database, in a folder named after that database's GUID. The manager opens
// them (offering another folder when an open fails), asks before a repair,
// an upgrade or a recreation, fills the cache from the server, keeps the
// list of recently used server databases and advises the three database
// sinks on the server.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "TAbstractAppDataBase_Unit.h"
#include "TBaseDatabaseManager_Unit.h"
#include "TInterface_Unit.h"
#include "com/ComTypes.h"

class TDataDatabaseSink;
class TSystemDatabaseSink;
class TPrepareDatabaseSink;

// Told when the control server's system database (which holds the server's
// log) opens or closes.
struct IServerDatabaseListener : IUnknown {
  using ComBase = IUnknown;
  static constexpr GUID Iid{0x7C1D5E3A, 0x52B4, 0x4F0E, {0x9A, 0x61, 0x3E, 0x8B, 0xD2, 0x47, 0x1C, 0x95}};
  virtual void ServerDatabaseOpened(const QString& Path, const QString& Guid) = 0;
  virtual void ServerDatabaseClosed() = 0;
};

class TClientSystemAppDataBase : public TAbstractAppDataBase {
 public:
  TClientSystemAppDataBase() { Initialize(); }

 protected:
  void RegisterProviders(std::vector<std::unique_ptr<TAbstractDBProvider>>& List) override;
  bool CanRecreate() const override { return true; }
};

class TClientDataAppDataBase : public TAbstractAppDataBase {
 public:
  TClientDataAppDataBase() { Initialize(); }

 protected:
  void RegisterProviders(std::vector<std::unique_ptr<TAbstractDBProvider>>& List) override;
  bool CanRecreate() const override { return true; }
};

inline const QString ClientSystemDatabaseName = QStringLiteral("System Database");
inline const QString ClientDataCacheName = QStringLiteral("Client Data Cache");
inline const QString ClientDatabaseGroupName = QStringLiteral("Client Database");

class TClientDatabaseManager : public TBaseDatabaseManager {
 public:
  // The type library must be loaded (the sinks are made here).
  TClientDatabaseManager();
  ~TClientDatabaseManager() override;

  // Opens the local system database, offering another folder while it
  // fails; raises the last failure when the administrator gives up.
  void OpenSystemDatabase();
  void CloseSystemDatabase();

  // The server opened its data database: the matching cache opens and is
  // synchronized, the folder heads the recent list. Only a braced GUID
  // names a cache folder; any other identity leaves the cache closed and is
  // reported as a failed "Open client DB cache".
  void ServerDataDatabaseOpened(const QString& Name, const QString& Path, const QString& Guid);
  // Closes the cache; never raises.
  void ServerDataDatabaseClosed();
  // Asks the server to open (creating when missing) or close its data
  // database; failures go to the application's server-call report.
  void OpenServerDataDatabase(const QString& Name, const QString& Path);
  void CloseServerDataDatabase();
  void ServerSystemDatabaseOpened(const QString& Path, const QString& Guid);
  void ServerSystemDatabaseClosed();

  void AddListener(IServerDatabaseListener* Listener);
  void RemoveListener(IServerDatabaseListener* Listener);

  void LoadRecentDatabases();
  // Puts Path at the top (without a duplicate in any letter case, at most
  // nine entries) and saves the list; a failure is logged, not raised.
  void AddRecentDatabase(const QString& Path);
  // The names of the sub-folders of Folder that hold a database.
  static void FindDatabasesInFolder(const QString& Folder, QStringList& List);
  // The question before a repair (0), an upgrade (1) or a recreation (2) of
  // a local database, on the calling thread; any other action is refused.
  void AskDatabaseAction(int Action, bool& Allow);
  // Advises the data, system and prepare sinks in that order on the
  // server's database manager; the first failure is the answer.
  HRESULT ConnectToServer(IUnknown* DBManager);

  TAbstractAppDataBase* GetCacheDatabase() const { return GetDataDatabase(); }
  TDataDatabaseSink* GetDataSink() const { return DataSink.Get(); }
  TSystemDatabaseSink* GetSystemSink() const { return SystemSink.Get(); }
  TPrepareDatabaseSink* GetPrepareSink() const { return PrepareSink.Get(); }

  // Shows the location dialog after a failed open: the error, the open log
  // and the folder, which OK replaces; false for Cancel. Set by the start-up;
  // without it a failed open is final.
  using TSelectLocation = std::function<bool(const QString& Error, const QStringList& Log, QString& Path)>;
  TSelectLocation SelectLocation;

  QStringList RecentDatabases;
  QString ServerDataDBName;
  QString ServerDataDBPath;
  // The identity of the server data database the cache belongs to.
  QString ServerDataDBGuid;
  bool ForceRepair = false;

 protected:
  void CreateDatabases() override;

 private:
  // Opens Database (Name) in Base + Suffix until it opens or the dialog is
  // cancelled; answers the base folder finally used.
  QString OpenWithLocationDialog(TAbstractAppDataBase& Database, const QString& Name, QString Base,
                                 const QString& Suffix);
  void OpenDataCacheDatabase(const QString& Guid);
  // Renames the cache's file in Folder to "<name>.damaged" when it fails
  // the engine's check ("<name>.damaged.2" and on when earlier damaged
  // copies are kept there), and tells the client log; false when the file
  // is sound, missing or cannot be moved.
  bool SetAsideDamagedCache(const QString& Folder, const QString& Error);
  void SynchronizeCache();
  void SaveRecentDatabases();

  ComPtr<TDataDatabaseSink> DataSink;
  ComPtr<TSystemDatabaseSink> SystemSink;
  ComPtr<TPrepareDatabaseSink> PrepareSink;
  std::vector<IServerDatabaseListener*> ServerDatabaseListeners;
};

// Makes TClientDatabaseManager the program's database manager class and
// registers its factory with the client's managers.
void RegisterClientDatabaseManager();
// The process-wide manager as the client's, or none.
TClientDatabaseManager* ClientDatabaseManager();

// The folder of a "Client Database" preference ("SystemDBPath",
// "DataDBCachePath"): the group's value, or its default below the user data
// folder while the client has no such group.
QString ClientDatabaseFolder(const QString& Parameter);
