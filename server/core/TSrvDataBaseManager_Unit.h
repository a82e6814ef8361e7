// The manager object of the databases that clients reach through the server object.
// Its methods come with the part of the server they belong to; until then
// each answers E_NOTIMPL.
#pragma once

#include "TAutoIntfObjectWithCallbacks_Unit.h"

class TSrvDataBaseManager : public TAutoIntfObjectWithCallbacks<ISrvDataBaseManager> {
 public:
  explicit TSrvDataBaseManager(ITypeLib* TypeLib);

  HRESULT OpenSystemDB(const QString& ASystemDBPath, LONG AForceRepair, LONG ASync) override;
  HRESULT CloseSystemDB() override;
  HRESULT OpenDatabase(const QString& ADBName, const QString& ADBPath, LONG AForceRepair) override;
  HRESULT CloseDatabase() override;
  HRESULT GetLastSystemDBError(QString* AError, QVariant* ALog) override;
  HRESULT GetLastDataDBError(QString* AError, QVariant* ALog) override;
  HRESULT GetSystemDBInfo(QString* APath, QString* AGuid, LONG* AOpened) override;
  HRESULT GetDataDBInfo(QString* AName, QString* APath, QString* AGuid, LONG* AOpened) override;
};
