#include "TCleanUpCommand_Unit.h"

#include "Exception_Unit.h"
#include "TWendralController_Unit.h"

TCleanUpAction::TCleanUpAction(IRemoteConnectionDataProvider* ConnectionProvider)
    : TAbstractCommand(QStringLiteral("Clean up")), Connection(ConnectionProvider->GetConnection()) {}

TCMDResult* TCleanUpAction::DoExecute() {
  TWendralController Controller(TWendralInfo{WendralServiceDescription});
  // Waits for an install on the machine by another chain to end; a cancel
  // or an Abort ends the wait, and the machine reads Cancel with its agent
  // untouched.
  Controller.SetCancelTest(StepCancelTest(this));
  try {
    Controller.Uninstall(Connection, GetProgressMonitor());
  } catch (const EAgentSetupCanceled&) {
    return CmdResultCanceled;
  } catch (const std::exception&) {
    return CreateCmdResult(crcError, CurrentExceptionMessage());
  }
  return CmdResultSuccess;
}

TCleanUpCommand::TCleanUpCommand(IRemoteMachine* Machine) : TBaseServiceCommand(Machine) {
  AddCommand(new TCleanUpAction(ConnectionProvider), rcAfterSuccess);
}
