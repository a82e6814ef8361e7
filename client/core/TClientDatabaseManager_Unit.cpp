/*
 * Manages the client's two local databases: the system database and a cache of execution results
 * kept per server database, in a subfolder named by that database's GUID. Each is opened in the
 * folder from preferences, and a location dialog may move it; a changed folder is stored back. The
 * server's callbacks drive the cache: ServerDataDatabaseOpened opens and synchronizes it and adds
 * the path to the recent list, and ServerDataDatabaseClosed closes it. A damaged cache file is
 * renamed aside and a new one started. The recent list lives in application settings, and the
 * manager's sinks are advised on the server's database manager.
 */
#include "TClientDatabaseManager_Unit.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "Exception_Unit.h"
#include "FailureLog_Unit.h"
#include "FileUtils_Unit.h"
#include "MessageBox_Form.h"
#include "StringUtils_Unit.h"
#include "TApplicationSystemDBProvider_Unit.h"
#include "TClientManagers_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TExecutionResultCachedDBProvider_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TPrefGroupClientDatabaseCache_Unit.h"
#include "TServerDatabaseSinks_Unit.h"
#include "db/DBEngine.h"

namespace {

// The recent list is cut to this many entries; the oldest is dropped.
constexpr int MaxRecentDatabases = 9;
// When synchronizing fails with this code, SynchronizeCache asks the server to close its data
// database.
constexpr HRESULT ResultsReadError = static_cast<HRESULT>(0x8004A002u);
const QString RecentKey = QStringLiteral("Database");
const QString RecentValue = QStringLiteral("Recent Databases");

// The default takes the exception being handled, so without Failure this must be called inside a
// catch block. With no application the failure is dropped.
void ReportFailure(const QString& Operation, std::exception_ptr Failure = std::current_exception()) {
  if (TDusklaneApplication* App = DusklaneApplication()) App->HandleServerCallError(Operation, Failure);
}

bool HasClientDatabaseGroup() {
  // Without the preference group, folders come from the defaults and changes are not stored.
  TPreferencesManager* Preferences = TPreferencesManager::GetInstance();
  return Preferences && Preferences->FindGroup(ClientDatabaseGroupName);
}

void StoreClientDatabaseFolder(const QString& Parameter, const QString& Folder) {
  if (HasClientDatabaseGroup())
    TPreferencesManager::GetInstance()->SetStringPreference(ClientDatabaseGroupName, Parameter, Folder);
}

// Assumes an application with a server interface. A failed call raises through SafeCallCheck.
ComPtr<ISrvDataBaseManager> ServerDBManager() {
  ComPtr<ISrvDataBaseManager> Manager;
  SafeCallCheck(DusklaneApplication()->GetServerInterface()->GetDBManager(&Manager));
  return Manager;
}

// Whether the database file at Path opens and passes the engine's full
// check, on a read-only connection of its own.
bool SoundDatabaseFile(const std::filesystem::path& Path) {
  // QSqlDatabase connection names are process-wide, so the counter gives each check its own name
  // even when checks run at once.
  static std::atomic<int> Next{0};
  const QString Name = QStringLiteral("dusklane-cache-check-%1").arg(Next++);
  bool Sound = false;
  {
    QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
    Db.setDatabaseName(QString::fromStdString(Path.string()));
    Db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (Db.open()) {
      QSqlQuery Check(Db);
      // The file is sound only when the first row of the integrity check reads exactly "ok". A
      // failed open or query counts as damaged.
      Sound = Check.exec(QStringLiteral("PRAGMA integrity_check")) && Check.next() &&
              Check.value(0).toString() == QLatin1String("ok");
    }
    Db.close();
  }
  // Called after the block has destroyed Db and Check, since Qt leaves a connection in use while a
  // handle to it still exists.
  QSqlDatabase::removeDatabase(Name);
  return Sound;
}

}  // namespace

QString ClientDatabaseFolder(const QString& Parameter) {
  // With the group present its stored value is returned, even an empty one. Otherwise SystemDBPath
  // maps to the default system path and any other parameter to the default cache path.
  if (HasClientDatabaseGroup())
    return TPreferencesManager::GetInstance()->GetStringPreference(ClientDatabaseGroupName, Parameter);
  return Parameter == QLatin1String("SystemDBPath") ? GetDefaultSystemDBPath() : GetDefaultDataDBCachePath();
}

void TClientSystemAppDataBase::RegisterProviders(std::vector<std::unique_ptr<TAbstractDBProvider>>& List) {
  List.push_back(std::make_unique<TApplicationSystemDBProvider>());
}

void TClientDataAppDataBase::RegisterProviders(std::vector<std::unique_ptr<TAbstractDBProvider>>& List) {
  List.push_back(std::make_unique<TExecutionResultCachedDBProvider>());
}

// The three sinks live as long as the manager. ConnectToServer advises them on the server.
TClientDatabaseManager::TClientDatabaseManager()
    : DataSink(NewInterfacedObject<TDataDatabaseSink>(this)),
      SystemSink(NewInterfacedObject<TSystemDatabaseSink>(this)),
      PrepareSink(NewInterfacedObject<TPrepareDatabaseSink>(this)) {}

TClientDatabaseManager::~TClientDatabaseManager() {
  // Listeners are dropped first, then the sinks in the reverse order of their creation.
  ServerDatabaseListeners.clear();
  PrepareSink.Reset();
  SystemSink.Reset();
  DataSink.Reset();
}

void TClientDatabaseManager::CreateDatabases() {
  // Must run before either database is opened, because the open methods use these members without
  // checking them.
  FSystemDatabase = std::make_unique<TClientSystemAppDataBase>();
  FDataDatabase = std::make_unique<TClientDataAppDataBase>();
  const TDBAllowActionEvent Ask = [this](TAbstractAppDataBase&, TDBAction Action, bool& Allow) {
    AskDatabaseAction(static_cast<int>(Action), Allow);
  };
  // The system database puts every action to AskDatabaseAction, which declines any it has no
  // question for.
  FSystemDatabase->OnAllowAction = Ask;
  // The result cache is a copy of the server's runs: its indexes are rebuilt
  // without a question, and a cache that stays damaged is set aside and
  // started anew (OpenDataCacheDatabase) rather than recreated over.
  FDataDatabase->OnAllowAction = [this](TAbstractAppDataBase&, TDBAction Action, bool& Allow) {
    // E.g. an upgrade is asked, a repair is allowed silently, and any other action, such as a
    // recreate, is refused.
    if (Action == TDBAction::daUpgrade)
      AskDatabaseAction(static_cast<int>(Action), Allow);
    else
      Allow = Action == TDBAction::daRepair;
  };
}

// Retries Open until it succeeds. Each failure shows SelectLocation with the error and the open
// log, and a confirmed folder becomes the new base. Without a handler, or when the user cancels,
// the failure is rethrown. Returns the base that opened, with no trailing delimiter, so callers
// can tell whether it moved; a database already open returns Base at once.
QString TClientDatabaseManager::OpenWithLocationDialog(TAbstractAppDataBase& Database, const QString& Name,
                                                       QString Base, const QString& Suffix) {
  while (!Database.IsOpen()) {
    try {
      Database.Open(Name, Base + Suffix, ForceRepair);
    } catch (...) {
      QString Folder = Base;
      if (!SelectLocation || !SelectLocation(Database.LastError, Database.OpenLog, Folder)) throw;
      Base = ExcludeTrailingPathDelimiter(Folder);
    }
  }
  return Base;
}

void TClientDatabaseManager::OpenSystemDatabase() {
  // Both sides are compared without trailing delimiters, so a trailing backslash alone does not
  // count as a move.
  const QString Preferred = ExcludeTrailingPathDelimiter(ClientDatabaseFolder(QStringLiteral("SystemDBPath")));
  const QString Used = OpenWithLocationDialog(*FSystemDatabase, ClientSystemDatabaseName, Preferred, QString());
  if (Used != Preferred) StoreClientDatabaseFolder(QStringLiteral("SystemDBPath"), Used);
  NotifySystemDBOpened();
}

void TClientDatabaseManager::CloseSystemDatabase() {
  FSystemDatabase->Close();
  NotifySystemDBClosed();
}

void TClientDatabaseManager::ServerDataDatabaseOpened(const QString& Name, const QString& Path,
                                                      const QString& Guid) {
  // An identity that is not a braced GUID cannot name the cache folder. The old cache is closed
  // and the failure reported, not raised, leaving no cache open.
  if (!db::IsBracedGUID(Guid)) {
    ServerDataDatabaseClosed();
    ReportFailure(QStringLiteral("Open client DB cache"),
                  std::make_exception_ptr(Exception(
                      QStringLiteral("The server database '%1' has no valid identity ('%2'); its results are not cached.")
                          .arg(Name, Guid))));
    return;
  }
  ServerDataDBName = Name;
  ServerDataDBPath = Path;
  ServerDataDBGuid = Guid;
  // The cache is opened under the new GUID and synchronized, and only then is the recent list
  // updated and listeners told. A synchronization failure raises before either happens.
  OpenDataCacheDatabase(Guid);
  SynchronizeCache();
  AddRecentDatabase(Path);
  NotifyDataDBOpened();
}

void TClientDatabaseManager::OpenDataCacheDatabase(const QString& Guid) {
  // A cache still open for an earlier database is closed first, which also tells its listeners.
  if (FDataDatabase->IsOpen()) ServerDataDatabaseClosed();
  const QString Preferred = ExcludeTrailingPathDelimiter(ClientDatabaseFolder(QStringLiteral("DataDBCachePath")));
  const QString Suffix = QStringLiteral("\\") + Guid;
  try {
    // The first try is made outside the dialog loop, so a damaged cache can be set aside before
    // the user is asked anything.
    FDataDatabase->Open(ClientDataCacheName, Preferred + Suffix, ForceRepair);
  } catch (...) {
    // A damaged cache gives way to a new one; any other failure (a folder
    // that cannot be used) is the location dialog's below.
    if (SetAsideDamagedCache(Preferred + Suffix, FDataDatabase->LastError)) {
      try {
        FDataDatabase->Open(ClientDataCacheName, Preferred + Suffix, ForceRepair);
      } catch (...) {
        // Told by the location dialog below.
      }
    }
  }
  // Returns at once when a try above opened the cache. Otherwise the dialog loop may move only the
  // base folder, and the GUID subfolder is kept.
  const QString Used = OpenWithLocationDialog(*FDataDatabase, ClientDataCacheName, Preferred, Suffix);
  if (Used != Preferred) StoreClientDatabaseFolder(QStringLiteral("DataDBCachePath"), Used);
}

bool TClientDatabaseManager::SetAsideDamagedCache(const QString& Folder, const QString& Error) {
  std::error_code Ec;
  const std::filesystem::path File = db::ResolveFolder(Folder) / db::DatabaseFileName;
  // Returns false and leaves the file when it is missing or passes the integrity check. Only a
  // file that is actually renamed counts as set aside.
  if (!std::filesystem::is_regular_file(File, Ec) || SoundDatabaseFile(File)) return false;
  // Each damaged copy is kept: "<name>.damaged", then "<name>.damaged.2",
  // and so on, the journal of each beside it with the same ending.
  const char* const Journals[] = {"-wal", "-shm"};
  const auto Named = [&](const char* Journal, const std::string& Ending) {
    std::filesystem::path Name = File;
    Name += std::string(Journal) + Ending;
    return Name;
  };
  std::string Ending = ".damaged";
  // An ending counts as taken when the file or either journal already bears it, so a new copy
  // never overwrites older copies or their journals.
  for (int Copy = 2;; ++Copy) {
    std::error_code Ignored;
    bool Taken = std::filesystem::exists(Named("", Ending), Ignored);
    for (const char* Journal : Journals) Taken = Taken || std::filesystem::exists(Named(Journal, Ending), Ignored);
    if (!Taken) break;
    Ending = ".damaged." + std::to_string(Copy);
  }
  const std::filesystem::path Aside = Named("", Ending);
  std::filesystem::rename(File, Aside, Ec);
  // Only this rename decides the result; the journal renames below ignore their failures.
  if (Ec) return false;
  // The journal of the damaged file goes with it.
  for (const char* Journal : Journals) {
    std::error_code Ignored;
    if (std::filesystem::exists(Named(Journal, ""), Ignored))
      std::filesystem::rename(Named(Journal, ""), Named(Journal, Ending), Ignored);
  }
  if (TBaseLogManager* Log = LogManager())
    Log->LogWarning(QStringLiteral("Open client DB cache"),
                    QStringLiteral("The result cache '%1' is damaged (%2). It is kept as '%3' and a new cache is "
                                   "started; the server's results fill it again.")
                        .arg(QString::fromStdString(File.string()), Error, QString::fromStdString(Aside.string())));
  return true;
}

void TClientDatabaseManager::SynchronizeCache() {
  // With no cache open there is nothing to synchronize.
  if (!FDataDatabase->IsOpen()) return;
  try {
    // Only providers that are cached providers synchronize against the open cache. Every
    // EOleSysError is rethrown after the close below, and other exception types pass uncaught.
    for (const auto& Provider : FDataDatabase->Providers())
      if (auto* Cached = dynamic_cast<TAbstractCachedDBProvider*>(Provider.get()))
        Cached->Synchronize(FDataDatabase->Database());
  } catch (const EOleSysError& E) {
    if (E.ErrorCode == ResultsReadError) CloseServerDataDatabase();
    throw;
  }
}

void TClientDatabaseManager::ServerDataDatabaseClosed() {
  // Listeners are told before the close, while the cache is still open. Failures are logged and
  // never raised, so this may be called on any path.
  try {
    if (FDataDatabase->IsOpen()) {
      NotifyDataDBClosed();
      FDataDatabase->Close();
    }
  } catch (...) {
    LogCaughtFailure(QStringLiteral("Close Database"), QStringLiteral("Critical Error: %1"));
  }
}

void TClientDatabaseManager::OpenServerDataDatabase(const QString& Name, const QString& Path) {
  try {
    // ForceRepair goes to the server as 1 or 0. Failures go to the application's server-call error
    // handling, not to the caller.
    SafeCallCheck(ServerDBManager()->OpenDatabase(Name, Path, ForceRepair ? 1 : 0));
  } catch (...) {
    ReportFailure(QStringLiteral("Open Data database"));
  }
}

void TClientDatabaseManager::CloseServerDataDatabase() {
  try {
    SafeCallCheck(ServerDBManager()->CloseDatabase());
  } catch (...) {
    ReportFailure(QStringLiteral("Close Data database"));
  }
}

void TClientDatabaseManager::ServerSystemDatabaseOpened(const QString& Path, const QString& Guid) {
  // Iterates over a copy, so a listener may add or remove listeners while it is being told. A
  // listener whose query for IServerDatabaseListener fails is skipped.
  for (IServerDatabaseListener* Listener : std::vector<IServerDatabaseListener*>(ServerDatabaseListeners)) {
    ComPtr<IServerDatabaseListener> Asked;
    if (SUCCEEDED(Listener->QueryInterface(IServerDatabaseListener::Iid, reinterpret_cast<void**>(&Asked))))
      Asked->ServerDatabaseOpened(Path, Guid);
  }
}

void TClientDatabaseManager::ServerSystemDatabaseClosed() {
  // Unlike the open notice, an exception from any listener stops the loop and is logged rather
  // than raised.
  try {
    for (IServerDatabaseListener* Listener : std::vector<IServerDatabaseListener*>(ServerDatabaseListeners)) {
      ComPtr<IServerDatabaseListener> Asked;
      if (SUCCEEDED(Listener->QueryInterface(IServerDatabaseListener::Iid, reinterpret_cast<void**>(&Asked))))
        Asked->ServerDatabaseClosed();
    }
  } catch (...) {
    LogCaughtFailure(QStringLiteral("Close System Database"), QStringLiteral("Critical Error: %1"));
  }
}

void TClientDatabaseManager::AddListener(IServerDatabaseListener* Listener) {
  ServerDatabaseListeners.push_back(Listener);
}

void TClientDatabaseManager::RemoveListener(IServerDatabaseListener* Listener) {
  std::erase(ServerDatabaseListeners, Listener);
}

void TClientDatabaseManager::LoadRecentDatabases() {
  // The list is left empty when the settings cannot be read. Entries are separated by '|' and
  // quoted with '"'.
  RecentDatabases.clear();
  const TBaseApplication* App = Application();
  QString Text;
  if (App && App->Settings && App->Settings->ReadString(RecentKey, RecentValue, Text) == rrrRead)
    RecentDatabases = SplitDelimitedText(Text, QLatin1Char('|'), QLatin1Char('"'));
}

void TClientDatabaseManager::AddRecentDatabase(const QString& Path) {
  try {
    // A case-insensitive match moves an existing entry to the front instead of adding it twice.
    // E.g. with nine entries and a new path, the new path goes first and the ninth entry drops
    // off.
    const auto Same = std::find_if(RecentDatabases.begin(), RecentDatabases.end(), [&Path](const QString& Entry) {
      return Entry.compare(Path, Qt::CaseInsensitive) == 0;
    });
    if (Same != RecentDatabases.end()) RecentDatabases.erase(Same);
    RecentDatabases.prepend(Path);
    if (RecentDatabases.size() > MaxRecentDatabases) RecentDatabases.removeLast();
    SaveRecentDatabases();
  } catch (...) {
    // A failed save is logged, not raised; the list in memory keeps the change.
    if (TBaseLogManager* Log = LogManager())
      Log->LogError(QStringLiteral("Save Recent Databases List"),
                    QStringLiteral("Unable to save recents databases list. %1").arg(CurrentExceptionMessage()));
  }
}

void TClientDatabaseManager::SaveRecentDatabases() {
  TBaseApplication* App = Application();
  if (!App || !App->Settings) return;
  const std::uint32_t Written = App->Settings->WriteString(
      RecentKey, RecentValue, JoinDelimitedText(RecentDatabases, QLatin1Char('|'), QLatin1Char('"')));
  // A successful write is followed by saving the registry manager. A nonzero code from either
  // becomes the exception's system text.
  const std::uint32_t Saved = Written == 0 && App->RegistryManager ? App->RegistryManager->Save() : Written;
  if (Saved != 0) throw std::runtime_error(SysErrorText(Saved).toStdString());
}

void TClientDatabaseManager::FindDatabasesInFolder(const QString& Folder, QStringList& List) {
  // Appends the names of the immediate subfolders that hold a DBInfo table file. List is not
  // cleared first.
  const QString Base = ExcludeTrailingPathDelimiter(Folder);
  QStringList Folders;
  ListFolderEntries(Base, Folders, FILE_ATTRIBUTE_DIRECTORY, QStringLiteral("*"));
  const QString Info = QStringLiteral("DBInfo") + QLatin1String(db::TableDataExtension);
  for (const QString& Name : Folders)
    if (FileExists(Base + QLatin1Char('\\') + Name + QLatin1Char('\\') + Info)) List << Name;
}

void TClientDatabaseManager::AskDatabaseAction(int Action, bool& Allow) {
  Allow = false;
  struct TQuestion {
    const char* Text;
    const char* Icon;
  };
  static const TQuestion Questions[] = {
      {"The application database is corrupted.\n\r\n\rDo you want to repair the application database now?",
       "BASEAPP_RepairDatabase_32"},
      {"The application database is out of date.\n\r\n\rDo you want to upgrade the application database now?",
       "BASEAPP_DatabaseUpdate_32"},
      {"The application has failed to repair the database.\n\r\n\rDo you want to recreate the application database?",
       "BASEAPP_RecreateDatabase_32"},
  };
  // Action picks the question by index: 0 repair, 1 upgrade, 2 recreate. Any other value is
  // declined without a box.
  if (Action < 0 || Action > 2) return;
  Allow = TMessageBoxForm::ShowMessageBox(QString::fromLatin1(Questions[Action].Text), QStringLiteral("Open Database"),
                                          1, {mbYes, mbNo}, QString::fromLatin1(Questions[Action].Icon)) == mrYes;
}

HRESULT TClientDatabaseManager::ConnectToServer(IUnknown* DBManager) {
  // Without a controller nothing is advised. Otherwise the data, system and prepare sinks are
  // advised in that order, and the first failure is returned while the sinks before it stay
  // advised.
  TCOMOstrik* Controller = DusklaneApplication() ? DusklaneApplication()->Controller.get() : nullptr;
  if (!Controller) return CLIENT_E_NOTCONNECTED;
  for (TBaseCallbackSink* Sink : {static_cast<TBaseCallbackSink*>(DataSink.Get()),
                                  static_cast<TBaseCallbackSink*>(SystemSink.Get()),
                                  static_cast<TBaseCallbackSink*>(PrepareSink.Get())})
    if (const HRESULT hr = Controller->AdviseSink(Sink, DBManager); FAILED(hr)) return hr;
  return S_OK;
}

void RegisterClientDatabaseManager() {
  // Makes the database manager factory build this class and ties its creation and release to the
  // cmkDatabase client manager slot.
  SetDatabaseManagerClass([] { return std::unique_ptr<TBaseDatabaseManager>(new TClientDatabaseManager()); });
  RegisterClientManagerFactory(cmkDatabase, {[] { CreateDatabaseManager(); }, [] { FreeDatabaseManager(); }});
}

// Null when no manager exists or the one set is of another class.
TClientDatabaseManager* ClientDatabaseManager() { return dynamic_cast<TClientDatabaseManager*>(DatabaseManager()); }
