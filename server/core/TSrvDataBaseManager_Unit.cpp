#include "TSrvDataBaseManager_Unit.h"

#include <memory>
#include <mutex>
#include <optional>

#include "Exception_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TServerDatabaseManager_Unit.h"
#include "TSrvDBCommands_Unit.h"
#include "com/ComArguments.h"
#include "com/ComRuntime.h"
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

// Calls Proc with every sink of the event interface Events (later, on each
// client's queue: Call owns what it uses).
template <typename Events, typename Proc>
void Tell(TCallbackPoints& Points, Proc Call) {
  Points.Broadcast(Events::Iid, [Call](IUnknown* Sink) {
    ComPtr<Events> Target;
    OleCheck(Sink->QueryInterface(Events::Iid, reinterpret_cast<void**>(&Target)));
    OleCheck(Call(*Target.Get()));
  });
}

// A call that waits for its work returns after the calling client has
// heard that work's events.
void CallerHeardEvents() {
  if (TClientConnectionsManager* Connections = GetClientConnectionsManager())
    Connections->WaitForCallbacksOf(CoGetCallerName());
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
  CheckCallerDatabaseFolder(ASystemDBPath);
  // The data database's folder is refused at once, before anything is made
  // or held there, recorded as a folder another server holds is.
  if (const QString Refusal = Databases().SystemFolderRefusal(ExcludeTrailingPathDelimiter(ASystemDBPath));
      !Refusal.isEmpty()) {
    RecordRefusedSystemOpen(ASystemDBPath, Refusal);
    RefuseArgument(Refusal);
  }
  TDatabaseFolderAttempt Folder = HoldDatabaseFolderToOpen(ExcludeTrailingPathDelimiter(ASystemDBPath));
  if (Folder.InUse) {
    RecordRefusedSystemOpen(ASystemDBPath, Folder.Reason);
    RefuseArgument(Folder.Reason);
  }
  RunSystemStep(std::make_unique<TSrvOpenSystemDBRunnable>(ASystemDBPath, AForceRepair != 0, std::move(Folder.Hold)),
                ASync != 0);
  if (ASync != 0) CallerHeardEvents();
  return S_OK;
}

HRESULT TSrvDataBaseManager::CloseSystemDB() {
  Databases();
  RunSystemStep(std::make_unique<TSrvCloseSystemDBRunnable>(), false);
  return S_OK;
}

HRESULT TSrvDataBaseManager::OpenDatabase(const QString& ADBName, const QString& ADBPath, LONG AForceRepair) {
  CheckTextArgument(ADBName, DatabaseFolderLength);
  CheckCallerDatabaseFolder(ADBPath);
  TServerDatabaseManager& Manager = Databases();
  // The system database's folder is refused at once, before anything is
  // made or held there, recorded as a folder another server holds is.
  if (const QString Refusal = Manager.DataFolderRefusal(ADBPath); !Refusal.isEmpty()) {
    RecordRefusedDataOpen(ADBName, ADBPath, Refusal);
    RefuseArgument(Refusal);
  }
  TAbstractAppDataBase* Data = Manager.GetDataDatabase();
  // Only with no step on the data database still to come: a close asked for
  // just before has not run yet, and the open must follow it.
  const bool Settled = TDatabaseStepPlace::NoStepPending(TStepDatabase::Data);
  // Judged as the open resolves folders: "Default." is no spelling of an
  // open "Default" here, as the open would reach a folder of its own.
  if (Settled && Data->IsOpen() && ResolvesToSameDatabaseFolder(Data->GetDirectory(), ADBPath)) return S_OK;
  // A folder another server holds is refused at once, this server's own
  // database left open; one this server holds (a reopen) is held on.
  TDatabaseFolderAttempt Folder = HoldDatabaseFolderToOpen(ADBPath);
  if (Folder.InUse) {
    RecordRefusedDataOpen(ADBName, ADBPath, Folder.Reason);
    RefuseArgument(Folder.Reason);
  }
  ExecuteOperation(new TSrvReopenDBCommand(ADBName, AForceRepair != 0, ADBPath, std::move(Folder.Hold)));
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
  Tell<ISrvDataDBEvents>(*this, [=](ISrvDataDBEvents& E) { return E.OnBeforeDBOpen(Name, Path); });
}

void TSrvDataBaseManager::AfterDataDBOpen(const QString& Name, const QString& Path, bool Opened, const QString& Guid) {
  Tell<ISrvDataDBEvents>(*this, [=](ISrvDataDBEvents& E) { return E.OnAfterDBOpen(Name, Path, Guid, Opened ? 1 : 0); });
}

void TSrvDataBaseManager::BeforeDataDBClose() {
  Tell<ISrvDataDBEvents>(*this, [](ISrvDataDBEvents& E) { return E.OnBeforeDBClose(); });
}

void TSrvDataBaseManager::AfterDataDBClose() {
  Tell<ISrvDataDBEvents>(*this, [](ISrvDataDBEvents& E) { return E.OnAfterDBClose(); });
}

void TSrvDataBaseManager::BeforeSystemDBOpen(const QString& Path) {
  Tell<ISrvSystemDBEvents>(*this, [=](ISrvSystemDBEvents& E) { return E.OnBeforeSystemDBOpen(Path); });
}

void TSrvDataBaseManager::AfterSystemDBOpen(const QString& Path, const QString& Guid, bool Opened) {
  Tell<ISrvSystemDBEvents>(*this,
                           [=](ISrvSystemDBEvents& E) { return E.OnAfterSystemDBOpen(Path, Guid, Opened ? 1 : 0); });
}

void TSrvDataBaseManager::BeforeSystemDBClose() {
  Tell<ISrvSystemDBEvents>(*this, [](ISrvSystemDBEvents& E) { return E.OnBeforeSystemDBClose(); });
}

void TSrvDataBaseManager::AfterSystemDBClose() {
  Tell<ISrvSystemDBEvents>(*this, [](ISrvSystemDBEvents& E) { return E.OnAfterSystemDBClose(); });
}

void TSrvDataBaseManager::AllowDatabaseAction(TDBAction Action, bool& Allow) {
  // Every client is asked; the last answer holds. Once the server stops the
  // answer is No.
  auto Answer = std::make_shared<std::optional<bool>>();
  auto AnswerLock = std::make_shared<std::mutex>();
  const TAskEnd End = Ask(ISrvPrepareDBEvents::Iid, [Action, Answer, AnswerLock](IUnknown* Sink) {
    LONG Allowed = 0;
    OleCheck(SinkAs<ISrvPrepareDBEvents>(Sink)->OnAllowAction(static_cast<LONG>(Action), &Allowed));
    std::lock_guard Guard(*AnswerLock);
    *Answer = Allowed != 0;
    return false;
  });
  if (End == TAskEnd::Stopped) {
    Allow = false;
    return;
  }
  std::lock_guard Guard(*AnswerLock);
  if (Answer->has_value()) Allow = **Answer;
}

void TSrvDataBaseManager::ExecuteOperation(TAbstractCommand* Command) {
  TOperationsManager* Operations = TOperationsManager::Instance();
  if (!Operations) {
    delete Command;
    throw EOleSysError(QStringLiteral("Operations manager is not created."), E_UNEXPECTED);
  }
  Operations->ExecuteOperation(Command, false);
}
