/*
 * Runs the client's startup steps and reports its state: COM security from an admin access
 * control, the type library of the executable in the install folder, creation of the application
 * object, and a JSON snapshot of the connection, operations, update checks and databases. Each
 * failing initialization step shows an error message box and returns false or null.
 */
#include "ClientStartup_Unit.h"

#include "ComLib_Unit.h"
#include "MessageBox_Form.h"
#include "StringUtils_Unit.h"
#include "TCOMClient_Unit.h"
#include "TCheckForUpdatesRunnable_Unit.h"
#include "TClientDatabaseManager_Unit.h"
#include "TClientOperationsManager_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "com/ComRuntime.h"

namespace {

void InitializationError(const QString& Text) {
  TMessageBoxForm::ShowTypedMessageBox(Text, QStringLiteral("Initialization Error"), 1, {mbOK}, mbtError);
}

}  // namespace

bool InitializeClientSecurity() {
  ComPtr<IAccessControl> access;
  HRESULT hr = CreateAdminAccessControl(access);
  // Security is initialized only if the access control was created; the HRESULT of whichever step
  // failed is shown.
  if (SUCCEEDED(hr)) hr = CoInitializeSecurity(access.Get());
  if (SUCCEEDED(hr)) return true;
  InitializationError(
      FormatSysError(QStringLiteral("The application could not be initialized. Failed to initialize Client security."),
                     static_cast<std::uint32_t>(hr)));
  return false;
}

bool LoadServerTypeLibrary(const std::filesystem::path& Folder) {
  // The type library is read from the executable in Folder itself.
  const HRESULT hr = COMClient()->LoadTypeLibrary(QString::fromStdString((Folder / "Tarnhub.exe").string()));
  if (SUCCEEDED(hr)) return true;
  InitializationError(FormatSysErrorEx(
      QStringLiteral("The application could not be initialized. Failed to load the type library."),
      QStringLiteral("The application installation seems to be broken \u2013 try to repair the installation."),
      static_cast<std::uint32_t>(hr)));
  return false;
}

TDusklaneApplication* CreateClientApplication(bool AfterUpgrade, std::function<void()> ShowUsage, int& ExitCode) {
  TDusklaneApplication* app = CreateApplication<TDusklaneApplication>();
  app->AfterUpgrade = AfterUpgrade;
  app->ShowUsage = std::move(ShowUsage);
  // Exit code 1 covers a failed Initialize, and a command line that ProcessCommandLine declines
  // gives 0; either way the application is freed and null returned, so a caller gets an
  // application only when both steps succeed.
  ExitCode = 1;
  if (app->Initialize()) {
    if (app->ProcessCommandLine()) return app;
    ExitCode = 0;
  }
  FreeApplication();
  return nullptr;
}

void PublishClientState(QJsonObject& State) {
  TDusklaneApplication* app = DusklaneApplication();
  // With no application or controller, the server reads as disconnected with every flag false and
  // connection id 0.
  const TCOMOstrik* controller = app ? app->Controller.get() : nullptr;
  QJsonObject server;
  server[QStringLiteral("state")] = controller ? controller->GetState() : SERVER_STATE_DISCONNECTED;
  server[QStringLiteral("wasConnected")] = controller && controller->GetWasConnected();
  server[QStringLiteral("busy")] = controller && controller->IsBusy();
  server[QStringLiteral("connectionId")] =
      controller && controller->GetConnection()->IsOpen() ? static_cast<int>(controller->GetConnectionID()) : 0;
  QJsonObject client;
  client[QStringLiteral("server")] = server;
  TClientOperationsManager* operations = ClientOperationsManager();
  client[QStringLiteral("serverOperationsRunning")] = operations && operations->GetServerOperationsRunning();
  client[QStringLiteral("updateChecks")] =
      QJsonObject{{QStringLiteral("running"), UpdateChecksRunning()}, {QStringLiteral("ended"), UpdateChecksEnded()}};
  // The databases object is added only when the manager exists; without it the client object has
  // no databases key.
  if (const TClientDatabaseManager* databases = ClientDatabaseManager()) {
    const TAbstractAppDataBase* own = databases->GetSystemDatabase();
    const TAbstractAppDataBase* cache = databases->GetCacheDatabase();
    QJsonObject system{{QStringLiteral("open"), own->IsOpen()}, {QStringLiteral("path"), own->GetDirectory()}};
    QJsonObject cached{{QStringLiteral("open"), cache->IsOpen()},
                       {QStringLiteral("name"), databases->ServerDataDBName},
                       {QStringLiteral("path"), cache->GetDirectory()},
                       {QStringLiteral("guid"), databases->ServerDataDBGuid}};
    client[QStringLiteral("databases")] =
        QJsonObject{{QStringLiteral("system"), system}, {QStringLiteral("cache"), cached}};
  }
  State[QStringLiteral("client")] = client;
}
