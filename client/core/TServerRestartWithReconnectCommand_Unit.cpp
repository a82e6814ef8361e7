/*
 * Restarts the control server by loading a library from the application folder and calling its
 * RestartControlServer export, then reconnects. DoExecute keeps the controller's server-control
 * count raised for the whole run. It disconnects first when connected and reports progress at 10,
 * 30 and 70. It hands the connection to the main thread only when the restart returned zero.
 */
#include "TServerRestartWithReconnectCommand_Unit.h"

#include "ClientStartup_Unit.h"
#include "TCOMOstrik_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "win/Modules.h"
#include "win/WinError.h"

namespace {

DWORD RestartService() {
  TDusklaneApplication* app = DusklaneApplication();
  const std::u16string library = (app->ApplicationFolder + QStringLiteral("Ostrik.dll")).toStdU16String();
  HMODULE module = LoadLibraryW(library.c_str());
  // A load failure answers GetLastError and a missing export answers ERROR_PROC_NOT_FOUND;
  // otherwise the export's own code is returned, and DoExecute treats zero as success.
  if (!module) return GetLastError();
  using TRestart = DWORD (*)();
  auto restart = reinterpret_cast<TRestart>(GetProcAddress(module, "RestartControlServer"));
  return restart ? restart() : ERROR_PROC_NOT_FOUND;
}

}  // namespace

TServerRestartWithReconnectCommand::TServerRestartWithReconnectCommand()
    : TAbstractCommand(QStringLiteral("Restart Control Server")) {}

TCMDResult* TServerRestartWithReconnectCommand::DoExecute() {
  TDusklaneApplication* app = DusklaneApplication();
  app->Controller->BeginServerControl();
  // The guard ends server control on every return path, including the error result.
  struct TEnd {
    TCOMOstrik* Controller;
    ~TEnd() { Controller->EndServerControl(); }
  } end{app->Controller.get()};
  if (app->Controller->IsConnected()) {
    SetProgress(QStringLiteral("Disconnecting..."), 10);
    app->Controller->Disconnect();
  }
  SetProgress(QStringLiteral("Restarting Server..."), 30);
  if (const DWORD code = RestartService())
    return CreateCmdResultSysError(
        crcError, QStringLiteral("The %1 server could not be restarted.").arg(QStringLiteral("Dusklane")), code);
  SetProgress(QStringLiteral("Connecting..."), 70);
  // The connection goes through RunOnMainThread, and its own outcome is not part of this command's
  // result.
  RunOnMainThread([] { ConnectClientToServer(); });
  return CmdResultSuccess;
}
