#include "TSrvDataBaseManager_Unit.h"

TSrvDataBaseManager::TSrvDataBaseManager(ITypeLib* TypeLib) : TAutoIntfObjectWithCallbacks(TypeLib, ISrvDataBaseManager::Iid) {
  RegisterCallbackInterface(ISrvDataDBEvents::Iid);
  RegisterCallbackInterface(ISrvSystemDBEvents::Iid);
  RegisterCallbackInterface(ISrvPrepareDBEvents::Iid);
}

HRESULT TSrvDataBaseManager::OpenSystemDB(const QString&, LONG, LONG) { return E_NOTIMPL; }

HRESULT TSrvDataBaseManager::CloseSystemDB() { return E_NOTIMPL; }

HRESULT TSrvDataBaseManager::OpenDatabase(const QString&, const QString&, LONG) { return E_NOTIMPL; }

HRESULT TSrvDataBaseManager::CloseDatabase() { return E_NOTIMPL; }

HRESULT TSrvDataBaseManager::GetLastSystemDBError(QString*, QVariant*) { return E_NOTIMPL; }

HRESULT TSrvDataBaseManager::GetLastDataDBError(QString*, QVariant*) { return E_NOTIMPL; }

HRESULT TSrvDataBaseManager::GetSystemDBInfo(QString*, QString*, LONG*) { return E_NOTIMPL; }

HRESULT TSrvDataBaseManager::GetDataDBInfo(QString*, QString*, QString*, LONG*) { return E_NOTIMPL; }
