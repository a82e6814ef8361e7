#include "TCleanUpCommand_Unit.h"

#include "Exception_Unit.h"
#include "TWendralController_Unit.h"

TCleanUpAction::TCleanUpAction(IRemoteConnectionDataProvider* ConnectionProvider)
    : TAbstractCommand(QStringLiteral("Clean up")), Connection(ConnectionProvider->GetConnection()) {}

TCMDResult* TCleanUpAction::DoExecute() {
  TWendralController Controller(TWendralInfo{WendralServiceDescription});
  try {
    Controller.Uninstall(Connection, GetProgressMonitor());
  } catch (const std::exception&) {
    return CreateCmdResult(crcError, CurrentExceptionMessage());
  }
  return CmdResultSuccess;
}

TCleanUpCommand::TCleanUpCommand(IRemoteMachine* Machine) : TBaseServiceCommand(Machine) {
  AddCommand(new TCleanUpAction(ConnectionProvider), rcAfterSuccess);
}
