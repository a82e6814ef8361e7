#include "TSrvLogManager_Unit.h"

TSrvLogManager::TSrvLogManager(ITypeLib* TypeLib) : TAutoIntfObjectWithCallbacks(TypeLib, ISrvLogManager::Iid) {
}

HRESULT TSrvLogManager::Log(const QString&, const QString&, LONG, LONG, LONG*) { return E_NOTIMPL; }

HRESULT TSrvLogManager::GetLogModel(ISrvLogModelController**) { return E_NOTIMPL; }
