#include "TSrvLogManager_Unit.h"

#include "Exception_Unit.h"
#include "TLogTreeModel_Unit.h"
#include "TServerLogManager_Unit.h"
#include "TSrvDataModelControllers_Unit.h"
#include "TThreadsManager_Unit.h"
#include "com/ComArguments.h"

TSrvLogManager::TSrvLogManager(ITypeLib* TypeLib) : TAutoIntfObjectWithCallbacks(TypeLib, ISrvLogManager::Iid) {
  TServerLogManager* Log = GetServerLogManager();
  LogController = CreateLogControllerObject(TypeLib, Log ? Log->GetLogModel() : nullptr);
}

TSrvLogManager::~TSrvLogManager() { LogController.Reset(); }

HRESULT TSrvLogManager::Log(const QString& AOperation, const QString& AMessage, LONG AMessageType, LONG AParentID,
                            LONG* ID) {
  if (!ID) return E_POINTER;
  // As every other text a client hands the server: the log keeps what its
  // columns hold, and a longer text is refused before anything is written
  // (a text of a million characters was stored whole).
  CheckTextArgument(AOperation, LogOperationLength);
  CheckTextArgument(AMessage, LogMessageLength);
  TServerLogManager* Log = GetServerLogManager();
  if (!Log) throw Exception(QStringLiteral("The server log is not available."));
  TThreadsManager* Threads = TThreadsManager::Instance();
  if (Threads) Threads->RegisterThread();
  struct TUnregister {
    TThreadsManager* Threads;
    ~TUnregister() {
      if (Threads) Threads->UnregisterThread();
    }
  } Unregister{Threads};
  *ID = Log->Log(AOperation, AMessage, static_cast<TCmdResultCode>(AMessageType), AParentID);
  return S_OK;
}

HRESULT TSrvLogManager::GetLogModel(ISrvLogModelController** AModel) {
  if (!AModel) return E_POINTER;
  *AModel = LogController.Get();
  if (*AModel) (*AModel)->AddRef();
  return S_OK;
}
