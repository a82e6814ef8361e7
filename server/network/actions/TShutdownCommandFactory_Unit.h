// The action factory: for each action type its master command, its
// parameter object and its per-machine command.
#pragma once

#include "TBaseActionMasterCommand_Unit.h"

class TShutdownCommandFactory : public IShutdownCommandProvider {
 public:
  // Raises "Action type %d is not supported." for a type outside the
  // action types, and the parameter object's failures, before any command
  // exists.
  TBaseActionMasterCommand* CreateMasterCommand(const QString& Caption, std::int32_t ActionType,
                                                const TActionParamsSource& ParameterSource,
                                                const QString& SessionID) override;
  TAbstractCommand* CreateMachineCommand(std::int32_t ActionType, const QString& SessionID, IRemoteMachine* Machine,
                                         TBaseActionParams* Params) override;
};

// Makes the process-wide factory and sets it as the action factory; frees it.
void CreateShutdownCommandFactory();
void FreeShutdownCommandFactory();
