#include "TSrvDBCommands_Unit.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <set>

#include "Exception_Unit.h"
#include "StringUtils_Unit.h"
#include "TNetworkManager_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TServerDatabaseManager_Unit.h"
#include "TThreadsManager_Unit.h"
#include "com/ComErrors.h"

namespace {

const QString DatabaseGroup = QStringLiteral("Application Database");

std::mutex SettingsLock;
// The steps on one database run one at a time, whoever started them (the
// start, a client, the diagnostic window), in the order they were asked for
// (TDatabaseStepPlace): a close that came in the middle of an open would
// unload the models the open is loading, through a connection to a file
// whose tables are not there yet.
//
// The places of one database's steps: Next is the place the next step takes,
// Serving the place whose step may run; places given up before their turn
// are skipped when it comes.
struct TStepPlaces {
  std::mutex Lock;
  std::condition_variable Moved;
  std::uint64_t Next = 1;
  std::uint64_t Serving = 1;
  std::set<std::uint64_t> GivenUpEarly;
};

// Never freed: a step's thread left to run at the process's end may still
// wait for its turn.
TStepPlaces& Places(TStepDatabase Database) {
  static TStepPlaces& Data = *new TStepPlaces;
  static TStepPlaces& System = *new TStepPlaces;
  return Database == TStepDatabase::System ? System : Data;
}

TDatabaseNotificatorSource NotificatorSource;
TServerDatabaseHooks Hooks;

TDatabaseNotificatorSource CurrentSource() {
  std::lock_guard Guard(SettingsLock);
  return NotificatorSource;
}

TServerDatabaseHooks CurrentHooks() {
  std::lock_guard Guard(SettingsLock);
  return Hooks;
}

void TellClients(const TDatabaseNotificatorCall& Call) {
  if (auto Source = CurrentSource()) Source(Call);
}

TServerDatabaseManager& Manager() {
  TServerDatabaseManager* Result = GetServerDatabaseManager();
  if (!Result) throw Exception(QStringLiteral("Application Databases instances are not assigned."));
  return *Result;
}

// Runs a clean-up step whose own failure must not hide the failure being
// reported. Never inside a catch block: a thread ended by force in the step
// could not unwind out of another failure's handler.
template <typename Step>
void Quietly(Step&& Run) {
  try {
    Run();
  } catch (...) {
    PassForcedUnwind();
  }
}

void RememberPath(const QString& Parameter, const QString& Path) {
  if (TPreferencesManager* Preferences = TPreferencesManager::GetInstance())
    Preferences->SetStringPreference(DatabaseGroup, Parameter, Path);
}

}  // namespace

void SetDatabaseNotificatorSource(TDatabaseNotificatorSource Source) {
  std::lock_guard Guard(SettingsLock);
  NotificatorSource = std::move(Source);
}

void SetServerDatabaseHooks(TServerDatabaseHooks NewHooks) {
  std::lock_guard Guard(SettingsLock);
  Hooks = std::move(NewHooks);
}

FORCED_UNWIND_PASSES void CloseDataDatabaseSteps(TAbstractProgressMonitor* Monitor) {
  // Every step runs whatever the one before met, and the database ends
  // closed. A close that stopped at its first failure left the database
  // named open with its schedule and inventory already unloaded: its tasks
  // were neither listed nor run, and an open of its folder did nothing, as
  // it was open. Completing the close is sound where reloading would not be:
  // the reload would reach the same database that just failed. The first
  // failure still comes out.
  std::exception_ptr Failure;
  const auto Step = [&Failure](auto&& Run) {
    try {
      Run();
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
      if (!Failure) Failure = std::current_exception();
    }
  };
  Step([] {
    if (auto Closing = CurrentHooks().DataDatabaseClosing) Closing();
  });
  Step([Monitor] {
    if (TNetworkManager* Network = GetNetworkManager()) Network->UnloadModels(Monitor);
  });
  Step([] { Manager().CloseDataDatabase(); });
  if (Failure) std::rethrow_exception(Failure);
}

void DetachAndCloseSystemDatabase() {
  if (auto Detach = CurrentHooks().DetachLog) Detach();
  Manager().CloseSystemDatabase();
}

TDatabaseStepPlace::TDatabaseStepPlace(TStepDatabase Database, bool Own) : Database(Database) {
  if (!Own) return;
  TStepPlaces& P = Places(Database);
  std::lock_guard Guard(P.Lock);
  Place = P.Next++;
}

TDatabaseStepPlace::~TDatabaseStepPlace() { GiveUp(); }

void TDatabaseStepPlace::WaitForTurn() {
  if (Place == 0) return;
  TStepPlaces& P = Places(Database);
  std::unique_lock Guard(P.Lock);
  P.Moved.wait(Guard, [&] { return P.Serving == Place; });
}

void TDatabaseStepPlace::GiveUp() {
  if (Place == 0) return;
  TStepPlaces& P = Places(Database);
  {
    std::lock_guard Guard(P.Lock);
    if (P.Serving == Place) {
      ++P.Serving;
      while (P.GivenUpEarly.erase(P.Serving) != 0) ++P.Serving;
    } else {
      P.GivenUpEarly.insert(Place);
    }
    Place = 0;
  }
  P.Moved.notify_all();
}

bool TDatabaseStepPlace::NoStepPending(TStepDatabase Database) {
  TStepPlaces& P = Places(Database);
  std::lock_guard Guard(P.Lock);
  return P.Serving == P.Next;
}

namespace {

// A step's turn from the moment it comes until the step ends, however it ends.
class TTurn {
 public:
  explicit TTurn(TDatabaseStepPlace& Place) : Place(Place) {
    try {
      Place.WaitForTurn();
    } catch (...) {
      Place.GiveUp();  // a thread ended by force while it waited
      throw;
    }
  }
  ~TTurn() { Place.GiveUp(); }
  TTurn(const TTurn&) = delete;
  TTurn& operator=(const TTurn&) = delete;

 private:
  TDatabaseStepPlace& Place;
};

// Lets a step's hold on its folder go when the step ends, however it ends.
class TFolderHoldEnd {
 public:
  explicit TFolderHoldEnd(TDatabaseFolderHold& Hold) : Hold(Hold) {}
  ~TFolderHoldEnd() { Hold.reset(); }
  TFolderHoldEnd(const TFolderHoldEnd&) = delete;
  TFolderHoldEnd& operator=(const TFolderHoldEnd&) = delete;

 private:
  TDatabaseFolderHold& Hold;
};

// A step's hold on Folder, taken at its turn unless the caller took it: false
// when another server holds the folder (recorded with Database, which stays
// as it is). A folder that cannot be reached is left to the open to report.
bool Take(TDatabaseFolderHold& Hold, const QString& Folder, TAbstractAppDataBase& Database, const QString& Name) {
  if (Hold) return true;
  TDatabaseFolderAttempt Attempt = HoldDatabaseFolderToOpen(Folder);
  if (Attempt.InUse) {
    RecordRefusedOpen(Database, Name, Folder, Attempt.Reason);
    return false;
  }
  Hold = std::move(Attempt.Hold);
  return true;
}

}  // namespace

void RecordRefusedDataOpen(const QString& Name, const QString& Path, const QString& Reason) {
  TDatabaseStepPlace Place(TStepDatabase::Data, true);
  TTurn Turn(Place);
  RecordRefusedOpen(*Manager().GetDataDatabase(), Name, Path, Reason);
}

void RecordRefusedSystemOpen(const QString& Path, const QString& Reason) {
  TDatabaseStepPlace Place(TStepDatabase::System, true);
  TTurn Turn(Place);
  RecordRefusedOpen(*Manager().GetSystemDatabase(), SystemDatabaseCaption, ExcludeTrailingPathDelimiter(Path), Reason);
}

TSrvOpenDBCommand::TSrvOpenDBCommand(const QString& DatabaseName, bool ForceRepair, const QString& DatabasePath)
    : TAbstractCommand(QStringLiteral("Open Database")),
      DatabaseName(DatabaseName),
      DatabasePath(DatabasePath),
      ForceRepair(ForceRepair),
      Place(TStepDatabase::Data, true) {}

TSrvOpenDBCommand::TSrvOpenDBCommand(TPart, const QString& DatabaseName, bool ForceRepair, const QString& DatabasePath)
    : TAbstractCommand(QStringLiteral("Open Database")),
      DatabaseName(DatabaseName),
      DatabasePath(DatabasePath),
      ForceRepair(ForceRepair),
      Place(TStepDatabase::Data, false) {}

FORCED_UNWIND_PASSES TCMDResult* TSrvOpenDBCommand::DoExecute() {
  TTurn Turn(Place);
  SetProgress(QStringLiteral("Initializing '%1' database...").arg(DatabaseName), 2);
  TellClients([&](IServerDatabaseNotificator& N) { N.BeforeDataDBOpen(DatabaseName, DatabasePath); });
  TCMDResult* Result = CmdResultSuccess;
  std::optional<QString> Failure;
  try {
    SetProgress(QStringLiteral("Opening '%1' database...").arg(DatabaseName), 5);
    Manager().OpenDataDatabase(DatabaseName, DatabasePath, ForceRepair);
    if (TNetworkManager* Network = GetNetworkManager())
      Network->LoadModels(GetDatabaseName(true), GetSessionName(true), GetProgressMonitor());
    if (auto Opened = CurrentHooks().DataDatabaseOpened) Opened();
    RememberPath(QStringLiteral("DataDBPath"), DatabasePath);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    Failure = CurrentExceptionMessage();
  }
  if (Failure) {
    // Nothing may stay loaded on a database that is reported closed: the
    // closing steps run before the database closes.
    Quietly([] {
      if (auto Closing = CurrentHooks().DataDatabaseClosing) Closing();
    });
    Quietly([this] {
      if (TNetworkManager* Network = GetNetworkManager()) Network->UnloadModels(GetProgressMonitor());
    });
    Quietly([] { Manager().CloseDataDatabase(); });
    Result = CreateCmdResult(crcError, QStringLiteral("Cannot open '%1' database. %2.").arg(DatabaseName, *Failure));
  }
  TAbstractAppDataBase* Database = Manager().GetDataDatabase();
  const bool Opened = Database->IsOpen();
  const QString Guid = Database->GUID;
  TellClients([&](IServerDatabaseNotificator& N) { N.AfterDataDBOpen(DatabaseName, DatabasePath, Opened, Guid); });
  return Result;
}

TSrvCloseDBCommand::TSrvCloseDBCommand()
    : TAbstractCommand(QStringLiteral("Close Database")), Place(TStepDatabase::Data, true) {}

TSrvCloseDBCommand::TSrvCloseDBCommand(TPart)
    : TAbstractCommand(QStringLiteral("Close Database")), Place(TStepDatabase::Data, false), OnlyWhenOpen(true) {}

FORCED_UNWIND_PASSES TCMDResult* TSrvCloseDBCommand::DoExecute() {
  TTurn Turn(Place);
  TAbstractAppDataBase& Data = *Manager().GetDataDatabase();
  const bool WasOpen = Data.IsOpen();
  if (OnlyWhenOpen && !WasOpen) return CmdResultSuccess;
  const QString Name = Data.GetDatabaseName();
  const QString Folder = Data.GetDirectory();
  SetProgress(QStringLiteral("Closing '%1' database...").arg(Name), 10);
  TellClients([](IServerDatabaseNotificator& N) { N.BeforeDataDBClose(); });
  std::optional<QString> Failure;
  try {
    CloseDataDatabaseSteps(GetProgressMonitor());
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    Failure = CurrentExceptionMessage();
  }
  // The database is closed either way (CloseDataDatabaseSteps). One whose
  // folder has gone is closed as asked, as nothing could be written there
  // any more: the log says so once, as a warning, and a reopen goes on to
  // open the database asked for. Any other failure stays an error, which
  // ends a reopen with no database open.
  TCMDResult* Result = CmdResultSuccess;
  if (WasOpen && IsDatabaseFolderGone(Folder))
    Result = CreateCmdResult(crcWarning,
                             QStringLiteral("'%1' database was closed. %2").arg(Name, MissingFolderMessage(Folder)));
  else if (Failure)
    Result = CreateCmdResult(crcError, QStringLiteral("Cannot close database. (%1)").arg(*Failure));
  TellClients([](IServerDatabaseNotificator& N) { N.AfterDataDBClose(); });
  return Result;
}

TSrvReopenDBCommand::TSrvReopenDBCommand(const QString& DatabaseName, bool ForceRepair, const QString& DatabasePath,
                                         TDatabaseFolderHold Hold)
    : TCompositeCommand(QStringLiteral("Open '%1' Database").arg(DatabaseName)),
      DatabaseName(DatabaseName),
      DatabasePath(DatabasePath),
      Place(TStepDatabase::Data, true),
      Hold(std::move(Hold)) {
  // Whether there is something to close is known only at the reopen's turn:
  // a close asked for just before may still be waiting.
  AddCommand(new TSrvCloseDBCommand(TSrvCloseDBCommand::TPart{}), rcAfterSuccess);
  AddCommand(new TSrvOpenDBCommand(TSrvOpenDBCommand::TPart{}, DatabaseName, ForceRepair, DatabasePath),
             rcAfterSuccess);
  VisibleProgress = true;
  SetLogSuccess(true);
}

// Its close and open go together in its turn: no other step on the data
// database comes between them.
TCMDResult* TSrvReopenDBCommand::DoExecute() {
  TTurn Turn(Place);
  // The command may be kept after it ran: the folder is let go at its end.
  TFolderHoldEnd End(Hold);
  TServerDatabaseManager& Databases = Manager();
  TAbstractAppDataBase& Data = *Databases.GetDataDatabase();
  // The system database's folder is refused as a folder another server
  // holds is: before anything closes, the open database left as it is.
  const QString Refusal = Databases.DataFolderRefusal(DatabasePath);
  if (!Refusal.isEmpty()) RecordRefusedOpen(Data, DatabaseName, DatabasePath, Refusal);
  if (!Refusal.isEmpty() || !Take(Hold, DatabasePath, Data, DatabaseName))
    return CreateCmdResult(crcError, QStringLiteral("Cannot open '%1' database. %2")
                                         .arg(DatabaseName, EnsureTrailingChar(Data.LastError, QLatin1Char('.'))));
  return TCompositeCommand::DoExecute();
}

TSrvOpenSystemDBRunnable::TSrvOpenSystemDBRunnable(const QString& Path, bool ForceRepair, TDatabaseFolderHold Hold)
    : Path(ExcludeTrailingPathDelimiter(Path)),
      ForceRepair(ForceRepair),
      Place(TStepDatabase::System, true),
      Hold(std::move(Hold)) {}

FORCED_UNWIND_PASSES void TSrvOpenSystemDBRunnable::Execute() {
  TTurn Turn(Place);
  TFolderHoldEnd End(Hold);
  TServerDatabaseManager& Databases = Manager();
  // The data database's folder is refused as a folder another server holds
  // is: before anything closes, the open system database left as it is and
  // nobody told; the reason is its last error.
  if (const QString Refusal = Databases.SystemFolderRefusal(Path); !Refusal.isEmpty()) {
    RecordRefusedOpen(*Databases.GetSystemDatabase(), SystemDatabaseCaption, Path, Refusal);
    return;
  }
  if (!Take(Hold, Path, *Databases.GetSystemDatabase(), SystemDatabaseCaption)) return;
  if (Databases.GetSystemDatabase()->IsOpen()) {
    auto* Close = new TSrvCloseSystemDBRunnable(TSrvCloseSystemDBRunnable::TPart{});
    TThreadsManager* Threads = TThreadsManager::Instance();
    if (Threads) {
      Threads->ExecuteInCurrentThread(Close);
    } else {
      Close->Execute();
      Close->AfterExecute();
    }
  }
  TellClients([&](IServerDatabaseNotificator& N) { N.BeforeSystemDBOpen(Path); });
  bool Failed = false;
  try {
    Databases.OpenSystemDatabase(Path, ForceRepair);
    if (auto Attach = CurrentHooks().AttachLog) Attach(GetDatabaseName(false), GetSessionName(false));
    RememberPath(QStringLiteral("SystemDBPath"), Path);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    Failed = true;
  }
  if (Failed) {
    // The reason stays in the database's LastError; nothing stays attached.
    Quietly([] {
      if (auto Detach = CurrentHooks().DetachLog) Detach();
    });
    Quietly([&] { Databases.CloseSystemDatabase(); });
  }
  TAbstractAppDataBase* Database = Databases.GetSystemDatabase();
  const bool Opened = Database->IsOpen();
  const QString Guid = Database->GUID;
  TellClients([&](IServerDatabaseNotificator& N) { N.AfterSystemDBOpen(Path, Guid, Opened); });
}

TSrvCloseSystemDBRunnable::TSrvCloseSystemDBRunnable() : Place(TStepDatabase::System, true) {}

TSrvCloseSystemDBRunnable::TSrvCloseSystemDBRunnable(TPart) : Place(TStepDatabase::System, false) {}

void TSrvCloseSystemDBRunnable::Execute() {
  TTurn Turn(Place);
  if (!Manager().GetSystemDatabase()->IsOpen()) return;
  TellClients([](IServerDatabaseNotificator& N) { N.BeforeSystemDBClose(); });
  DetachAndCloseSystemDatabase();
  TellClients([](IServerDatabaseNotificator& N) { N.AfterSystemDBClose(); });
}

void RunSystemStep(std::unique_ptr<TAbstractRunnable> Step, bool Wait) {
  TThreadsManager* Threads = TThreadsManager::Instance();
  if (!Threads) throw EOleSysError(QStringLiteral("Threads manager is not created."), E_UNEXPECTED);
  Threads->Execute(Step.get(), Wait);
  static_cast<void>(Step.release());  // it frees itself once it has run
}
