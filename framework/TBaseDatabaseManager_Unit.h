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

  // A new listener is told the present state at once, under the list's
  // lock, so that no opening or closing can fall between its registration
  // and what it is told. Once Remove has returned, the listener is called
  // no more and may be freed.
  void AddDataDBListener(IDataDBListener* Listener);
  void RemoveDataDBListener(IDataDBListener* Listener);
  void AddSystemDBListener(ISystemDBListener* Listener);
  void RemoveSystemDBListener(ISystemDBListener* Listener);

  // Called by the concrete manager after it opened or closed a database;
  // listeners are told in the order in which they were added, under the
  // list's lock (a listener may add or remove listeners from its call).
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
  std::recursive_mutex FDataListenersLock;
  std::vector<IDataDBListener*> FDataListeners;
  std::recursive_mutex FSystemListenersLock;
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
