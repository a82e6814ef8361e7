/*
 * Builds the chains that run an action through the remote agent service. TBaseShutdownCommand adds
 * the service-install step and keeps its controller provider, and each machine command then adds
 * one agent action behind it. The shared DoExecute calls the subclass's RunAgentCommand, tells the
 * parent chain that the answer has come, and maps the answer's Severity to a result code. The
 * connection and controller pointers are taken from their providers when the chain is built.
 */
#include "TShutdownCommands_Unit.h"

#include "Exception_Unit.h"
#include "ShutdownConstants_Unit.h"

// --- TBaseShutdownCommand ---

TBaseShutdownCommand::TBaseShutdownCommand(IRemoteMachine* Machine) : TBaseServiceCommand(Machine) {
  // ConnectionProvider comes from the base class; the install step and every later action share
  // it.
  auto* install = new TInstallShutdownSRVCommand(ConnectionProvider);
  AddCommand(install, rcAfterSuccess);
  ControllerProvider = dynamic_cast<IWendralControllerProvider*>(install);
  // Later actions get their controller from this provider, so a missing interface stops
  // construction.
  if (!ControllerProvider)
    throw Exception(QStringLiteral("Command does not support IWendralControllerProvider interface."));
}

// --- TBaseWendralAction ---

TBaseWendralAction::TBaseWendralAction(const QString& Caption, IWendralControllerProvider* ControllerProvider,
                                       IRemoteConnectionDataProvider* ConnectionProvider, const QString& SessionID)
    : TAbstractCommand(Caption),
      SessionID(SessionID),
      Connection(ConnectionProvider->GetConnection()),
      Controller(ControllerProvider->GetController()) {}

TCMDResult* TBaseWendralAction::DoExecute() {
  std::unique_ptr<TWendralResult> answer;
  try {
    // Standard exceptions become an error result with their UTF-8 message; in that case the chain
    // is not told of an answer.
    answer = RunAgentCommand();
  } catch (const std::exception& e) {
    return CreateCmdResult(crcError, QString::fromUtf8(e.what()));
  }
  // The agent's answer has come; what the chain still asks of the machine
  // is clean-up.
  if (auto* Chain = dynamic_cast<TBaseMachineCommand*>(GetParent())) Chain->ActionAnswered();
  // A null answer or Severity 0 is success, Severity 1 a warning, and any other Severity an error.
  if (!answer || answer->Severity == 0) return CmdResultSuccess;
  QString message = answer->ErrorMessage;
  if (answer->ResultCode == AgentAlreadyInitiatedCode) {
    // The machine name stays empty when there is no connection or no entry.
    const QString machine = Connection && Connection->GetEntry() ? Connection->GetEntry()->GetName() : QString();
    message = QStringLiteral("The operation is already initiated on the '%1' Machine.").arg(machine);
  }
  return CreateCmdResult(answer->Severity == 1 ? crcWarning : crcError, message);
}

// --- TExecuteWendralAction ---

TExecuteWendralAction::TExecuteWendralAction(std::int32_t ActionType, IWendralControllerProvider* ControllerProvider,
                                             IRemoteConnectionDataProvider* ConnectionProvider,
                                             const QString& SessionID, TBaseWendralActionParams* Params)
    : TBaseWendralAction(IsValidActionType(ActionType) ? QString::fromStdU16String(ActionTypeNames[ActionType])
                                                       : QString::number(ActionType),
                         ControllerProvider, ConnectionProvider, SessionID),
      Params(Params),
      ActionType(ActionType) {}

std::unique_ptr<TWendralResult> TExecuteWendralAction::RunAgentCommand() {
  // Unlocking cancels the lock command, so it passes the lock's control code with empty strings
  // and no action-type check.
  if (ActionType == atUnlockDevices)
    return Controller->CancelCommand(Connection, QString(), QString(),
                                     static_cast<DWORD>(ActionTypeControlCodes[atLockDevices]));
  // A negative control code marks a type with no agent command.
  if (!IsValidActionType(ActionType) || ActionTypeControlCodes[ActionType] < 0)
    throw Exception(QStringLiteral("Action type %1 is not supported.").arg(ActionType));
  QStringList list;
  if (Params) Params->GetParameters(list);
  // An empty parameter list is passed as null.
  return Controller->ExecuteModuleCommand(Connection, list.isEmpty() ? nullptr : &list, SessionID,
                                          static_cast<DWORD>(ActionTypeControlCodes[ActionType]));
}

// --- TAbortWendralAction ---

TAbortWendralAction::TAbortWendralAction(const QString& SessionID, IWendralControllerProvider* ControllerProvider,
                                         IRemoteConnectionDataProvider* ConnectionProvider, TAbortActionParams* Params)
    : TBaseWendralAction(QStringLiteral("Abort"), ControllerProvider, ConnectionProvider, SessionID), Params(Params) {}

std::unique_ptr<TWendralResult> TAbortWendralAction::RunAgentCommand() {
  // Without parameters the cancel is sent with code 0.
  return Controller->CancelCommand(Connection, QString(), SessionID,
                                   static_cast<DWORD>(Params ? Params->CodeToAbort : 0));
}

// --- machine commands ---

TExecuteServiceCommand::TExecuteServiceCommand(IRemoteMachine* Machine, std::int32_t ActionType,
                                               const QString& SessionID, TBaseWendralActionParams* Params)
    : TBaseShutdownCommand(Machine) {
  AddCommand(new TExecuteWendralAction(ActionType, ControllerProvider, ConnectionProvider, SessionID, Params),
             rcAfterSuccess);
}

TAbortServiceCommand::TAbortServiceCommand(IRemoteMachine* Machine, const QString& SessionID,
                                           TAbortActionParams* Params)
    : TBaseShutdownCommand(Machine) {
  KeepUnstoredAddress();
  AddCommand(new TAbortWendralAction(SessionID, ControllerProvider, ConnectionProvider, Params), rcAfterSuccess);
}

TSendWOLCommand::TSendWOLCommand(IRemoteMachine* Machine, TSendWOLActionParams* Params) : TBaseMachineCommand(Machine) {
  // Wake-on-LAN needs no agent, so this chain skips the service install and holds only the send
  // step.
  AddCommand(new TSendWOLAction(Params, Machine), rcAfterSuccess);
}
