/*
 * Clears the client's log file through the client log manager after reporting progress; its
 * success is logged.
 */
#include "TClearClientLogCommand_Unit.h"

#include "TClientLogManager_Unit.h"

TClearClientLogCommand::TClearClientLogCommand() : TAbstractCommand(QStringLiteral("Clear Log")) {
  SetLogSuccess(true);
}

TCMDResult* TClearClientLogCommand::DoExecute() {
  SetProgress(QStringLiteral("Clearing client application log..."), 10);
  if (TClientLogManager* Log = ClientLogManager()) Log->ClearLogFile();
  return CmdResultSuccess;
}
