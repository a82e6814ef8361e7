/*
 * Runs the properties dialog on the main thread through Synchronize and stores its outcome in
 * Result. After the base run has ended, it passes that Result to OnDone when a handler is set.
 */
#include "TShowNetworkNodePropertiesRunnable_Unit.h"

#include "WindowUtils_Unit.h"

TShowNetworkNodePropertiesRunnable::TShowNetworkNodePropertiesRunnable(TBaseServerModelNode* Node)
    : Node(TNodeReference::Of(Node)) {}

void TShowNetworkNodePropertiesRunnable::Execute() {
  TAbstractClientServerRunnable::Execute();
  if (OnDone) OnDone(Result);
}

void TShowNetworkNodePropertiesRunnable::DoExecute() {
  Synchronize(
      [this](void*) -> DWORD {
        Result = TModelNodePropertiesForm::Execute(GetMainForm(), Node);
        return 0;
      },
      nullptr);
}
