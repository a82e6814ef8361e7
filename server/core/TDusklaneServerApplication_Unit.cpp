/*
 * Runs the control server's application: it builds and tears down its managers in a fixed order,
 * connects the database steps to the server log and to the clients, and brings the COM server up
 * and down. StartCOMServer registers the AppID, sets process security, makes the class factory and
 * registers one server object in the running object table, undoing earlier steps when a later one
 * fails. StopCOMServer closes client connections, revokes the object, drops the factory and
 * unregisters the AppID. The server object is shared across threads under ServerObjectMutex,
 * through LockServerObject and UnlockServerObject. RunStopSequence orders the whole shutdown: COM
 * off, operations cancelled and waited for, then the finalization runnable.
 */
#include "TDusklaneServerApplication_Unit.h"
#include "TEventsExecuter_Unit.h"
#include "TServerScheduleManager_Unit.h"
#include "TServerTaskNotifications_Unit.h"

#include <QCoreApplication>
#include <QDir>

#include "ComLib_Unit.h"
#include "Exception_Unit.h"
#include "ServerConsts_Unit.h"
#include "ServerEventLog_Unit.h"
#include "StringUtils_Unit.h"
#include "TClientConnectionsManager_Unit.h"
#include "TLockGuard_Unit.h"
#include "TLogTreeModel_Unit.h"
#include "TNetworkManager_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TProgressManager_Unit.h"
#include "TServerDatabaseManager_Unit.h"
#include "TServerLogManager_Unit.h"
#include "WindowsVersionUtils_Unit.h"
#include "TServerSynchronizer_Unit.h"
#include "TSrvDBCommands_Unit.h"
#include "TSrvInitializationRunnable_Unit.h"
#include "TRunStartRefusal_Unit.h"
#include "TTaskResults_Unit.h"
#include "TThreadsManager_Unit.h"
#include "TUITimer_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"
#include "com/ComErrors.h"
#include "com/ComTypeLib.h"
#include "win/KnownFolders.h"

// A match needs exactly three characters, so "-ui" and "/UI" pass, while "--UI", "UI" and "-UIX"
// fail on the size or the prefix.
bool IsUISwitch(const QString& Argument) {
  return Argument.size() == 3 && (Argument[0] == QLatin1Char('-') || Argument[0] == QLatin1Char('/')) &&
         Argument.mid(1).compare(QLatin1String("UI"), Qt::CaseInsensitive) == 0;
}

bool HasUISwitch(const QStringList& Arguments) {
  // Index 0 is the program itself, so the scan starts at 1.
  for (qsizetype i = 1; i < Arguments.size(); ++i)
    if (IsUISwitch(Arguments[i])) return true;
  return false;
}

// Null when the running application object is not of this class.
TDusklaneServerApplication* GetServerApplication() { return dynamic_cast<TDusklaneServerApplication*>(Application()); }

TDusklaneServerApplication::TDusklaneServerApplication() {
  // This mutex guards ServerObject for RegisterServerObject, RevokeServerObject and the
  // LockServerObject/UnlockServerObject pair.
  ServerObjectMutex = CreateLock();
  // The type library is loaded from the program file itself by RegisterClassFactory.
  TypeLibraryFile = QString::fromStdString(ProgramFilePath().string());
  // Without the right to write HKLM the records still go out, unregistered.
  RegisterEventMessageFile(kServerEventSource, ApplicationFolder + kServerMessageFile);
}

TDusklaneServerApplication::~TDusklaneServerApplication() {
  // A registered server object is revoked, together with the class factory and AppID, before the
  // mutex that guards it is closed.
  if (ServerObject) StopCOMServer();
  CloseHandle(ServerObjectMutex);
  // COM must not go on asking an access-control object that is freed next.
  if (AccessControl) CoInitializeSecurity(nullptr);
}

std::unique_ptr<TAbstractAppRegistryManager> TDusklaneServerApplication::CreateRegistryManager() {
  return std::make_unique<TXMLAppRegistryManager>(Settings.get(), CommonDataFolder + kServerSettingsFile);
}

bool TDusklaneServerApplication::Initialize() {
  const bool result = TBaseApplication::Initialize();
  // UI mode is set only when base initialization succeeded and a Qt application exists to supply
  // the arguments; RegisterClassFactory later uses it to decide whether the AppID is tied to the
  // service name.
  if (result && QCoreApplication::instance() && HasUISwitch(QCoreApplication::arguments())) UIMode = true;
  return result;
}

// Managers in their order; each later server part adds its own in place.
void TDusklaneServerApplication::CreateManagers() {
  TBaseApplication::CreateManagers();
  // The connections and database managers come first; the abandoned-runs listener below is
  // attached to the database manager.
  CreateClientConnectionsManager();
  CreateDatabaseManager();
  InstallDatabaseSteps();
  AbandonedRuns = std::make_unique<TAbandonedRunsFinisher>();
  // A task's run and a run now that cannot start are recorded alike.
  SetRunStartRefusalRecorder([](const QString& Caption, const QString& Text) {
    WriteEventLog(kServerEventSource, elkError,
                  FormatCOMErrorText(QStringLiteral("Task '%1' failed").arg(Caption), Text));
  });
  // Attached only when a database manager exists; DestroyManagers detaches it before that manager
  // is freed.
  if (TBaseDatabaseManager* Databases = DatabaseManager()) Databases->AddDataDBListener(AbandonedRuns.get());
  TPreferencesManager::CreateInstance();
  CreateNetworkManager();
  SetServerSynchronizer(new TServerSynchronizer);
  TThreadsManager::CreateThreadsManager();
  TOperationsManager::CreateInstance();
  TProgressManager::CreateProgressManager();
  SetEventsExecuterFactory([] { return std::unique_ptr<IEventsExecuter>(new TEventsExecuter); });
  RegisterServerScheduleManager();
  TBaseScheduleManager::CreateInstance();
  // The progress manager is added first, then the inventory listeners in the order
  // InventoryTimerListeners gives.
  RefreshTimer = std::make_unique<TUITimer>(1000);
  RefreshTimer->AddListener(TProgressManager::Instance());
  for (TInterface* Listener : InventoryTimerListeners()) RefreshTimer->AddListener(Listener);
}

// What the database steps reach besides the databases: the server log on
// the system database, and the clients through the server object's
// notificator (taken under the server-object lock, called after it, so that
// a slow client never holds up the object's revocation).
void TDusklaneServerApplication::InstallDatabaseSteps() {
  TServerDatabaseHooks Hooks;
  // Both log hooks look up the log manager at call time, so they do nothing once it is gone.
  Hooks.AttachLog = [](const QString& DatabaseName, const QString& SessionName) {
    if (TServerLogManager* Log = GetServerLogManager()) Log->AttachDatabase(DatabaseName, SessionName);
  };
  Hooks.DetachLog = [] {
    if (TServerLogManager* Log = GetServerLogManager()) Log->DetachDatabase();
  };
  // The schedule part adds its own hooks to the same set before it is installed, so both travel
  // together.
  InstallScheduleDatabaseHooks(Hooks);
  SetServerDatabaseHooks(std::move(Hooks));
  // The source captures this; DestroyManagers clears it before the managers it reaches are freed.
  SetDatabaseNotificatorSource([this](const TDatabaseNotificatorCall& Call) {
    ComPtr<IServerDatabaseNotificator> Notificator;
    if (TDusklaneServer* Server = LockServerObject()) Notificator = Server->GetDatabaseNotificator();
    // The unlock runs whether or not a server object exists, because LockServerObject always takes
    // the mutex.
    UnlockServerObject();
    if (Notificator) Call(*Notificator.Get());
  });
}

// The log model, the machine tree, the custom grouping, the entries and the
// machine queues, in the order in which the refresh timer publishes them:
// links before the entries they name.
std::vector<TInterface*> TDusklaneServerApplication::InventoryTimerListeners() {
  // Only managers that exist contribute: without a network manager the list holds at most the log
  // model, and with neither manager it is empty.
  std::vector<TInterface*> Listeners;
  if (TServerLogManager* Log = GetServerLogManager()) Listeners.push_back(Log->GetLogModel());
  if (TNetworkManager* Network = GetNetworkManager()) {
    Listeners.push_back(Network->GetMachineTreeModel());
    Listeners.push_back(Network->GetCustomGroupingModel());
    Listeners.push_back(Network->GetEntriesModel());
    Listeners.push_back(Network->GetMachineQueues());
  }
  return Listeners;
}

void TDusklaneServerApplication::DestroyManagers() {
  // Removal rebuilds the same list, so it must run while the log and network managers still exist;
  // after FreeNetworkManager the network models would no longer be in the list and would not be
  // removed.
  if (RefreshTimer) {
    RefreshTimer->RemoveListener(TProgressManager::Instance());
    for (TInterface* Listener : InventoryTimerListeners()) RefreshTimer->RemoveListener(Listener);
  }
  RefreshTimer.reset();
  // The managers are then freed broadly in reverse of their creation in CreateManagers.
  TBaseScheduleManager::DestroyInstance();
  TProgressManager::FreeProgressManager();
  TOperationsManager::DestroyInstance();
  TThreadsManager::FreeThreadsManager();
  delete GetServerSynchronizer();
  SetServerSynchronizer(nullptr);
  FreeNetworkManager();
  TPreferencesManager::DestroyInstance();
  // Cleared in reverse of their installation in InstallDatabaseSteps, while the database manager
  // still exists.
  SetDatabaseNotificatorSource(nullptr);
  SetServerDatabaseHooks({});
  if (TBaseDatabaseManager* Databases = DatabaseManager(); Databases && AbandonedRuns)
    Databases->RemoveDataDBListener(AbandonedRuns.get());
  FreeDatabaseManager();
  // AbandonedRuns is freed only after it has been detached and the database manager is gone.
  AbandonedRuns.reset();
  SetRunStartRefusalRecorder(nullptr);
  FreeClientConnectionsManager();
  TBaseApplication::DestroyManagers();
}

void TDusklaneServerApplication::LogHResultError(const QString& Text, HRESULT Code) {
  // The HRESULT is passed to FormatCOMError as its unsigned bit pattern.
  WriteEventLog(kServerEventSource, elkError, FormatCOMError(Text, static_cast<unsigned>(Code)));
}

void TDusklaneServerApplication::LogErrorText(const QString& Text, const QString& Reason) {
  WriteEventLog(kServerEventSource, elkError, FormatCOMErrorText(Text, Reason));
}

// Must be called from inside a catch handler: the bare throw rethrows the exception being handled,
// and with none the program terminates. A forced unwind passes straight through; an EOleSysError
// yields its own code, anything else E_FAIL.
FORCED_UNWIND_PASSES HRESULT TDusklaneServerApplication::LogCurrentFailure(const QString& Text) {
  try {
    throw;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const EOleSysError& e) {
    LogHResultError(Text, e.ErrorCode);
    return e.ErrorCode;
  } catch (...) {
    LogErrorText(Text, CurrentExceptionMessage());
    return E_FAIL;
  }
}

// ---------------------------------------------------------------------------
// COM start-up and shut-down

bool TDusklaneServerApplication::StartCOMServer() {
  // Cleared first so a successful start leaves no earlier failure code behind.
  StartError = S_OK;
  if (!RegisterServerAppID()) return false;
  // Each failure undoes the steps already taken, in reverse: a failed security or factory step
  // unregisters the AppID, and a failed object step also drops the factory. Security is never
  // undone here and stays for the process.
  if (!InitializeSecurity() || !RegisterClassFactory()) {
    UnregisterServerAppID();
    return false;
  }
  if (!RegisterServerObject()) {
    UnregisterClassFactory();
    UnregisterServerAppID();
    return false;
  }
  return true;
}

void TDusklaneServerApplication::StopCOMServer() {
  // Connections close before the object is revoked; then the factory and AppID go, the reverse of
  // StartCOMServer.
  if (TClientConnectionsManager* connections = GetClientConnectionsManager()) connections->CloseAllConnections();
  RevokeServerObject();
  UnregisterClassFactory();
  UnregisterServerAppID();
}

FORCED_UNWIND_PASSES bool TDusklaneServerApplication::RegisterServerAppID() {
  try {
    // The last argument selects registering (true) versus removing (false), as
    // UnregisterServerAppID shows.
    RegisterComServerAppID(APPID_DusklaneServer, CLSID_DusklaneServer, kServerAppIDTitle, true);
    return true;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    StartError = LogCurrentFailure(QStringLiteral("Failed initialize server system registry"));
  }
  // Reached only after the failure has been logged; it removes whatever part of the registration
  // was written.
  UnregisterServerAppID();
  return false;
}

bool TDusklaneServerApplication::InitializeSecurity() {
  // Security is set once per process; later calls succeed at once.
  if (AccessControl) return true;
  // The control object is kept only after both steps succeed; on failure this local one is freed
  // and a later call tries again.
  auto Control = std::make_unique<TServerAccessConrol>();
  HRESULT hr = Control->PrepareAccessControl();
  if (FAILED(hr)) {
    StartError = hr;
    LogHResultError(QStringLiteral("Failed prepare server to security initialization"), hr);
    return false;
  }
  hr = CoInitializeSecurity(ServerSecurityObject(*Control, GetWindowsVersion()));
  if (FAILED(hr)) {
    StartError = hr;
    LogHResultError(QStringLiteral("Failed initialize server security"), hr);
    return false;
  }
  AccessControl = std::move(Control);
  return true;
}

FORCED_UNWIND_PASSES bool TDusklaneServerApplication::RegisterClassFactory() {
  const QString text = QStringLiteral("Failed initialize server class factory");
  try {
    ComPtr<ITypeLib> library;
    // REGKIND_NONE loads the library without writing registry keys, which matches
    // UnregisterClassFactory removing only the factory.
    const HRESULT hr = LoadTypeLibEx(TypeLibraryFile, REGKIND_NONE, &library);
    if (FAILED(hr)) throw EOleSysError(QString(), hr);
    ClassFactory = std::make_unique<TDusklaneServerFactory>(library.Get());
    // In UI mode the AppID is not tied to the service name.
    if (!UIMode) RegisterAppIDLocalService(kServerServiceName, APPID_DusklaneServer);
    return true;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    UnregisterClassFactory();
    StartError = LogCurrentFailure(text);
  }
  return false;
}

FORCED_UNWIND_PASSES bool TDusklaneServerApplication::RegisterServerObject() {
  // Held for the whole registration, so a LockServerObject caller waits and never sees an object
  // that is only partly registered.
  TLockGuard guard(ServerObjectMutex);
  if (ServerObject) return true;
  // text always names the step being attempted, so the log says which call failed.
  QString text = QStringLiteral("Failed create server moniker");
  HRESULT hr = S_OK;
  try {
    ServerObject = ClassFactory->CreateInstance();
    ComPtr<IMoniker> moniker;
    hr = CreateItemMoniker(QStringLiteral("!"), GuidToString(CLSID_DusklaneServer), &moniker);
    if (SUCCEEDED(hr)) {
      text = QStringLiteral("Failed to retrieve ROT table");
      ComPtr<IRunningObjectTable> table;
      hr = GetRunningObjectTable(0, &table);
      if (SUCCEEDED(hr)) {
        text = QStringLiteral("Failed to register server in ROT");
        // The entry keeps the object alive in the table and lets clients running under any account
        // find it.
        hr = table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE | ROTFLAGS_ALLOWANYCLIENT, ServerObject.Get(),
                             moniker.Get(), &ROTCookie);
        if (SUCCEEDED(hr)) {
          text = QStringLiteral("Failed lock server object");
          // If the external lock fails, the table entry is revoked and the cookie cleared, so no
          // half-registered entry remains.
          hr = CoLockObjectExternal(ServerObject.Get(), TRUE, TRUE);
          if (FAILED(hr)) {
            table->Revoke(ROTCookie);
            ROTCookie = 0;
          }
        }
      }
    }
    if (SUCCEEDED(hr)) {
      // Task notifications connect only once the object is fully registered; RevokeServerObject
      // disconnects them first.
      ConnectTaskNotifications(static_cast<TDusklaneServer*>(ServerObject.Get()));
      return true;
    }
    LogHResultError(text, hr);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    hr = LogCurrentFailure(text);
  }
  // Every failure path ends here: the failing step's HRESULT is kept and the object released.
  StartError = hr;
  ServerObject.Reset();
  return false;
}

void TDusklaneServerApplication::RevokeServerObject() {
  TLockGuard guard(ServerObjectMutex);
  if (!ServerObject) return;
  // The reverse of registration: notifications off, external lock dropped, table entry revoked,
  // then remaining client connections to the object cut.
  ConnectTaskNotifications(nullptr);
  HRESULT hr = CoLockObjectExternal(ServerObject.Get(), FALSE, TRUE);
  if (FAILED(hr)) return LogHResultError(QStringLiteral("Failed UnLock server object"), hr);
  ComPtr<IRunningObjectTable> table;
  hr = GetRunningObjectTable(0, &table);
  if (FAILED(hr)) return LogHResultError(QStringLiteral("Failed to retrieve ROT table"), hr);
  hr = table->Revoke(ROTCookie);
  if (FAILED(hr)) return LogHResultError(QStringLiteral("Failed to revoke server registration from ROT"), hr);
  // The cookie is cleared only after the revoke succeeded.
  ROTCookie = 0;
  hr = CoDisconnectObject(ServerObject.Get(), 0);
  if (FAILED(hr)) return LogHResultError(QStringLiteral("Failed to Disconnect clients"), hr);
  ServerObject.Reset();
}

void TDusklaneServerApplication::UnregisterClassFactory() {
  // Without activation no class or type-library keys are written, so only
  // the factory goes.
  ClassFactory.reset();
}

FORCED_UNWIND_PASSES void TDusklaneServerApplication::UnregisterServerAppID() {
  try {
    RegisterComServerAppID(APPID_DusklaneServer, CLSID_DusklaneServer, kServerAppIDTitle, false);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    LogCurrentFailure(QStringLiteral("Failed finalize server system registry"));
  }
}

TDusklaneServer* TDusklaneServerApplication::LockServerObject() {
  // Waits with no timeout; the answer is null when no object is registered, and the mutex stays
  // held in both cases until UnlockServerObject.
  WaitForSingleObject(ServerObjectMutex, INFINITE);
  return static_cast<TDusklaneServer*>(ServerObject.Get());
}

void TDusklaneServerApplication::UnlockServerObject() { ReleaseMutex(ServerObjectMutex); }

// ---------------------------------------------------------------------------
// Stop

TAbstractRunnable* TDusklaneServerApplication::CreateInitializationRunnable() {
  // Static, so it is the same runnable for every subclass, while the finalization runnable is
  // virtual.
  return new TSrvInitializationRunnable;
}

TAbstractRunnable* TDusklaneServerApplication::CreateFinalizationRunnable() { return new TSrvFinalizationRunnable; }

void TDusklaneServerApplication::RunStopSequence(const std::function<void()>& Report,
                                                 const std::function<void(TAbstractRunnable*)>& RunAndWait) {
  TOperationsManager* operations = TOperationsManager::Instance();
  // Both operation steps are skipped when no operations manager exists; COM still stops and the
  // finalization still runs.
  if (operations) operations->StopAccepting();
  StopCOMServer();
  if (operations) {
    operations->CancelAll();
    // With the defaults (StopWaitStep 1000, StopWaitCount 21) the loop reports and sleeps at most
    // 21 times, about 21 s, then terminates whatever is still busy; if nothing is busy after the
    // cancel, it never sleeps.
    for (int step = 1; operations->IsBusy(); ++step) {
      if (Report) Report();
      Sleep(StopWaitStep);
      if (step >= StopWaitCount) {
        if (operations->IsBusy()) operations->TerminateAll();
        break;
      }
    }
  }
  // Runs in every case, after the wait.
  RunAndWait(CreateFinalizationRunnable());
}
