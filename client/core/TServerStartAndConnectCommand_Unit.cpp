/*
 * Decides how the client reaches its control server and queues that work with the operations
 * manager. When no server desktop window is found, the service's state is read through the service
 * control manager. A missing or stopped service leads, after a yes from the user, to a composite
 * of install or start steps followed by a connect. A running server gets a plain connect. The
 * start-and-connect command keeps the controller's server-control count raised from construction
 * to destruction. The initialization composite puts the after-upgrade service start first when the
 * updater reports an upgrade.
 */
#include "TServerStartAndConnectCommand_Unit.h"

#include "TApplicationUpdater_Unit.h"
#include "TUpdateOperations_Unit.h"
#include "Exception_Unit.h"
#include "MessageBox_Form.h"
#include "ServerControlCommands_Unit.h"
#include "ServiceUtils_Unit.h"
#include "StringUtils_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TServerConnectCommand_Unit.h"
#include "win/Messages.h"

namespace {

const QString kProduct = QStringLiteral("Dusklane");
constexpr char16_t kServiceName[] = u"QuorlinDusklaneControlServer5";
// The manager's right to read its lock state.
constexpr DWORD kQueryLockStatus = 0x0010;

// Answers null while the application or its controller does not exist, and the constructor and
// destructor then skip the count.
TCOMOstrik* Controller() {
  TDusklaneApplication* app = DusklaneApplication();
  return app ? app->Controller.get() : nullptr;
}

}  // namespace

bool FindServerUIWindow() { return FindWindowW(u"TControlServerUI", nullptr) != nullptr; }

DWORD QueryServerState(int& State) {
  SC_HANDLE manager = OpenSCManagerW(
      nullptr, nullptr,
      SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | kQueryLockStatus | READ_CONTROL);
  if (!manager) return GetLastError();
  DWORD error = 0;
  SC_HANDLE service = OpenServiceW(manager, kServiceName, SERVICE_QUERY_STATUS | SERVICE_INTERROGATE | READ_CONTROL);
  if (!service) {
    error = GetLastError();
    // A missing service is a state rather than an error: State becomes SERVER_NOT_INSTALLED and
    // the answer is 0.
    if (error == ERROR_SERVICE_DOES_NOT_EXIST) {
      State = SERVER_NOT_INSTALLED;
      error = 0;
    }
  } else {
    DWORD current = 0;
    // A pending state is waited out; any final state other than running counts as not running.
    error = WaitForServiceState(service, {SERVICE_RUNNING, SERVICE_STOPPED}, current);
    if (error == 0) State = current == SERVICE_RUNNING ? SERVER_RUNNING : SERVER_NOT_RUNNING;
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  // On any other open failure, State keeps the caller's value and the error is returned.
  return error;
}

// --- TServerStartAndConnectCommand ---

TServerStartAndConnectCommand::TServerStartAndConnectCommand()
    : TAbstractCommand(QStringLiteral("Prepare for Server Connection")) {
  if (TCOMOstrik* controller = Controller()) {
    controller->BeginServerControl();
    // Records that BeginServerControl ran, so the destructor ends the count only in that case.
    FControlCounted = true;
  }
}

TServerStartAndConnectCommand::~TServerStartAndConnectCommand() {
  if (!FControlCounted) return;
  if (TCOMOstrik* controller = Controller()) controller->EndServerControl();
}

bool TServerStartAndConnectCommand::AskToProceed(const QString& Participle, const QString& Verb, const QString& Icon) {
  bool yes = false;
  const QString question =
      QStringLiteral("The %1 Server is not %2.\n\r\n\rDo you want to %3 it now?").arg(kProduct, Participle, Verb);
  // The lambda that Synchronize runs fills in yes, which is captured by reference.
  Synchronize(
      [&](void*) -> DWORD {
        // Only mrYes counts as agreement; any other result of the box declines.
        yes = TMessageBoxForm::ShowMessageBox(question, QStringLiteral("Connect To Server"), 1, {mbYes, mbNo}, Icon) ==
              mrYes;
        return 0;
      },
      nullptr);
  return yes;
}

TCMDResult* TServerStartAndConnectCommand::DoExecute() {
  // The value starts as running: when a server desktop window exists, the service is not queried
  // and a plain connect follows.
  int state = SERVER_RUNNING;
  if (!FindServerUIWindow()) {
    if (const DWORD error = QueryServerState(state); error != 0)
      return CreateCmdResultSysError(crcError, QStringLiteral("Could not determine the %1 Server state.").arg(kProduct),
                                     error);
  }
  TAbstractCommand* command = nullptr;
  // Example: a stopped service gives Participle "started", Verb "start" and the start icon, and
  // then the start steps and a connect.
  if (state == SERVER_NOT_INSTALLED || state == SERVER_NOT_RUNNING) {
    const bool install = state == SERVER_NOT_INSTALLED;
    if (!AskToProceed(install ? QStringLiteral("installed") : QStringLiteral("started"),
                      install ? QStringLiteral("install") : QStringLiteral("start"),
                      install ? QStringLiteral("SHUTDOWNAPP_ServiceInstall_32")
                              : QStringLiteral("SHUTDOWNAPP_ServiceStart_32")))
      return CmdResultCanceled;
    auto* composite = new TCompositeCommand(QStringLiteral("Connect To Server"));
    // The account question and the install with a start, or the start.
    if (install)
      AddServerInstallSteps(composite);
    else
      AddServerStartSteps(composite);
    // With rcAfterSuccess, the connect runs only after the install or start steps succeeded.
    composite->AddCommand(new TServerConnectCommand, rcAfterSuccess);
    command = composite;
  } else {
    command = new TServerConnectCommand;
  }
  TOperationsManager* operations = TOperationsManager::Instance();
  if (!operations) {
    // The command was never handed over, so it is freed here before the throw.
    delete command;
    throw Exception(QStringLiteral("The operations manager does not exist."));
  }
  operations->ExecuteOperation(command, true);
  return CmdResultSuccess;
}

// --- TApplicationInitializationCommand ---

TApplicationInitializationCommand::TApplicationInitializationCommand()
    : TCompositeCommand(QStringLiteral("Application Initialization")) {
  TDusklaneApplication* app = DusklaneApplication();
  // After an upgrade, the service start is queued first; start-and-connect runs only after that
  // start succeeded. Without an upgrade, start-and-connect is the only step.
  if (app && app->Updater && app->Updater->AfterUpgrade) AddCommand(new TStartServiceAfterUpgade, rcAfterSuccess);
  AddCommand(new TServerStartAndConnectCommand, rcAfterSuccess);
}
