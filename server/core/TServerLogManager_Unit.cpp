#include "TServerLogManager_Unit.h"

#include "Exception_Unit.h"
#include "ServerConsts_Unit.h"
#include "ServerEventLog_Unit.h"
#include "TAutoClearLog_Unit.h"
#include "TLogTreeModel_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TPreferencesManager_Unit.h"

namespace {

int LogToEventLog(const QString& Operation, const QString& Message, TCmdResultCode Kind) {
  QString text;
  int kind;
  switch (Kind) {
    case crcWarning:
      text = QStringLiteral("Operation '%1' finished with warning. %2").arg(Operation, Message);
      kind = elkWarning;
      break;
    case crcError:
      text = QStringLiteral("Operation '%1' finished with error. %2").arg(Operation, Message);
      kind = elkError;
      break;
    case crcCanceled:
      text = QStringLiteral("Operation '%1' was canceled.").arg(Operation);
      kind = elkWarning;
      break;
    default:
      text = QStringLiteral("Operation '%1' finished with successfully. %2").arg(Operation, Message);
      kind = elkSuccess;
      break;
  }
  WriteEventLog(kServerEventSource, kind, text);
  return -1;
}

}  // namespace

TServerLogManager::TServerLogManager() : LogModel(CreateModel<TLogTreeModel>()) {}

TServerLogManager::~TServerLogManager() {
  std::lock_guard Guard(ThreadLock);
  ClearThread.reset();
}

FORCED_UNWIND_PASSES int TServerLogManager::Log(const QString& Operation, const QString& Message,
                                                 TCmdResultCode Kind, int ParentID) {
  QString Refusal;
  {
    // Held from the look at the model to the new entry's id: a detach on
    // another thread waits for it, and one that came first leaves the model
    // unloaded here, so the entry goes to the event log like every other
    // while the database is away. (Looked at outside the lock, a detach and
    // the next attach could both pass between the look and the write.)
    TTreeModelLock Guard(*LogModel);
    if (LogModel->IsLoaded()) {
      try {
        const int ID = LogModel
                           ->AddEntry(ParentID, Operation, LocalDateTimeToOleDate(QDateTime::currentDateTime()),
                                      Message, static_cast<int>(Kind))
                           ->GetID();
        WriteRefused = false;
        return ID;
      } catch (abi::__forced_unwind&) {
        throw;
      } catch (...) {
        // The database refused the entry (a file that cannot be written,
        // a full disk): it is not lost but goes where it goes while no
        // database is open.
        Refusal = CurrentExceptionMessage();
      }
    }
  }
  if (!Refusal.isNull() && !WriteRefused.exchange(true))
    WriteEventLog(kServerEventSource, elkError,
                  QStringLiteral("The server log cannot be written to the system database: its entries are written "
                                 "to this event log until the database takes them again. Reason: %1")
                      .arg(Refusal));
  return LogToEventLog(Operation, Message, Kind);
}

bool TServerLogManager::IsModelLoaded() const { return LogModel->IsLoaded(); }

void TServerLogManager::AttachDatabase(const QString& DatabaseName, const QString& SessionName) {
  LogModel->LoadFromDatabase(DatabaseName, SessionName);
  // A database attached anew begins without a refusal told.
  WriteRefused = false;
  // A row whose date does not read (the file may be damaged on disk) is left
  // out of the log; it is told once for each load, and the server goes on.
  for (const TLogTreeModel::TUnreadableEntry& Entry : LogModel->UnreadableEntries())
    Log(QStringLiteral("Load Server Log"),
        QStringLiteral("The server log entry %1 cannot be read and is left out. Reason: %2").arg(Entry.ID).arg(Entry.Reason),
        crcWarning, -1);
  AutoClearLog();
  std::lock_guard Guard(ThreadLock);
  if (!ClearThread) {
    ClearThread = std::make_unique<TAutoClearLogThread>(this);
    ClearThread->Start();
  }
}

void TServerLogManager::DetachDatabase() {
  {
    std::unique_ptr<TAutoClearLogThread> Thread;
    {
      std::lock_guard Guard(ThreadLock);
      Thread = std::move(ClearThread);
    }
    if (Thread) Thread->Stop();
  }
  if (LogModel->IsLoaded()) LogModel->Unload();
}

void TServerLogManager::ClearLog() { LogModel->DeleteAll(); }

bool TServerLogManager::DeleteEntriesBefore(double Date) { return LogModel->DeleteEntriesOlderThan(Date); }

bool TServerLogManager::AutoClearLog() {
  TPreferencesManager* Preferences = TPreferencesManager::GetInstance();
  TOperationsManager* Operations = TOperationsManager::Instance();
  if (!Preferences || !Operations) return false;
  const int Value =
      Preferences->GetIntegerPreference(QStringLiteral("Application Log Configuration"), QStringLiteral("AutoRemoveEvents"));
  if (Value == 4) return false;
  Operations->ExecuteOperation(new TAutoClearLogCommand(Value), false);
  return true;
}

TAutoClearLogThread* TServerLogManager::GetClearThread() {
  std::lock_guard Guard(ThreadLock);
  return ClearThread.get();
}

TServerLogManager* GetServerLogManager() { return dynamic_cast<TServerLogManager*>(LogManager()); }
