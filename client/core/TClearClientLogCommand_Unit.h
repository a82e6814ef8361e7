// Clears the client's own log: the entries of its system database and the
// file "ClientLog.txt". Its success is logged too.
#pragma once

#include "TAbstractCommand_Unit.h"

class TClearClientLogCommand : public TAbstractCommand {
 public:
  TClearClientLogCommand();
  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoExecute() override;
};
