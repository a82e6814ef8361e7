#include "TSrvDataBaseManager_Unit.h"

#include <mutex>

#include "Exception_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TServerDatabaseManager_Unit.h"
#include "TSrvDBCommands_Unit.h"
#include "TThreadsManager_Unit.h"
#include "com/OleVariant.h"

namespace {

// The object the databases' questions go to. The lock is held while a
// question is out, so the object cannot go away under it.
std::mutex QuestionLock;
TSrvDataBaseManager* QuestionTarget = nullptr;

void AskClients(TAbstractAppDataBase&, TDBAction Action, bool& Allow) {
  std::lock_guard Guard(QuestionLock);
  if (QuestionTarget) QuestionTarget->AllowDatabaseAction(Action, Allow);
}

TServerDatabaseManager& Databases() {
  TServerDatabaseManager* Result = GetServerDatabaseManager();
  if (!Result) throw EOleSysError(QStringLiteral("Application Databases instances are not assigned."), E_UNEXPECTED);
  return *Result;
}

TThreadsManager& Threads() {
  TThreadsManager* Result = TThreadsManager::Instance();
  if (!Result) throw EOleSysError(QStringLiteral("Threads manager is not created."), E_UNEXPECTED);
  return *Result;
}

// Calls Proc with every sink of the event interface Events.
template <typename Events, typename Proc>
void Tell(TCallbackPoints& Points, Proc&& Call) {
  Points.Broadcast(Events::Iid, [&](IUnknown* Sink) {
    ComPtr<Events> Target;
    OleCheck(Sink->QueryInterface(Events::Iid, reinterpret_cast<void**>(&Target)));
    OleCheck(Call(*Target.Get()));
  });
}

void LastError(TAbstractAppDataBase& Database, QString* AError, QVariant* ALog) {
  if (AError) AError->clear();
  if (ALog) *ALog = QVariant();
  if (!AError || !ALog) throw EOleSysError(QString(), E_POINTER);
  *AError = Database.LastError;
  TOleSerializationStream Stream;
  Stream.WriteStrings(Database.OpenLog);
  Stream.SaveToVariant(*ALog);
}

}  // namespace

TSrvDataBaseManager::TSrvDataBaseManager(ITypeLib* TypeLib)
    : TAutoIntfObjectWithCallbacks(TypeLib, ISrvDataBaseManager::Iid) {
  RegisterCallbackInterface(ISrvDataDBEvents::Iid);
  RegisterCallbackInterface(ISrvSystemDBEvents::Iid);
  RegisterCallbackInterface(ISrvPrepareDBEvents::Iid);
  {
    std::lock_guard Guard(QuestionLock);
    QuestionTarget = this;
  }
  if (TServerDatabaseManager* Manager = GetServerDatabaseManager()) Manager->SetAllowActionHandler(AskClients);
}

TSrvDataBaseManager::~TSrvDataBaseManager() {
  // The handler stays installed (a database may be asking right now); with
  // no object behind it the databases keep their own defaults.
  std::lock_guard Guard(QuestionLock);
  if (QuestionTarget == this) QuestionTarget = nullptr;
}

HRESULT TSrvDataBaseManager::OpenSystemDB(const QString& ASystemDBPath, LONG AForceRepair, LONG ASync) {
  Databases();
  Threads().Execute(new TSrvOpenSystemDBRunnable(ASystemDBPath, AForceRepair != 0), ASync != 0);
  return S_OK;
}

HRESULT TSrvDataBaseManager::CloseSystemDB() {
  Databases();
  Threads().Execute(new TSrvCloseSystemDBRunnable, false);
  return S_OK;
}

HRESULT TSrvDataBaseManager::OpenDatabase(const QString& ADBName, const QString& ADBPath, LONG AForceRepair) {
  TAbstractAppDataBase* Data = Databases().GetDataDatabase();
  if (Data->IsOpen() && IsSameDatabaseFolder(Data->GetDirectory(), ADBPath)) return S_OK;
  ExecuteOperation(new TSrvReopenDBCommand(ADBName, AForceRepair != 0, ADBPath));
  return S_OK;
}

HRESULT TSrvDataBaseManager::CloseDatabase() {
  Databases();
  ExecuteOperation(new TSrvCloseDBCommand);
  return S_OK;
}

HRESULT TSrvDataBaseManager::GetLastSystemDBError(QString* AError, QVariant* ALog) {
  LastError(*Databases().GetSystemDatabase(), AError, ALog);
  return S_OK;
}

HRESULT TSrvDataBaseManager::GetLastDataDBError(QString* AError, QVariant* ALog) {
  LastError(*Databases().GetDataDatabase(), AError, ALog);
  return S_OK;
}

HRESULT TSrvDataBaseManager::GetSystemDBInfo(QString* APath, QString* AGuid, LONG* AOpened) {
  if (APath) APath->clear();
  if (AGuid) AGuid->clear();
  if (AOpened) *AOpened = 0;
  if (!APath || !AGuid || !AOpened) return E_POINTER;
  TAbstractAppDataBase* System = Databases().GetSystemDatabase();
  *APath = System->GetDirectory();
  *AGuid = System->GUID;
  *AOpened = System->IsOpen() ? 1 : 0;
  return S_OK;
}

HRESULT TSrvDataBaseManager::GetDataDBInfo(QString* AName, QString* APath, QString* AGuid, LONG* AOpened) {
  if (AName) AName->clear();
  if (APath) APath->clear();
  if (AGuid) AGuid->clear();
  if (AOpened) *AOpened = 0;
  if (!AName || !APath || !AGuid || !AOpened) return E_POINTER;
  TAbstractAppDataBase* Data = Databases().GetDataDatabase();
  *AName = Data->GetDatabaseName();
  *APath = Data->GetDirectory();
  *AGuid = Data->GUID;
  *AOpened = Data->IsOpen() ? 1 : 0;
  return S_OK;
}

void TSrvDataBaseManager::BeforeDataDBOpen(const QString& Name, const QString& Path) {
  Tell<ISrvDataDBEvents>(*this, [&](ISrvDataDBEvents& E) { return E.OnBeforeDBOpen(Name, Path); });
}

void TSrvDataBaseManager::AfterDataDBOpen(const QString& Name, const QString& Path, bool Opened, const QString& Guid) {
  Tell<ISrvDataDBEvents>(*this, [&](ISrvDataDBEvents& E) { return E.OnAfterDBOpen(Name, Path, Guid, Opened ? 1 : 0); });
}

void TSrvDataBaseManager::BeforeDataDBClose() {
  Tell<ISrvDataDBEvents>(*this, [](ISrvDataDBEvents& E) { return E.OnBeforeDBClose(); });
}

void TSrvDataBaseManager::AfterDataDBClose() {
  Tell<ISrvDataDBEvents>(*this, [](ISrvDataDBEvents& E) { return E.OnAfterDBClose(); });
}

void TSrvDataBaseManager::BeforeSystemDBOpen(const QString& Path) {
  Tell<ISrvSystemDBEvents>(*this, [&](ISrvSystemDBEvents& E) { return E.OnBeforeSystemDBOpen(Path); });
}

void TSrvDataBaseManager::AfterSystemDBOpen(const QString& Path, const QString& Guid, bool Opened) {
  Tell<ISrvSystemDBEvents>(*this,
                           [&](ISrvSystemDBEvents& E) { return E.OnAfterSystemDBOpen(Path, Guid, Opened ? 1 : 0); });
}

void TSrvDataBaseManager::BeforeSystemDBClose() {
  Tell<ISrvSystemDBEvents>(*this, [](ISrvSystemDBEvents& E) { return E.OnBeforeSystemDBClose(); });
}

void TSrvDataBaseManager::AfterSystemDBClose() {
  Tell<ISrvSystemDBEvents>(*this, [](ISrvSystemDBEvents& E) { return E.OnAfterSystemDBClose(); });
}

void TSrvDataBaseManager::AllowDatabaseAction(TDBAction Action, bool& Allow) {
  Tell<ISrvPrepareDBEvents>(*this, [&](ISrvPrepareDBEvents& E) {
    LONG Answer = 0;
    const HRESULT hr = E.OnAllowAction(static_cast<LONG>(Action), &Answer);
    if (SUCCEEDED(hr)) Allow = Answer != 0;
    return hr;
  });
}

void TSrvDataBaseManager::ExecuteOperation(TAbstractCommand* Command) {
  TOperationsManager* Operations = TOperationsManager::Instance();
  if (!Operations) {
    delete Command;
    throw EOleSysError(QStringLiteral("Operations manager is not created."), E_UNEXPECTED);
  }
  Operations->ExecuteOperation(Command, false);
}
