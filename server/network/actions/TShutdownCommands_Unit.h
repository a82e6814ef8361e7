// The per-machine commands of the remote actions: the chain up to the agent
// with the agent installed, then one command to the agent (or a cancel),
// whose answer becomes the machine's result; and the Wake On LAN machine
// command, which needs no agent.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "ActionParams_Unit.h"
#include "TBaseMachineCommand_Unit.h"
#include "TSendWOLAction_Unit.h"
#include "TWendralController_Unit.h"

// The chain up to the agent: resolve, ping, connect, service manager, then
// the agent's installation or update.
class TBaseShutdownCommand : public TBaseServiceCommand {
 public:
  explicit TBaseShutdownCommand(IRemoteMachine* Machine);

 protected:
  IWendralControllerProvider* ControllerProvider;
};

// The last step of a chain: one command to the agent.
class TBaseWendralAction : public TAbstractCommand {
 public:
  TBaseWendralAction(const QString& Caption, IWendralControllerProvider* ControllerProvider,
                     IRemoteConnectionDataProvider* ConnectionProvider, const QString& SessionID);
  bool UsesLimitedExecuter() override { return true; }
  // The agent's severity 0 is Success, 1 a Warning, any other an Error with
  // the agent's text (or the server's own for a refused duplicate).
  TCMDResult* DoExecute() override;
  virtual std::unique_ptr<TWendralResult> RunAgentCommand() = 0;

 protected:
  QString SessionID;
  TRemoteConnection* Connection;
  TWendralController* Controller;
};

class TExecuteWendralAction : public TBaseWendralAction {
 public:
  TExecuteWendralAction(std::int32_t ActionType, IWendralControllerProvider* ControllerProvider,
                        IRemoteConnectionDataProvider* ConnectionProvider, const QString& SessionID,
                        TBaseWendralActionParams* Params);
  std::unique_ptr<TWendralResult> RunAgentCommand() override;

 private:
  TBaseWendralActionParams* Params;
  std::int32_t ActionType;
};

class TAbortWendralAction : public TBaseWendralAction {
 public:
  TAbortWendralAction(const QString& SessionID, IWendralControllerProvider* ControllerProvider,
                      IRemoteConnectionDataProvider* ConnectionProvider, TAbortActionParams* Params);
  std::unique_ptr<TWendralResult> RunAgentCommand() override;

 private:
  TAbortActionParams* Params;
};

class TExecuteServiceCommand : public TBaseShutdownCommand {
 public:
  TExecuteServiceCommand(IRemoteMachine* Machine, std::int32_t ActionType, const QString& SessionID,
                         TBaseWendralActionParams* Params);
};

// An Abort must reach the agent whatever became of the inventory's
// database: an address resolved and not stored is used all the same.
class TAbortServiceCommand : public TBaseShutdownCommand {
 public:
  TAbortServiceCommand(IRemoteMachine* Machine, const QString& SessionID, TAbortActionParams* Params);
};

// Wake On LAN on one machine: no resolve, ping or connection steps.
class TSendWOLCommand : public TBaseMachineCommand {
 public:
  TSendWOLCommand(IRemoteMachine* Machine, TSendWOLActionParams* Params);
};

// The code with which the agent refuses a command that already runs.
constexpr DWORD AgentAlreadyInitiatedCode = 0xD2001005u;
