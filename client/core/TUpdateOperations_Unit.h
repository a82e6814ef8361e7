// The operations around an update: before the restart that installs it,
// and the server's start in the client started after it.
#pragma once

#include "TPopupProgressCommand_Unit.h"

// "Update Application": the disconnect (when connected), the control
// server's stop and the client's restart with "/afterupgrade", each only
// after the one before it succeeded.
class TFinishUpdateOperation : public TCompositePopupProgressCommand {
 public:
  TFinishUpdateOperation();
};

// "Start Control Server After Update": the control server's start; a failure
// is shown in an error box.
class TStartServiceAfterUpgade : public TCompositePopupProgressCommand {
 public:
  TStartServiceAfterUpgade();
  void BeforeFinish() override;
};
