/*
 * Runs the two commands. Disconnect asks the application's controller to close the connection and
 * turns any failure into an error result. Restart hands off to the UI application and always
 * reports success.
 */
#include "TServerDisconnectCommand_Unit.h"

#include <cxxabi.h>

#include "Exception_Unit.h"
#include "TDusklaneApplication_Unit.h"

TServerDisconnectCommand::TServerDisconnectCommand() : TAbstractCommand(QStringLiteral("Disconnect Form Server")) {
  VisibleProgress = true;
}

// A forced unwind, such as thread cancellation, is rethrown because swallowing it in catch (...)
// would abort the process. Every other exception becomes a crcError result carrying its message.
FORCED_UNWIND_PASSES TCMDResult* TServerDisconnectCommand::DoExecute() {
  SetProgress(QStringLiteral("Disconnecting..."), 10);
  try {
    TDusklaneApplication* app = DusklaneApplication();
    // With no application or no controller there is nothing to close, so this is reported as an
    // error instead of success.
    if (!app || !app->Controller) throw Exception(QStringLiteral("The application does not exist."));
    app->Controller->Disconnect();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    return CreateCmdResult(crcError, CurrentExceptionMessage());
  }
  return CmdResultSuccess;
}

TRestartApplicationCommand::TRestartApplicationCommand() : TAbstractCommand(QStringLiteral("Restart Application")) {}

TCMDResult* TRestartApplicationCommand::DoExecute() {
  SetProgress(QStringLiteral("Restarting..."), 10);
  // With no UI application the restart is skipped, yet the result is still success.
  if (TBaseUIApplication* app = UIApplication()) app->RestartApplication(false);
  return CmdResultSuccess;
}
