// "Clean Up": removes the agent from a list of machines, each through its
// connection chain and the agent controller's uninstall.
#pragma once

#include "TBaseMachineCommand_Unit.h"

class TCleanUpAction : public TAbstractCommand {
 public:
  explicit TCleanUpAction(IRemoteConnectionDataProvider* ConnectionProvider);
  bool UsesLimitedExecuter() override { return true; }
  TCMDResult* DoExecute() override;

 private:
  TRemoteConnection* Connection;
};

class TCleanUpCommand : public TBaseServiceCommand {
 public:
  explicit TCleanUpCommand(IRemoteMachine* Machine);
};

class TNetworkMachinesCleanUpMasterCommand : public TNetworkMachinesBaseMasterCommand {
 public:
  TNetworkMachinesCleanUpMasterCommand() : TNetworkMachinesBaseMasterCommand(QStringLiteral("Clean Up")) {}
  TAbstractCommand* CreateMachineCommand(IRemoteMachine* Machine) override { return new TCleanUpCommand(Machine); }
};
