#include "TSrvExecutionResultsManager_Unit.h"

TSrvExecutionResultsManager::TSrvExecutionResultsManager(ITypeLib* TypeLib) : TAutoIntfObjectWithCallbacks(TypeLib, ISrvExecutionResultsManager::Iid) {
  RegisterCallbackInterface(ISrvExecutionResultsManagerEvents::Iid);
}

HRESULT TSrvExecutionResultsManager::SynchronizeResults(LONG, QVariant*, QVariant*) { return E_NOTIMPL; }

HRESULT TSrvExecutionResultsManager::DeleteResults(const QVariant&) { return E_NOTIMPL; }
