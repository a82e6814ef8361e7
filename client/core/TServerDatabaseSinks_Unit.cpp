/*
 * Implements three sinks: two mirror the server's data and system databases into the client
 * database manager, and one lets that manager answer the server's question before a database
 * action. On initialize, each mirroring sink reads the current state from the server's
 * ISrvDataBaseManager and reports it as opened or closed. On finalize, each reports closed. An
 * after-open event reports a successful open to the manager; for the data database, a failed open
 * instead shows the server's error and open log. Failures inside these event handlers go to the
 * application's error handler, and the event still returns S_OK to the server.
 */
#include "TServerDatabaseSinks_Unit.h"

#include "TClientDatabaseManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TMessageBoxWithDetails_Form.h"
#include "TOleSerializationStream_Unit.h"

namespace {

void ReportFailure(const QString& Operation) {
  // Must be called from inside a catch, since it passes on the exception being handled. Without an
  // application, the failure is dropped.
  if (TDusklaneApplication* App = DusklaneApplication()) App->HandleServerCallError(Operation, std::current_exception());
}

// Raises when the sink has no server interface or the object lacks ISrvDataBaseManager.
ComPtr<ISrvDataBaseManager> ServerDBManager(TBaseCallbackSink& Sink) {
  ComPtr<IUnknown> Server;
  OleCheck(Sink.GetServerInterface(Server));
  ComPtr<ISrvDataBaseManager> Manager;
  OleCheck(Server->QueryInterface(ISrvDataBaseManager::Iid, reinterpret_cast<void**>(&Manager)));
  return Manager;
}

}  // namespace

void TDataDatabaseSink::DoInitialize() {
  QString Name, Path, Guid;
  LONG Opened = 0;
  SafeCallCheck(ServerDBManager(*this)->GetDataDBInfo(&Name, &Path, &Guid, &Opened));
  // Opened is nonzero when the server has the database open.
  if (Opened != 0)
    FManager->ServerDataDatabaseOpened(Name, Path, Guid);
  else
    FManager->ServerDataDatabaseClosed();
}

void TDataDatabaseSink::DoFinalize() { FManager->ServerDataDatabaseClosed(); }

HRESULT TDataDatabaseSink::OnBeforeDBOpen(const QString&, const QString&) { return S_OK; }

HRESULT TDataDatabaseSink::OnAfterDBOpen(const QString& ADBName, const QString& ADBPath, const QString& ADBGuid,
                                         LONG AOpenResult) {
  // A nonzero AOpenResult means the open succeeded; 0 leads to the error box instead.
  if (AOpenResult != 0) {
    try {
      FManager->ServerDataDatabaseOpened(ADBName, ADBPath, ADBGuid);
    } catch (...) {
      ReportFailure(QStringLiteral("Open client DB cache"));
    }
  } else {
    try {
      ShowOpenError(ADBName);
    } catch (...) {
      ReportFailure(QStringLiteral("Open database error log"));
    }
  }
  return S_OK;
}

void TDataDatabaseSink::ShowOpenError(const QString& Name) {
  QString Error;
  QVariant Log;
  SafeCallCheck(ServerDBManager(*this)->GetLastDataDBError(&Error, &Log));
  TOleSerializationStream Stream;
  Stream.LoadFromVariant(Log);
  QStringList Lines;
  // An empty log variant gives a stream of size 0, so the box shows no detail lines.
  if (Stream.GetSize() > 0) Stream.ReadStrings(Lines);
  TMessageBoxWithDetailsForm::ShowMessageBoxWithDetails(
      QStringLiteral("Cannot open '%1' database. %2").arg(Name, Error), QStringLiteral("Database Open Error"), &Lines,
      1, {mbOK}, QStringLiteral("BASEAPP_ErrorMsg_32"));
}

HRESULT TDataDatabaseSink::OnBeforeDBClose() {
  // The manager is told closed on the before event already; the after event that follows does
  // nothing.
  FManager->ServerDataDatabaseClosed();
  return S_OK;
}

HRESULT TDataDatabaseSink::OnAfterDBClose() { return S_OK; }

void TSystemDatabaseSink::DoInitialize() {
  QString Path, Guid;
  LONG Opened = 0;
  SafeCallCheck(ServerDBManager(*this)->GetSystemDBInfo(&Path, &Guid, &Opened));
  if (Opened != 0)
    FManager->ServerSystemDatabaseOpened(Path, Guid);
  else
    FManager->ServerSystemDatabaseClosed();
}

void TSystemDatabaseSink::DoFinalize() { FManager->ServerSystemDatabaseClosed(); }

HRESULT TSystemDatabaseSink::OnBeforeSystemDBOpen(const QString&) { return S_OK; }

HRESULT TSystemDatabaseSink::OnAfterSystemDBOpen(const QString& ASystemDBPath, const QString& ADBGuid,
                                                 LONG AOpenResult) {
  // A failed system database open changes nothing here and is not reported.
  if (AOpenResult == 0) return S_OK;
  try {
    FManager->ServerSystemDatabaseOpened(ASystemDBPath, ADBGuid);
  } catch (...) {
    ReportFailure(QStringLiteral("Open client sys DB cache"));
  }
  return S_OK;
}

HRESULT TSystemDatabaseSink::OnBeforeSystemDBClose() {
  FManager->ServerSystemDatabaseClosed();
  return S_OK;
}

HRESULT TSystemDatabaseSink::OnAfterSystemDBClose() { return S_OK; }

HRESULT TPrepareDatabaseSink::OnAllowAction(LONG AActionKind, LONG* AAllowAction) {
  try {
    bool Allow = false;
    FManager->AskDatabaseAction(static_cast<int>(AActionKind), Allow);
    // With a null pointer the manager is still asked, but its answer is not sent back. Exceptions
    // become the returned HRESULT through HandleSafeCallException.
    if (AAllowAction) *AAllowAction = Allow ? 1 : 0;
    return S_OK;
  } catch (...) {
    return HandleSafeCallException(std::current_exception());
  }
}
