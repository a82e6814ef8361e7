// The manager object of the databases that clients reach through the server
// object: clients open, close, reopen and inspect the system and the data
// database, answer the questions an opening database asks (repair, upgrade,
// recreate) and hear the before and after events of every step. The
// server's own threads tell the clients through its notificator.
#pragma once

#include "TAutoIntfObjectWithCallbacks_Unit.h"
#include "TServerInternalInterfaces_Unit.h"

class TAbstractCommand;
enum class TDBAction;

class TSrvDataBaseManager
    : public TAutoIntfObjectWithCallbacks<ISrvDataBaseManager, IServerDatabaseNotificator> {
 public:
  // Becomes the one that the databases ask before a repair, an upgrade or a
  // recreate, until it is freed.
  explicit TSrvDataBaseManager(ITypeLib* TypeLib);
  ~TSrvDataBaseManager() override;

  // ISrvDataBaseManager
  HRESULT OpenSystemDB(const QString& ASystemDBPath, LONG AForceRepair, LONG ASync) override;
  HRESULT CloseSystemDB() override;
  HRESULT OpenDatabase(const QString& ADBName, const QString& ADBPath, LONG AForceRepair) override;
  HRESULT CloseDatabase() override;
  HRESULT GetLastSystemDBError(QString* AError, QVariant* ALog) override;
  HRESULT GetLastDataDBError(QString* AError, QVariant* ALog) override;
  HRESULT GetSystemDBInfo(QString* APath, QString* AGuid, LONG* AOpened) override;
  HRESULT GetDataDBInfo(QString* AName, QString* APath, QString* AGuid, LONG* AOpened) override;

  // IServerDatabaseNotificator: each a broadcast to the clients' sinks.
  void BeforeDataDBOpen(const QString& Name, const QString& Path) override;
  void AfterDataDBOpen(const QString& Name, const QString& Path, bool Opened, const QString& Guid) override;
  void BeforeDataDBClose() override;
  void AfterDataDBClose() override;
  void BeforeSystemDBOpen(const QString& Path) override;
  void AfterSystemDBOpen(const QString& Path, const QString& Guid, bool Opened) override;
  void BeforeSystemDBClose() override;
  void AfterSystemDBClose() override;

  // Asks every connected client; each one that answers replaces Allow, so
  // the last answer decides. Without clients Allow stays as it is.
  void AllowDatabaseAction(TDBAction Action, bool& Allow);

  // Hands Command to the operations manager without waiting.
  static void ExecuteOperation(TAbstractCommand* Command);
};
