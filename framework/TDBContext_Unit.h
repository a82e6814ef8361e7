// A thread's own connection to one of the program's databases. It follows
// the shared database when that is reopened elsewhere or closed: the
// notification, which comes from the opening thread, only records the new
// folder or the closed state; the owning thread acts on it at its next
// statement, so no connection is closed under a running statement.
#pragma once

#include "TBaseDatabaseManager_Unit.h"
#include "TInterface_Unit.h"
#include "db/DBEngine.h"

class TBaseDBContext : public TInterface {
 public:
  TBaseDBContext(const QString& DatabaseName, const QString& Folder);
  ~TBaseDBContext() override;

  // The connection the owning thread's statements use.
  db::TDBDatabase& GetDatabase() { return FDatabase; }

 protected:
  void Opened(TAbstractAppDataBase* Database);
  void Closed();

 private:
  db::TDBDatabase FDatabase;
};

class TSystemDBContext : public TBaseDBContext, public ISystemDBListener {
 public:
  using TBaseDBContext::TBaseDBContext;
  void DatabaseOpened(TAbstractAppDataBase* Database) override { Opened(Database); }
  void DatabaseClosed() override { Closed(); }
};

class TDataDBContext : public TBaseDBContext, public IDataDBListener {
 public:
  using TBaseDBContext::TBaseDBContext;
  void DatabaseOpened(TAbstractAppDataBase* Database) override { Opened(Database); }
  void DatabaseClosed() override { Closed(); }
};
