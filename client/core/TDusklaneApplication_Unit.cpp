/*
 * Runs the client application's lifetime around the server connection. CreateManagers makes the
 * controller and the client managers, then gives the controller connectors that pass the database
 * and log interfaces to their managers. DestroyManagers undoes this in reverse order. The file
 * also opens and closes the system database, reads command-line switches, installs downloaded
 * files into their folders and turns server-interface failures into exceptions.
 */
#include "TDusklaneApplication_Unit.h"

#include <QCoreApplication>

#include <filesystem>

#include "Exception_Unit.h"
#include "FailureLog_Unit.h"
#include "MessageBox_Form.h"
#include "ServerCallErrors_Unit.h"
#include "TClientDatabaseManager_Unit.h"
#include "TClientLogManager_Unit.h"
#include "TClientManagers_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TProgressManager_Unit.h"
#include "TServerDisconnectCommand_Unit.h"

namespace fs = std::filesystem;

TDusklaneApplication::TDusklaneApplication() = default;

TDusklaneApplication::~TDusklaneApplication() {
  // The destructor disconnects before freeing the controller, then closes the system database;
  // CloseSystemDatabase returns at once when no database manager exists or the database is already
  // closed.
  if (Controller) {
    Controller->DisconnectIfConnected();
    Controller.reset();
  }
  CloseSystemDatabase();
}

std::unique_ptr<TAbstractAppRegistryManager> TDusklaneApplication::CreateRegistryManager() {
  // The registry is an XML file in the user's data folder.
  return std::make_unique<TXMLAppRegistryManager>(Settings.get(),
                                                  UserDataFolder + QStringLiteral("\\ClientAppRegistry.xml"));
}

void TDusklaneApplication::CreateManagers() {
  TBaseUIApplication::CreateManagers();
  Controller = std::make_unique<TCOMOstrik>();
  // The managers are created in this order, and DestroyManagers destroys them in exactly the
  // reverse order.
  for (TClientManagerKind kind : {cmkDatabase, cmkPreferences, cmkNetwork, cmkThreads, cmkOperations, cmkTray,
                                  cmkProgress, cmkSchedule, cmkExecutionResults})
    CreateClientManager(kind);
  if (TProgressManager* progress = TProgressManager::Instance()) UITimer->AddListener(progress);
  // With no database manager, the connector returns S_OK, so connecting to the server still
  // succeeds.
  Controller->SetManagerConnector(TCOMOstrik::mkDatabase, [](IUnknown* DBManager) {
    TClientDatabaseManager* databases = ClientDatabaseManager();
    return databases ? databases->ConnectToServer(DBManager) : S_OK;
  });
  if (TClientLogManager* log = ClientLogManager()) {
    // This connector is registered only when a log manager exists now; the lambda looks the
    // manager up again and returns S_OK if it is gone by the time it runs.
    Controller->SetManagerConnector(TCOMOstrik::mkLog, [this](IUnknown* LogManager) {
      TClientLogManager* log = ClientLogManager();
      return log ? log->ConnectToServer(LogManager, Controller.get()) : S_OK;
    });
    UITimer->AddListener(log->GetLogModel());
    if (HasLogPresentationGroup()) TPreferencesManager::GetInstance()->AddListener(AppLogPresentationGroupName, log, true);
  }
}

bool TDusklaneApplication::HasLogPresentationGroup() {
  TPreferencesManager* preferences = TPreferencesManager::GetInstance();
  return preferences && preferences->FindGroup(AppLogPresentationGroupName);
}

void TDusklaneApplication::DestroyManagers() {
  // The sinks and the databases go with the managers: the connection ends
  // and the system database closes first.
  if (Controller) Controller->DisconnectIfConnected();
  // The system database closes before the log and progress listeners are removed and the managers
  // are destroyed.
  CloseSystemDatabase();
  if (TClientLogManager* log = ClientLogManager()) {
    if (HasLogPresentationGroup()) TPreferencesManager::GetInstance()->RemoveListener(AppLogPresentationGroupName, log);
    UITimer->RemoveListener(log->GetLogModel());
  }
  if (TProgressManager* progress = TProgressManager::Instance()) UITimer->RemoveListener(progress);
  for (TClientManagerKind kind : {cmkExecutionResults, cmkSchedule, cmkProgress, cmkTray, cmkOperations, cmkThreads,
                                  cmkNetwork, cmkPreferences, cmkDatabase})
    DestroyClientManager(kind);
  TBaseUIApplication::DestroyManagers();
}

bool TDusklaneApplication::FindCmdLineSwitch(const QStringList& Arguments, const QString& Name) {
  // Index 0 is the program path and is skipped. A switch is "-" or "/" followed by the name,
  // compared without case, so "/Repair" matches "repair"; a lone "-" is ignored.
  for (qsizetype i = 1; i < Arguments.size(); ++i) {
    const QString& argument = Arguments[i];
    if (argument.size() > 1 && (argument[0] == QLatin1Char('-') || argument[0] == QLatin1Char('/')) &&
        argument.mid(1).compare(Name, Qt::CaseInsensitive) == 0)
      return true;
  }
  return false;
}

bool TDusklaneApplication::ProcessCommandLine() {
  if (!TBaseUIApplication::ProcessCommandLine()) return false;
  const QStringList arguments = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
  // With only the program path, or after an upgrade, no switch is examined.
  if (arguments.size() < 2 || AfterUpgrade) return true;
  if (FindCmdLineSwitch(arguments, QStringLiteral("h")) || FindCmdLineSwitch(arguments, QStringLiteral("?"))) {
    if (ShowUsage) ShowUsage();
    // After "-h" or "-?" the usage is shown if a handler is set, and false is returned.
    return false;
  }
  if (FindCmdLineSwitch(arguments, QStringLiteral("repair")))
    if (TClientDatabaseManager* databases = ClientDatabaseManager()) databases->ForceRepair = true;
  return true;
}

bool TDusklaneApplication::OpenSystemDatabase() {
  TClientDatabaseManager* databases = ClientDatabaseManager();
  // Without a database manager there is nothing to open, and this counts as success.
  if (!databases) return true;
  try {
    databases->OpenSystemDatabase();
    if (TClientLogManager* log = ClientLogManager())
      log->LoadLog(ClientSystemDatabaseName, QStringLiteral("Default"));
    return true;
  } catch (...) {
    // Any failure is shown to the user in a message box with one OK button, and false is returned.
    TMessageBoxForm::ShowMessageBox(CurrentExceptionMessage(), QStringLiteral("Open System Database"), 1, {mbOK},
                                    QStringLiteral("BASEAPP_SystemDatabase_32"));
    return false;
  }
}

void TDusklaneApplication::CloseSystemDatabase() {
  TClientDatabaseManager* databases = ClientDatabaseManager();
  if (!databases || !databases->GetSystemDatabase()->IsOpen()) return;
  try {
    // The log is unloaded before the database it came from is closed; failures are logged, not
    // raised, since the destructor also calls this.
    if (TClientLogManager* log = ClientLogManager()) log->UnloadLog();
    databases->CloseSystemDatabase();
  } catch (...) {
    LogCaughtFailure(QStringLiteral("Close System Database"), QStringLiteral("Critical Error: %1"));
  }
}

void TDusklaneApplication::BeforeClose() {
  TBaseUIApplication::BeforeClose();
  // The disconnect runs as an operation only while a connection exists.
  if (Controller && Controller->IsConnected()) {
    if (TOperationsManager* operations = TOperationsManager::Instance())
      operations->ExecuteOperation(new TServerDisconnectCommand, true);
  }
}

void TDusklaneApplication::InstallDownloadedFiles(const QString& Folder) {
  const fs::path root = Folder.toStdString();
  std::error_code ec;
  // Each move skips a source that is not a regular file, removes the target, then renames. Errors
  // go into ec and are not raised, so one failed move does not stop the rest.
  const auto move = [&root, &ec](const fs::path& From, const fs::path& To) {
    if (!fs::is_regular_file(root / From, ec)) return;
    fs::remove(root / To, ec);
    fs::rename(root / From, root / To, ec);
  };
  move("Tarnhub.ex_", "Tarnhub.exe");
  move("Pellmire.ex_", "Pellmire.exe");
  for (const char* folder : {"Wendral", "Wendral/x86", "Wendral/x64", "Setup"}) fs::create_directory(root / folder, ec);
  // For each architecture the prefixed files go to its own folder; for example "x64-Pellwick.dl_"
  // becomes "Wendral/x64/Pellwick.dll".
  for (const std::string arch : {"x86", "x64"}) {
    const fs::path target = fs::path("Wendral") / arch;
    for (const auto& [from, to] : {std::pair<const char*, const char*>{"Pellwick.dl_", "Pellwick.dll"},
                                   {"Nimbrel.ex_", "Nimbrel.exe"},
                                   {"CorvaneModule.dl_", "CorvaneModule.dll"},
                                   {"Wendral.ex_", "Wendral.exe"},
                                   {"Wendral.messages.dl_", "Wendral.messages.dll"}})
      move(arch + "-" + from, target / to);
  }
  move("WendralSetup.ex_", "Setup/WendralSetup.exe");
  move("WendralSetup-x64.ms_", "Setup/WendralSetup-x64.msi");
  move("WendralSetup-x86.ms_", "Setup/WendralSetup-x86.msi");
  fs::create_directory(root / "Skins", ec);
  move("Quillet.dl_", "Skins/Quillet.dll");
  move("Brindle.dl_", "Skins/Brindle.dll");
  fs::create_directory(root / "Help", ec);
  move("Dusklane.ch_", "Help/Dusklane.chm");
  move("Dusklane.pd_", "Help/Dusklane.pdf");
}

ComPtr<IDusklaneServer> TDusklaneApplication::GetServerInterface(quint64* Connection) {
  ComPtr<IDusklaneServer> server;
  quint64 connection = 0;
  // Without a controller the call fails with CLIENT_E_NOTCONNECTED.
  const HRESULT hr = Controller ? Controller->GetServerInterface(server, connection) : CLIENT_E_NOTCONNECTED;
  // The connection id is written before any throw, so the caller gets it even when the call fails
  // (0 if nothing was set).
  if (Connection) *Connection = connection;
  if (FAILED(hr)) throw EOleSysError(QStringLiteral("Get Server Interface failed"), hr);
  return server;
}

void TDusklaneApplication::HandleServerCallError(const QString& Operation, std::exception_ptr Failure,
                                                std::optional<quint64> Connection) {
  // Hands the failure to ReportServerCallError with the log manager, the controller and the
  // connection, if one was given.
  ReportServerCallError(Operation, Failure, LogManager.get(), Controller.get(), Connection);
}

// Returns null when the running application is not a TDusklaneApplication.
TDusklaneApplication* DusklaneApplication() { return dynamic_cast<TDusklaneApplication*>(Application()); }
