#include "TSrvPreferencesManager_Unit.h"

TSrvPreferencesManager::TSrvPreferencesManager(ITypeLib* TypeLib) : TAutoIntfObjectWithCallbacks(TypeLib, ISrvPreferencesManager::Iid) {
}

HRESULT TSrvPreferencesManager::SetValues(const QVariant&) { return E_NOTIMPL; }

HRESULT TSrvPreferencesManager::GetValues(QVariant*) { return E_NOTIMPL; }
