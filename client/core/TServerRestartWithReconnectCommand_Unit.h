// Restarts the control server's service on this computer, so that it opens
// its system database at a new location, and then connects to it again.
#pragma once

#include "TAbstractCommand_Unit.h"

class TServerRestartWithReconnectCommand : public TAbstractCommand {
 public:
  TServerRestartWithReconnectCommand();
  bool UsesLimitedExecuter() override { return false; }
  // Disconnects when connected, restarts the service through Ostrik.dll in
  // the program folder, then connects on the main thread. A failed restart
  // is the result "The Dusklane server could not be restarted." with the
  // system text of its code, and no connection is made.
  TCMDResult* DoExecute() override;
};
