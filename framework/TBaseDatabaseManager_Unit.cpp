#include "TBaseDatabaseManager_Unit.h"

#include "Exception_Unit.h"

namespace {

TDatabaseManagerClass ManagerClass;
std::unique_ptr<TBaseDatabaseManager> Manager;

template <typename Listener>
std::vector<Listener*> Snapshot(std::mutex& Lock, const std::vector<Listener*>& List) {
  std::lock_guard Guard(Lock);
  return List;
}

template <typename Listener>
void Tell(Listener* L, TAbstractAppDataBase* Database) {
  if (Database->IsOpen())
    L->DatabaseOpened(Database);
  else
    L->DatabaseClosed();
}

template <typename Listener>
void Remove(std::mutex& Lock, std::vector<Listener*>& List, Listener* L) {
  std::lock_guard Guard(Lock);
  std::erase(List, L);
}

}  // namespace

TBaseDatabaseManager::~TBaseDatabaseManager() {
  for (auto* Database : {FDataDatabase.get(), FSystemDatabase.get()})
    if (Database && Database->IsOpen()) Database->Close();
}

void TBaseDatabaseManager::Initialize() {
  CreateDatabases();
  if (!FDataDatabase || !FSystemDatabase)
    throw Exception(QStringLiteral("Application Databases instances are not assigned."));
}

void TBaseDatabaseManager::AddDataDBListener(IDataDBListener* Listener) {
  {
    std::lock_guard Guard(FDataListenersLock);
    FDataListeners.push_back(Listener);
  }
  Tell(Listener, FDataDatabase.get());
}

void TBaseDatabaseManager::RemoveDataDBListener(IDataDBListener* Listener) {
  Remove(FDataListenersLock, FDataListeners, Listener);
}

void TBaseDatabaseManager::AddSystemDBListener(ISystemDBListener* Listener) {
  {
    std::lock_guard Guard(FSystemListenersLock);
    FSystemListeners.push_back(Listener);
  }
  Tell(Listener, FSystemDatabase.get());
}

void TBaseDatabaseManager::RemoveSystemDBListener(ISystemDBListener* Listener) {
  Remove(FSystemListenersLock, FSystemListeners, Listener);
}

void TBaseDatabaseManager::NotifyDataDBOpened() {
  for (auto* L : Snapshot(FDataListenersLock, FDataListeners)) L->DatabaseOpened(FDataDatabase.get());
}

void TBaseDatabaseManager::NotifyDataDBClosed() {
  for (auto* L : Snapshot(FDataListenersLock, FDataListeners)) L->DatabaseClosed();
}

void TBaseDatabaseManager::NotifySystemDBOpened() {
  for (auto* L : Snapshot(FSystemListenersLock, FSystemListeners)) L->DatabaseOpened(FSystemDatabase.get());
}

void TBaseDatabaseManager::NotifySystemDBClosed() {
  for (auto* L : Snapshot(FSystemListenersLock, FSystemListeners)) L->DatabaseClosed();
}

void SetDatabaseManagerClass(TDatabaseManagerClass Class) { ManagerClass = std::move(Class); }

TBaseDatabaseManager* DatabaseManager() { return Manager.get(); }

TBaseDatabaseManager* CreateDatabaseManager() {
  if (!ManagerClass) throw Exception(QStringLiteral("Application Databases instances are not assigned."));
  auto Created = ManagerClass();
  Created->Initialize();
  Manager = std::move(Created);
  return Manager.get();
}

void FreeDatabaseManager() { Manager.reset(); }
