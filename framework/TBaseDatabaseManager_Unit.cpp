/*
 * Keeps the process-wide database manager and one listener list per database.
 * CreateDatabaseManager builds the concrete manager from the registered factory, has it create
 * both databases in Initialize, and only then publishes it. The concrete manager calls the Notify
 * methods after opening or closing a database, and each call fans out to the matching list. Each
 * list has its own recursive mutex, so data and system notifications do not wait on each other,
 * and a listener may re-enter Add or Remove on the same thread.
 */
#include "TBaseDatabaseManager_Unit.h"

#include "Exception_Unit.h"

#include <algorithm>

namespace {

TDatabaseManagerClass ManagerClass;
std::unique_ptr<TBaseDatabaseManager> Manager;

template <typename Listener>
void Tell(Listener* L, TAbstractAppDataBase* Database) {
  // The database must exist, so listeners can be added only after Initialize has succeeded.
  if (Database->IsOpen())
    L->DatabaseOpened(Database);
  else
    L->DatabaseClosed();
}

template <typename Listener>
void Add(std::recursive_mutex& Lock, std::vector<Listener*>& List, Listener* L, TAbstractAppDataBase* Database) {
  std::lock_guard Guard(Lock);
  List.push_back(L);
  Tell(L, Database);
}

template <typename Listener>
void Remove(std::recursive_mutex& Lock, std::vector<Listener*>& List, Listener* L) {
  std::lock_guard Guard(Lock);
  // Every copy of L is erased, so a listener added twice is removed by one call.
  std::erase(List, L);
}

// Calls every listener under the lock. A call may change the list (on this
// thread only, the lock being held): a listener removed meanwhile is not
// called, one added meanwhile was told the state by its addition.
template <typename Listener, typename F>
void NotifyAll(std::recursive_mutex& Lock, std::vector<Listener*>& List, F&& Call) {
  std::lock_guard Guard(Lock);
  // With listeners [A, B], if A removes B during its call, the snapshot still holds B but the find
  // on the live list fails, so B is not called.
  const std::vector<Listener*> Listeners = List;
  for (Listener* L : Listeners)
    if (std::find(List.begin(), List.end(), L) != List.end()) Call(L);
}

}  // namespace

TBaseDatabaseManager::~TBaseDatabaseManager() {
  for (auto* Database : {FDataDatabase.get(), FSystemDatabase.get()})
    if (Database && Database->IsOpen()) Database->Close();
}

void TBaseDatabaseManager::Initialize() {
  CreateDatabases();
  // The throw leaves the global Manager untouched, because CreateDatabaseManager assigns it only
  // after Initialize returns; the half-built manager is freed by its unique_ptr.
  if (!FDataDatabase || !FSystemDatabase)
    throw Exception(QStringLiteral("Application Databases instances are not assigned."));
}

void TBaseDatabaseManager::AddDataDBListener(IDataDBListener* Listener) {
  Add(FDataListenersLock, FDataListeners, Listener, FDataDatabase.get());
}

void TBaseDatabaseManager::RemoveDataDBListener(IDataDBListener* Listener) {
  Remove(FDataListenersLock, FDataListeners, Listener);
}

void TBaseDatabaseManager::AddSystemDBListener(ISystemDBListener* Listener) {
  Add(FSystemListenersLock, FSystemListeners, Listener, FSystemDatabase.get());
}

void TBaseDatabaseManager::RemoveSystemDBListener(ISystemDBListener* Listener) {
  Remove(FSystemListenersLock, FSystemListeners, Listener);
}

void TBaseDatabaseManager::NotifyDataDBOpened() {
  NotifyAll(FDataListenersLock, FDataListeners, [this](IDataDBListener* L) { L->DatabaseOpened(FDataDatabase.get()); });
}

void TBaseDatabaseManager::NotifyDataDBClosed() {
  NotifyAll(FDataListenersLock, FDataListeners, [](IDataDBListener* L) { L->DatabaseClosed(); });
}

void TBaseDatabaseManager::NotifySystemDBOpened() {
  NotifyAll(FSystemListenersLock, FSystemListeners,
            [this](ISystemDBListener* L) { L->DatabaseOpened(FSystemDatabase.get()); });
}

void TBaseDatabaseManager::NotifySystemDBClosed() {
  NotifyAll(FSystemListenersLock, FSystemListeners, [](ISystemDBListener* L) { L->DatabaseClosed(); });
}

void SetDatabaseManagerClass(TDatabaseManagerClass Class) { ManagerClass = std::move(Class); }

TBaseDatabaseManager* DatabaseManager() { return Manager.get(); }

TBaseDatabaseManager* CreateDatabaseManager() {
  if (!ManagerClass) throw Exception(QStringLiteral("Application Databases instances are not assigned."));
  auto Created = ManagerClass();
  Created->Initialize();
  // Replaces any earlier manager; that manager's destructor closes its open databases.
  Manager = std::move(Created);
  return Manager.get();
}

// The destructor closes open databases directly, without calling the Notify methods, so listeners
// hear nothing of it.
void FreeDatabaseManager() { Manager.reset(); }
