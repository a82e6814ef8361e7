// Holds a program's two databases (system and data) and tells listeners
// when either is opened or closed.
#pragma once

#include "TAbstractAppDataBase_Unit.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class IDataDBListener {
 public:
  virtual ~IDataDBListener() = default;
  virtual void DatabaseOpened(TAbstractAppDataBase* Database) = 0;
  virtual void DatabaseClosed() = 0;
};

class ISystemDBListener {
 public:
  virtual ~ISystemDBListener() = default;
  virtual void DatabaseOpened(TAbstractAppDataBase* Database) = 0;
  virtual void DatabaseClosed() = 0;
};

class TBaseDatabaseManager {
 public:
  TBaseDatabaseManager() = default;
  TBaseDatabaseManager(const TBaseDatabaseManager&) = delete;
  TBaseDatabaseManager& operator=(const TBaseDatabaseManager&) = delete;
  // Closes the data database, then the system database, when open.
  virtual ~TBaseDatabaseManager();

  // Calls CreateDatabases and checks that both databases are there.
  void Initialize();

  TAbstractAppDataBase* GetDataDatabase() const { return FDataDatabase.get(); }
  TAbstractAppDataBase* GetSystemDatabase() const { return FSystemDatabase.get(); }

  // A new listener is told the present state at once.
  void AddDataDBListener(IDataDBListener* Listener);
  void RemoveDataDBListener(IDataDBListener* Listener);
  void AddSystemDBListener(ISystemDBListener* Listener);
  void RemoveSystemDBListener(ISystemDBListener* Listener);

  // Called by the concrete manager after it opened or closed a database;
  // listeners are told in the order in which they were added.
  void NotifyDataDBOpened();
  void NotifyDataDBClosed();
  void NotifySystemDBOpened();
  void NotifySystemDBClosed();

 protected:
  // The concrete manager creates its data and system database objects.
  virtual void CreateDatabases() = 0;

  std::unique_ptr<TAbstractAppDataBase> FDataDatabase;
  std::unique_ptr<TAbstractAppDataBase> FSystemDatabase;

 private:
  std::mutex FDataListenersLock;
  std::vector<IDataDBListener*> FDataListeners;
  std::mutex FSystemListenersLock;
  std::vector<ISystemDBListener*> FSystemListeners;
};

// The program's concrete manager, set when its unit is initialised.
using TDatabaseManagerClass = std::function<std::unique_ptr<TBaseDatabaseManager>()>;
void SetDatabaseManagerClass(TDatabaseManagerClass Class);

// The process-wide manager: created from the class set above (and
// initialised), freed by FreeDatabaseManager.
TBaseDatabaseManager* DatabaseManager();
TBaseDatabaseManager* CreateDatabaseManager();
void FreeDatabaseManager();
