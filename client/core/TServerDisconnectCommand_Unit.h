// Two one-step commands of the application object and the main window:
// closing the connection to the control server, and restarting the client.
#pragma once

#include "TAbstractCommand_Unit.h"

class TServerDisconnectCommand : public TAbstractCommand {
 public:
  TServerDisconnectCommand();
  bool UsesLimitedExecuter() override { return false; }
  // The controller ends in state 0 whatever the close did; a failed close
  // is this command's error.
  TCMDResult* DoExecute() override;
};

class TRestartApplicationCommand : public TAbstractCommand {
 public:
  TRestartApplicationCommand();
  bool UsesLimitedExecuter() override { return false; }
  // Asks the application for an orderly restart.
  TCMDResult* DoExecute() override;
};
