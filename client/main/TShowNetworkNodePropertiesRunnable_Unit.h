// The runnable behind the network trees' Properties command.
#pragma once

#include <functional>

#include "ModelNodeProperties_Form.h"
#include "TAbstractClientServerRunnable_Unit.h"

class TBaseServerModelNode;

// Shows the properties dialog of a link or a network entry on the main
// thread. It keeps the node's id, kind and mirror, not the node: a node gone
// by the time the dialog would show, or by OK, ends the request with False.
class TShowNetworkNodePropertiesRunnable : public TAbstractClientServerRunnable {
 public:
  // On the main thread; raises for a node that is neither a link nor a
  // network entry.
  explicit TShowNetworkNodePropertiesRunnable(TBaseServerModelNode* Node);

  const TNodeReference Node;
  // True once the administrator confirmed and the server took the
  // properties.
  bool Result = false;
  // On the worker, once the request has ended, with Result.
  std::function<void(bool Result)> OnDone;

  void Execute() override;

 protected:
  void DoExecute() override;
};
